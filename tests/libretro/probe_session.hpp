/*
 * Takes a built core from the build folder to a running session and reads back what it recorded.
 * install_core puts the library where the search will find it, start_session opens it by name and
 * loads a game, and read_trace returns the calls the core wrote down. The thread ids in that trace
 * can be compared with this_thread_id.
 */
#pragma once
// Starting one of our test cores the way a launch does, for the libretro tests.
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libretro/core.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::libretro::test {

namespace fs = std::filesystem;

inline fs::path test_core(const std::string& file) { return fs::path(VELMORIA_TEST_CORE_DIR) / file; }

// Copies a built test core into `folder` under `name`.
inline void install_core(const std::string& built, const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    // Overwriting lets a test put another core under a name already used; without the option
    // copy_file would throw.
    fs::copy_file(test_core(built), folder / name, fs::copy_options::overwrite_existing);
}

// The trace lines without the thread id; `tids` gets the ids.
inline std::vector<std::string> read_trace(const fs::path& path, std::vector<long>* tids = nullptr) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened gives no lines, not an error.
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        // Splits at the first space only: `42 retro_init` gives 42 and `retro_init`, and later
        // spaces stay in the text.
        if (tids != nullptr) tids->push_back(std::stol(line.substr(0, space)));
        lines.push_back(line.substr(space + 1));
    }
    return lines;
}

// The kernel's number for the thread, which a std::thread::id does not give.
inline long this_thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

struct SessionOptions {
    GlHandle gl;
    std::vector<std::pair<std::string, std::string>> forced_options;
    uint32_t pad_mask = 1;
    fs::path folders;  // system and save directory; the cores folder when empty
};

// Open, initialise and load the game; with a GL context, the first framebuffer too.
inline Result<std::unique_ptr<LoadedCore>, CoreError> start_session(const std::string& core_name,
                                                                    const fs::path& cores, const fs::path& game,
                                                                    const SessionOptions& opts = {}) {
    auto opened = open_core_library(core_name, cores);
    if (!opened) return make_err(std::move(opened.error()));
    std::unique_ptr<LoadedCore> core = std::move(opened.value());
    const fs::path& folders = opts.folders.empty() ? cores : opts.folders;
    // Folders, GL state and forced options are set before init, since a libretro core may ask for
    // them while it initialises.
    core->system_directory = *CString::from(folders.native());
    core->save_directory = *CString::from(folders.native());
    if (opts.gl) core->hw_render = std::make_unique<HwRender>(opts.gl);
    for (const auto& [key, value] : opts.forced_options) force_core_option(*core, key, value);
    register_callbacks_and_init(*core);
    // Set before the load, so that a failed load still leads to `retro_deinit` when `core` is
    // dropped.
    core->initialised = true;
    InputSnapshot first;
    first.connected = opts.pad_mask;
    // The pads must be known before the load, after which the ports are sent to the core.
    apply_input_snapshot(*core, first);
    if (auto loaded = load_game_into_core(*core, game); !loaded) return make_err(std::move(loaded.error()));
    retro_system_av_info av{};
    {
        CoreCallScope scope(*core);
        core->api.get_system_av_info(&av);
    }
    // A reported size of 0 becomes 1, so the frame is never empty.
    core->frame_width = std::max(av.geometry.base_width, 1u);
    core->frame_height = std::max(av.geometry.base_height, 1u);
    core->aspect_ratio = av.geometry.aspect_ratio;
    core->fps = av.timing.fps;
    core->sample_rate = av.timing.sample_rate;
    core->frame_pixels.assign(size_t{core->frame_width} * core->frame_height, 0xFF000000u);
    if (core->hw_render && core->hw_render->enabled) {
        HwRender& hw = *core->hw_render;
        // With a base width of 320 and a maximum of 512 this gives 640.
        const uint32_t w = std::max({core->frame_width, av.geometry.max_width, 640u});
        const uint32_t h = std::max({core->frame_height, av.geometry.max_height, 480u});
        if (hw.framebuffer != 0 && hw.width == w && hw.height == h) {
            if (hw.context_reset_pending) invoke_context_reset(hw);
        } else {
            (void)resize_core_framebuffer(hw, w, h);
            invoke_context_reset(hw);
        }
    }
    return core;
}

}  // namespace velmoria::libretro::test
