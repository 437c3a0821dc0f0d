/*
 * Brings game files into the data folder, fingerprints them and removes what interrupted runs
 * leave behind. An import checks the file name, notes the game's new folder in a journal, works
 * out which files belong to the game and copies each through a temporary sibling. Without a batch
 * each copy is flushed and renamed at once; with one, copies wait in groups until commit flushes
 * and renames them together. The sweep reads the journal and the end marker to decide what to
 * delete and how far to look. Path checks compare whole components, and folders are checked for
 * links before they are swept.
 */
#include "rom_manager/storage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_map>

#include "common/sha256.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "paths.hpp"
#include "rom_manager/disc_set.hpp"
#include "rom_manager/file_probe.hpp"
#include "common/log.hpp"

namespace velmoria::rom_manager {

namespace {

// Components of a path, empty ones (a trailing separator) left out.
std::vector<fs::path> parts_of(const fs::path& p) {
    std::vector<fs::path> out;
    for (const auto& c : p)
        if (!c.empty()) out.push_back(c);
    return out;
}

}  // namespace

// Compares whole components, so "/d/roms2" is not below "/d/roms". The root itself gives an empty
// list, not none. Nothing is resolved on disk and ".." stays in the result, so callers that build
// a path from the parts check them with is_plain.
std::optional<std::vector<fs::path>> parts_below(const fs::path& root, const fs::path& path) {
    const auto r = parts_of(root);
    auto p = parts_of(path);
    if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return std::nullopt;
    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(r.size()));
    return p;
}

// Accepts one ordinary name that goes down exactly one level; "." and "..", an empty part and the
// root "/" are refused.
bool is_plain(const fs::path& part) {
    const std::string& s = part.native();
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
}

namespace {

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Root and empty paths have no parent folder; a bare name's parent is the current folder.
bool has_parent(const fs::path& p) { return !p.empty() && p != p.root_path(); }

// ".cue" for "Game.CUE": the dotted extension, lower-cased (ASCII).
std::string dotted_extension_lower(const fs::path& p) { return ascii_lower(p.extension().native()); }

IoError unsafe_folder() { return io_error(IoErrorKind::Other, "unsafe game folder"); }


// An unknown total gives 0, and a file that grew after it was measured cannot push the result
// above 1.
float fraction_of(uint64_t done, uint64_t total) {
    if (total == 0) return 0.0f;
    const double f = static_cast<double>(done) / static_cast<double>(total);
    return static_cast<float>(std::min(f, 1.0));
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Listeners get valid UTF-8 in any case: an empty or undecodable name is shown as "ROM".
std::string progress_name(const fs::path& p) {
    const std::string name = p.filename().native();
    if (name.empty() || !json::is_valid_utf8(name)) return "ROM";
    return name;
}

}  // namespace

// The first occurrence keeps its place, so a game's own file stays at index 0 even when its
// companions name it again.
void push_unique_path(std::vector<fs::path>& paths, const fs::path& path) {
    for (const fs::path& p : paths)
        if (same_path_components(p, path)) return;
    paths.push_back(path);
}

// The given file is always first, which copy_set relies on. A sheet (.cue, .gdi, .mds) fails when
// its tracks cannot be found, while a .bin or .mdf merely takes its sheet along if there is one.
// Other extensions stand alone.
IoResult<std::vector<fs::path>> game_file_set(const fs::path& path) {
    std::vector<fs::path> set{path};
    if (!has_parent(path)) return make_err(io_error(IoErrorKind::InvalidInput, "missing parent"));
    const fs::path folder = path.parent_path();
    const std::string ext = dotted_extension_lower(path);
    if (ext == ".gdi") {
        auto tracks = gdi_track_files(path);
        if (!tracks) return make_err(tracks.error());
        for (const fs::path& t : *tracks) push_unique_path(set, t);
    } else if (ext == ".cue") {
        auto names = parse_cue_files(path);
        if (!names) return make_err(names.error());
        if (names->empty()) return make_err(io_error(IoErrorKind::Other, "no tracks listed in CUE sheet"));
        for (const std::string& name : *names) {
            auto track = cue_track_path(folder, name);
            if (!track) return make_err(track.error());
            if (!is_regular(*track)) return make_err(io_error(IoErrorKind::NotFound, "missing track " + name));
            push_unique_path(set, *track);
        }
    } else if (ext == ".bin") {
        if (auto cue = find_sibling_file(path, "cue")) push_unique_path(set, *cue);
    } else if (ext == ".mdf") {
        if (auto mds = find_sibling_file(path, "mds")) push_unique_path(set, *mds);
    } else if (ext == ".mds") {
        std::error_code ec;
        // A bare file name has an empty parent path, which cannot be opened as a folder, so the
        // current folder is listed instead.
        fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
        if (ec) return make_err(io_error_from_errno(ec.value()));
        bool added = false;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code tec;
            if (it->is_regular_file(tec) && is_mdf_companion(path, it->path())) {
                push_unique_path(set, it->path());
                added = true;
            }
        }
        // A failed step makes the iterator equal to the end, just as the last entry does; only the
        // error code tells a broken listing from a finished one.
        if (ec) return make_err(io_error_from_errno(ec.value()));
        if (!added) return make_err(io_error(IoErrorKind::Other, "missing MDF track"));
    }
    return set;
}

namespace {
std::atomic<CopyChunkHook> copy_chunk_hook{nullptr};

IoError ssl_error() { return io_error(IoErrorKind::Other, "SHA-256 failed"); }

// Reads the descriptor to its end into SHA-256, the cancel flag checked before every read;
// `chunk` is told the bytes hashed so far after each read.
// One hashing buffer per thread, not one per file.
std::span<unsigned char> hash_buffer() {
    // The span is good for the life of the thread, but it is one shared buffer: two hashes must
    // not be interleaved on the same thread.
    thread_local std::unique_ptr<unsigned char[]> buffer;
    if (!buffer) buffer.reset(new unsigned char[FINGERPRINT_BUFFER_SIZE]);
    return {buffer.get(), FINGERPRINT_BUFFER_SIZE};
}

template <class OnChunk>
IoResult<Sha256Digest> digest_of_fd(int fd, std::span<unsigned char> buffer, const std::atomic<bool>& cancel,
                                    OnChunk&& chunk) {
    // Reading starts at the descriptor's present offset, so the caller hands over a freshly opened
    // file. An empty file is valid and gives the digest of no bytes, without a call to the chunk
    // function.
    Sha256 hash;
    if (!hash.ok()) return make_err(ssl_error());
    uint64_t hashed = 0;
    while (true) {
        if (cancel.load(std::memory_order_relaxed)) return make_err(cancelled_error());
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_err(last_io_error());
        }
        if (n == 0) break;
        if (!hash.update(buffer.data(), static_cast<size_t>(n))) return make_err(ssl_error());
        hashed += static_cast<uint64_t>(n);
        chunk(hashed);
    }
    auto d = hash.final_bytes();
    if (!d) return make_err(ssl_error());
    return *d;
}

// The digest of a file read whole, for a copy that found it already in place.
IoResult<Sha256Digest> file_digest(const fs::path& path, const std::atomic<bool>& cancel) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return make_err(last_io_error());
    return digest_of_fd(fd.get(), hash_buffer(), cancel, [](uint64_t) {});
}

}  // namespace

void set_copy_chunk_hook(CopyChunkHook hook) { copy_chunk_hook.store(hook); }

namespace {

// One buffer per thread for every copy: a copy of many small files pays for it once.
std::span<char> copy_buffer() {
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) buffer.reset(new char[COPY_BUFFER_SIZE]);
    return {buffer.get(), COPY_BUFFER_SIZE};
}

// Inode and device are compared as well, so a file swapped for another of equal size and time
// still counts as changed.
bool same_stamp(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

IoError changed_while_imported() { return io_error(IoErrorKind::Other, std::string(CHANGED_WHILE_IMPORTED)); }

// How one file of a copy is watched: hashed as it is written, held to what it was before
// the copy began (`before`, else its state when opened), and reported every 512 KiB.
struct CopyWatch {
    // Written only once all bytes are read and, where asked for, found unchanged; on failure it
    // keeps its old value.
    Sha256Digest* digest = nullptr;
    const struct stat* before = nullptr;
    // Without this, `before` is not held against the file and serves only as a size hint for
    // reading.
    bool check_unchanged = false;
    std::function<void(uint64_t)> progress;
};

// The target name appears only when the whole content is written: bytes go to a temporary sibling,
// which is renamed here or later by the batch. Each failure after the temporary file is made
// deletes it.
IoStatus copy_one(const fs::path& source, const fs::path& target, const std::atomic<bool>& cancel, CopyBatch* batch,
                  const CopyWatch& watch) {
    if (same_path_components(source, target)) {
        // Source and target are the same file, so nothing is written and the batch is not told;
        // only a wanted digest still costs a full read.
        if (!watch.digest) return ok_unit();
        auto in_place = file_digest(source, cancel);
        if (!in_place) return make_err(in_place.error());
        *watch.digest = *in_place;
        return ok_unit();
    }
    const fs::path parent = target.parent_path();
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return make_err(last_io_error());
    struct stat opened {};
    if (watch.check_unchanged && !watch.before && ::fstat(in.get(), &opened) != 0) return make_err(last_io_error());
    // With neither a given state nor a check, this points at a zeroed struct, which the code below
    // then does not use.
    const struct stat* before = watch.before ? watch.before : &opened;
    // The read-ahead hint is skipped for a file already known to fit into one buffer.
    if (!watch.before || before->st_size > static_cast<off_t>(COPY_BUFFER_SIZE))
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const fs::path tmp = temp_sibling_path(target);
    // O_EXCL makes an existing file of that name an error, so another copy's temporary file is
    // never overwritten.
    UniqueFd out(::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.get() < 0 && errno == ENOENT && !parent.empty()) {
        // The folder is made only when it is not there yet.
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return make_err(io_error_from_errno(ec.value()));
        out = UniqueFd(::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    }
    if (out.get() < 0) return make_err(last_io_error());

    // The error is passed in ready-made, so errno has been read before the close and the unlink
    // here can change it.
    auto fail = [&](IoError err) -> IoStatus {
        out.reset();
        ::unlink(tmp.c_str());
        return make_err(std::move(err));
    };

    const std::span<char> buffer = copy_buffer();
    uint64_t copied = 0, reported = 0;
    // Read once, so a hook replaced meanwhile takes effect from the next file on.
    const CopyChunkHook hook = copy_chunk_hook.load();
    std::optional<Sha256> hash;
    if (watch.digest) hash.emplace();
    if (watch.progress) watch.progress(0);
    while (true) {
        if (cancel.load(std::memory_order_relaxed)) return fail(cancelled_error());
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_io_error());
        }
        if (n == 0) break;
        if (auto w = write_all(out.get(), buffer.data(), static_cast<size_t>(n)); !w) return fail(w.error());
        if (hash && !hash->update(buffer.data(), static_cast<size_t>(n))) return fail(ssl_error());
        copied += static_cast<uint64_t>(n);
        // The hook gets the running total after each written block; a nonzero return is taken as
        // an errno value and ends the copy.
        if (hook)
            if (const int err = hook(target, copied); err != 0) return fail(io_error_from_errno(err));
        if (watch.progress && copied - reported >= FINGERPRINT_REPORT_BYTES) {
            reported = copied;
            watch.progress(copied);
        }
        // All the bytes it had: the check below sees whether it holds more now.
        if (watch.check_unchanged && copied == static_cast<uint64_t>(before->st_size)) break;
    }
    if (watch.check_unchanged) {
        // The bytes written must be the whole file as it was before the copy began.
        struct stat after {};
        if (::fstat(in.get(), &after) != 0) return fail(last_io_error());
        // Catches a source that grew, shrank, was rewritten or cut short. If it had 1000 bytes
        // before and has 1200 now, the loop may stop at 1000, but the sizes differ here and the
        // copy is dropped.
        if (!same_stamp(*before, after) || static_cast<uint64_t>(after.st_size) != copied)
            return fail(changed_while_imported());
    }
    if (watch.progress) watch.progress(copied);
    if (hash) {
        auto d = hash->final_bytes();
        if (!d) return fail(ssl_error());
        *watch.digest = *d;
    }
    if (batch) {
        // The batch takes over the descriptor and closes it. Nothing is flushed yet: the data
        // becomes durable, and the target name appears, only in commit.
        if (auto added = batch->add(std::move(out), tmp, target, copied); !added) return fail(added.error());
        return ok_unit();
    }
    // The data is flushed before the rename; the other way round, a power cut could leave the
    // final name on incomplete content. The folder is flushed last so that the new name itself
    // lasts.
    if (::fsync(out.get()) != 0) return fail(last_io_error());
    // Some file systems report a failed write only on close, so its result counts too.
    if (out.reset() != 0) return fail(last_io_error());
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(last_io_error());
    UniqueFd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return ok_unit();
}

}  // namespace

IoStatus copy_file_cancellable(const fs::path& source, const fs::path& target, const std::atomic<bool>& cancel,
                               CopyBatch* batch, Sha256Digest* digest) {
    CopyWatch watch;
    watch.digest = digest;
    return copy_one(source, target, cancel, batch, watch);
}

// Copies never committed vanish with the batch; commit empties the list, so finished files are not
// touched.
CopyBatch::~CopyBatch() {
    for (const Waiting& w : waiting_) ::unlink(w.temp.c_str());
}

// Finds a target that is promised but not on disk under its name yet, which a look at the file
// system would miss.
bool CopyBatch::holds(const fs::path& target) const { return targets_.contains(path_index_key(target)); }

// On failure nothing has been queued, and deleting the temporary file is left to the caller.
IoStatus CopyBatch::add(UniqueFd file, const fs::path& temp, const fs::path& target, uint64_t bytes) {
    struct stat st {};
    // The device number must be read before the descriptor is closed on the next line.
    if (::fstat(file.get(), &st) != 0) return make_err(last_io_error());
    if (file.reset() != 0) return make_err(last_io_error());
    const bool known = std::any_of(file_systems_.begin(), file_systems_.end(),
                                   [&](const FileSystem& fsys) { return fsys.device == st.st_dev; });
    if (!known) {
        const fs::path folder = temp.parent_path();
        UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0) return make_err(last_io_error());
        // One open folder per file system is enough for commit, which flushes each of them whole
        // through this descriptor.
        file_systems_.push_back(FileSystem{st.st_dev, std::move(dir)});
    }
    targets_.insert(path_index_key(target));
    bytes_ += bytes;
    waiting_.push_back(Waiting{temp, target, group_});
    return ok_unit();
}

// Copies are queued in group order, so the current group is the tail of the list and popping stops
// at the first copy of an older one. Earlier groups cannot be discarded this way.
void CopyBatch::discard_group() {
    while (!waiting_.empty() && waiting_.back().group == group_) {
        ::unlink(waiting_.back().temp.c_str());
        targets_.erase(path_index_key(waiting_.back().target));
        waiting_.pop_back();
    }
}

namespace {

IoStatus fsync_path(const fs::path& path, int flags) {
    UniqueFd fd(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC | flags));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) return make_err(last_io_error());
    return ok_unit();
}

}  // namespace

// Flushes all data, renames the temporary files, then flushes again so that the new names last.
// Groups fail separately: one with an error is reported once with all its targets, and the others
// go through. With `hold_current` the current group is set aside, for a game whose copies are not
// all decided on, and waits for the next commit.
std::vector<CopyBatch::Failure> CopyBatch::commit(bool hold_current) {
    std::vector<Waiting> held;
    if (hold_current) {
        while (!waiting_.empty() && waiting_.back().group == group_) {
            held.push_back(std::move(waiting_.back()));
            waiting_.pop_back();
        }
        // The copies were taken from the back, so they are turned round to regain their order.
        std::reverse(held.begin(), held.end());
    }
    std::vector<std::pair<uint64_t, IoError>> failed;  // group, first error
    auto has_failed = [&](uint64_t group) {
        return std::any_of(failed.begin(), failed.end(), [&](const auto& f) { return f.first == group; });
    };
    auto fail = [&](uint64_t group, IoError error) {
        // Only the first error of a group is kept; later ones are often just its consequences.
        if (!has_failed(group)) failed.emplace_back(group, std::move(error));
    };
    auto sync_all = [&]() {
        bool ok = true;
        // A failure does not stop the loop: the remaining file systems still have to be flushed.
        for (const FileSystem& fsys : file_systems_)
            if (::syncfs(fsys.folder.get()) != 0) ok = false;
        return ok;
    };
    // When a flush of the whole file system reports an error, each file (or folder) is
    // flushed on its own to find the ones hit; if none owns up, all of them count as hit.
    auto find_hit = [&](const std::vector<const Waiting*>& copies, bool folders) {
        // Read first, because the single flushes below overwrite errno.
        const IoError unknown = last_io_error();
        bool found = false;
        for (const Waiting* w : copies) {
            auto r = folders ? fsync_path(w->target.parent_path(), O_DIRECTORY) : fsync_path(w->temp, 0);
            if (!r) {
                fail(w->group, r.error());
                found = true;
            }
        }
        if (!found)
            for (const Waiting* w : copies) fail(w->group, unknown);
    };

    // These pointers lead into waiting_, so it must not be changed until the last find_hit call is
    // done.
    std::vector<const Waiting*> all;
    for (const Waiting& w : waiting_) all.push_back(&w);
    if (!all.empty() && !sync_all()) find_hit(all, false);

    std::vector<const Waiting*> renamed;
    // Suppose a group has files a, b and c and the rename of b fails. File a is already in place,
    // b and c lose their temporary files, and the failure lists all three targets, so the caller
    // has to deal with a as well.
    for (const Waiting& w : waiting_) {
        if (!has_failed(w.group)) {
            if (::rename(w.temp.c_str(), w.target.c_str()) == 0) {
                renamed.push_back(&w);
                continue;
            }
            fail(w.group, last_io_error());
        }
        ::unlink(w.temp.c_str());
    }
    // This flush covers the folder entries made by the renames; when it fails, the target folders
    // are flushed one by one, not the files.
    if (!renamed.empty() && !sync_all()) find_hit(renamed, true);

    std::vector<Failure> out;
    for (auto& [group, error] : failed) {
        Failure f{{}, std::move(error)};
        for (const Waiting& w : waiting_)
            if (w.group == group) f.targets.push_back(w.target);
        out.push_back(std::move(f));
    }
    waiting_.clear();
    targets_.clear();
    bytes_ = 0;
    if (held.empty()) {
        file_systems_.clear();
        return out;
    }
    // The held copies keep their file systems' folders for the next flush.
    for (Waiting& w : held) {
        targets_.insert(path_index_key(w.target));
        waiting_.push_back(std::move(w));
    }
    return out;
}

// The kind alone is shared with many other errors, so the fixed message is compared too; rewording
// it at only one place would break this test.
bool is_changed_while_imported(const IoError& error) {
    return error.kind == IoErrorKind::Other && error.message == CHANGED_WHILE_IMPORTED;
}

namespace {

struct CopiedSet {
    fs::path stored;
    std::vector<Sha256Digest> digests;  // in file-set order, when hashed
    // Tells whoever gives up on the game whether the whole folder may be deleted; a folder that
    // existed before can hold other files.
    bool made_folder = false;
};

// How a set is copied: hashed or not, its own file held to `before`, with progress.
struct SetWatch {
    bool hash = false;
    // When set, it also turns on the unchanged check for the companions, which are held to their
    // state at opening because only the game's own file was examined beforehand.
    const struct stat* before = nullptr;
    void* context = nullptr;
    FingerprintProgress progress = nullptr;
};

// Makes the game's folder unless it is there; whether this call made it.
IoResult<bool> make_game_folder(const fs::path& folder) {
    // Making the folder straight away, without asking first whether it exists, gives one sure
    // answer as to who made it, even if something else makes it at the same moment.
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != ENOENT) return make_err(last_io_error());
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return make_err(io_error_from_errno(ec.value()));
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return false;
    return make_err(last_io_error());
}

// Copies the whole set or reports an error. On failure the batch's current group is dropped, and
// the folder goes too if this call made it. The files keep their layout relative to the source's
// folder.
IoResult<CopiedSet> copy_set(const fs::path& source, const fs::path& target_dir, const std::atomic<bool>& cancel,
                             CopyBatch* batch, const SetWatch& watch) {
    auto set = game_file_set(source);
    if (!set) return make_err(set.error());
    const fs::path folder = source.parent_path();
    if (!has_parent(source)) return make_err(io_error(IoErrorKind::Other, "missing parent"));
    if (!source.has_filename() || source.filename() == "..") return make_err(io_error(IoErrorKind::Other, "missing filename"));
    CopiedSet out;
    out.stored = target_dir / source.filename();
    auto made = make_game_folder(target_dir);
    if (!made) return make_err(made.error());
    out.made_folder = *made;
    // One slot per file, as the copy loop runs backwards and fills them by index.
    out.digests.resize(set->size());

    // Sizes for the progress: the game's own file as examined, its companions as they are.
    std::vector<uint64_t> sizes(set->size(), 0);
    uint64_t total = 0, finished = 0;
    if (watch.progress) {
        for (size_t i = 0; i < set->size(); ++i) {
            struct stat st {};
            // A companion that cannot be measured counts as 0 bytes here; whether it can be read
            // shows when it is copied.
            if (i == 0 && watch.before) sizes[i] = static_cast<uint64_t>(watch.before->st_size);
            else if (::stat((*set)[i].c_str(), &st) == 0) sizes[i] = static_cast<uint64_t>(st.st_size);
            total = saturating_add(total, sizes[i]);
        }
    }
    auto copy_all = [&]() -> IoStatus {
        // Runs from last to first, so the game's own file at index 0 is put in place only after
        // its companions; a sheet does not appear ahead of its tracks.
        for (size_t i = set->size(); i-- > 0;) {
            const fs::path& file = (*set)[i];
            if (cancel.load(std::memory_order_relaxed)) return make_err(cancelled_error());
            auto rel = parts_below(folder, file);
            // Each part must go down one level, otherwise the target could leave the game's
            // folder. For "/g/a.cue" the track "/g/t/1.bin" gives "t" and "1.bin" and lands in the
            // same subfolder of the target.
            if (!rel || rel->empty() || !std::all_of(rel->begin(), rel->end(), is_plain))
                return make_err(io_error(IoErrorKind::Other, "game file outside the game's folder: " + path_text(file)));
            fs::path target = target_dir;
            for (const fs::path& part : *rel) target /= part;
            CopyWatch file_watch;
            if (watch.hash) file_watch.digest = &out.digests[i];
            file_watch.check_unchanged = watch.before != nullptr;
            if (i == 0) file_watch.before = watch.before;
            std::string name;
            if (watch.progress) {
                name = progress_name(file);
                // Most of this is captured by reference, which holds because copy_one calls it
                // only while it runs. The size shown is at least the bytes done, in case the file
                // has grown.
                file_watch.progress = [&, i](uint64_t done) {
                    watch.progress(watch.context, name, done, std::max(sizes[i], done),
                                   fraction_of(saturating_add(finished, done), total));
                };
            }
            if (auto r = copy_one(file, target, cancel, batch, file_watch); !r) return r;
            // Adds the size measured at the start, so the sum keeps in step with the total.
            finished = saturating_add(finished, sizes[i]);
        }
        return ok_unit();
    };
    // Opens the group just before the first copy, so that a failure discards exactly this set.
    if (batch) batch->begin_group();
    if (auto r = copy_all(); !r) {
        if (batch) batch->discard_group();
        if (out.made_folder) {
            std::error_code rec;
            fs::remove_all(target_dir, rec);
        }
        return make_err(r.error());
    }
    return out;
}

}  // namespace

IoResult<fs::path> copy_game_files(const fs::path& source, const fs::path& target_dir,
                                   const std::atomic<bool>& cancel, CopyBatch* batch, const std::string* fingerprint) {
    // With a fingerprint given, the digests are taken from the bytes as they are written, so the
    // comparison needs no second read.
    SetWatch watch;
    watch.hash = fingerprint != nullptr;
    auto copied = copy_set(source, target_dir, cancel, batch, watch);
    if (!copied) return make_err(copied.error());
    // The bytes stored are the bytes that were judged (duplicates, the id), or none are.
    if (fingerprint && fingerprint_of_digests(std::move(copied->digests)) != *fingerprint) {
        // Copies in a batch are still temporary and are dropped from it; those made without one
        // are already in place and go with the folder, if this call made it.
        if (batch) batch->discard_group();
        if (copied->made_folder) {
            std::error_code rec;
            fs::remove_all(target_dir, rec);
        }
        return make_err(changed_while_imported());
    }
    return std::move(copied->stored);
}

bool is_in_library_storage(const fs::path& data_dir, const fs::path& path) {
    return parts_below(data_dir / "roms", path).has_value() || parts_below(data_dir / "imports", path).has_value();
}

// Files already in "roms" or "imports" are used where they lie. Sheets are the exception and are
// copied together with their tracks wherever they come from.
bool ingest_copies(const fs::path& source, const fs::path& data_dir) {
    const std::string ext = dotted_extension_lower(source);
    const bool sheet = ext == ".cue" || ext == ".gdi" || ext == ".mds";
    return sheet || !is_in_library_storage(data_dir, source);
}

IoResult<fs::path> ingest_game_file(const fs::path& source, const fs::path& data_dir, std::string_view id,
                                    const std::atomic<bool>& cancel, CopyBatch* batch, const std::string* fingerprint) {
    // A name that is not UTF-8 could never be written to library.json; refuse it first.
    if (!json::is_valid_utf8(source.filename().native()))
        return make_err(io_error(IoErrorKind::InvalidInput, "file name contains invalid UTF-8 characters"));
    // A file used in place is recorded under its full path, so the whole path must be UTF-8, not
    // just the file name checked above.
    if (!ingest_copies(source, data_dir)) {
        if (!json::is_valid_utf8(source.native()))
            return make_err(io_error(IoErrorKind::InvalidInput, "file name contains invalid UTF-8 characters"));
        return source;
    }
    const fs::path folder = data_dir / "roms" / std::string(id);
    // The note has to be written before copying makes the folder. After a kill in between, the
    // sweep finds a note without a folder, which is harmless; a folder without a note would go
    // unnoticed.
    if (auto noted = batch ? batch->note_new_folder(data_dir, folder) : note_new_import_folder(data_dir, folder); !noted)
        return make_err(noted.error());
    return copy_game_files(source, folder, cancel, batch, fingerprint);
}

// Copies and hashes in one pass, for a caller that can judge the fingerprint only afterwards. It
// copies in every case, without asking ingest_copies. A game that is turned down must be undone
// with discard_copied_game.
IoResult<CopiedGame> ingest_game_file_hashed(const fs::path& source, const fs::path& data_dir, std::string_view id,
                                             const struct stat& before, const std::atomic<bool>& cancel,
                                             CopyBatch& batch, void* context, FingerprintProgress progress) {
    if (!json::is_valid_utf8(source.filename().native()))
        return make_err(io_error(IoErrorKind::InvalidInput, "file name contains invalid UTF-8 characters"));
    CopiedGame game;
    game.folder = data_dir / "roms" / std::string(id);
    if (auto noted = batch.note_new_folder(data_dir, game.folder); !noted) return make_err(noted.error());
    SetWatch watch;
    watch.hash = true;
    // Holds the game's own file to the state the caller examined, so a change between that look
    // and the copy is an error too.
    watch.before = &before;
    watch.context = context;
    watch.progress = progress;
    auto copied = copy_set(source, game.folder, cancel, &batch, watch);
    if (!copied) return make_err(copied.error());
    game.stored = std::move(copied->stored);
    game.fingerprint = fingerprint_of_digests(std::move(copied->digests));
    game.made_folder = copied->made_folder;
    return game;
}

// Call it while the game's group is still the batch's current one; after the next begin_group
// another game's copies would be dropped instead.
void discard_copied_game(CopyBatch& batch, const CopiedGame& game) {
    batch.discard_group();
    if (!game.made_folder) return;
    std::error_code ec;
    fs::remove_all(game.folder, ec);
}

namespace {

// The note of a folder, or none when the folder is there already (it is never noted).
IoResult<std::optional<std::string>> new_folder_note(const fs::path& data_dir, const fs::path& folder) {
    struct stat st {};
    // Not following links, this takes a dangling link as present too. A folder that was there
    // before the import must not be noted, or the sweep could delete it.
    if (::lstat(folder.c_str(), &st) == 0) return std::optional<std::string>{};
    const auto rel = parts_below(data_dir, folder);
    // At least two parts are needed, such as "roms" and an id, so neither the data folder nor
    // "roms" itself can become a note.
    if (!rel || rel->size() < 2) return make_err(unsafe_folder());
    std::string line;
    for (const fs::path& part : *rel) {
        if (!line.empty()) line += '/';
        line += part.native();
    }
    // No path can hold a NUL, so it ends each note without doubt, even where a name contains a
    // line break. For the id "x" the note is "roms/x" and a NUL.
    line += '\0';
    return std::optional<std::string>(std::move(line));
}

IoResult<UniqueFd> open_new_folder_notes(const fs::path& data_dir) {
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) return make_err(io_error_from_errno(ec.value()));
    // Appended, not rewritten: a kill can cut only the last note short. Not blocking: a
    // pipe under the name fails at once instead of waiting for a reader.
    UniqueFd fd(::open((data_dir / NEW_FOLDERS_JOURNAL).c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd) return make_err(last_io_error());
    return fd;
}

}  // namespace

// Opens and closes the journal for this single note; a batch keeps it open across many.
IoStatus note_new_import_folder(const fs::path& data_dir, const fs::path& folder) {
    auto note = new_folder_note(data_dir, folder);
    if (!note) return make_err(note.error());
    if (!*note) return ok_unit();
    auto fd = open_new_folder_notes(data_dir);
    if (!fd) return make_err(fd.error());
    return write_all(fd->get(), (*note)->data(), (*note)->size());
}

IoStatus CopyBatch::note_new_folder(const fs::path& data_dir, const fs::path& folder) {
    auto note = new_folder_note(data_dir, folder);
    if (!note) return make_err(note.error());
    if (!*note) return ok_unit();
    // The notes stay open for the batch: one write per folder, made before the folder is.
    if (!notes_ || notes_dir_ != data_dir) {
        auto fd = open_new_folder_notes(data_dir);
        if (!fd) return make_err(fd.error());
        notes_ = std::move(*fd);
        notes_dir_ = data_dir;
    }
    return write_all(notes_.get(), (*note)->data(), (*note)->size());
}

namespace {

// The noted folders, each checked to be a plain path below "roms" or "imports".
std::vector<fs::path> read_new_folder_notes(const fs::path& data_dir) {
    std::vector<fs::path> out;
    auto bytes = json::read_file_bytes(data_dir / NEW_FOLDERS_JOURNAL);
    // A missing or unreadable journal counts as one without notes.
    if (!bytes) return out;
    std::string_view rest = *bytes;
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        if (end == std::string_view::npos) break;  // the note a kill cut short
        const fs::path rel(std::string(rest.substr(0, end)));
        rest.remove_prefix(end + 1);
        const auto parts = parts_of(rel);
        // The journal leads to deletions, so each note is checked again when read: "roms/../x"
        // falls here because of "..", "roms" alone for having one part, and "states/x" on the next
        // line.
        if (parts.size() < 2 || !std::all_of(parts.begin(), parts.end(), is_plain)) continue;
        if (parts.front() != "roms" && parts.front() != "imports") continue;
        out.push_back(data_dir / rel);
    }
    return out;
}

auto storage_log() { return logger("velmoria::rom_manager::storage"); }

}  // namespace

std::optional<fs::path> profile_dir() {
    // A HOME that is unset or empty falls through to the user database.
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The strings that `entry` points to lie in this buffer, so the folder is copied into a path
    // before the function returns.
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return fs::path(found->pw_dir);
    return std::nullopt;
}

fs::path inbox_dir(const fs::path& data_dir) {
    const std::optional<fs::path> roaming = roaming_data_dir();
    // The default data folder has its inbox in the user's home; a data folder elsewhere keeps it
    // inside itself, as does the default one when no home is found.
    if (roaming && same_path_components(data_dir, *roaming / "velmoria" / "data")) {
        if (const std::optional<fs::path> profile = profile_dir()) return *profile / "Velmoria" / "import";
    }
    return data_dir / "import";
}

namespace {

// What an interrupted run can leave in one folder, not looking deeper: temporary files and,
// in "imports", unfinished ".partial" folders.
void collect_leftovers_in(const fs::path& folder, bool partials, std::vector<fs::path>& leftovers) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        const bool temp = is_temp_file_name(name);
        // ".partial" has 8 characters, so the length test demands a name in front of it.
        const bool partial = partials && name.size() > 8 && name.ends_with(".partial");
        if (!temp && !partial) continue;
        struct stat st {};
        // Looks at the entry itself, not at a link's target. Name and type must both fit: a folder
        // with a temporary file's name, or a file ending in ".partial", is left alone.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if ((temp && S_ISREG(st.st_mode)) || (partial && S_ISDIR(st.st_mode))) leftovers.push_back(folder / name);
    }
    ::closedir(dir);
}

// Every folder of the data folder, the import folder aside: the last run may have been
// killed anywhere.
void collect_leftovers_everywhere(const fs::path& data_dir, std::vector<fs::path>& leftovers) {
    const fs::path imports = data_dir / "imports";
    const fs::path inbox = inbox_dir(data_dir);
    std::error_code ec;
    // Links are not followed: only what lies in the data folder itself is ever removed.
    fs::recursive_directory_iterator it(data_dir, fs::directory_options::skip_permission_denied, ec);
    // An error ends the walk, and whatever was found up to then is still removed.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code tec;
        const fs::file_status status = it->symlink_status(tec);
        if (tec) continue;
        if (fs::is_directory(status)) {
            if (same_path_components(path, inbox)) {
                it.disable_recursion_pending();  // the user's own files
            } else if (same_path_components(path.parent_path(), imports) && path.extension() == ".partial") {
                leftovers.push_back(path);
                // The folder is removed whole, so its contents need not be listed one by one.
                it.disable_recursion_pending();
            }
        } else if (fs::is_regular_file(status) && is_temp_file_name(path.filename().native())) {
            leftovers.push_back(path);
        }
    }
}

// The noted folders no game lies in: each game's folders are looked up among the notes,
// so the cost follows the library once, whatever the number of notes.
std::vector<fs::path> unlisted_folders(const std::vector<fs::path>& noted, const RomList& entries) {
    // Lets the table be searched with a string_view, so testing each prefix of a key makes no new
    // string.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, bool, KeyHash, std::equal_to<>> listed;
    listed.reserve(noted.size());
    for (const fs::path& folder : noted) listed.emplace(path_index_key(folder), false);
    for (const RomEntry& e : entries) {
        // A game at "/d/roms/x/g.bin" yields the prefixes for "/", "/d", "/d/roms", "/d/roms/x"
        // and the file. A note for "/d/roms/x" meets the fourth, and the NUL after each component
        // keeps "x" from matching "xy".
        const std::string key = path_index_key(e.path);
        // Each prefix that ends a component names one of the game's folders (or its file).
        for (size_t end = key.find('\0'); end != std::string::npos; end = key.find('\0', end + 1))
            if (auto at = listed.find(std::string_view(key).substr(0, end + 1)); at != listed.end()) at->second = true;
    }
    std::vector<fs::path> out;
    // A folder noted twice is listed twice; the second removal then finds nothing and logs
    // nothing.
    for (const fs::path& folder : noted)
        if (!listed.find(path_index_key(folder))->second) out.push_back(folder);
    return out;
}

}  // namespace

// Null entries mean that nobody can say which noted folders hold games. Those folders are then all
// kept, and `unjudged` decides whether the journal stays for a later run or is dropped.
void sweep_data_folder(const fs::path& data_dir, const RomList* entries, UnjudgedNotes unjudged) {
    std::vector<fs::path> leftovers;
    // Taken away now: if this run is killed, the next start walks everything.
    const bool ended_cleanly = ::unlink((data_dir / CLEAN_END_MARKER).c_str()) == 0;
    // After an orderly end only the two top folders are searched, not the whole tree.
    if (ended_cleanly) {
        collect_leftovers_in(data_dir, false, leftovers);
        collect_leftovers_in(data_dir / "imports", true, leftovers);
    } else {
        collect_leftovers_everywhere(data_dir, leftovers);
    }
    if (entries) {
        for (const fs::path& folder : unlisted_folders(read_new_folder_notes(data_dir), *entries))
            if (ensure_inside_root(data_dir, folder)) leftovers.push_back(folder);
    }
    // Added last and therefore removed last: if the sweep is killed halfway, the notes are still
    // there for the next one.
    if (entries || unjudged == UnjudgedNotes::Drop) leftovers.push_back(data_dir / NEW_FOLDERS_JOURNAL);
    for (const fs::path& path : leftovers) {
        std::error_code rec;
        if (fs::remove_all(path, rec) > 0) storage_log()->info("removed what an interrupted run left: {}", path_text(path));
        if (rec) storage_log()->warn("could not remove {}: {}", path_text(path), io_error_from_errno(rec.value()).message);
    }
}

// The empty file's existence is the whole message. Call it only when no more copies are under way,
// because the next sweep then looks no deeper than the top folders.
IoStatus mark_clean_end(const fs::path& data_dir) {
    UniqueFd fd(::open((data_dir / CLEAN_END_MARKER).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd) return make_err(last_io_error());
    return ok_unit();
}

// Walks from the root downwards and demands that each existing step is a real folder. The root
// itself is not examined.
IoStatus ensure_inside_root(const fs::path& root, const fs::path& path) {
    auto rel = parts_below(root, path);
    if (!rel) return make_err(unsafe_folder());
    fs::path prefix = root;
    for (const fs::path& part : *rel) {
        if (!is_plain(part)) return make_err(unsafe_folder());
        prefix /= part;
        struct stat st {};
        if (::lstat(prefix.c_str(), &st) != 0) {
            // A missing step is fine, as the path may not be made yet; the loop goes on so that
            // later parts are still checked to be plain.
            if (errno == ENOENT) continue;
            return make_err(last_io_error());
        }
        // lstat reports a link as a link, so even one that leads to a folder is refused here.
        if (!S_ISDIR(st.st_mode)) return make_err(unsafe_folder());
    }
    return ok_unit();
}

IoStatus check_game_folders_safe(const fs::path& data_dir, const RomEntry& game) {
    // The id becomes a path component below, so it is checked before any path is built from it.
    if (!is_valid_game_id(game.id)) return make_err(io_error(IoErrorKind::Other, "unsafe game ID"));
    for (const char* folder : {"roms", "states", "saves"})
        if (auto r = ensure_inside_root(data_dir, data_dir / folder / game.id); !r) return r;
    // A game in "imports" lies outside the folders named by its id, so the folder it is in needs a
    // check of its own.
    if (parts_below(data_dir / "imports", game.path) && has_parent(game.path))
        return ensure_inside_root(data_dir, game.path.parent_path());
    return ok_unit();
}

// Climbs from a removed file and deletes folders while they are empty. After "roms/x/t/1.bin"
// goes, "t" and then "x" are removed and the climb ends at "roms". A path outside the data folder
// is left alone.
void remove_empty_parents(const fs::path& data_dir, const fs::path& path) {
    const fs::path roms = data_dir / "roms";
    const fs::path imports = data_dir / "imports";
    fs::path folder = path.parent_path();
    while (!folder.empty()) {
        if (same_path_components(folder, roms) || same_path_components(folder, imports)) return;
        auto below = parts_below(data_dir, folder);
        // The data folder itself is never removed either.
        if (!below || below->empty()) return;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return;
        bool empty = true;
        // readdir returns null both at the end and on an error; with errno zeroed first, a failed
        // listing is not mistaken for an empty folder.
        errno = 0;
        while (dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") {
                empty = false;
                break;
            }
        }
        if (errno != 0) empty = false;
        ::closedir(dir);
        if (!empty) return;
        // rmdir refuses a folder with entries, so a file that arrives after the look inside is not
        // lost.
        if (::rmdir(folder.c_str()) != 0) return;
        folder = folder.parent_path();
    }
}

// ---- Fingerprints -------------------------------------------------------------------

void no_fingerprint_progress(void*, std::string_view, uint64_t, uint64_t, float) {}

namespace {


}  // namespace

// The digests are sorted first, so neither file names nor their order count: the same contents
// give the same fingerprint. Even a single file is hashed a second time, so its fingerprint is not
// its plain SHA-256.
std::string fingerprint_of_digests(std::vector<Sha256Digest> digests) {
    std::sort(digests.begin(), digests.end());
    std::string joined;
    for (const Sha256Digest& d : digests) joined.append(reinterpret_cast<const char*>(d.data()), d.size());
    return sha256_hex(joined);
}

// Uses the same file set and the same joining of digests as the copying functions, which is what
// makes its result comparable with theirs. An error or a cancel in one file ends the whole run
// without a partial result.
IoResult<std::string> fingerprint_game_files(const fs::path& path, void* context, FingerprintProgress progress,
                                             const std::atomic<bool>& cancel) {
    if (!progress) progress = no_fingerprint_progress;
    auto set = game_file_set(path);
    if (!set) return make_err(set.error());

    std::vector<uint64_t> sizes;
    uint64_t total = 0;
    for (const fs::path& f : *set) {
        struct stat st {};
        // A file that cannot be measured counts as 0 bytes in the progress; if it cannot be opened
        // either, the loop below returns the error.
        const uint64_t size = ::stat(f.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        sizes.push_back(size);
        total = saturating_add(total, size);
    }

    const std::span<unsigned char> buffer = hash_buffer();
    std::vector<Sha256Digest> digests;
    uint64_t finished = 0;
    for (size_t i = 0; i < set->size(); ++i) {
        const fs::path& file = (*set)[i];
        const uint64_t size = sizes[i];
        UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) return make_err(last_io_error());
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        const std::string name = progress_name(file);
        progress(context, name, 0, size, fraction_of(finished, total));
        uint64_t hashed = 0, reported = 0;
        const auto d = digest_of_fd(fd.get(), buffer, cancel, [&](uint64_t so_far) {
            hashed = so_far;
            // Limits reports to one per FINGERPRINT_REPORT_BYTES; the last stretch of a file is
            // covered by the report after the loop.
            if (hashed - reported >= FINGERPRINT_REPORT_BYTES) {
                reported = hashed;
                progress(context, name, hashed, size, fraction_of(saturating_add(finished, hashed), total));
            }
        });
        if (!d) return make_err(d.error());
        // Sent for each file, however small, with the bytes really read; the size is raised to
        // match if the file grew.
        progress(context, name, hashed, std::max(size, hashed), fraction_of(saturating_add(finished, hashed), total));
        digests.push_back(*d);
        finished = saturating_add(finished, size);
    }
    return fingerprint_of_digests(std::move(digests));
}

}  // namespace velmoria::rom_manager
