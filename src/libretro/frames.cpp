// Running frames: the video and input callbacks, the input snapshot, controller ports.
#include <algorithm>
#include <cmath>
#include <span>

#include "common/log.hpp"
#include "libretro/core.hpp"
#include "libretro/pixels.hpp"

namespace velmoria::libretro {

namespace {

// Receives what a running core produces and wants: video frames, audio and controller state. The
// callbacks carry no context pointer, so those that need state borrow it from CURRENT_CORE and
// give a harmless answer when no core is there. A picture ends up in frame_pixels with its size
// and a counter, whether it came from memory or from the GPU, and snapshot_frame copies it out for
// display. Input goes the other way: apply_input_snapshot stores the pads, reports changed
// connections to the core, and input_state_callback answers from the stored copy.
auto& log() {
    static auto logger = velmoria::logger("velmoria::libretro::core");
    return logger;
}

// A frame larger than the core announced would make the picture take memory without bound.
bool frame_size_allowed(LoadedCore& core, unsigned width, unsigned height) {
    // Both sides must be within the limit derived from the announced size; one side too large is
    // enough to refuse the frame.
    if (width <= frame_side_limit(core.max_frame_width) && height <= frame_side_limit(core.max_frame_height))
        return true;
    // The flag is shared with software_frame, so a core that sends bad frames of both kinds still
    // gets one warning, not one per frame.
    if (!core.bad_frame_warned) {
        core.bad_frame_warned = true;
        log()->warn("skipping a {}x{} frame: the core announced at most {}x{}", width, height, core.max_frame_width,
                    core.max_frame_height);
    }
    return false;
}

void software_frame(LoadedCore& core, const void* data, unsigned width, unsigned height, size_t pitch) {
    // The count is empty when the pitch, size and pixel format do not agree, and nothing is read
    // from data in that case.
    const auto count = readable_frame_pixels(core.pixel_format, width, height, pitch);
    if (!count) {
        // Reading it would go past the buffer the core passed: skip it.
        if (!core.bad_frame_warned) {
            core.bad_frame_warned = true;
            log()->warn("skipping a {}x{} frame with pitch {} in pixel format {}: its rows do not fit", width,
                        height, pitch, core.pixel_format);
        }
        return;
    }
    // Resized first: when that fails the previous picture and its size still match.
    core.frame_pixels.resize(*count, 0xFF000000u);
    // Size and counter change only once the resize has succeeded, so the pixels and the dimensions
    // describe the same picture.
    core.frame_counter += 1;
    core.frame_width = width;
    core.frame_height = height;
    convert_frame(core.pixel_format, data, width, height, pitch, core.frame_pixels.data());
}

}  // namespace

// Called from the core's C code, so exceptions must end here. A failed allocation drops the frame.
void video_refresh_callback(const void* data, unsigned width, unsigned height, size_t pitch) noexcept {
    try {
        auto core = CURRENT_CORE.borrow();
        if (!core) return;
        // Muted output drops the frame before any conversion or read-back, and the last picture
        // stays.
        if (width == 0 || height == 0 || core->mute_output) return;
        if (!frame_size_allowed(*core, width, height)) return;
        if (data == RETRO_HW_FRAME_BUFFER_VALID) {
            // Only a core whose hardware rendering was accepted draws into our framebuffer;
            // the marker is not a pixel buffer.
            HwRender* hw = core->hw_render.get();
            if (hw == nullptr || !hw->enabled) return;
            // When the read-back fails, the counter and size keep their old values.
            if (read_back_hw_frame(*hw, width, height, core->frame_pixels)) {
                core->frame_counter += 1;
                core->frame_width = width;
                core->frame_height = height;
            }
            return;
        }
        if (data == nullptr) return;  // a duplicate of the previous frame
        software_frame(*core, data, width, height, pitch);
    } catch (...) {
    }
}

// Answers from the snapshot stored by apply_input_snapshot, so the values stay the same until the
// next snapshot. Unknown ports, devices, sticks and axes read as 0, which means released or
// centred.
int16_t input_state_callback(unsigned port, unsigned device, unsigned index, unsigned id) noexcept {
    auto core = CURRENT_CORE.borrow();
    if (!core || port > 3) return 0;
    const PortState& p = core->input.ports[port];
    if (device == RETRO_DEVICE_ANALOG) {
        if (index == RETRO_DEVICE_INDEX_ANALOG_LEFT && id == RETRO_DEVICE_ID_ANALOG_X) return p.left_x;
        if (index == RETRO_DEVICE_INDEX_ANALOG_LEFT && id == RETRO_DEVICE_ID_ANALOG_Y) return p.left_y;
        if (index == RETRO_DEVICE_INDEX_ANALOG_RIGHT && id == RETRO_DEVICE_ID_ANALOG_X) return p.right_x;
        if (index == RETRO_DEVICE_INDEX_ANALOG_RIGHT && id == RETRO_DEVICE_ID_ANALOG_Y) return p.right_y;
        return 0;
    }
    // The range test comes first, so a large id never reaches the shift. With buttons 0b1000, id 3
    // gives 1 and id 2 gives 0.
    if (device == RETRO_DEVICE_JOYPAD) return id < 16 && (p.buttons >> id) & 1u ? 1 : 0;
    return 0;
}

// Nothing to poll: the snapshot is stored before the core asks for it.
void input_poll_callback() noexcept {}

// Reports all frames as consumed even when they are dropped, so a core has no remainder to send
// again.
size_t audio_sample_batch_callback(const int16_t* data, size_t frames) noexcept {
    if (data == nullptr || frames == 0) return frames;
    try {
        auto core = CURRENT_CORE.borrow();
        if (!core || core->mute_output) return frames;
        audio::push_audio_samples(*core->audio.shared, data, frames);
    } catch (...) {
        // Growing the buffer can fail; the frames are dropped.
    }
    return frames;
}

void audio_sample_callback(int16_t left, int16_t right) noexcept {
    // One left and right pair counts as one frame, hence the count of 1 below.
    const int16_t frame[2] = {left, right};
    audio_sample_batch_callback(frame, 1);
}

// Runs one frame and keeps the core's GL state apart from the frontend's. The GL test is made
// once, before the run, so the hand-over and the capture are always paired.
void run_core_frame(LoadedCore& core) {
    if (!core.initialised) return;
    HwRender* hw = core.hw_render.get();
    const bool gl = hw != nullptr && hw->enabled;
    if (gl) hand_gl_to_core(*hw);
    {
        CoreCallScope scope(core);
        core.api.run();
    }
    if (gl) {
        // Captured before the reset, which would otherwise overwrite the state the core left.
        hw->core_gl_state = capture_gl_state(*hw->gl);
        reset_gl_state(*hw->gl);
    }
}

namespace {

struct MultitapOption {
    const char* key;
    const char* on;
    const char* off;
};

constexpr MultitapOption PCSX_MULTITAP[] = {{"pcsx_rearmed_multitap", "port 1", "disabled"}};
constexpr MultitapOption SATURN_MULTITAP[] = {{"beetle_saturn_multitap_port1", "enabled", "disabled"}};
constexpr MultitapOption YABAUSE_MULTITAP[] = {{"yabause_multitap_port1", "enabled", "disabled"},
                                               {"yabause_multitap_port2", "enabled", "disabled"}};

// An empty span means the profile has no multitap option, and the caller's loop does nothing.
std::span<const MultitapOption> multitap_options(ControllerProfile profile) {
    switch (profile) {
        case ControllerProfile::PcsxRearmed:
            return PCSX_MULTITAP;
        case ControllerProfile::MednafenSaturn:
            return SATURN_MULTITAP;
        case ControllerProfile::Yabause:
            return YABAUSE_MULTITAP;
        default:
            return {};
    }
}

// Each port has one byte in the mask, port 0 lowest. This tests bit 0 of the bytes for ports 2 and
// 3: 0x00010101 gives true, 0x00000101 false.
bool players_3_or_4(uint32_t mask) { return (mask & 0x01010000u) != 0; }

}  // namespace

void apply_input_snapshot(LoadedCore& core, const InputSnapshot& snapshot) {
    // Read before the snapshot replaces it, as the old mask is needed for both comparisons below.
    const uint32_t old_mask = core.input.connected;
    core.input = snapshot;
    if (snapshot.connected == old_mask) return;
    const bool multitap = players_3_or_4(snapshot.connected);
    // Options are written only when players 3 or 4 come or go as a group; a fourth pad joining a
    // third changes nothing here.
    if (multitap != players_3_or_4(old_mask)) {
        for (const MultitapOption& option : multitap_options(core.controller_profile)) {
            set_core_option(core, option.key, multitap ? option.on : option.off);
            core.options_changed = true;
        }
    }
    if (core.game_loaded) apply_controller_ports(core, old_mask);
}

// Chooses a device for each port. An empty entry means the port is not reported at all, while 0
// reports it as having no device. The byte for port 0 is ignored, as that port is a joypad in each
// plan that has entries.
std::array<std::optional<unsigned>, 4> controller_port_plan(ControllerProfile profile, uint32_t mask) {
    const unsigned c1 = (mask >> 8) & 0xFF, c2 = (mask >> 16) & 0xFF, c3 = (mask >> 24) & 0xFF;
    const bool p34 = c2 != 0 || c3 != 0;
    constexpr unsigned SUB0 = retro_device_subclass(RETRO_DEVICE_JOYPAD, 0);
    constexpr unsigned SUB1 = retro_device_subclass(RETRO_DEVICE_JOYPAD, 1);
    switch (profile) {
        case ControllerProfile::Other:
            return {};
        case ControllerProfile::Gearsystem:
            return {RETRO_DEVICE_JOYPAD, c1, std::nullopt, std::nullopt};
        case ControllerProfile::FourPorts:
        case ControllerProfile::PcsxRearmed:
        case ControllerProfile::MednafenSaturn:
        case ControllerProfile::Yabause:
            return {RETRO_DEVICE_JOYPAD, c1, c2, c3};
        case ControllerProfile::Fceumm:
            // With a third pad only, this gives joypad, joypad, SUB1, joypad.
            return {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_JOYPAD, c2 != 0 ? SUB1 : RETRO_DEVICE_JOYPAD,
                    c3 != 0 ? SUB1 : RETRO_DEVICE_JOYPAD};
        case ControllerProfile::Bsnes:
            // Players 3 and 4 share the second port, so either one turns it into SUB0, whatever c1
            // holds.
            return {RETRO_DEVICE_JOYPAD, p34 ? SUB0 : c1, std::nullopt, std::nullopt};
    }
    return {};
}

// Without a previous mask the whole plan is sent. With one, only ports 1 to 3 whose device differs
// are sent, so unchanged ports are not set again.
void apply_controller_ports(LoadedCore& core, std::optional<uint32_t> previous) {
    if (core.api.set_controller_port_device == nullptr) return;
    const auto plan = controller_port_plan(core.controller_profile, core.input.connected);
    std::array<std::optional<unsigned>, 4> send = plan;
    if (previous) {
        const auto before = controller_port_plan(core.controller_profile, *previous);
        send[0].reset();
        for (size_t port = 1; port < 4; ++port)
            if (plan[port] == before[port]) send[port].reset();
    }
    for (unsigned port = 0; port < 4; ++port) {
        if (!send[port]) continue;
        CoreCallScope scope(core);
        core.api.set_controller_port_device(port, *send[port]);
    }
}

ControllerProfile controller_profile_for_core(std::string_view stem) {
    return cores::core_rules(stem).controller_profile;
}

FrameSnapshot snapshot_frame(const LoadedCore& core) {
    FrameSnapshot snap;
    snap.pixels = core.frame_pixels;
    snap.width = core.frame_width;
    snap.height = core.frame_height;
    float aspect = core.aspect_ratio;
    // A missing or unusable ratio falls back to square pixels: 320x240 gives 4:3 and a display
    // width of 320. The minimum of 1 avoids dividing by zero before the first frame.
    if (!std::isfinite(aspect) || aspect <= 0.0f)
        aspect = static_cast<float>(std::max<uint32_t>(snap.width, 1)) /
                 static_cast<float>(std::max<uint32_t>(snap.height, 1));
    snap.display_height = static_cast<float>(snap.height);
    snap.display_width = aspect * snap.display_height;
    return snap;
}

}  // namespace velmoria::libretro
