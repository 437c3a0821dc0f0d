/*
 * Decides which file names count as BIOS files, tells whether a system's need for one is met, and
 * stores imported files in the BIOS folder. Presence is looked up both in that folder and in the
 * library's list of paths, and a hit in either is enough. Neo Geo archives take a stricter way in:
 * their bytes are read under a size limit, listed as a ZIP in memory and matched against member
 * tables before being stored. Pruning the library's list ends with a folder scan, so one call
 * drops vanished paths and picks up new ones.
 */
#include "rom_manager/bios.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "common/text.hpp"
#include "paths.hpp"
#include "rom_manager/file_probe.hpp"
#include "rom_manager/storage.hpp"

namespace velmoria::rom_manager {

namespace {

// Only the name is lowercased by the caller; prefix and suffix are compared as given, so they have
// to be lower case to match. The two may overlap in a short name: "abc" passes for prefix "ab" and
// suffix "bc".
bool matches_pattern(std::string_view lower, std::string_view prefix, std::string_view suffix) {
    return lower.starts_with(prefix) && lower.ends_with(suffix);
}

// A name in the BIOS folder, exact or ignoring ASCII case, that is a regular file.
bool bios_folder_file(const fs::path& folder, std::string_view name) {
    const auto found = find_name_ignoring_case(folder, name);
    return found && is_regular_file_path(*found);
}

// Table order decides when an archive holds ROMs of several regions: with both neo-epo.bin and
// neo-po.bin the result is "us", the earlier row. The result only views `type` and the table, so
// both must outlive it, as the literals and constant tables passed here do.
std::optional<NeoGeoBiosInfo> first_region(std::span<const std::string> members,
                                           std::span<const NeoGeoBiosRom> table, std::string_view type) {
    for (const auto& row : table)
        if (archive_has_member(members, row.member)) return NeoGeoBiosInfo{type, row.region};
    return std::nullopt;
}

// Compares exactly, so it expects the canonical spelling, not the name as the user's file has it.
bool is_neogeo_archive_name(std::string_view name) { return name == "aes.zip" || name == "neogeo.zip"; }

}  // namespace

fs::path bios_dir() { return resource_root("bios"); }

// "NEOGEO.ZIP" comes back as "neogeo.zip". The view refers to a literal or the systems table and
// not to the argument, so it stays usable after a temporary name is gone.
std::optional<std::string_view> canonical_bios_file_name(std::string_view name) {
    if (iequals_ascii(name, "neogeo.zip")) return "neogeo.zip";
    if (iequals_ascii(name, "aes.zip")) return "aes.zip";
    for (const auto& row : SYSTEMS)
        for (const auto& bios : row.bios_files)
            if (iequals_ascii(name, bios.file)) return std::string_view(bios.file);
    return std::nullopt;
}

// Wider than the canonical table: "SCPH1001.BIN" passes by its pattern whether or not a system
// lists it.
bool is_bios_file_name(std::string_view name) {
    if (!is_valid_utf8(name)) return false;
    if (canonical_bios_file_name(name)) return true;
    const std::string lower = ascii_lower(name);
    if (lower.size() >= 4 && (lower.starts_with("scph") || lower.starts_with("gc-") || lower.starts_with("mpr-")) &&
        lower.ends_with(".bin"))
        return true;
    return lower == "ipl.bin" || lower == "bios.bin" || lower == "sega_101.bin";
}

std::optional<BiosFile> required_bios_file(System system) {
    if (system == System::PlayStation) return std::nullopt;
    const SystemInfo* row = system_info(system);
    if (!row) return std::nullopt;
    for (const auto& bios : row->bios_files)
        if (bios.required) return bios;
    return std::nullopt;
}

// One listed file is enough. Library paths are checked on disk again because a file may have gone
// since it was added to the list.
bool any_bios_file_present(std::span<const fs::path> bios_files, std::span<const BiosFile> list) {
    const fs::path folder = bios_dir();
    for (const auto& bios : list) {
        if (bios_folder_file(folder, bios.file)) return true;
        for (const auto& path : bios_files)
            if (is_regular_file_path(path) && iequals_ascii(path.filename().native(), bios.file)) return true;
    }
    return false;
}

// Any file of the system's list will do, not just the one marked required. Failing that, a system
// with both a prefix and a suffix accepts a matching name in the BIOS folder. An empty list means
// nothing is needed.
bool has_required_bios(std::span<const fs::path> bios_files, System system) {
    // PlayStation games start without a BIOS file even though one is listed as required.
    if (system == System::PlayStation || system == System::Unknown) return true;
    const SystemInfo* row = system_info(system);
    if (!row || std::empty(row->bios_files)) return true;
    if (any_bios_file_present(bios_files, row->bios_files)) return true;
    if (!row->bios_prefix || !row->bios_suffix) return false;
    std::error_code ec;
    // With the error-code forms a missing or unreadable folder ends the loop instead of throwing,
    // and the answer is then false.
    for (fs::directory_iterator it(bios_dir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (is_valid_utf8(name) && matches_pattern(ascii_lower(name), *row->bios_prefix, *row->bios_suffix))
            return true;
    }
    return false;
}

// Asks whether a file is there, not whether one is needed: an unknown system or an empty list
// gives false here but true in has_required_bios.
bool bios_files_present_fold(System system, const fs::path& folder) {
    const SystemInfo* row = system_info(system);
    if (!row) return false;
    for (const auto& bios : row->bios_files)
        if (bios_folder_file(folder, bios.file)) return true;
    return false;
}

std::optional<std::string> missing_bios_hint(std::span<const fs::path> bios_files, System system) {
    if (has_required_bios(bios_files, system)) return std::nullopt;
    const auto bios = required_bios_file(system);
    // A system may list files without marking one as required; there is then no file to name and
    // so no hint.
    if (!bios) return std::nullopt;
    return "Import " + std::string(bios->file) + " (" + std::string(bios->label) +
           ") via drag & drop or place it in " + path_text(bios_dir()) + "/";
}

void rescan_bios_folder(Library& library) {
    const fs::path folder = bios_dir();
    std::error_code ec;
    // symlink_status does not follow links, so a BIOS folder that is itself a symbolic link is not
    // scanned.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (is_regular_file_path(path) && is_bios_file_name(path.filename().native())) add_bios_file(library, path);
    }
}

// True means the list grew. A path already listed gives false, which lets the folder be rescanned
// without piling up duplicates.
bool add_bios_file(Library& library, const fs::path& path) {
    if (!is_regular_file_path(path)) return false;
    for (const auto& known : library.bios_files)
        if (same_path_components(known, path)) return false;
    library.bios_files.push_back(path);
    return true;
}

void prune_bios_files(Library& library) {
    // Only files that are gone are dropped; one that cannot be examined right now stays.
    std::erase_if(library.bios_files, [](const fs::path& path) {
        struct stat st {};
        // stat follows links, so a link whose target has vanished counts as gone. ENOTDIR covers a
        // path whose parent is no longer a folder.
        return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    });
    rescan_bios_folder(library);
}

bool bios_folder_has_neogeo_archive(const fs::path& folder) {
    return bios_folder_file(folder, "aes.zip") || bios_folder_file(folder, "neogeo.zip");
}

bool archive_has_member(std::span<const std::string> members, std::string_view name) {
    return std::any_of(members.begin(), members.end(), [&](const std::string& m) { return iequals_ascii(m, name); });
}

std::optional<std::vector<std::string>> zip_member_names(std::string_view bytes) {
    struct archive* a = archive_read_new();
    if (!a) return std::nullopt;
    // Both readers: the seekable one reads the central directory, and only the
    // streaming one accepts a ZIP without entries.
    archive_read_support_format_zip_seekable(a);
    archive_read_support_format_zip_streamable(a);
    std::optional<std::vector<std::string>> names;
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) == ARCHIVE_OK) {
        // From here on an empty list means a ZIP without entries, while no list means it could not
        // be read.
        names.emplace();
        struct archive_entry* entry = nullptr;
        while (true) {
            const int rc = archive_read_next_header(a, &entry);
            if (rc == ARCHIVE_EOF) break;
            if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
                // Names gathered before the error are thrown away, so callers never take a partial
                // list for a full one.
                names.reset();
                break;
            }
            const char* name = archive_entry_pathname(entry);
            // The first form can be null when the name does not convert to the current locale. An
            // entry with neither form is left out.
            if (!name) name = archive_entry_pathname_utf8(entry);
            if (name) names->emplace_back(name);
        }
    }
    archive_read_free(a);
    return names;
}

// The name picks the rule: exactly "neogeo.zip" is checked as MVS, any other name as AES. An
// archive with 000-lo.lo and neo-po.bin gives "aes" and "jp" as "aes.zip", but nothing as
// "neogeo.zip".
std::optional<NeoGeoBiosInfo> identify_neogeo_bios_bytes(std::string_view bytes, std::string_view name) {
    if (bytes.size() > NEOGEO_BIOS_ARCHIVE_LIMIT) return std::nullopt;
    const auto members = zip_member_names(bytes);
    if (!members || !archive_has_member(*members, "000-lo.lo")) return std::nullopt;
    if (name == "neogeo.zip") {
        if (!archive_has_member(*members, "sfix.sfix") || !archive_has_member(*members, "sm1.sm1")) return std::nullopt;
        return first_region(*members, NEOGEO_MVS_BIOS_ROMS, "mvs");
    }
    return first_region(*members, NEOGEO_AES_BIOS_ROMS, "aes");
}

namespace {

// The archive's bytes, read at most one past the limit whatever its size was a moment
// ago; none when it is larger than the limit.
IoResult<std::optional<std::string>> read_neogeo_archive(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return make_err(last_io_error());
    if (static_cast<uint64_t>(st.st_size) > NEOGEO_BIOS_ARCHIVE_LIMIT) return std::optional<std::string>();
    // The extra byte tells a file of exactly the limit, which is accepted, from one that grew past
    // it after the stat.
    auto bytes = read_file_prefix(path, NEOGEO_BIOS_ARCHIVE_LIMIT + 1);
    if (!bytes) return make_err(std::move(bytes).error());
    if (bytes->size() > NEOGEO_BIOS_ARCHIVE_LIMIT) return std::optional<std::string>();
    return std::optional(std::move(*bytes));
}

}  // namespace

std::optional<NeoGeoBiosInfo> identify_neogeo_bios(const fs::path& path, std::string_view name) {
    auto bytes = read_neogeo_archive(path);
    if (!bytes || !*bytes) return std::nullopt;
    return identify_neogeo_bios_bytes(**bytes, name);
}

// Never replaces different content: a missing target is written, an identical one counts as
// success and any other is refused.
IoStatus install_neogeo_bios_archive(const fs::path& source, const fs::path& target, std::string_view name) {
    const IoError incomplete = io_error(IoErrorKind::InvalidData, "Incomplete Neo Geo BIOS archive");
    // One read serves both the check and the copy, so what is checked is what is stored.
    auto read = read_neogeo_archive(source);
    if (!read) return make_err(std::move(read).error());
    if (!*read || !identify_neogeo_bios_bytes(**read, name)) return make_err(incomplete);
    const std::string& bytes = **read;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        // Any other failure leaves open whether a file is there, so nothing is written.
        if (errno != ENOENT && errno != ENOTDIR) return make_err(last_io_error());
        return write_atomic(target, bytes);
    }
    if (static_cast<uint64_t>(st.st_size) == bytes.size()) {
        // One byte more than needed, so a target that has grown since the stat cannot pass as
        // equal by its beginning.
        auto existing = read_file_prefix(target, bytes.size() + 1);
        if (!existing) return make_err(std::move(existing).error());
        if (*existing == bytes) return ok_unit();
    }
    return make_err(io_error(IoErrorKind::AlreadyExists, "A different BIOS already exists. Review it in the BIOS folder."));
}

IoResult<fs::path> install_bios_file(const fs::path& source) {
    const std::string name = source.has_filename() ? source.filename().native() : std::string();
    if (name.empty() || !is_valid_utf8(name)) return make_err(io_error(IoErrorKind::InvalidInput, "missing filename"));
    const std::string stored(canonical_bios_file_name(name).value_or(name));
    const fs::path folder = bios_dir();
    // A file already there under another letter case is the one to replace.
    const fs::path target = find_name_ignoring_case(folder, stored).value_or(folder / stored);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_err(io_error_from_errno(ec.value()));
    // These archives must pass the content check and keep a differing target; other files are
    // copied without a look at their content.
    if (is_neogeo_archive_name(stored)) {
        auto installed = install_neogeo_bios_archive(source, target, stored);
        if (!installed) return make_err(std::move(installed).error());
    } else if (!same_path_components(source, target)) {
        // Through a flushed temporary sibling: an interrupted copy never leaves a truncated BIOS.
        static const std::atomic<bool> never(false);
        auto copied = copy_file_cancellable(source, target, never);
        if (!copied) return make_err(std::move(copied).error());
    }
    return target;
}

}  // namespace velmoria::rom_manager
