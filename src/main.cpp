/*
 * Starts the program: sets the locale and logging, parses the arguments, takes the instance lock
 * on the data folder, runs the UI and cleans up after it. The lock is held from before the
 * leftover sweep until after the attempt to mark a clean end, and is given up before a requested
 * restart. The exit code is 2 for bad arguments and 1 when the UI fails.
 */
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "app.hpp"
#include "common/log.hpp"
#include "embedded_icon_png.hpp"
#include "paths.hpp"
#include "platform/message_box.hpp"
#include "platform/process.hpp"
#include "rom_manager/storage.hpp"
#include "startup.hpp"
#include "ui/toolkit/app_window.hpp"
#include "updates/installed_app.hpp"
#include "updates/staging.hpp"
#include "updates/version.hpp"

using namespace velmoria;

int main(int argc, char** argv) {
    // libarchive returns no name for non-ASCII entries under the C locale.
    if (!std::setlocale(LC_CTYPE, "")) std::setlocale(LC_CTYPE, "C.UTF-8");
    configure_logging();
    logger("velmoria")->info("Velmoria {}", updates::APP_VERSION);
    if (auto image = updates::installed_appimage())
        logger("velmoria")->info("running from the AppImage {}; an update replaces it", image->string());
    check_resource_folders();

    // Skips the program name; with an argc of 0 the range is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = parse_command_line(args);
    if (!parsed) {
        std::fprintf(stderr, "%s\n", parsed.error().c_str());
        return 2;
    }
    StartupRequest request = std::move(parsed.value());
    // Returns before the lock is taken, so main does not hold it in this mode.
    if (request.inventory) return run_core_inventory_mode();

    ui::install_terminate_handler();
    const fs::path data_folder = data_dir();
    auto lock = acquire_instance_lock(data_folder);
    if (!lock) {
        const std::string text = lock.error().text();
        logger("velmoria")->error("{}", text);
        show_message_box(MessageBoxKind::Error, APP_TITLE, text);
        return 0;
    }

    // Any copy may have been killed while updating; what it left is nobody's now.
    updates::sweep_update_leftovers(updates::update_temp_root(), updates::installed_appimage());

    ui::WindowOptions options;
    options.title = APP_TITLE;
    options.app_id = APP_ID;
    options.icon = ui::decode_icon_png(embedded_icon_png, embedded_icon_png_size);

    // Lives outside the UI call because it is read after run_native has returned.
    RestartCell restart;
    CreatorData creator_data{std::move(request.paths), restart, request.play,
                             std::string_view(reinterpret_cast<const char*>(embedded_icon_png), embedded_icon_png_size)};
    auto result = ui::run_native(options, [&](ui::CreationContext& context) -> std::unique_ptr<ui::App> {
        // Moves the data away, so this callback can build the app just once.
        return app::create_app(context, std::move(creator_data));
    });
    if (!result) {
        // A failed run gives up the lock but leaves no clean-end mark.
        lock.value().release();
        std::fprintf(stderr, "Error: %s\n", result.error().c_str());
        return 1;
    }
    // Every write of the run is done: the next start need not look for what a killed one left.
    if (auto marked = rom_manager::mark_clean_end(data_folder); !marked)
        logger("velmoria")->warn("could not mark the end of the run: {}", marked.error().message);
    // Must come before the spawn: a new copy that asks for the same lock would be turned away
    // while it is held.
    lock.value().release();
    if (auto command = restart.take()) {
        auto started = spawn_detached(*command);
        if (!started) {
            logger("velmoria")->error("Could not restart: {}", started.error().message);
            show_message_box(MessageBoxKind::Warning, APP_TITLE, "Update installed. Open the app again to continue.");
        }
    }
    return 0;
}
