#pragma once
// Which core a game starts with, where a core's library may lie, whether a game can start,
// and which catalog build (if any) can supply its core on this platform.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cores/catalog.hpp"
#include "rom_manager/library.hpp"

namespace velmoria::cores {

namespace fs = std::filesystem;
using rom_manager::RomEntry;
using rom_manager::System;

// The dynamic-library extension of this platform, without the dot.
inline constexpr std::string_view LIBRARY_EXTENSION = "so";

// "{core}.so", "{core}_libretro.so", "lib{core}.so" in the cores folder, in that order.
std::array<fs::path, 3> core_library_candidates(const fs::path& cores_dir, std::string_view core);

// True when a candidate is a regular file (links followed; unreadable counts as absent).
bool is_core_installed(std::string_view core, const fs::path& cores_dir);

enum class GameReadiness : uint8_t { Ready, DiscsMissing, FileMissing, NeedsBios, NeedsSupport };

// Why no core for a game can be installed from the catalog.
struct UnsupportedReason {
    enum class Kind : uint8_t { OnlyOn, ManualSetup, NotSupported };
    Kind kind = Kind::NotSupported;
    std::string platforms;  // OnlyOn: "Linux and MacOS"
    bool operator==(const UnsupportedReason&) const = default;
};
// None means Available: the catalog offers a build of the game's core here.
using CoreAvailability = std::optional<UnsupportedReason>;

// The catalog core and build chosen for a game; both point into the catalog.
struct CoreBuildChoice {
    const CoreEntry* core = nullptr;
    const Build* build = nullptr;
    System system = System::Unknown;
};

// The core a game starts with when nothing better is known ("unknown" for Unknown).
std::string default_core_for_entry(const RomEntry& entry);
std::optional<std::string> neogeo_core_for_entry(const RomEntry& entry);
// A core that plays the game without its firmware, when the firmware is missing.
std::optional<std::string> hle_fallback_core(const RomEntry& entry, const fs::path& bios_folder);
// The core the game can start with right now.
std::optional<std::string> installed_core_for_entry(const RomEntry& entry, const fs::path& cores_dir);

// With the cores folder `resource_root("cores")` and the BIOS folder `bios_dir()`.
GameReadiness game_readiness(std::span<const fs::path> bios_files, const RomEntry& entry);
GameReadiness game_readiness(std::span<const fs::path> bios_files, const RomEntry& entry, const fs::path& cores_dir,
                             const fs::path& bios_folder, const CoreCatalog& catalog = CORE_CATALOG);
// Ready, or a set with a missing disc, which still starts from the discs it has.
bool game_can_start(std::span<const fs::path> bios_files, const RomEntry& entry);

std::string unsupported_system_text(const UnsupportedReason& reason, std::string_view system_name);

// "linux-x86_64" here.
std::string host_core_target();
std::optional<CoreBuildChoice> find_core_build(const RomEntry& entry, const CoreCatalog& catalog = CORE_CATALOG);
std::optional<CoreBuildChoice> find_core_build(const RomEntry& entry, const fs::path& bios_folder,
                                               const CoreCatalog& catalog = CORE_CATALOG);
CoreAvailability core_availability(const RomEntry& entry, const CoreCatalog& catalog = CORE_CATALOG);
CoreAvailability core_availability(const RomEntry& entry, const fs::path& bios_folder,
                                   const CoreCatalog& catalog = CORE_CATALOG);
// The mirror base ("VELMORIA_CORE_MIRROR" when set, else the catalog's), trailing "/"
// removed, then "/" and the path.
std::string core_mirror_url(std::string_view file, const CoreCatalog& catalog = CORE_CATALOG);

}  // namespace velmoria::cores
