// The archive stage of an import: each archive the user added is unpacked into a fresh
// ".partial" folder, retried with the other readers when the first one fails, and only
// then renamed to its staging folder in "imports".
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "common/text.hpp"
#include "paths.hpp"
#include "rom_manager/archives.hpp"
#include "rom_manager/file_probe.hpp"
#include "rom_manager/import_job.hpp"
#include "rom_manager/import_run.hpp"
#include "rom_manager/import_stages.hpp"
#include "rom_manager/neogeo_titles.hpp"
#include "rom_manager/storage.hpp"

namespace velmoria::rom_manager {

namespace {

// lstat does not follow links, so a dangling link still counts as occupying the name.
bool exists_no_follow(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The readers to try after `first` has failed, in order; `first` itself is never repeated.
std::vector<ArchiveKind> retry_order(ArchiveKind first) {
    switch (first) {
    case ArchiveKind::Zip: return {ArchiveKind::SevenZip, ArchiveKind::Rar};
    case ArchiveKind::SevenZip: return {ArchiveKind::Rar, ArchiveKind::Zip};
    case ArchiveKind::Rar: return {ArchiveKind::SevenZip, ArchiveKind::Zip};
    }
    return {};
}

// A folder is walked whatever its name ("Game.zip/" unpacked by another program).
bool counts_as_archive(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    // Either sign is enough: a signature finds an archive with the wrong extension, and an
    // extension keeps a damaged one in this stage, so that its failure is reported.
    return archive_kind_from_extension(path).has_value() || sniff_archive_magic(path).has_value();
}

// Removed when present, then created with its parents (the imports folder on first use).
IoStatus prepare_partial(const fs::path& partial) {
    std::error_code ec;
    if (exists_no_follow(partial)) {
        // Leftovers from an earlier attempt must go first, or their files would be mixed with the
        // new ones and renamed into place together.
        fs::remove_all(partial, ec);
        if (ec) return make_err(io_error_from_errno(ec.value()));
    }
    fs::create_directories(partial, ec);
    if (ec) return make_err(io_error_from_errno(ec.value()));
    return ok_unit();
}

// Every later volume of a RAR set whose first volume is also an input: unpacking the first
// volume reads them, so they are never unpacked (and failed) on their own.
std::vector<bool> consumed_rar_volumes(const std::vector<fs::path>& remaining) {
    std::vector<bool> consumed(remaining.size(), false);
    for (size_t i = 0; i < remaining.size(); ++i) {
        if (is_neogeo_bios_archive_name(remaining[i]) || detect_archive_kind(remaining[i]) != ArchiveKind::Rar)
            continue;
        const std::vector<fs::path> volumes = find_rar_volumes(remaining[i]);
        // Starts at 1 because the volume at index 0 is the one that gets unpacked. The `j != i`
        // test keeps an archive from marking itself as consumed.
        for (size_t v = 1; v < volumes.size(); ++v)
            for (size_t j = 0; j < remaining.size(); ++j)
                if (j != i && same_path_components(remaining[j], volumes[v])) consumed[j] = true;
    }
    return consumed;
}

// Adds a hint to extraction errors only; other kinds pass through unchanged. When signature and
// extension disagree, as with RAR content in a ".zip" file, the text suggests renaming; otherwise
// it names the reader tried first. The path is set to the archive the user added.
UnpackError with_failure_suffix(UnpackError error, const fs::path& archive, ArchiveKind first) {
    if (error.kind != UnpackErrorKind::Extract) return error;
    const auto magic = sniff_archive_magic(archive);
    const auto ext = archive_kind_from_extension(archive);
    if (magic && ext && *ext != archive_kind_name(*magic)) {
        const std::string content(archive_kind_name(*magic));
        error.message += " (file extension is ." + *ext + " but contents look like " + content +
                         "; try renaming to ." + content + ")";
    } else {
        error.message += " (tried as " + std::string(archive_kind_name(first)) + ")";
    }
    error.path = archive;
    return error;
}

auto archives_log() { return logger("velmoria::rom_manager::archives"); }

void log_failed_attempt(const fs::path& archive, ArchiveKind kind, const UnpackError& error) {
    archives_log()->warn("could not read {} as {}: {}", path_text(archive), archive_kind_name(kind), error.message);
}

// State kept across all archives of one run. `unpacked` and `last_error` are copied to the summary
// once the loop in run_archive_stage has ended.
struct ArchiveStage {
    ImportRun& run;
    const fs::path imports_dir;
    const ExtractionLimits limits{};
    uint64_t unpacked = 0;
    std::optional<std::string> last_error;

    // Unpacks one archive; false when a cancel stopped it.
    bool unpack(const fs::path& archive, uint64_t index, uint64_t count);
    bool fail(const fs::path& archive, const fs::path& folder, const UnpackError& error);
};

// `folder`: what this archive left in "imports", removed whole.
bool ArchiveStage::fail(const fs::path& archive, const fs::path& folder, const UnpackError& error) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    // A cancel is not recorded as a failed archive. The return value tells the caller's loop
    // whether to go on: false for a cancel, true for any other failure, so one bad archive does
    // not stop the rest.
    if (error.kind == UnpackErrorKind::Cancelled) return false;
    const std::string text = fmt_unpack_error(error);
    import_log()->warn("failed to extract archive {}: {}", path_text(archive), text);
    run.summary.failed_archives.push_back(text);
    last_error = text;
    return true;
}

bool ArchiveStage::unpack(const fs::path& archive, uint64_t index, uint64_t count) {
    const auto first = detect_archive_kind(archive);
    // This stage fills the bar from 0.05 to 0.60, shared equally between archives: the second of
    // two (index 1, count 2) starts at 0.05 + 0.275 = 0.325.
    const float base = 0.05f + 0.55f * static_cast<float>(index) / static_cast<float>(count);
    run.report("Unpacking " + std::string(first ? archive_kind_name(*first) : "archive"),
               file_name_or(archive, "archive"), std::clamp(base, 0.0f, 1.0f));
    UnpackProgressState state{base, count, base, &run.sink};

    const fs::path final_folder = choose_staging_folder(imports_dir, archive, run.library.roms);
    // Unpacking goes into a sibling of the final folder, so nothing half-written ever carries the
    // final name and one rename finishes the job.
    const fs::path partial = partial_folder(final_folder);
    if (auto prepared = prepare_partial(partial); !prepared)
        return fail(archive, partial, unpack_error_from_io(archive, prepared.error()));
    if (!first) return fail(archive, partial, UnpackError::unsupported_format(archive));

    UnpackRequest request;
    request.archive = archive;
    request.destination = partial;
    request.kind = *first;
    request.limits = limits;
    request.progress = unpack_progress_shim(state);
    request.cancel = &run.cancel;
    UnpackOutcome outcome = unpack_archive(request);
    // A stopped run is not retried with other readers; only a failed one is.
    if (outcome.result == UnpackResult::Stopped) return fail(archive, partial, *outcome.error);
    if (outcome.result == UnpackResult::Failed) {
        log_failed_attempt(archive, *first, *outcome.error);
        UnpackError remembered = *outcome.error;
        // The file's own signature named the first reader: the others can only say that it is
        // not their format, so the first one's text is the real cause.
        const bool first_from_signature = sniff_archive_magic(archive) == first;
        bool done = false;
        for (ArchiveKind kind : retry_order(*first)) {
            // Each retry starts from an empty folder, so files left by the failed reader cannot
            // end up in the result.
            if (auto prepared = prepare_partial(partial); !prepared)
                return fail(archive, partial, unpack_error_from_io(archive, prepared.error()));
            request.kind = kind;
            outcome = unpack_archive(request);
            if (outcome.unpacked()) {
                archives_log()->info("extracted {} as {} (filename suggested {})", path_text(archive), archive_kind_name(kind),
                           archive_kind_name(*first));
                done = true;
                break;
            }
            if (outcome.result == UnpackResult::Stopped) return fail(archive, partial, *outcome.error);
            log_failed_attempt(archive, kind, *outcome.error);
            // Without a matching signature the first reader was only a guess, so the error of the
            // latest attempt replaces the earlier one.
            if (!first_from_signature) remembered = *outcome.error;
        }
        if (!done) return fail(archive, partial, with_failure_suffix(std::move(remembered), archive, *first));
    }
    // An archive with no entries is unpacked (into an empty folder); one whose entries were
    // all refused gave nothing, and says why.
    if (outcome.all_refused)
        return fail(archive, partial,
                    UnpackError::extract(archive, std::string(NOTHING_UNPACKED) + ": " + *outcome.all_refused));

    // Noted before the rename, so the folder never exists under its final name without having been
    // noted. If noting fails, the archive fails and its partial folder is removed.
    if (auto noted = note_new_import_folder(run.data_dir, final_folder); !noted)
        return fail(archive, partial, unpack_error_from_io(archive, noted.error()));
    // Taking the final name must never replace a folder that appeared meanwhile.
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, final_folder.c_str(), RENAME_NOREPLACE) != 0) {
        // errno is saved at once, because later calls may overwrite it.
        const int err = errno;
        const IoError io = err == EEXIST || err == ENOTEMPTY
                               ? io_error(IoErrorKind::AlreadyExists, "archive folder already in use")
                               : io_error_from_errno(err);
        // Only the partial folder is handed over for removal; a folder that took the final name
        // meanwhile belongs to someone else and stays.
        return fail(archive, partial, unpack_error_from_io(archive, io));
    }
    // Entries refused, skipped or renamed are told with the archive's name.
    for (const std::string& note : outcome.entry_notes)
        run.summary.messages.push_back(file_name_or(archive, "archive") + ": " + note);
    run.summary.skipped += outcome.entries_left_out;
    // Collected after the rename, so the listed paths lie in the final folder and not in the
    // partial one, which no longer exists.
    collect_files(final_folder, 0, run.files);
    ++unpacked;
    run.staging.push_back(final_folder);
    return true;
}

}  // namespace

// Builds a folder name from the archive's stem, with surrounding blanks trimmed and nine special
// characters turned into "_", then adds the low 32 bits of stable_id as eight hex digits. "Game:
// One.zip" becomes "Game_ One-" plus the digits; a blank stem becomes "archive".
std::string staging_name(const fs::path& archive) {
    const fs::path name = archive.filename();
    std::string stem;
    if (!name.empty() && name != "..") stem = to_utf8_lossy(name.stem().native());
    stem = std::string(trim_ws(stem));
    for (char& c : stem)
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
    if (stem.empty()) stem = "archive";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(stable_id(archive) & 0xFFFFFFFFu));
    return stem + "-" + hex;
}

fs::path choose_staging_folder(const fs::path& imports_dir, const fs::path& archive,
                               std::span<const RomEntry> entries) {
    const std::string name = staging_name(archive);
    // A name is also taken when a library entry lies under it, even if the folder is gone from
    // disk; reusing it could make the old entry point at files of another game.
    auto taken = [&](const fs::path& candidate) {
        return exists_no_follow(candidate) || std::any_of(entries.begin(), entries.end(), [&](const RomEntry& e) {
                   return path_is_within(e.path, candidate);
               });
    };
    fs::path candidate = imports_dir / name;
    // Later candidates end in "-2", "-3" and so on, until one is free.
    for (uint64_t n = 2; taken(candidate); ++n) candidate = imports_dir / (name + "-" + std::to_string(n));
    return candidate;
}

fs::path partial_folder(const fs::path& final_folder) { return with_file_name_suffix(final_folder, ".partial"); }

// Walks the inputs in order and sends each one of three ways: later RAR volumes are dropped,
// archives are unpacked, and everything else goes to run.files for later stages. A cancel ends the
// walk but keeps what is already in run.files and run.staging, and the totals are still written to
// the summary.
void run_archive_stage(ImportRun& run, const std::vector<fs::path>& remaining) {
    ArchiveStage stage{run, run.data_dir / "imports"};
    const std::vector<bool> consumed = consumed_rar_volumes(remaining);
    uint64_t count = 0;
    for (size_t i = 0; i < remaining.size(); ++i)
        if (!consumed[i] && counts_as_archive(remaining[i])) ++count;
    // `count` is the divisor in the progress formula, so it must not be zero.
    count = std::max<uint64_t>(count, 1);

    uint64_t index = 0;
    for (size_t i = 0; i < remaining.size(); ++i) {
        if (run.cancel_requested()) break;
        if (consumed[i]) continue;
        const fs::path& path = remaining[i];
        // Neo Geo BIOS archives are passed on whole, like plain files. Folders are walked for
        // their files, and an input that can no longer be examined is skipped without a message.
        if (is_neogeo_bios_archive_name(path) || !counts_as_archive(path)) {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) continue;
            if (S_ISREG(st.st_mode))
                run.files.push_back(path);
            else if (S_ISDIR(st.st_mode))
                collect_files(path, 0, run.files);
            continue;
        }
        const bool went_on = stage.unpack(path, index, count);
        // Failed archives advance the index as well, so progress keeps moving.
        ++index;
        if (!went_on) break;
    }
    run.summary.archives += stage.unpacked;
    // A notice set earlier is kept; otherwise the most recent archive failure becomes the notice.
    if (!run.summary.notice && stage.last_error) run.summary.notice = stage.last_error;
}

}  // namespace velmoria::rom_manager
