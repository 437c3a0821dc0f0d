/*
 * Starts a core install for a library game and gives the caller a task to follow it with. The game
 * id leads to a library entry, the entry to a catalog build, and the build to an InstallJob that
 * moves to the install thread. The task and the thread then share one progress counter, which
 * fraction() turns into a share of the archive's size.
 */
#include "cores/install_task.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "cores/choice.hpp"
#include "paths.hpp"
#include "rom_manager/bios.hpp"

namespace velmoria::cores {

namespace {

auto log() { return logger("velmoria::app"); }

}  // namespace

float CoreInstallTask::fraction() const {
    // A zero total would divide by zero. Otherwise 3000000 bytes of 12000000 give 0.25.
    if (total == 0 || !progress) return 0.0f;
    return static_cast<float>(std::min(1.0, static_cast<double>(progress->load()) / static_cast<double>(total)));
}

CoreInstallSetup default_core_install_setup() {
    return {resource_root("cores"), rom_manager::bios_dir(), &CORE_CATALOG.get(), {}};
}

CoreInstallStart start_core_install(const rom_manager::Library& library, std::string_view game_id,
                                    std::optional<CoreInstallTask>& core_install) {
    return start_core_install(library, game_id, core_install, default_core_install_setup());
}

CoreInstallStart start_core_install(const rom_manager::Library& library, std::string_view game_id,
                                    std::optional<CoreInstallTask>& core_install, const CoreInstallSetup& setup) {
    const CoreCatalog& catalog = setup.catalog ? *setup.catalog : CORE_CATALOG.get();
    const auto at = library.roms.first_with_id(game_id);
    // The default result is Kind::NoGame with no notice.
    if (!at) return {};
    const rom_manager::RomEntry* game = &library.roms[*at];

    const auto choice = find_core_build(*game, setup.bios_folder, catalog);
    // Tested before Busy, so a game without a build gets its reason even while another install
    // runs. The notice stays empty when core_availability gives none.
    if (!choice) {
        CoreInstallStart out{CoreInstallStart::Kind::NoCore, {}};
        if (auto reason = core_availability(*game, setup.bios_folder, catalog))
            out.info_notice = unsupported_system_text(*reason, rom_manager::system_display_name(game->system)) +
                              " A core you add to this folder plays them.";
        return out;
    }
    // Presence alone means busy, even if the thread has already ended; the caller has to empty the
    // optional before another install can start. The notice names the system being installed, not
    // that of the game just asked for.
    if (core_install) {
        return {CoreInstallStart::Kind::Busy, "Installing " +
                                                  std::string(rom_manager::system_display_name(core_install->system)) +
                                                  " support. Try again when it finishes."};
    }

    const CoreEntry& core = *choice->core;
    const Build& build = *choice->build;
    InstallJob job;
    job.core = core.core;
    job.url = core_mirror_url(build.file, catalog);
    job.build = build;
    job.cores_dir = setup.cores_dir;
    job.limits = setup.limits;
    log()->info("installing {} {} from {}", job.core, build.version, job.url);

    // Made before the job is moved away, because it copies the job's pointer to the progress
    // counter.
    CoreInstallTask task{{}, core.name, job.progress, build.size, game->system};
    auto started = start_core_install_thread(std::move(job));
    if (started) {
        task.thread = std::move(started.value());
    } else {
        // A task that never ran reads as one that stopped without an outcome, and the
        // per-frame poll reports the install as stopped.
        log()->error("could not start the install thread for {}: {}", core.core, started.error());
    }
    core_install.emplace(std::move(task));
    return {CoreInstallStart::Kind::Started, {}};
}

}  // namespace velmoria::cores
