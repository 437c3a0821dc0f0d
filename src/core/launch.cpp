#include "core/launch.hpp"

#include <algorithm>
#include <system_error>

#include "battery.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "cores/choice.hpp"
#include "libretro/hw_render.hpp"
#include "libretro/pixels.hpp"
#include "paths.hpp"
#include "rom_manager/bios.hpp"
#include "rom_manager/disc_set.hpp"
#include "rom_manager/title.hpp"

namespace velmoria::core {

using libretro::CoreError;
using libretro::CString;
using libretro::LoadedCore;

namespace {

const char* const AUDIO_TARGET = "velmoria::audio::engine";
constexpr uint32_t PICTURE_WAIT_FRAMES = 180;

bool is_plain_id(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The folder as the core sees it; a path holding a NUL cannot be handed over.
CString c_dir(const fs::path& folder) {
    if (auto c = CString::from(folder.native())) return std::move(*c);
    return libretro::fallback_c_dir();
}

std::string extension_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

LaunchError LaunchError::no_core(rom_manager::System system) {
    LaunchError e;
    e.kind = Kind::NoCore;
    e.system = system;
    return e;
}
LaunchError LaunchError::bios_required(std::string what, std::string hint) {
    LaunchError e;
    e.kind = Kind::BiosRequired;
    e.what = std::move(what);
    e.hint = std::move(hint);
    return e;
}
LaunchError LaunchError::wrong_system(fs::path game, rom_manager::System system) {
    LaunchError e;
    e.kind = Kind::WrongSystem;
    e.path = std::move(game);
    e.system = system;
    return e;
}
LaunchError LaunchError::save_unreadable(fs::path save, IoError error) {
    LaunchError e;
    e.kind = Kind::SaveUnreadable;
    e.path = std::move(save);
    e.io = std::move(error);
    return e;
}
LaunchError LaunchError::save_failed(std::string text) {
    LaunchError e;
    e.kind = Kind::SaveFailed;
    e.text = std::move(text);
    return e;
}
LaunchError LaunchError::message(std::string text) {
    LaunchError e;
    e.kind = Kind::Message;
    e.text = std::move(text);
    return e;
}
LaunchError LaunchError::from_core(CoreError error) {
    LaunchError e;
    e.kind = Kind::Core;
    e.core = std::move(error);
    return e;
}

void fmt_launch_error(const LaunchError& error, std::string& sink) {
    using K = LaunchError::Kind;
    switch (error.kind) {
        case K::NoCore:
            sink += "no libretro core configured for ";
            sink += rom_manager::system_display_name(error.system);
            return;
        case K::BiosRequired: sink += "BIOS required: " + error.what + " — " + error.hint; return;
        case K::WrongSystem:
            sink += path_text(error.path) + ": ";
            sink += rom_manager::system_display_name(error.system);
            return;
        case K::SaveUnreadable:
            sink += "could not read the game's save " + path_text(error.path) + ": " + error.io.message;
            return;
        case K::SaveFailed:
        case K::Message: sink += error.text; return;
        case K::Core: libretro::fmt_core_error(error.core, sink); return;
    }
}

std::string launch_error_text(const LaunchError& error) {
    std::string s;
    fmt_launch_error(error, s);
    return s;
}

Status<LaunchError> check_launch_cancelled(const std::atomic<bool>& cancel) {
    if (cancel.load()) return make_err(LaunchError::message("Launch cancelled"));
    return ok_unit();
}

LaunchError neogeo_bios_missing_error() {
    return LaunchError::bios_required("a complete neogeo.zip or aes.zip",
                                      "Check the contents of the MVS or AES BIOS archive.");
}

Status<CoreError> restore_state_after_warmup(LoadedCore& core, std::string_view core_name,
                                             const std::vector<uint8_t>& state) {
    if (core_name == "mupen64plus_next_libretro") {
        core.mute_output = true;
        libretro::run_core_frame(core);
        core.mute_output = false;
    }
    return libretro::restore_state(core, state);
}

Result<fs::path, LaunchError> ensure_save_folder(const fs::path& saves_folder, std::string_view game_id,
                                                 std::string_view tag) {
    if (!is_plain_id(game_id)) return make_err(LaunchError::message("Invalid game save folder."));
    fs::path folder = saves_folder / std::string(game_id) / std::string(tag);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_err(LaunchError::message("Cannot create the save folder: " + io_error_from_errno(ec.value()).message));
    return folder;
}

Result<CoreLaunchRules, LaunchError> core_launch_rules(std::string_view core_name, const fs::path& cores_folder,
                                                       const fs::path& bios_folder) {
    CoreLaunchRules rules;
    rules.save_name = std::string(core_name);
    if (core_name == "geolith_hle_libretro") {
        rules.options = {{"geolith_system_type", "aes"}, {"geolith_region", "us"}};
        rules.save_tag = "geolith_hle";
    } else if (core_name == "yabause_libretro") {
        rules.options = {{"yabause_force_hle_bios", "enabled"}};
        rules.save_tag = "yabause";
    } else if (core_name == "geolith_libretro" && cores::is_core_installed(core_name, cores_folder)) {
        auto bios = rom_manager::identify_neogeo_bios(bios_folder / "neogeo.zip", "neogeo.zip");
        if (!bios) bios = rom_manager::identify_neogeo_bios(bios_folder / "aes.zip", "aes.zip");
        if (!bios) return make_err(neogeo_bios_missing_error());
        rules.options = {{"geolith_system_type", std::string(bios->system_type)},
                         {"geolith_region", std::string(bios->region)}};
        // AES and MVS saves of one game are kept apart.
        rules.save_name = bios->system_type == "aes" ? "geolith_aes" : "geolith_mvs";
    }
    return rules;
}

LaunchResult launch_session(LaunchRequest request, libretro::GlHandle gl, const std::atomic<bool>& cancel) {
    return launch_session(std::move(request), std::move(gl), cancel, audio::sdl_audio_service());
}

LaunchResult launch_session(LaunchRequest request, libretro::GlHandle gl, const std::atomic<bool>& cancel,
                            audio::AudioService& audio_service) {
    // 1.
    if (auto c = check_launch_cancelled(cancel); !c) return make_err(c.error());
    const rom_manager::RomEntry& game = request.game;

    // 2. A Dreamcast disc needs all of its tracks.
    if (game.system == rom_manager::System::Dreamcast && iequals_ascii(extension_of(game.path), "gdi")) {
        if (auto tracks = rom_manager::gdi_track_files(game.path); !tracks) {
            return make_err(LaunchError::message("Cannot open the Dreamcast disc: " + tracks.error().message +
                                                 ". Add the GDI and its tracks together."));
        }
    }

    // 3. Forced options, save name and save directory.
    auto rules = core_launch_rules(request.core_name, request.cores_folder, request.bios_folder);
    if (!rules) return make_err(rules.error());
    fs::path save_directory = request.saves_folder;
    if (rules->save_tag) {
        auto folder = ensure_save_folder(request.saves_folder, game.id, *rules->save_tag);
        if (!folder) return make_err(folder.error());
        save_directory = *folder;
    }

    // 4-5. The library, its entry points and API version; the core owns its audio engine.
    auto opened = libretro::open_core_library(request.core_name, request.cores_folder);
    if (!opened) return make_err(LaunchError::from_core(opened.error()));
    std::unique_ptr<LoadedCore> core = std::move(opened.value());

    // 6-7.
    std::error_code ignored;
    fs::create_directories(request.bios_folder, ignored);
    fs::create_directories(save_directory, ignored);
    core->system_directory = c_dir(request.bios_folder);
    core->save_directory = c_dir(save_directory);
    core->core_name = request.core_name;
    if (gl) core->hw_render = std::make_unique<libretro::HwRender>(gl);

    // 8-9.
    for (const auto& [key, value] : rules->options) libretro::set_core_option(*core, key, value);
    if (request.core_name.find("mupen64plus") != std::string::npos) {
        auto [rdp, rsp] = libretro::choose_n64_plugins(core->hw_render != nullptr);
        libretro::set_core_option(*core, "mupen64plus-rdp-plugin", rdp);
        libretro::set_core_option(*core, "mupen64plus-rsp-plugin", rsp);
        core->options_changed = true;
        logger("velmoria::libretro::core")->info("mupen64plus rdp-plugin={} rsp-plugin={}", rdp, rsp);
    }

    // 10-11.
    libretro::register_callbacks_and_init(*core);
    core->initialised = true;
    if (auto c = check_launch_cancelled(cancel); !c) return make_err(c.error());

    // 12.
    libretro::InputSnapshot input;
    input.connected = request.pad_mask;
    libretro::apply_input_snapshot(*core, input);

    // 13-16, 19. The game file, handed over and kept in the core with its path.
    if (auto loaded = libretro::load_game_into_core(*core, game.path); !loaded) {
        return make_err(LaunchError::from_core(loaded.error()));
    }

    // 17.
    libretro::retro_system_av_info av{};
    {
        libretro::CoreCallScope scope(*core);
        core->api.get_system_av_info(&av);
    }
    core->max_frame_width = std::max(av.geometry.max_width, av.geometry.base_width);
    core->max_frame_height = std::max(av.geometry.max_height, av.geometry.base_height);
    // The first picture is bounded as every frame is.
    core->frame_width = std::clamp(av.geometry.base_width, 1u, libretro::frame_side_limit(core->max_frame_width));
    core->frame_height = std::clamp(av.geometry.base_height, 1u, libretro::frame_side_limit(core->max_frame_height));
    core->aspect_ratio = av.geometry.aspect_ratio;
    core->fps = av.timing.fps;
    core->sample_rate = av.timing.sample_rate;
    // Opaque black: bytes 0, 0, 0, 255.
    core->frame_pixels.assign(static_cast<size_t>(core->frame_width) * core->frame_height, 0xFF000000u);

    // 18.
    audio::start_audio_output(core->audio, core->sample_rate, audio_service);

    // 20. The first hardware framebuffer.
    if (core->hw_render && core->hw_render->enabled) {
        libretro::HwRender& hw = *core->hw_render;
        const uint32_t width = std::max({core->frame_width, std::min(av.geometry.max_width, libretro::FRAME_SIDE_CAP), 640u});
        const uint32_t height =
            std::max({core->frame_height, std::min(av.geometry.max_height, libretro::FRAME_SIDE_CAP), 480u});
        if (hw.framebuffer != 0 && hw.width == width && hw.height == height) {
            if (hw.context_reset_pending) libretro::invoke_context_reset(hw);
        } else {
            if (auto made = libretro::resize_core_framebuffer(hw, width, height); !made) {
                logger("velmoria::libretro::hw_render")->warn("could not make the core framebuffer: {}", made.error());
            }
            libretro::invoke_context_reset(hw);
        }
    }
    // 21.
    if (auto c = check_launch_cancelled(cancel); !c) return make_err(c.error());

    // 22. Battery saves.
    if (auto saves = register_save_slots(*core, request.saves_folder, game.id, rules->save_name); !saves) {
        return make_err(LaunchError::save_unreadable(saves.error().path, saves.error().error));
    }

    // 23. Resume point.
    bool resumed = false;
    std::optional<std::string> reason;
    if (request.resume) {
        auto point = request.resume_store.read_resume_point(game, rules->save_name, core->library_version);
        if (!point) {
            reason = resume_point_error_text(point.error());
        } else if (point->has_value()) {
            auto restored = restore_state_after_warmup(*core, request.core_name, **point);
            if (restored) resumed = true;
            else reason = libretro::core_error_text(restored.error());
        }
    }
    // 24.
    if (auto c = check_launch_cancelled(cancel); !c) return make_err(c.error());

    // 25. An unusable resume point is kept but not offered again.
    std::optional<std::string> notice;
    if (reason) {
        auto aside = set_aside_resume_point(request.resume_store.states_folder, game.id, rules->save_name);
        if (!aside) {
            return make_err(LaunchError::message("Could not preserve the previous resume point: " + aside.error().message));
        }
        notice = rom_manager::display_title(game.title) + " started from the beginning. Its resume point could not be used: " +
                 *reason + ".";
    }

    // 26. Warm-up.
    for (int i = 0; i < (resumed ? 4 : 1); ++i) {
        if (auto c = check_launch_cancelled(cancel); !c) return make_err(c.error());
        libretro::run_core_frame(*core);
    }
    for (uint32_t extra = 0; core->frame_counter == 0 && extra < PICTURE_WAIT_FRAMES; ++extra) {
        if (auto c = check_launch_cancelled(cancel); !c) return make_err(c.error());
        libretro::run_core_frame(*core);
    }
    if (auto c = check_launch_cancelled(cancel); !c) return make_err(c.error());
    if (core->frame_counter == 0) return make_err(LaunchError::message("The emulator did not produce a picture."));

    // 27.
    LaunchOutcome outcome;
    outcome.first_frame = libretro::snapshot_frame(*core);
    outcome.core_version = core->library_version;
    outcome.status = "Running " + core->library_name + " " + core->library_version + " (" +
                     path_text(core->library_path) + ") — " + game.title + (resumed ? " · resumed" : "");
    outcome.notice = std::move(notice);
    outcome.save_name = rules->save_name;
    outcome.fps = core->fps;
    outcome.pad_mask = request.pad_mask;
    outcome.resumed = resumed;
    outcome.supports_states = core->api.serialize_size && core->api.serialize && core->api.unserialize;
    outcome.core = std::move(core);
    return outcome;
}

}  // namespace velmoria::core
