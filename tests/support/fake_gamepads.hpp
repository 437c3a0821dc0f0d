/*
 * Stands in for the real gamepad service so that tests can drive gamepad input without hardware. A
 * test gets a factory from fake_gamepads(), hands it to the code under test, and then changes the
 * pads and events through the raw pointer the factory leaves behind. Pad state and the event queue
 * are independent: changing a pad queues no event, so a test that needs both must do both.
 */
#pragma once
// A game-controller service of pads the test holds, presses and unplugs.
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/gamepad.hpp"

namespace velmoria::test_support {

struct FakePad {
    bool connected = true;
    // Indexed by the numeric value of PadControl; all start released.
    std::array<bool, input::PAD_CONTROL_COUNT> buttons{};
    std::map<input::PadAxis, float> axes;
    std::string name;  // empty: "Pad {id}"
};

class FakeGamepadService : public input::GamepadService {
public:
    std::map<input::PadId, FakePad> pads;
    std::deque<input::GamepadEvent> events;

    std::optional<input::GamepadEvent> next_event() override {
        if (events.empty()) return std::nullopt;
        // Copied before pop_front(), which would leave a reference dangling.
        auto e = events.front();
        events.pop_front();
        return e;
    }
    std::vector<input::PadId> connected_pads() override {
        std::vector<input::PadId> ids;
        for (auto& [id, p] : pads)
            if (p.connected) ids.push_back(id);
        return ids;
    }
    // count() comes first because pads[pad] would insert a missing id as a new pad, connected by
    // default.
    bool is_connected(input::PadId pad) override { return pads.count(pad) && pads[pad].connected; }
    std::string pad_name(input::PadId pad) override {
        return pads[pad].name.empty() ? "Pad " + std::to_string(pad) : pads[pad].name;
    }
    bool button_pressed(input::PadId pad, input::PadControl c) override {
        return pads[pad].buttons[static_cast<size_t>(c)];
    }
    // An axis the test never set reads as 0.
    float axis(input::PadId pad, input::PadAxis a) override { return pads[pad].axes[a]; }
};

// A factory that starts a fake service with `initial` pads and leaves it in `out`.
inline input::GamepadServiceFactory fake_gamepads(std::map<input::PadId, FakePad> initial,
                                                  FakeGamepadService*& out) {
    // `out` is captured by reference and filled when the factory runs, so the caller's pointer
    // must outlive the factory. It does not own the service and dangles once the service is
    // destroyed. `initial` is copied on every run, so a second start begins with the same pads.
    return [initial = std::move(initial), &out]() -> Result<std::unique_ptr<input::GamepadService>, std::string> {
        auto s = std::make_unique<FakeGamepadService>();
        s->pads = initial;
        out = s.get();
        return std::unique_ptr<input::GamepadService>(std::move(s));
    };
}

}  // namespace velmoria::test_support
