/*
 * Takes a launch request through to a running core that has drawn a picture, or to a LaunchError.
 * launch_session is the sequence: checks and per-core rules, opening the library, options, init,
 * loading the game, audio and framebuffer, saves, resume point, warm-up frames. Once the library
 * is open, the steps work on one LoadedCore and rely on fields that earlier steps filled in, so
 * their order matters. A single unique_ptr holds the core until running_outcome moves it into the
 * result, and the cancel flag is polled between steps.
 */
#include "core/launch.hpp"

#include <algorithm>
#include <system_error>

#include "battery.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "cores/choice.hpp"
#include "cores/core_rules.hpp"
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
// The most extra frames warm_up runs while waiting for a picture, 3 seconds of play at 60 frames a
// second.
constexpr uint32_t PICTURE_WAIT_FRAMES = 180;

// The id becomes a folder name in ensure_save_folder. Dots and slashes are refused, so an id such
// as "../x" cannot lead out of the saves folder; an empty id is refused too, as it would add no
// folder of its own.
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

// Gives the part after the last dot, in its own case: "disc.GDI" gives "GDI". A name with no dot,
// or with just a leading one such as ".gdi", has no extension.
std::string extension_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

// The factories fill only the fields their kind uses, and fmt_launch_error reads those same
// fields, so the two must change together.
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

// A step in progress is not interrupted: the flag takes effect when the launch next gets here.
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
    // Cores with this rule run one frame before the state goes in. mute_output is set for that
    // frame alone and cleared before the restore, so later frames are not muted.
    if (cores::core_rules(core_name).frame_before_restore) {
        core.mute_output = true;
        libretro::run_core_frame(core);
        core.mute_output = false;
    }
    return libretro::restore_state(core, state);
}

Result<fs::path, LaunchError> ensure_save_folder(const fs::path& saves_folder, std::string_view game_id,
                                                 std::string_view tag) {
    // The id is checked before the path is built and before anything is created on disk. The tag
    // is used as given.
    if (!is_plain_id(game_id)) return make_err(LaunchError::message("Invalid game save folder."));
    fs::path folder = saves_folder / std::string(game_id) / std::string(tag);
    std::error_code ec;
    // A folder that already exists leaves ec clear, so only a real failure is reported.
    fs::create_directories(folder, ec);
    if (ec) return make_err(LaunchError::message("Cannot create the save folder: " + io_error_from_errno(ec.value()).message));
    return folder;
}

Result<CoreLaunchRules, LaunchError> core_launch_rules(std::string_view core_name, const fs::path& cores_folder,
                                                       const fs::path& bios_folder) {
    const cores::CoreRules& table = cores::core_rules(core_name);
    CoreLaunchRules rules;
    rules.save_name = std::string(core_name);
    for (const cores::ForcedOption& option : table.forced_options)
        rules.options.emplace_back(std::string(option.key), std::string(option.value));
    // An empty tag leaves save_tag unset, which save_directory_for takes to mean the shared saves
    // folder.
    if (!table.save_tag.empty()) rules.save_tag = std::string(table.save_tag);
    // Not installed: the launch fails when it opens the library, with the core's own error.
    if (table.options_from_neogeo_bios && cores::is_core_installed(core_name, cores_folder)) {
        // neogeo.zip wins when both archives are usable; aes.zip is tried only if the first cannot
        // be identified.
        auto bios = rom_manager::identify_neogeo_bios(bios_folder / "neogeo.zip", "neogeo.zip");
        if (!bios) bios = rom_manager::identify_neogeo_bios(bios_folder / "aes.zip", "aes.zip");
        if (!bios) return make_err(neogeo_bios_missing_error());
        // This assignment replaces the forced options copied from the table above and leaves just
        // these two.
        rules.options = {{"geolith_system_type", std::string(bios->system_type)},
                         {"geolith_region", std::string(bios->region)}};
        // A system type of "aes" takes the AES save name and every other type the MVS one, so
        // swapping the archive can change the name the saves are looked up by.
        rules.save_name = std::string(bios->system_type == "aes" ? table.aes_save_name : table.mvs_save_name);
    }
    return rules;
}

namespace {

// A Dreamcast disc image names its tracks; one missing track is found here rather than
// as a failure inside the core.
Status<LaunchError> check_dreamcast_tracks(const rom_manager::RomEntry& game) {
    // Other systems and other image types pass unchecked. The comparison ignores case, so
    // "GAME.GDI" is checked as well.
    if (game.system != rom_manager::System::Dreamcast || !iequals_ascii(extension_of(game.path), "gdi"))
        return ok_unit();
    if (auto tracks = rom_manager::gdi_track_files(game.path); !tracks) {
        return make_err(LaunchError::message("Cannot open the Dreamcast disc: " + tracks.error().message +
                                             ". Add the GDI and its tracks together."));
    }
    return ok_unit();
}

// The saves folder itself, or the game's own folder under it for a core with a save tag.
Result<fs::path, LaunchError> save_directory_for(const LaunchRequest& request, const CoreLaunchRules& rules) {
    if (!rules.save_tag) return request.saves_folder;
    return ensure_save_folder(request.saves_folder, request.game.id, *rules.save_tag);
}

// The folders the core is told about exist before it looks; a failure shows later, in the
// core's own words.
void give_core_its_folders(LoadedCore& core, const fs::path& bios_folder, const fs::path& save_directory) {
    // Passing an error_code keeps a folder that cannot be created from throwing out of the launch.
    std::error_code ignored;
    fs::create_directories(bios_folder, ignored);
    fs::create_directories(save_directory, ignored);
    core.system_directory = c_dir(bios_folder);
    core.save_directory = c_dir(save_directory);
}

// Options are in place before retro_init, when the core reads them first.
void set_options_before_init(LoadedCore& core, const CoreLaunchRules& rules) {
    for (const auto& [key, value] : rules.options) libretro::force_core_option(core, key, value);
    // The choice depends on core_name and hw_render, so launch_session must set both before
    // calling this.
    if (!cores::picks_n64_plugins(core.core_name)) return;
    auto [rdp, rsp] = libretro::choose_n64_plugins(core.hw_render != nullptr);
    libretro::force_core_option(core, "mupen64plus-rdp-plugin", rdp);
    libretro::force_core_option(core, "mupen64plus-rsp-plugin", rsp);
    core.options_changed = true;
    logger("velmoria::libretro::core")->info("mupen64plus rdp-plugin={} rsp-plugin={}", rdp, rsp);
}

// The pads that are connected now, so the ports are right when the game is loaded.
void hand_over_connected_pads(LoadedCore& core, uint32_t pad_mask) {
    libretro::InputSnapshot input;
    input.connected = pad_mask;
    libretro::apply_input_snapshot(core, input);
}

// Picture size (bounded), timing and sample rate as the loaded game reports them; the
// picture is black until the first frame.
libretro::retro_system_av_info read_av_info(LoadedCore& core) {
    libretro::retro_system_av_info av{};
    {
        libretro::CoreCallScope scope(core);
        core.api.get_system_av_info(&av);
    }
    // Guards against a reported maximum below the base size: with base 320 and maximum 256 the
    // larger 320 is taken.
    core.max_frame_width = std::max(av.geometry.max_width, av.geometry.base_width);
    core.max_frame_height = std::max(av.geometry.max_height, av.geometry.base_height);
    // The first picture is bounded as every frame is.
    core.frame_width = std::clamp(av.geometry.base_width, 1u, libretro::frame_side_limit(core.max_frame_width));
    // For both sides, the lower bound of 1 keeps a reported size of 0 from giving an empty
    // picture. std::clamp needs an upper bound no smaller than its lower one, so frame_side_limit
    // must not return 0.
    core.frame_height = std::clamp(av.geometry.base_height, 1u, libretro::frame_side_limit(core.max_frame_height));
    core.aspect_ratio = av.geometry.aspect_ratio;
    core.fps = av.timing.fps;
    core.sample_rate = av.timing.sample_rate;
    // Opaque black: bytes 0, 0, 0, 255.
    core.frame_pixels.assign(static_cast<size_t>(core.frame_width) * core.frame_height, 0xFF000000u);
    return av;
}

// A core that asked for OpenGL draws into a framebuffer as large as its largest picture
// (at least 640 x 480, at most the frame cap); one it already has of that size is kept.
void make_first_framebuffer(LoadedCore& core, const libretro::retro_game_geometry& geometry) {
    if (!core.hw_render || !core.hw_render->enabled) return;
    libretro::HwRender& hw = *core.hw_render;
    const uint32_t max_width = std::min(geometry.max_width, libretro::FRAME_SIDE_CAP);
    const uint32_t max_height = std::min(geometry.max_height, libretro::FRAME_SIDE_CAP);
    // Builds on the frame size read_av_info has already bounded. A 320 x 240 picture with a 720 x
    // 576 maximum gives 720 x 576; with a 320 x 240 maximum it gives 640 x 480.
    const uint32_t width = std::max({core.frame_width, max_width, 640u});
    const uint32_t height = std::max({core.frame_height, max_height, 480u});
    if (hw.framebuffer != 0 && hw.width == width && hw.height == height) {
        // A kept framebuffer gets the context reset only if one is still pending.
        if (hw.context_reset_pending) libretro::invoke_context_reset(hw);
        return;
    }
    if (auto made = libretro::resize_core_framebuffer(hw, width, height); !made) {
        logger("velmoria::libretro::hw_render")->warn("could not make the core framebuffer: {}", made.error());
    }
    libretro::invoke_context_reset(hw);
}

Status<LaunchError> load_battery_saves(LoadedCore& core, const LaunchRequest& request, const std::string& save_name) {
    if (auto saves = register_save_slots(core, request.saves_folder, request.game.id, save_name); !saves) {
        // A save that cannot be read ends the launch instead of letting the game start without it.
        return make_err(LaunchError::save_unreadable(saves.error().path, saves.error().error));
    }
    return ok_unit();
}

struct ResumeAttempt {
    bool resumed = false;
    std::optional<std::string> failure;  // why a requested resume point could not be used
};

// Has three results: resumed, nothing to resume (not requested or no point stored), and a failure
// text. A failure does not end the launch here; its text goes on to
// set_aside_unusable_resume_point.
ResumeAttempt try_resume_point(LoadedCore& core, const LaunchRequest& request, const std::string& save_name) {
    ResumeAttempt attempt;
    if (!request.resume) return attempt;
    auto point = request.resume_store.read_resume_point(request.game, save_name, core.library_version);
    if (!point) {
        attempt.failure = resume_point_error_text(point.error());
    } else if (point->has_value()) {
        auto restored = restore_state_after_warmup(core, request.core_name, **point);
        if (restored) attempt.resumed = true;
        else attempt.failure = libretro::core_error_text(restored.error());
    }
    return attempt;
}

// An unusable resume point is kept but not offered again; the notice tells the user why
// the game started from the beginning.
Result<std::optional<std::string>, LaunchError> set_aside_unusable_resume_point(const LaunchRequest& request,
                                                                              const std::string& save_name,
                                                                              const ResumeAttempt& attempt) {
    if (!attempt.failure) return std::optional<std::string>();
    auto aside = set_aside_resume_point(request.resume_store.states_folder, request.game.id, save_name);
    if (!aside) {
        // If the point cannot be set aside the launch fails here, before warm_up runs the game.
        return make_err(LaunchError::message("Could not preserve the previous resume point: " + aside.error().message));
    }
    return std::optional<std::string>(rom_manager::display_title(request.game.title) +
                                      " started from the beginning. Its resume point could not be used: " +
                                      *attempt.failure + ".");
}

// A few frames settle a restored state; then the core runs until it has shown a picture,
// so the play window never opens on nothing.
Status<LaunchError> warm_up(LoadedCore& core, bool resumed, const std::atomic<bool>& cancel) {
    // Runs 4 frames after a restore and 1 otherwise. The loop below adds up to 180 more, so the
    // limit is 184 or 181 frames in all.
    for (int i = 0; i < (resumed ? 4 : 1); ++i) {
        TRY(check_launch_cancelled(cancel));
        libretro::run_core_frame(core);
    }
    // frame_counter stays 0 until a picture has been drawn, so this loop is skipped when an
    // earlier frame already drew one.
    for (uint32_t extra = 0; core.frame_counter == 0 && extra < PICTURE_WAIT_FRAMES; ++extra) {
        TRY(check_launch_cancelled(cancel));
        libretro::run_core_frame(core);
    }
    // Checked once more so that a cancel during the last frame is reported as a cancel and not as
    // a missing picture.
    TRY(check_launch_cancelled(cancel));
    if (core.frame_counter == 0) return make_err(LaunchError::message("The emulator did not produce a picture."));
    return ok_unit();
}

LaunchOutcome running_outcome(std::unique_ptr<LoadedCore> core, const LaunchRequest& request, std::string save_name,
                              bool resumed, std::optional<std::string> notice) {
    LaunchOutcome outcome;
    // Everything read from the core must come before its pointer moves into the outcome at the
    // end. warm_up has already made sure there is a picture to snapshot.
    outcome.first_frame = libretro::snapshot_frame(*core);
    outcome.core_version = core->library_version;
    outcome.status = "Running " + core->library_name + " " + core->library_version + " (" +
                     path_text(core->library_path) + ") — " + request.game.title + (resumed ? " · resumed" : "");
    outcome.notice = std::move(notice);
    outcome.save_name = std::move(save_name);
    outcome.fps = core->fps;
    outcome.pad_mask = request.pad_mask;
    outcome.resumed = resumed;
    // All three entry points are needed: a core lacking any one of them is reported as not
    // supporting states.
    outcome.supports_states = core->api.serialize_size && core->api.serialize && core->api.unserialize;
    outcome.core = std::move(core);
    return outcome;
}

}  // namespace

LaunchResult launch_session(LaunchRequest request, libretro::GlHandle gl, const std::atomic<bool>& cancel) {
    // Plays through the SDL audio service; the worker thread's launch comes this way with a null
    // gl.
    return launch_session(std::move(request), std::move(gl), cancel, audio::sdl_audio_service());
}

// Cheap checks come before the library is loaded; once the core exists, every early
// return tears it down (retro_unload_game, retro_deinit) with it.
LaunchResult launch_session(LaunchRequest request, libretro::GlHandle gl, const std::atomic<bool>& cancel,
                            audio::AudioService& audio_service) {
    TRY(check_launch_cancelled(cancel));
    TRY(check_dreamcast_tracks(request.game));
    auto rules = core_launch_rules(request.core_name, request.cores_folder, request.bios_folder);
    if (!rules) return make_err(rules.error());
    // For a core with a save tag this already creates the game's folder, which stays even if a
    // later step fails.
    auto save_directory = save_directory_for(request, *rules);
    if (!save_directory) return make_err(save_directory.error());

    auto opened = libretro::open_core_library(request.core_name, request.cores_folder);
    if (!opened) return make_err(LaunchError::from_core(opened.error()));
    std::unique_ptr<LoadedCore> core = std::move(opened.value());
    give_core_its_folders(*core, request.bios_folder, *save_directory);
    core->core_name = request.core_name;
    // Without a GL handle hw_render stays null, which set_options_before_init and
    // make_first_framebuffer take as no OpenGL. It has to be set before both.
    if (gl) core->hw_render = std::make_unique<libretro::HwRender>(gl);
    set_options_before_init(*core, *rules);
    libretro::register_callbacks_and_init(*core);
    // Set straight after init and before the next possible return, so a core dropped from here on
    // is marked as having been through init.
    core->initialised = true;
    TRY(check_launch_cancelled(cancel));

    hand_over_connected_pads(*core, request.pad_mask);
    if (auto loaded = libretro::load_game_into_core(*core, request.game.path); !loaded) {
        return make_err(LaunchError::from_core(loaded.error()));
    }
    // libretro defines the AV info only once a game is loaded. The audio and framebuffer calls
    // below use the sample rate and frame size stored here.
    const libretro::retro_system_av_info av = read_av_info(*core);
    audio::start_audio_output(core->audio, core->sample_rate, audio_service);
    make_first_framebuffer(*core, av.geometry);
    TRY(check_launch_cancelled(cancel));

    // Battery saves go in before the resume point, so a restored state is applied on top of them.
    TRY(load_battery_saves(*core, request, rules->save_name));
    const ResumeAttempt attempt = try_resume_point(*core, request, rules->save_name);
    // Checked before anything is set aside, so a launch cancelled by now leaves an unusable resume
    // point where it was.
    TRY(check_launch_cancelled(cancel));
    auto notice = set_aside_unusable_resume_point(request, rules->save_name, attempt);
    if (!notice) return make_err(notice.error());
    // These frames run the game itself, so the saves and any restored state must already be in
    // place.
    TRY(warm_up(*core, attempt.resumed, cancel));
    return running_outcome(std::move(core), request, rules->save_name, attempt.resumed, std::move(*notice));
}

}  // namespace velmoria::core
