#pragma once
// Seats the pads of the game-controller service into four player slots and reads a
// seated pad as one libretro port.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "input/mapping.hpp"
#include "libretro/core.hpp"

namespace velmoria::input {

using PadId = int32_t;

enum class PadControl : uint8_t {
    South, East, West, North, LeftTrigger, RightTrigger, LeftTrigger2, RightTrigger2,
    Select, Start, DPadUp, DPadDown, DPadLeft, DPadRight,
};
inline constexpr size_t PAD_CONTROL_COUNT = 14;
// The control names in the order they are always reported.
extern const std::array<std::string_view, PAD_CONTROL_COUNT> PAD_CONTROL_NAMES;

enum class PadAxis : uint8_t { LeftX, LeftY, DPadX, DPadY };

struct GamepadEvent {
    enum class Kind { Connected, Disconnected, Other };
    PadId pad = -1;
    Kind kind = Kind::Other;
};

// The platform's game-controller service.
class GamepadService {
public:
    virtual ~GamepadService() = default;
    // The next queued event; taking it also updates the service's record of the pad.
    virtual std::optional<GamepadEvent> next_event() = 0;
    // Connected pads in increasing id order.
    virtual std::vector<PadId> connected_pads() = 0;
    virtual bool is_connected(PadId pad) = 0;
    virtual std::string pad_name(PadId pad) = 0;
    virtual bool button_pressed(PadId pad, PadControl control) = 0;
    // −1..1; positive Y means up; 0 when the pad has no such axis.
    virtual float axis(PadId pad, PadAxis axis) = 0;
};

using GamepadServiceFactory = std::function<Result<std::unique_ptr<GamepadService>, std::string>()>;

using PlayerSlots = std::array<std::optional<PadId>, 4>;

class GamepadInput {
public:
    // Starts the service (a failure is logged, input then is keyboard only) and seats
    // the pads already connected.
    explicit GamepadInput(const GamepadServiceFactory& start_service);

    void poll_gamepads();
    uint32_t poll_player_slots();
    std::array<std::optional<std::string>, 4> gamepad_names();
    std::vector<std::string_view> pressed_control_names(size_t slot);
    libretro::PortState read_pad_port(size_t slot, const BindingMap& gamepad_map);
    uint16_t any_pad_buttons();

    const PlayerSlots& slots() const { return slots_; }
    bool has_backend() const { return backend_ != nullptr; }
    // The connected-pad mask of the current slots: byte k is 1 when slot k holds a pad.
    uint32_t connected_mask() const;
    GamepadService* backend() { return backend_.get(); }

private:
    void seat(PadId pad);
    std::optional<PadId> live_pad(size_t slot);

    PlayerSlots slots_{};
    std::unique_ptr<GamepadService> backend_;
};

}  // namespace velmoria::input
