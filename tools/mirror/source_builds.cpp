/*
 * Turns a tab-separated table of source archives into core libraries kept in a cache folder. The
 * table is parsed into checked records first; each record then gets a cache folder whose name
 * hashes the archive and its make recipe. Records with a finished folder are answered at once, and
 * the rest are shared out to worker threads. A worker locks the entry, unpacks the archive, runs
 * make, and renames a filled staging folder into place. The workers share one pipe of job tokens,
 * one list of errors and the result map, whose keys are all set before the threads start.
 */
#include "source_builds.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "cores/installed.hpp"
#include "paths.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace velmoria::tools {

namespace {

constexpr const char* SOURCES_FILE = "SOURCES.tsv";
constexpr const char* SOURCE_TAR_GZ = "source.tar.gz";
// Read size handed to libarchive, and the size of the copy buffer in write_tar_gz.
constexpr size_t BLOCK = 64 * 1024;

// Lets a unique_ptr own a reader, so that each early error return still frees it.
struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using ReadPtr = std::unique_ptr<archive, ReadFree>;
using WritePtr = std::unique_ptr<archive, WriteFree>;

// For failures that carry only a message; archive_failure is the one to use when libarchive holds
// the reason.
IoError failure(std::string message) { return io_error(IoErrorKind::Other, std::move(message)); }

// Call it before the archive handle is freed, since the reason is read from the handle. libarchive
// may have no text for an error, hence the null check.
IoError archive_failure(archive* a, const fs::path& file, std::string_view what) {
    const char* text = archive_error_string(a);
    return io_error(IoErrorKind::InvalidData,
                    path_text(file) + ": " + std::string(what) + ": " + (text ? text : "unknown archive error"));
}

// The core name becomes part of folder, lock and log names, so slashes, dots and the empty string
// are refused. The unsigned char parameter matters: std::isalnum is undefined for negative values.
bool is_name(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
}

// A relative path that stays below the folder it is taken from.
bool stays_inside(const fs::path& path) {
    if (path.empty() || path.is_absolute()) return false;
    // Any ".." piece is refused, even in "a/../b", which would end up inside; "." and "..a" pass.
    // The test is on the text alone and never looks at the disk.
    return std::none_of(path.begin(), path.end(), [](const fs::path& piece) { return piece == ".."; });
}

// Only the full lower-case form passes: a shortened hash or one with "A" to "F" is refused.
bool is_commit(std::string_view text) {
    return text.size() == 40 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Keeps empty pieces: "a\t\tb" gives "a", "" and "b", and an empty text gives one empty piece. The
// column count in read_core_sources relies on this, as an empty cell must still count.
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(sep, start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

unsigned machine_jobs() {
    cpu_set_t set;
    // The affinity mask counts the processors this process may use, which can be fewer than the
    // machine has, for instance under taskset.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // hardware_concurrency may return 0 when the count is unknown; the result must be at least 1,
    // because it also sets the number of workers.
    return std::max(1u, std::thread::hardware_concurrency());
}

// Unpacks `file` below `dest`; entries other than files, folders and links are refused,
// and so is any name that would land outside `dest`.
IoStatus unpack(const fs::path& file, const fs::path& dest) {
    ReadPtr in(archive_read_new());
    archive_read_support_filter_all(in.get());
    archive_read_support_format_all(in.get());
    if (archive_read_open_filename(in.get(), file.c_str(), BLOCK) != ARCHIVE_OK)
        return make_err(archive_failure(in.get(), file, "could not open"));
    // The disk writer creates the entries itself; the loop below only moves headers and data
    // blocks from the reader to it.
    WritePtr out(archive_write_disk_new());
    // Keeping the archive's times keeps make from remaking generated files.
    // Names are checked here and then placed below `dest`, so they are absolute when written.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
        // The name can be null, for example when it cannot be converted; it then becomes empty,
        // which stays_inside refuses.
        const char* raw = archive_entry_pathname(entry);
        const std::string name = raw ? raw : "";
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return make_err(failure(path_text(file) + ": " + name + " is not a file, folder or link"));
        if (!stays_inside(name)) return make_err(failure(path_text(file) + ": " + name + " leaves its folder"));
        // The joined path replaces the archive's own name, so the process's current folder plays
        // no part in where files land.
        archive_entry_set_pathname(entry, (dest / name).c_str());
        // A hard link names another entry by its path in the archive, so its target needs the same
        // check and the same move below `dest` as the entry's name.
        if (const char* link = archive_entry_hardlink(entry)) {
            if (!stays_inside(link)) return make_err(failure(path_text(file) + ": " + name + " links outside"));
            archive_entry_set_hardlink(entry, (dest / link).c_str());
        }
        // Anything but ARCHIVE_OK stops the unpacking, warnings included, so a partly restored
        // entry is not built from.
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return make_err(archive_failure(out.get(), file, "could not write " + name));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int data;
        while ((data = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            // The offset is passed on because blocks of a sparse file can leave gaps between them.
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return make_err(archive_failure(out.get(), file, "could not write " + name));
        }
        // The inner loop ends on the entry's end or on an error; only ARCHIVE_EOF means the data
        // was complete.
        if (data != ARCHIVE_EOF) return make_err(archive_failure(in.get(), file, "could not read " + name));
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return make_err(archive_failure(out.get(), file, "could not finish " + name));
    }
    if (rc != ARCHIVE_EOF) return make_err(archive_failure(in.get(), file, "could not read"));
    // Closing by hand lets a late error be reported; the deleter would drop it. Folder times are
    // also set at this point, after the files in them are written.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return make_err(archive_failure(out.get(), file, "could not finish unpacking"));
    return ok_unit();
}

// The archive's tar stream, byte for byte, gzip-compressed: the mirror names source
// archives ".tar.gz" whatever the upstream snapshot used.
IoStatus write_tar_gz(const fs::path& file, const fs::path& target) {
    ReadPtr in(archive_read_new());
    archive_read_support_filter_all(in.get());
    // The raw format undoes the compression but does not look into the tar, so the whole stream
    // arrives as one entry. With the tar format it would be taken apart and could not be copied
    // unchanged.
    archive_read_support_format_raw(in.get());
    if (archive_read_open_filename(in.get(), file.c_str(), BLOCK) != ARCHIVE_OK)
        return make_err(archive_failure(in.get(), file, "could not open"));
    archive_entry* entry = nullptr;
    if (archive_read_next_header(in.get(), &entry) != ARCHIVE_OK)
        return make_err(archive_failure(in.get(), file, "could not read"));
    WritePtr out(archive_write_new());
    archive_write_add_filter_gzip(out.get());
    archive_write_set_format_raw(out.get());
    // Leaves the current time out of the gzip header, so packing the same archive again does not
    // give different bytes for that reason alone.
    archive_write_set_options(out.get(), "gzip:!timestamp");
    if (archive_write_open_filename(out.get(), target.c_str()) != ARCHIVE_OK)
        return make_err(archive_failure(out.get(), target, "could not create"));
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> header(archive_entry_new(), archive_entry_free);
    // The raw writer takes exactly one entry and insists on a regular file; the entry needs no
    // name, as raw output stores none.
    archive_entry_set_filetype(header.get(), AE_IFREG);
    if (archive_write_header(out.get(), header.get()) != ARCHIVE_OK)
        return make_err(archive_failure(out.get(), target, "could not start"));
    std::vector<char> buffer(BLOCK);
    la_ssize_t n;
    while ((n = archive_read_data(in.get(), buffer.data(), buffer.size())) > 0) {
        if (archive_write_data(out.get(), buffer.data(), static_cast<size_t>(n)) != n)
            return make_err(archive_failure(out.get(), target, "could not write"));
    }
    // Zero ends the loop at the end of the data, a negative count on an error, so the two are told
    // apart here.
    if (n < 0) return make_err(archive_failure(in.get(), file, "could not read"));
    // The last compressed bytes are written on close, so a full disk may show up only now.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return make_err(archive_failure(out.get(), target, "could not finish"));
    return ok_unit();
}

// The environment make runs in: ours without an outer make's job settings, which name
// descriptors this process does not hold, and with git kept from finding the repository
// around the build folder: cores put `git rev-parse HEAD` into their version text, and
// the library must not change with our own commit.
std::vector<std::string> make_environment(const std::string& makeflags, const fs::path& ceiling) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view var = *e;
        const std::string_view key = var.substr(0, var.find('='));
        // All GIT_ variables go, since one such as GIT_DIR would point git at a repository
        // directly and make the ceiling below useless.
        if (key == "MAKEFLAGS" || key == "MFLAGS" || key == "MAKELEVEL" || key == "MAKE_TERMOUT" ||
            key == "MAKE_TERMERR" || key.rfind("GIT_", 0) == 0)
            continue;
        env.emplace_back(var);
    }
    env.push_back("MAKEFLAGS=" + makeflags);
    // Added after the loop, which would have dropped an inherited value. Git does not search the
    // ceiling folder or anything above it, while a repository inside the unpacked tree is still
    // found.
    env.push_back("GIT_CEILING_DIRECTORIES=" + ceiling.string());
    return env;
}

// One pipe of job tokens that every make of the run draws from, so that the builds
// together run no more jobs than asked however many run at once.
class Jobserver {
public:
    // With 0 tokens the pipe is still made, because add_token may fill it later. If the pipe
    // cannot be made or filled, ok() turns false and each make gets a plain -j instead.
    Jobserver(unsigned tokens) {
        // Close-on-exec keeps the pipe out of child processes that are not handed it through
        // pass().
        if (::pipe2(fds_, O_CLOEXEC) != 0) {
            fds_[0] = fds_[1] = -1;
            return;
        }
        const std::string bytes(tokens, '+');
        if (!bytes.empty() && ::write(fds_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            close();
        }
    }
    // Copying is deleted below because two owners would close the same descriptors twice.
    ~Jobserver() { close(); }
    Jobserver(const Jobserver&) = delete;
    Jobserver& operator=(const Jobserver&) = delete;

    bool ok() const { return fds_[0] >= 0; }
    // A worker with nothing left to build hands its job to the makes still running.
    void add_token() const {
        if (ok() && ::write(fds_[1], "+", 1) != 1) {
            // A lost token only slows the builds down.
        }
    }
    // The "read,write" form that make expects after --jobserver-auth=, such as "5,6". The numbers
    // are valid in the child only because pass() keeps them unchanged.
    std::string auth() const { return std::to_string(fds_[0]) + "," + std::to_string(fds_[1]); }
    // The child keeps the same numbers; posix_spawn clears close-on-exec on a dup2 onto itself.
    std::vector<std::pair<int, int>> pass() const { return {{fds_[0], fds_[0]}, {fds_[1], fds_[1]}}; }

private:
    void close() {
        for (int& fd : fds_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    // Read end, then write end; both are -1 when there is no pipe.
    int fds_[2];
};

// Held while a cache entry is made, so that two build trees never build the same core at once.
IoResult<UniqueFd> lock_entry(const fs::path& lock_path) {
    UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return make_err(last_io_error());
    // Zeroed on purpose: start and length 0 cover the whole file, and the pid field must be 0 for
    // this kind of lock.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // The lock belongs to the open file, not to the process, so it also holds between two threads
    // that each opened the path. It ends when the returned descriptor is closed. A signal can
    // interrupt the wait, which is then started again.
    while (::fcntl(fd.get(), F_OFD_SETLKW, &fl) != 0) {
        if (errno != EINTR) return make_err(last_io_error());
    }
    return fd;
}

// `source` points into the vector given to build_core_sources, which must stay unchanged until the
// threads are joined.
struct Job {
    const CoreSource* source;
    fs::path entry;  // the cache folder of this archive
};

// Only the file name is kept: a library at "out/x.so" in the archive's folder is cached as "x.so"
// directly in the entry.
fs::path cached_library(const Job& job) { return job.entry / job.source->library.filename(); }

// Both files must be there; a file that is missing or cannot be examined counts as not cached and
// leads to a build.
bool is_cached(const Job& job) {
    std::error_code ec;
    return fs::is_regular_file(cached_library(job), ec) && fs::is_regular_file(job.entry / SOURCE_TAR_GZ, ec);
}

// Keeps lines from different workers whole; the flush shows them at once even when the output is a
// pipe.
std::mutex g_print;
void say(const std::string& line) {
    std::lock_guard lock(g_print);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Makes one cache entry, from lock to rename. On failure the work folder is left as it is, and the
// next attempt clears it.
IoStatus run_build(const Job& job, const SourceBuildOptions& options, unsigned jobs, const Jobserver& jobserver) {
    const CoreSource& source = *job.source;
    std::error_code ec;
    fs::create_directories(options.cache_dir, ec);
    if (ec) return make_err(failure(path_text(options.cache_dir) + ": " + ec.message()));
    // The lock file lies beside the entry, not in it, because the entry folder is removed and
    // replaced while the lock is held.
    auto lock = lock_entry(job.entry.string() + ".lock");
    if (!lock) return make_err(lock.error());
    if (is_cached(job)) return ok_unit();  // another build tree finished it meanwhile

    const fs::path work = options.work_dir / source.core;
    const fs::path log = options.work_dir / (source.core + ".log");
    // Leftovers of a stopped build would break the check for a single top folder further down. The
    // log lies beside this folder, so clearing it does not touch the log.
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    if (ec) return make_err(failure(path_text(work) + ": " + ec.message()));
    // Without links in its own path, so that the link check only ever sees the archive's.
    const fs::path real_work = fs::canonical(work, ec);
    if (ec) return make_err(failure(path_text(work) + ": " + ec.message()));
    if (auto s = unpack(source.archive, real_work); !s) return make_err(s.error());
    std::vector<fs::path> tops;
    for (const auto& e : fs::directory_iterator(work, ec)) tops.push_back(e.path());
    // A folder that could not be listed also ends here, since `tops` is then empty.
    if (tops.size() != 1 || !fs::is_directory(tops[0]))
        return make_err(failure(path_text(source.archive) + ": expected one top folder"));
    const fs::path top = tops[0];

    std::string header = "make";
    for (const auto& a : source.make_args) header += " " + a;
    header += "\n  in " + path_text(top / source.build_folder) + "\n";
    if (auto s = write_atomic(log, header); !s) return make_err(s.error());
    LoggedCommand make;
    make.argv = {"make"};
    make.argv.insert(make.argv.end(), source.make_args.begin(), source.make_args.end());
    make.cwd = top / source.build_folder;
    // Every make is told the full job count; the shared tokens hold it below that while other
    // builds run.
    std::string makeflags = "-j" + std::to_string(jobs);
    if (jobserver.ok()) {
        makeflags += " --jobserver-auth=" + jobserver.auth();
        make.pass_fds = jobserver.pass();
    }
    make.env = make_environment(makeflags, real_work);
    make.log = log;
    auto status = run_logged(make);
    if (!status) return make_err(failure("could not run make: " + status.error().message));
    if (*status != 0)
        return make_err(failure("make exited with status " + std::to_string(*status) + "; see " + path_text(log)));
    // An exit status of 0 does not prove that the expected library was made, so the file itself is
    // checked.
    const fs::path library = top / source.library;
    if (!fs::is_regular_file(library, ec))
        return make_err(failure("make left no " + path_text(source.library) + "; see " + path_text(log)));

    // Filled beside the entry and renamed into place, so a half-made entry is never taken.
    const fs::path staging = job.entry.string() + ".tmp-" + std::to_string(::getpid());
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    // Each step runs only if the last one worked, because a later success would clear `ec` and
    // hide the earlier error.
    if (!ec) fs::copy_file(library, staging / source.library.filename(), ec);
    if (!ec) fs::copy_file(log, staging / "build.log", ec);
    if (ec) return make_err(failure(path_text(staging) + ": " + ec.message()));
    if (auto s = write_tar_gz(source.archive, staging / SOURCE_TAR_GZ); !s) return make_err(s.error());
    // Read by every build tree of the user, written by none of them once made.
    using fs::perms;
    const perms readable = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
    const perms runnable = readable | perms::owner_exec | perms::group_exec | perms::others_exec;
    // Set outright, as the umask and the source files could have given other modes: 0755 for the
    // folder and the library, 0644 for the log and the archive. A folder needs the execute bit to
    // be entered.
    fs::permissions(staging, runnable, ec);
    if (!ec) fs::permissions(staging / source.library.filename(), runnable, ec);
    if (!ec) fs::permissions(staging / "build.log", readable, ec);
    if (!ec) fs::permissions(staging / SOURCE_TAR_GZ, readable, ec);
    if (ec) return make_err(failure(path_text(staging) + ": " + ec.message()));
    // An incomplete entry may still be here, and a folder cannot be renamed onto one that is not
    // empty.
    fs::remove_all(job.entry, ec);
    fs::rename(staging, job.entry, ec);
    if (ec) return make_err(failure(path_text(job.entry) + ": " + ec.message()));
    fs::remove_all(work, ec);  // the log stays for reading
    return ok_unit();
}

}  // namespace

// Stops at the first bad row and returns an error, so a caller gets the whole table or nothing.
IoResult<std::vector<CoreSource>> read_core_sources(const fs::path& dir) {
    const fs::path file = dir / SOURCES_FILE;
    std::ifstream in(file, std::ios::binary);
    if (!in) return make_err(failure("cannot read " + path_text(file)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Accepts files with Windows line ends; otherwise the last header name would carry a '\r'
        // and not be found.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (in.bad()) return make_err(failure("cannot read " + path_text(file)));
    if (lines.empty()) return make_err(failure(path_text(file) + ": no header"));
    const auto header = split(lines[0], '\t');
    // Cells are found by header name, so the columns may stand in any order and extra ones are
    // ignored.
    std::map<std::string, size_t> column;
    for (size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
    for (const char* key : {"core", "archive", "upstream", "commit", "commit_date", "licence", "build_folder",
                            "make_args", "library"}) {
        if (!column.count(key)) return make_err(failure(path_text(file) + ": no column " + key));
    }

    std::vector<CoreSource> out;
    for (size_t n = 1; n < lines.size(); ++n) {
        if (trim_ws(lines[n]).empty()) continue;
        const auto cells = split(lines[n], '\t');
        const std::string where = path_text(file) + " line " + std::to_string(n + 1) + ": ";
        if (cells.size() != header.size())
            return make_err(failure(where + std::to_string(cells.size()) + " columns, the header has " +
                                    std::to_string(header.size())));
        // `at` cannot fail for the keys used here, as each was checked against the header, and the
        // row was just found to be as long as the header.
        auto cell = [&](const char* key) { return cells[column.at(key)]; };
        CoreSource s;
        s.core = cell("core");
        s.upstream = cell("upstream");
        s.commit = cell("commit");
        s.commit_date = cell("commit_date");
        s.licence = cell("licence");
        s.build_folder = cell("build_folder");
        s.library = cell("library");
        const std::string archive = cell("archive");
        // Splits at spaces with no quoting, so a single make argument cannot contain a space;
        // doubled spaces add nothing.
        for (auto& arg : split(cell("make_args"), ' '))
            if (!arg.empty()) s.make_args.push_back(std::move(arg));
        if (!is_name(s.core)) return make_err(failure(where + "core name \"" + s.core + "\" is not a plain name"));
        if (!is_commit(s.commit)) return make_err(failure(where + "commit is not 40 hexadecimal digits"));
        if (archive.empty() || archive.find('/') != std::string::npos || archive.front() == '.')
            return make_err(failure(where + "archive \"" + archive + "\" is not a file name of this folder"));
        // An empty cell is refused too; "." stands for the top folder itself.
        if (!stays_inside(s.build_folder)) return make_err(failure(where + "build folder leaves the archive"));
        if (!stays_inside(s.library) || s.library.extension() != ".so")
            return make_err(failure(where + "library is not a .so file inside the archive"));
        s.archive = dir / archive;
        out.push_back(std::move(s));
    }
    return out;
}

// Results are keyed by core name. If any build fails, the whole call returns an error, but entries
// already finished stay in the cache and are found by the next call.
IoResult<std::map<std::string, SourceBuild>> build_core_sources(const std::vector<CoreSource>& sources,
                                                               const SourceBuildOptions& options) {
    const unsigned jobs = options.jobs ? options.jobs : machine_jobs();
    std::vector<Job> jobs_todo;
    std::map<std::string, SourceBuild> out;
    for (const CoreSource& source : sources) {
        auto digest = cores::file_sha256_hex(source.archive);
        if (!digest) return make_err(failure(path_text(source.archive) + ": " + digest.error().message));
        // The recipe is part of the key: the same archive built another way is another build.
        std::string recipe = *digest + "\n" + source.build_folder.string() + "\n" + source.library.string() + "\n";
        for (const auto& a : source.make_args) recipe += a + "\n";
        // The first 16 hexadecimal digits are 64 bits of the digest. Commit, licence and upstream
        // are not part of the key, so editing only those keeps the cached build.
        Job job{&source, options.cache_dir / (source.core + "-" + sha256_hex(recipe).substr(0, 16))};
        SourceBuild& result = out[source.core];
        result.library = cached_library(job);
        result.source_tar_gz = job.entry / SOURCE_TAR_GZ;
        // A first look without the lock; run_build looks again once it holds it.
        result.cached = is_cached(job);
        if (result.cached) say(source.core + ": cached build " + path_text(job.entry));
        else jobs_todo.push_back(job);
    }
    if (jobs_todo.empty()) return out;

    // The longest builds start first; archive size is a fair guess at build length.
    std::sort(jobs_todo.begin(), jobs_todo.end(), [](const Job& a, const Job& b) {
        // The error-code form keeps the comparison from throwing; a size that cannot be read comes
        // back as the largest value and sorts first.
        std::error_code ea, eb;
        return fs::file_size(a.source->archive, ea) > fs::file_size(b.source->archive, eb);
    });
    const unsigned workers = std::min<unsigned>(jobs, static_cast<unsigned>(jobs_todo.size()));
    // Each make holds one job of its own; the pipe holds the rest.
    const Jobserver jobserver(jobs - workers);
    std::atomic<size_t> next{0};
    std::mutex errors_mutex;
    std::vector<std::string> errors;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            // fetch_add gives each index to one worker; a worker leaves the loop when its number
            // is past the end.
            for (size_t i; (i = next.fetch_add(1)) < jobs_todo.size();) {
                const Job& job = jobs_todo[i];
                const auto start = std::chrono::steady_clock::now();
                say(job.source->core + ": building from " + path_text(job.source->archive.filename()));
                IoStatus done = make_err(failure("build stopped"));
                // An exception that left the thread function would end the whole program, so it is
                // turned into an error of this one build.
                try {
                    done = run_build(job, options, jobs, jobserver);
                } catch (const std::exception& e) {
                    done = make_err(failure(e.what()));
                }
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // Guards both the error list and the write to `out`, and is held until the end of
                // this round of the loop.
                std::lock_guard lock(errors_mutex);
                if (!done) {
                    errors.push_back(job.source->core + ": " + done.error().message);
                    say(errors.back());
                    continue;
                }
                // The key was added before the threads started, so this only changes an existing
                // value and does not reshape the map.
                out[job.source->core].seconds = seconds;
                char line[128];
                std::snprintf(line, sizeof line, "%s: built in %.1f s", job.source->core.c_str(), seconds);
                say(line);
            }
            // Reached once per worker. In the case of 16 jobs and 3 builds, the first worker to
            // finish raises the pipe's 13 tokens to 14.
            jobserver.add_token();
        });
    }
    // The threads use locals of this function by reference, so all must end before it returns or
    // reads `errors` without the lock.
    for (auto& t : threads) t.join();
    if (!errors.empty()) {
        std::string all;
        for (const auto& e : errors) all += (all.empty() ? "" : "\n") + e;
        return make_err(failure(all));
    }
    return out;
}

}  // namespace velmoria::tools
