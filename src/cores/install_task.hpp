#pragma once
// Starting the install of the core a library game needs, on its own "install-{core}"
// thread, and the task the UI thread keeps while it runs. At most one runs at a time.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cores/catalog.hpp"
#include "cores/install.hpp"
#include "rom_manager/library.hpp"

namespace velmoria::cores {

namespace fs = std::filesystem;

struct CoreInstallTask {
    CoreInstallThread thread;  // exactly one outcome; its stop request cancels the install
    std::string label;         // the catalog core's display name
    std::shared_ptr<std::atomic<uint64_t>> progress;
    uint64_t total = 0;  // the build's archive size
    rom_manager::System system = rom_manager::System::Unknown;

    // progress / total, capped at 1; 0 when total is 0.
    float fraction() const;
};

// Where an install goes and what it is chosen from; tests point it elsewhere.
struct CoreInstallSetup {
    fs::path cores_dir;
    fs::path bios_folder;
    const CoreCatalog* catalog = nullptr;
    InstallNetLimits limits;
};
// resource_root("cores"), bios_dir() and the built-in catalog.
CoreInstallSetup default_core_install_setup();

// What start_core_install did; the caller shows `info_notice` as an Info notice when it
// is not empty, and clears its notice when an install started.
struct CoreInstallStart {
    enum class Kind : uint8_t { NoGame, NoCore, Busy, Started };
    Kind kind = Kind::NoGame;
    std::string info_notice;
};

// For the game with `game_id`: without a catalog build here, explains why (the caller then
// opens the cores folder); while `core_install` is present, starts nothing;
// otherwise starts the install thread and stores its task in `core_install`.
CoreInstallStart start_core_install(const rom_manager::Library& library, std::string_view game_id,
                                    std::optional<CoreInstallTask>& core_install, const CoreInstallSetup& setup);
CoreInstallStart start_core_install(const rom_manager::Library& library, std::string_view game_id,
                                    std::optional<CoreInstallTask>& core_install);

}  // namespace velmoria::cores
