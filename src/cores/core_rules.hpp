#pragma once
// What some cores need that the others do not, in one table keyed by the core library's
// stem, compared exactly and with case. A core the table does not name needs nothing apart.

#include <cstdint>
#include <span>
#include <string_view>

namespace velmoria::cores {

// How the players' pads are offered to the core's ports, and which multitap options go with
// three or four players.
enum class ControllerProfile : uint8_t {
    Other = 0,
    Gearsystem = 1,
    FourPorts = 2,
    Fceumm = 3,
    Bsnes = 4,
    PcsxRearmed = 5,
    MednafenSaturn = 6,
    Yabause = 7,
};

struct ForcedOption {
    std::string_view key;
    std::string_view value;
};

struct CoreRules {
    std::string_view core;
    ControllerProfile controller_profile = ControllerProfile::Other;
    // Set before retro_init, in this order.
    std::span<const ForcedOption> forced_options;
    // Saves go to <saves>/<game id>/<tag>: a core that stands in for a BIOS keeps its saves
    // away from those of the real one.
    std::string_view save_tag;
    // The system type and region come from the Neo Geo BIOS archive in the BIOS folder, and
    // the AES and MVS saves of one game are kept apart under these names.
    bool options_from_neogeo_bios = false;
    std::string_view aes_save_name;
    std::string_view mvs_save_name;
    // Renders with OpenGL: its games load and run on the UI thread, which owns the context.
    bool renders_with_gl = false;
    // One muted frame runs before a resume point is restored: the state of a core that has
    // not run yet does not take.
    bool frame_before_restore = false;
    // Needs retro_set_controller_port_device, and a joypad on port 0 right after retro_init.
    bool joypad_on_port0_at_init = false;
    // Never downloaded: the user supplies the core (and the arcade sets it runs).
    bool user_supplied = false;
    // What the dock calls it when it stands in for a missing BIOS.
    std::string_view hle_label;
};

inline constexpr ForcedOption YABAUSE_OPTIONS[] = {{"yabause_force_hle_bios", "enabled"}};
inline constexpr ForcedOption GEOLITH_HLE_OPTIONS[] = {{"geolith_system_type", "aes"}, {"geolith_region", "us"}};

inline constexpr CoreRules CORE_RULES[] = {
    {.core = "gearsystem_libretro", .controller_profile = ControllerProfile::Gearsystem},
    {.core = "fceumm_libretro", .controller_profile = ControllerProfile::Fceumm},
    {.core = "bsnes_libretro", .controller_profile = ControllerProfile::Bsnes},
    {.core = "stella2023_libretro", .controller_profile = ControllerProfile::FourPorts},
    {.core = "mednafen_pce_fast_libretro", .controller_profile = ControllerProfile::FourPorts},
    {.core = "pcsx_rearmed_libretro", .controller_profile = ControllerProfile::PcsxRearmed},
    {.core = "mednafen_saturn_libretro", .controller_profile = ControllerProfile::MednafenSaturn},
    {.core = "yabause_libretro",
     .controller_profile = ControllerProfile::Yabause,
     .forced_options = YABAUSE_OPTIONS,
     .save_tag = "yabause",
     .joypad_on_port0_at_init = true,
     .hle_label = "Yabause"},
    {.core = "mupen64plus_next_libretro",
     .controller_profile = ControllerProfile::FourPorts,
     .renders_with_gl = true,
     .frame_before_restore = true},
    {.core = "flycast_libretro", .controller_profile = ControllerProfile::FourPorts, .renders_with_gl = true},
    {.core = "dolphin_libretro", .renders_with_gl = true},
    {.core = "ppsspp_libretro", .renders_with_gl = true},
    {.core = "geolith_libretro",
     .options_from_neogeo_bios = true,
     .aes_save_name = "geolith_aes",
     .mvs_save_name = "geolith_mvs"},
    {.core = "geolith_hle_libretro",
     .forced_options = GEOLITH_HLE_OPTIONS,
     .save_tag = "geolith_hle",
     .hle_label = "Neo Geo AES (US)"},
    {.core = "fbneo_libretro", .user_supplied = true},
};

inline constexpr CoreRules NO_SPECIAL_RULES{};

// The record of `core`, or NO_SPECIAL_RULES.
constexpr const CoreRules& core_rules(std::string_view core) {
    for (const CoreRules& rules : CORE_RULES)
        if (rules.core == core) return rules;
    return NO_SPECIAL_RULES;
}

// Every core of the mupen64plus family, whatever its build's name, picks its RDP and RSP
// plugins by whether it got an OpenGL context.
constexpr bool picks_n64_plugins(std::string_view core) { return core.find("mupen64plus") != std::string_view::npos; }

}  // namespace velmoria::cores
