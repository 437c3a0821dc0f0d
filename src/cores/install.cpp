/*
 * Turns an InstallJob into an installed library, or into an InstallError that names the step that
 * failed. start_core_install_thread hands the job to run_core_install on a thread of its own, and
 * that calls install_core, which works in a fixed order. One ArchiveWriter takes the bytes from
 * either a local file or HTTP, so both sources share the size check, the digest and the progress
 * counter. Two TempFileGuards own the files on disk until the rename, so an early return needs no
 * cleanup of its own.
 */
#include "cores/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "common/log.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "cores/choice.hpp"
#include "platform/http.hpp"
#include "updates/version.hpp"

namespace velmoria::cores {

namespace {

constexpr size_t BLOCK = 65536;

auto log() { return logger("velmoria::cores::install"); }

struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// A temporary file of ours: never through a link someone left at its name.
int create_private_file(const fs::path& path) {
    // With O_NOFOLLOW the open fails when the last path component is a symbolic link. The 0600
    // mode is set when the file is created and stays with it through the rename, so the installed
    // library has it too.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// A write that takes no bytes counts as a full disk.
IoError write_error(IoError e) { return e.kind == IoErrorKind::WriteZero ? io_error_from_errno(ENOSPC) : e; }

// Flushes the directory entry, which an fsync of the file alone does not promise. Best effort: a
// failure here does not change the outcome.
void fsync_folder(const fs::path& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// What earlier installs of this core left behind, whatever their process id.
void remove_leftovers(const fs::path& cores_dir, std::string_view core) {
    std::error_code ec;
    fs::directory_iterator it(cores_dir, ec);
    if (ec) return;
    // The dot after the name keeps longer core names out: for "a_libretro" the prefix takes
    // ".a_libretro.812.part" and leaves ".a_libretro2.812.part".
    const std::string prefix = "." + std::string(core) + ".";
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const std::string name = to_utf8_lossy(it->path().filename().native());
        if (name.rfind(prefix, 0) != 0) continue;
        if (!name.ends_with(".download") && !name.ends_with(".part")) continue;
        std::error_code sec;
        auto status = it->symlink_status(sec);
        if (sec || !(fs::is_regular_file(status) || fs::is_symlink(status))) continue;  // never a folder
        std::error_code rec;
        fs::remove(it->path(), rec);
    }
}

// Takes the archive a block at a time, whatever the source: each block is counted against
// the catalog's size before it is hashed, written and reported.
class ArchiveWriter {
public:
    ArchiveWriter(int fd, const InstallJob& job) : fd_(fd), job_(job) {}

    std::optional<InstallError> accept(const char* data, size_t n) {
        // Counted before the test, so the total includes the block at hand. With a catalog size of
        // 100000, a first block of 65536 passes and a second one makes 131072, which ends the
        // install as Mismatch. An archive that is too short is not caught here but by its digest.
        total_ += n;
        if (total_ > job_.build.size) return InstallError::mismatch();  // this block is not written
        digest_.update(data, n);
        if (auto w = write_all(fd_, data, n); !w) return InstallError::folder_error(write_error(w.error()));
        job_.progress->store(total_, std::memory_order_relaxed);
        return std::nullopt;
    }
    std::string finish() { return digest_.final_hex(); }

private:
    int fd_;
    const InstallJob& job_;
    Sha256 digest_;
    uint64_t total_ = 0;
};

// Feeds the file to the writer until end of file; nullopt means all of it was taken. Trouble with
// the source is a Download error, while trouble with the destination comes back from accept as
// Folder.
std::optional<InstallError> stream_file(const std::string& path, ArchiveWriter& writer, const InstallJob& job) {
    UniqueFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) return InstallError::download(last_io_error().message);
    std::vector<char> buffer(BLOCK);
    for (;;) {
        if (job.cancel.stop_requested()) return InstallError::cancelled();
        ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return InstallError::download(last_io_error().message);
        }
        if (n == 0) return std::nullopt;
        if (auto failed = writer.accept(buffer.data(), static_cast<size_t>(n))) return failed;
    }
}

// The body callback can only answer true or false, so it leaves its reason in `failed`. That is
// read before the response, or a full disk or a wrong size would be reported as a failed download.
std::optional<InstallError> stream_http(const InstallJob& job, ArchiveWriter& writer) {
    std::optional<InstallError> failed;
    platform::HttpRequest request;
    request.url = job.url;
    request.user_agent = updates::user_agent();
    request.connect_timeout = job.limits.connect_timeout;
    request.first_response_timeout = job.limits.first_response_timeout;
    request.low_speed_bytes = job.limits.low_speed_bytes;
    request.low_speed_time = job.limits.low_speed_time;
    request.cancel = job.cancel;
    request.on_body = [&](const char* data, size_t n) {
        if (job.cancel.stop_requested()) {
            failed = InstallError::cancelled();
            return false;
        }
        failed = writer.accept(data, n);
        return !failed;
    };
    platform::HttpResponse response = platform::http_request(request);
    if (failed) return failed;
    if (response.ok()) return std::nullopt;
    if (response.error == platform::HttpErrorKind::Cancelled) return InstallError::cancelled();
    return InstallError::download(response.message.empty() ? std::string(platform::http_error_kind_name(response.error))
                                                           : response.message);
}

std::string zip_error_text(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown ZIP error";
}

}  // namespace

std::string fmt_install_error(const InstallError& error) {
    switch (error.kind) {
        case InstallErrorKind::Download: return "the download failed (" + error.text + ")";
        case InstallErrorKind::Cancelled: return "the install was cancelled";
        case InstallErrorKind::Mismatch: return "the download did not match Velmoria's record of this core";
        case InstallErrorKind::Archive: return "the downloaded archive is damaged (" + error.text + ")";
        case InstallErrorKind::Load: return "the core could not be loaded on this computer (" + error.text + ")";
        case InstallErrorKind::Folder: return "the cores folder could not be written (" + error.folder.message + ")";
    }
    return "the download failed ()";
}

TempFileGuard::~TempFileGuard() {
    if (armed_) ::unlink(path_.c_str());
}

std::unique_ptr<TempFileGuard> install_temp_file(const fs::path& cores_dir, std::string_view core,
                                                 std::string_view suffix) {
    // For "fceumm_libretro" in process 4242 this gives ".fceumm_libretro.4242.part". The shape has
    // to match what remove_leftovers looks for, or the files of a killed install would stay.
    return std::make_unique<TempFileGuard>(cores_dir / ("." + std::string(core) + "." + std::to_string(::getpid()) +
                                                        "." + std::string(suffix)));
}

std::string installed_library_name(std::string_view core) {
    return std::string(core) + "." + std::string(LIBRARY_EXTENSION);
}

InstallError install_error_from_zip(std::string_view zip_error_text) {
    return InstallError::archive(std::string(zip_error_text));
}

InstallError install_error_member_missing(std::string_view member) {
    return InstallError::archive(std::string(member) + " is missing");
}

// Hashes the same buffers it writes, so the library is read only once. On failure a partial file
// is left for the caller's guard to delete.
ExtractResult extract_core_library(archive* member, const fs::path& part_path, std::stop_token cancel) {
    UniqueFd out(create_private_file(part_path));
    if (!out) return InstallError::folder_error(last_io_error());
    Sha256 digest;
    uint64_t total = 0;
    std::vector<char> buffer(BLOCK);
    for (;;) {
        if (cancel.stop_requested()) return InstallError::cancelled();
        la_ssize_t n = archive_read_data(member, buffer.data(), buffer.size());
        if (n < 0) {
            if (archive_errno(member) == EINTR) continue;
            // A warning (a CRC error among them) is a failed read too.
            return InstallError::download(zip_error_text(member));
        }
        if (n == 0) {
            // The contents are flushed before the caller renames the file; otherwise a power cut
            // could leave the final name on an incomplete library.
            if (::fsync(out.get()) != 0) return InstallError::folder_error(last_io_error());
            out.reset();
            return digest.final_hex();
        }
        // The limit is tested on the bytes really unpacked, since an entry may declare no size.
        // Exactly 536870912 bytes pass; a block that goes past that is not written.
        total += static_cast<uint64_t>(n);
        if (total > MAX_CORE_LIBRARY_BYTES) return TooLarge{};
        digest.update(buffer.data(), static_cast<size_t>(n));
        if (auto w = write_all(out.get(), buffer.data(), static_cast<size_t>(n)); !w)
            return InstallError::folder_error(write_error(w.error()));
    }
}

// Loading runs the library's initializers inside this process, which is why install_core compares
// the digest before it calls this.
Result<Unit, std::string> check_core_library(const fs::path& path) {
    dlerror();
    // RTLD_NOW resolves every function at once, so a missing one fails here and not at its first
    // call. RTLD_LOCAL keeps the core's symbols from serving libraries loaded later.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* text = dlerror();
        return make_err(text ? "dlopen failed: " + std::string(text)
                             : std::string("dlopen failed, but system did not report the error"));
    }
    dlerror();
    void* symbol = ::dlsym(library, "retro_api_version");
    if (!symbol) {
        // dlclose frees the error text, so copy it first.
        const char* text = dlerror();
        std::string message = text ? "dlsym failed: " + std::string(text)
                                   : std::string("dlsym failed, but system did not report the error");
        ::dlclose(library);
        return make_err(std::move(message));
    }
    using ApiVersion = unsigned (*)();
    // Has to run before dlclose, after which the symbol may point at unmapped memory. Only version
    // 1 is accepted; a core that answers 2 gives "libretro API 2".
    unsigned version = reinterpret_cast<ApiVersion>(symbol)();
    ::dlclose(library);
    if (version != 1) return make_err("libretro API " + std::to_string(version));
    return Unit{};
}

InstallOutcome install_core(InstallJob& job) {
    std::error_code ec;
    fs::create_directories(job.cores_dir, ec);
    if (ec) return make_err(InstallError::folder_error(io_error_from_errno(ec.value())));
    // An install cut short earlier (a crash, a kill) must not leave its files for ever.
    remove_leftovers(job.cores_dir, job.core);
    // Guards go in this order so the ".part" file is deleted before the ".download".
    const std::string member = installed_library_name(job.core);
    const fs::path installed = job.cores_dir / member;
    // remove_leftovers has already run: it matches these names too and would delete the files if
    // it came later.
    auto download = install_temp_file(job.cores_dir, job.core, "download");
    auto part = install_temp_file(job.cores_dir, job.core, "part");

    // The archive into the ".download" file, hashed on the way.
    const bool local = job.url.size() >= 7 && job.url.rfind("file://", 0) == 0;
    std::string archive_digest;
    {
        UniqueFd archive_file(create_private_file(download->path()));
        if (!archive_file) return make_err(InstallError::folder_error(last_io_error()));
        ArchiveWriter writer(archive_file.get(), job);
        auto failed = local ? stream_file(job.url.substr(7), writer, job) : stream_http(job, writer);
        if (failed) return make_err(std::move(*failed));
        if (::fsync(archive_file.get()) != 0) return make_err(InstallError::folder_error(last_io_error()));
        archive_digest = writer.finish();
    }
    // The archive is not parsed until its digest matches. Both digests are compared as text, so
    // the catalog has to use the form final_hex gives.
    if (archive_digest != job.build.sha256) return make_err(InstallError::mismatch());

    // libarchive does not close this descriptor. It is declared before the reader, so the reader
    // is freed first and the descriptor closed after it.
    UniqueFd archive_in(::open(download->path().c_str(), O_RDONLY | O_CLOEXEC));
    if (!archive_in) return make_err(InstallError::folder_error(last_io_error()));
    std::unique_ptr<archive, ArchiveReadFree> zip(archive_read_new());
    archive_read_support_format_zip(zip.get());
    if (archive_read_open_fd(zip.get(), archive_in.get(), BLOCK) != ARCHIVE_OK)
        return make_err(install_error_from_zip(zip_error_text(zip.get())));

    // The member named exactly like the installed library, as a regular file.
    bool found = false;
    // Tells a file that cannot be read as a ZIP from one that fails at a later header: the first
    // gives libarchive's error, the second ends the search and reads as a missing member.
    bool first = true;
    for (;;) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(zip.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) {
            if (first) return make_err(install_error_from_zip(zip_error_text(zip.get())));
            break;
        }
        first = false;
        const char* name = archive_entry_pathname(entry);
        // The whole path has to match: "fceumm_libretro.so" does, "cores/fceumm_libretro.so" does
        // not. A folder or link of that name is passed over.
        if (name && member == name && archive_entry_filetype(entry) == AE_IFREG) {
            // A declared size past the limit is refused before anything is written.
            if (archive_entry_size_is_set(entry) &&
                static_cast<uint64_t>(archive_entry_size(entry)) > MAX_CORE_LIBRARY_BYTES)
                return make_err(InstallError::archive(member + " is too large"));
            // The loop stops with the reader at this entry's data, which extract_core_library
            // reads next. Asking for another header would skip it.
            found = true;
            break;
        }
    }
    if (!found) return make_err(install_error_member_missing(member));

    // The library's own digest is checked too: the archive's proves only what was sent.
    ExtractResult extracted = extract_core_library(zip.get(), part->path(), job.cancel);
    if (auto* error = std::get_if<InstallError>(&extracted)) return make_err(std::move(*error));
    if (std::holds_alternative<TooLarge>(extracted)) return make_err(InstallError::archive(member + " is too large"));
    if (std::get<std::string>(extracted) != job.build.library_sha256) return make_err(InstallError::mismatch());

    // Test-loaded under its temporary name, so a library that cannot load never replaces one
    // that can.
    if (auto loaded = check_core_library(part->path()); !loaded) return make_err(InstallError::load(loaded.error()));

    // The one rename that makes the installed library.
    if (::rename(part->path().c_str(), installed.c_str()) != 0)
        return make_err(InstallError::folder_error(last_io_error()));
    // The library now has its final name, so the guard has nothing left to delete.
    part->disarm();
    fsync_folder(job.cores_dir);
    // Closing the archive and dropping the guards deletes the ".download" file.
    return installed;
}

InstallOutcome run_core_install(InstallJob job) {
    InstallOutcome outcome = [&]() -> InstallOutcome {
        try {
            return install_core(job);
        } catch (const std::exception& e) {
            // install_core is already unwound here, so its guards have run. An exception not
            // derived from std::exception is not caught.
            return make_err(InstallError::folder_error(io_error(IoErrorKind::Other, e.what())));
        }
    }();
    // A cancelled install is a failed outcome too, and is logged like the others.
    if (!outcome) log()->warn("core install for {} failed: {}", job.core, fmt_install_error(outcome.error()));
    return outcome;
}

Result<CoreInstallThread, std::string> start_core_install_thread(InstallJob job) {
    std::string name = "install-" + job.core;
    return CoreInstallThread::start(std::move(name), [job = std::move(job)](std::stop_token stop) mutable {
        // Replaces whatever token the caller put in the job. The job is then moved out of the
        // lambda, so the lambda can do its work only once.
        job.cancel = std::move(stop);
        return run_core_install(std::move(job));
    });
}

}  // namespace velmoria::cores
