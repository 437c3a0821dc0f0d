/*
 * Decides which core a game runs with and whether the game can start. System and file extension
 * give a default core; for Neo Geo and Saturn games hle_fallback_core may replace it when the BIOS
 * is missing. game_readiness weighs this against the files on disk, find_core_build looks for a
 * catalog build for this platform, and core_availability turns a failed lookup into a reason.
 * Readiness and lookup both ask hle_fallback_core, so a change there reaches both.
 */
#include "cores/choice.hpp"

#include <cstdlib>
#include <system_error>

#include "common/text.hpp"
#include "cores/core_rules.hpp"
#include "paths.hpp"
#include "rom_manager/bios.hpp"
#include "rom_manager/disc_set.hpp"

namespace velmoria::cores {

namespace {

bool is_regular_file_quiet(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The extension of the final name without its dot; ".neo" and ".." have none.
std::string extension_of(const fs::path& path) {
    std::string ext = path.filename().extension().native();
    return ext.empty() ? ext : ext.substr(1);
}

// The wanted words carry no dot, and case is ignored: "GAME.NEO" matches "neo". A name without an
// extension compares as an empty string and matches none of them.
bool has_extension(const RomEntry& entry, std::initializer_list<std::string_view> wanted) {
    const std::string ext = extension_of(entry.path);
    for (auto w : wanted)
        if (iequals_ascii(ext, w)) return true;
    return false;
}

std::string platform_word(std::string_view target) {
    // "linux-x86_64" is cut to "linux". Without a hyphen, find gives npos and substr takes the
    // whole string.
    const std::string_view os = target.substr(0, target.find('-'));
    if (os == "windows") return "Windows";
    if (os == "macos") return "MacOS";
    if (os == "linux") return "Linux";
    return std::string(target);
}

}  // namespace

// A core name that already ends in "_libretro" matches through the first form, as in
// "fbneo_libretro.so"; the second form serves names without that suffix. The order decides which
// file the inventory reports.
std::array<fs::path, 3> core_library_candidates(const fs::path& cores_dir, std::string_view core) {
    const std::string name(core);
    const std::string ext(LIBRARY_EXTENSION);
    return {cores_dir / (name + "." + ext), cores_dir / (name + "_libretro." + ext),
            cores_dir / ("lib" + name + "." + ext)};
}

bool is_core_installed(std::string_view core, const fs::path& cores_dir) {
    for (const auto& candidate : core_library_candidates(cores_dir, core))
        if (is_regular_file_quiet(candidate)) return true;
    return false;
}

std::string default_core_for_entry(const RomEntry& entry) {
    // The file format decides for Neo Geo, and the system table is not asked.
    if (entry.system == System::NeoGeo) return has_extension(entry, {"neo"}) ? "geolith_libretro" : "fbneo_libretro";
    return std::string(rom_manager::system_default_core(entry.system));
}

std::optional<std::string> neogeo_core_for_entry(const RomEntry& entry) {
    if (entry.system != System::NeoGeo) return std::nullopt;
    return default_core_for_entry(entry);
}

// An empty result means either that no fallback exists or that the BIOS is there and none is
// needed. Whether the fallback is installed is left to the caller.
std::optional<std::string> hle_fallback_core(const RomEntry& entry, const fs::path& bios_folder) {
    if (entry.multi_disc) return std::nullopt;
    if (entry.system == System::SegaSaturn && has_extension(entry, {"cue", "chd", "mds"})) {
        // BIOS names are compared without regard to ASCII case.
        if (rom_manager::bios_files_present_fold(System::SegaSaturn, bios_folder)) return std::nullopt;
        return "yabause_libretro";
    }
    if (entry.system == System::NeoGeo && has_extension(entry, {"neo"})) {
        if (rom_manager::bios_folder_has_neogeo_archive(bios_folder)) return std::nullopt;
        return "geolith_hle_libretro";
    }
    return std::nullopt;
}

std::optional<std::string> installed_core_for_entry(const RomEntry& entry, const fs::path& cores_dir) {
    if (entry.system == System::Unknown) return std::nullopt;
    if (entry.system == System::NeoGeo) {
        // No alternative is tried for Neo Geo: with just fbneo_libretro installed, a .neo game has
        // no core.
        std::string core = default_core_for_entry(entry);
        if (is_core_installed(core, cores_dir)) return core;
        return std::nullopt;
    }
    // Relies on a table row for each system that gets this far. The default core goes before the
    // alternatives, which are tried in table order.
    const auto* row = rom_manager::system_info(entry.system);
    if (is_core_installed(row->core, cores_dir)) return std::string(row->core);
    for (auto alt : row->alt_cores)
        if (is_core_installed(alt, cores_dir)) return std::string(alt);
    return std::nullopt;
}

GameReadiness game_readiness(std::span<const fs::path> bios_files, const RomEntry& entry) {
    return game_readiness(bios_files, entry, resource_root("cores"), rom_manager::bios_dir());
}

bool game_can_start(std::span<const fs::path> bios_files, const RomEntry& entry) {
    const GameReadiness readiness = game_readiness(bios_files, entry);
    return readiness == GameReadiness::Ready || readiness == GameReadiness::DiscsMissing;
}

GameReadiness game_readiness(std::span<const fs::path> bios_files, const RomEntry& entry, const fs::path& cores_dir,
                             const fs::path& bios_folder, const CoreCatalog& catalog) {
    std::error_code ec;
    const auto status = fs::status(entry.path, ec);
    if (ec || !fs::exists(status)) return GameReadiness::FileMissing;

    auto offered = [&] { return find_core_build(entry, bios_folder, catalog).has_value(); };
    if (entry.system == System::NeoGeo || entry.system == System::SegaSaturn) {
        // A Saturn .cue without its BIOS is Ready when yabause_libretro is installed, and
        // NeedsSupport when the catalog can supply it. With neither, the ordinary checks below
        // decide.
        if (auto fallback = hle_fallback_core(entry, bios_folder)) {
            if (is_core_installed(*fallback, cores_dir)) return GameReadiness::Ready;
            if (offered()) return GameReadiness::NeedsSupport;
        }
    }
    // For .neo files this is the same test as in hle_fallback_core, so the two agree on whether
    // the BIOS is there.
    const bool bios_ok = entry.system == System::NeoGeo && has_extension(entry, {"neo"})
                             ? rom_manager::bios_folder_has_neogeo_archive(bios_folder)
                             : rom_manager::has_required_bios(bios_files, entry.system);
    if (installed_core_for_entry(entry, cores_dir)) {
        if (!bios_ok) return GameReadiness::NeedsBios;
        // Checked after core and BIOS, so DiscsMissing implies that both are in order and
        // game_can_start can accept it.
        if (entry.multi_disc && rom_manager::is_disc_set_incomplete(*entry.multi_disc)) return GameReadiness::DiscsMissing;
        return GameReadiness::Ready;
    }
    // With core and BIOS both missing, NeedsBios is reported only if the catalog can supply the
    // core; otherwise a BIOS alone would not help and the answer is NeedsSupport.
    if (!bios_ok && offered()) return GameReadiness::NeedsBios;
    return GameReadiness::NeedsSupport;
}

std::string unsupported_system_text(const UnsupportedReason& reason, std::string_view system_name) {
    switch (reason.kind) {
        case UnsupportedReason::Kind::OnlyOn:
            return "Velmoria plays " + std::string(system_name) + " games only on " + reason.platforms + " for now.";
        case UnsupportedReason::Kind::ManualSetup:
            return "Arcade ZIP sets need your own FBNeo core. Geolith only opens .neo cartridges here.";
        case UnsupportedReason::Kind::NotSupported: break;
    }
    return "Velmoria does not support " + std::string(system_name) + " games yet.";
}

std::string host_core_target() { return host_target(); }

std::optional<CoreBuildChoice> find_core_build(const RomEntry& entry, const CoreCatalog& catalog) {
    return find_core_build(entry, rom_manager::bios_dir(), catalog);
}

std::optional<CoreBuildChoice> find_core_build(const RomEntry& entry, const fs::path& bios_folder,
                                               const CoreCatalog& catalog) {
    if (entry.system == System::Unknown) return std::nullopt;
    std::optional<std::string> fallback;
    // Same fallback as in game_readiness, so the build found is for the core that would make the
    // game Ready.
    if (entry.system == System::NeoGeo || entry.system == System::SegaSaturn) fallback = hle_fallback_core(entry, bios_folder);
    const std::string core = fallback ? *fallback : default_core_for_entry(entry);
    const CoreEntry* found = find_catalog_core(core, catalog);
    if (!found) return std::nullopt;
    const Build* build = find_entry_build(*found, host_core_target());
    if (!build) return std::nullopt;
    return CoreBuildChoice{found, build, entry.system};
}

CoreAvailability core_availability(const RomEntry& entry, const CoreCatalog& catalog) {
    return core_availability(entry, rom_manager::bios_dir(), catalog);
}

CoreAvailability core_availability(const RomEntry& entry, const fs::path& bios_folder, const CoreCatalog& catalog) {
    if (find_core_build(entry, bios_folder, catalog)) return std::nullopt;
    const std::string target = host_core_target();
    const std::string core = default_core_for_entry(entry);
    if (const CoreEntry* found = find_catalog_core(core, catalog)) {
        // An entry with no build anywhere names no platform: "only on  for now" would be false.
        if (found->builds.empty() || find_entry_build(*found, target))
            return UnsupportedReason{UnsupportedReason::Kind::NotSupported, {}};
        std::string platforms;
        for (const auto& build : found->builds) platforms += (platforms.empty() ? "" : " and ") + platform_word(build.target);
        return UnsupportedReason{UnsupportedReason::Kind::OnlyOn, platforms};
    }
    // Reached when the catalog has no entry for the core, so user_supplied has no effect on a core
    // listed there.
    if (core_rules(core).user_supplied) return UnsupportedReason{UnsupportedReason::Kind::ManualSetup, {}};
    return UnsupportedReason{UnsupportedReason::Kind::NotSupported, {}};
}

std::string core_mirror_url(std::string_view file, const CoreCatalog& catalog) {
    std::string base = catalog.mirror;
    // The variable is read on each call. A blank value, or one that is not valid UTF-8, is passed
    // over and the catalog's mirror stays in use.
    if (const char* env = std::getenv("VELMORIA_CORE_MIRROR")) {
        const std::string value(env);
        if (to_utf8_lossy(value) == value && !trim_ws(value).empty()) base = value;
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The base has lost its trailing slashes by now, so "mirror/cores//" and "a.zip" join to
    // "mirror/cores/a.zip".
    return base + "/" + std::string(file);
}

}  // namespace velmoria::cores
