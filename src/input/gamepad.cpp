/*
 * Keeps up to four pads in player slots and turns a seated pad's state into libretro buttons and
 * stick values. Polling drains the service's events to free and fill slots; the reading methods
 * then go through live_pad, which gives nothing for an empty slot or a detached pad. Without a
 * service the slots stay empty and reads return neutral values. Reading by slot does not poll, so
 * slots change only when one of the polling methods runs.
 */
#include "input/gamepad.hpp"

#include <algorithm>
#include <cmath>

#include "common/log.hpp"

namespace velmoria::input {

// Indexed by the PadControl value, so the order must follow the enum. The same strings are the
// keys of the gamepad half of an input map; changing one breaks the lookup in read_pad_port.
const std::array<std::string_view, PAD_CONTROL_COUNT> PAD_CONTROL_NAMES = {
    "South",         "East",   "West",  "North",  "LeftTrigger", "RightTrigger", "LeftTrigger2",
    "RightTrigger2", "Select", "Start", "DPadUp", "DPadDown",    "DPadLeft",     "DPadRight"};

namespace {

constexpr float kThreshold = 0.45f;
// Bits 4 to 7 are the libretro ids of up, down, left and right.
constexpr uint16_t kUp = 1u << 4, kDown = 1u << 5, kLeft = 1u << 6, kRight = 1u << 7;

// Maps -1..1 to -32767..32767, so both directions reach equally far: 0.5 gives 16383.5, rounded to
// 16384.
int16_t to_axis(float v) {
    const double scaled = std::clamp(static_cast<double>(v), -1.0, 1.0) * 32767.0;
    const double rounded = std::round(scaled);  // halves away from zero
    return static_cast<int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

}  // namespace

GamepadInput::GamepadInput(const GamepadServiceFactory& start_service) {
    auto started = start_service ? start_service() : Result<std::unique_ptr<GamepadService>, std::string>(
                                                         make_err(std::string("no gamepad service")));
    if (started) {
        backend_ = std::move(started.value());
    } else {
        logger("velmoria::input::gamepad")->warn("Gamepad backend unavailable: {}", started.error());
    }
    poll_gamepads();
}

// Takes the first empty slot and leaves a pad that is already seated where it is. With four pads
// seated a fifth is passed over, but poll_gamepads offers it again on each poll until a slot is
// free.
void GamepadInput::seat(PadId pad) {
    if (std::find(slots_.begin(), slots_.end(), std::optional<PadId>(pad)) != slots_.end()) return;
    for (auto& slot : slots_) {
        if (!slot) {
            slot = pad;
            return;
        }
    }
}

void GamepadInput::poll_gamepads() {
    if (!backend_) return;
    while (auto event = backend_->next_event()) {
        if (event->kind == GamepadEvent::Kind::Connected) {
            seat(event->pad);
        } else if (event->kind == GamepadEvent::Kind::Disconnected) {
            for (auto& slot : slots_) {
                if (slot == event->pad) {
                    slot.reset();
                    break;
                }
            }
        }
    }
    // Seats pads that were open before any event was queued, and those that found no free slot
    // earlier.
    for (PadId pad : backend_->connected_pads()) seat(pad);
}

// Pads in slots 0 and 2 give 0x00010001.
uint32_t GamepadInput::connected_mask() const {
    uint32_t mask = 0;
    for (size_t k = 0; k < slots_.size(); ++k)
        if (slots_[k]) mask |= 1u << (8 * k);
    return mask;
}

// Closes gaps while keeping the order: slots {-, 5, -, 7} become {5, 7, -, -} with mask
// 0x00000101. A pad can thus change its player number here, which poll_gamepads alone does not
// cause.
uint32_t GamepadInput::poll_player_slots() {
    poll_gamepads();
    PlayerSlots compact{};
    size_t next = 0;
    for (const auto& slot : slots_)
        if (slot) compact[next++] = slot;
    slots_ = compact;
    return connected_mask();
}

// A pad pulled out since the last poll still holds its slot, so the service is asked as well.
std::optional<PadId> GamepadInput::live_pad(size_t slot) {
    if (!backend_ || slot >= slots_.size() || !slots_[slot]) return std::nullopt;
    if (!backend_->is_connected(*slots_[slot])) return std::nullopt;
    return slots_[slot];
}

std::array<std::optional<std::string>, 4> GamepadInput::gamepad_names() {
    std::array<std::optional<std::string>, 4> names;
    for (size_t k = 0; k < 4; ++k)
        if (auto pad = live_pad(k)) names[k] = backend_->pad_name(*pad);
    return names;
}

std::vector<std::string_view> GamepadInput::pressed_control_names(size_t slot) {
    std::vector<std::string_view> names;
    auto pad = live_pad(slot);
    if (!pad) return names;
    const float dx = backend_->axis(*pad, PadAxis::DPadX);
    const float dy = backend_->axis(*pad, PadAxis::DPadY);
    for (size_t i = 0; i < PAD_CONTROL_COUNT; ++i) {
        const auto control = static_cast<PadControl>(i);
        bool pressed = backend_->button_pressed(*pad, control);
        switch (control) {
            case PadControl::DPadUp: pressed = pressed || dy > kThreshold; break;
            case PadControl::DPadDown: pressed = pressed || dy < -kThreshold; break;
            case PadControl::DPadRight: pressed = pressed || dx > kThreshold; break;
            case PadControl::DPadLeft: pressed = pressed || dx < -kThreshold; break;
            default: break;
        }
        if (pressed) names.push_back(PAD_CONTROL_NAMES[i]);
    }
    return names;
}

libretro::PortState GamepadInput::read_pad_port(size_t slot, const BindingMap& gamepad_map) {
    libretro::PortState port;
    auto pad = live_pad(slot);
    if (!pad) return port;
    const float sx = backend_->axis(*pad, PadAxis::LeftX);
    const float sy = backend_->axis(*pad, PadAxis::LeftY);
    uint16_t bits = 0;
    for (std::string_view name : pressed_control_names(slot)) {
        // Ids of 16 and above can come from a saved map; they are ignored because the button mask
        // has 16 bits.
        auto it = gamepad_map.find(std::string(name));
        if (it != gamepad_map.end() && it->second < 16) bits |= static_cast<uint16_t>(1u << it->second);
    }
    if (sx > kThreshold) bits |= kRight;
    else if (sx < -kThreshold) bits |= kLeft;
    if (sy < -kThreshold) bits |= kDown;
    else if (sy > kThreshold) bits |= kUp;

    // Y is negated because the service counts up as positive and libretro counts down as positive.
    const int ax = to_axis(sx);
    const int ay = to_axis(-sy);
    // A held direction drives the stick fully: a stick at 0.5 sets the right bit, and left_x
    // becomes 32767 instead of 16384. At 0.3 no bit is set and left_x stays 9830.
    const int dx = (bits & kLeft) ? -32767 : (bits & kRight) ? 32767 : 0;
    const int dy = (bits & kUp) ? -32767 : (bits & kDown) ? 32767 : 0;
    port.left_x = static_cast<int16_t>(std::abs(dx) > std::abs(ax) ? dx : ax);
    port.left_y = static_cast<int16_t>(std::abs(dy) > std::abs(ay) ? dy : ay);
    port.buttons = bits;
    return port;
}

// Uses the default bindings for all four slots, whatever maps the players have.
uint16_t GamepadInput::any_pad_buttons() {
    poll_gamepads();
    uint16_t bits = 0;
    for (size_t k = 0; k < 4; ++k) bits |= read_pad_port(k, default_input_map().gamepad).buttons;
    return bits;
}

}  // namespace velmoria::input
