/*
 * Packs files into ZIP or gzip-compressed tar archives in memory and writes them below a mirror
 * folder. One archive writer serves both formats: pack_core_build sends a library through it as a
 * one-member ZIP, write_source_archive sends a list of texts as a tar. Sizes and digests are taken
 * from the finished bytes in memory, before write_atomic stores those same bytes, so a returned
 * record describes exactly what was handed to the disk. Each step returns its error at once, and
 * files written earlier stay in place.
 */
#include "cores/mirror.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "common/text.hpp"
#include "cores/choice.hpp"
#include "paths.hpp"

namespace velmoria::cores {

namespace {

// 2026-01-01 00:00:00 UTC: a fixed entry time keeps the mirror's digests reproducible.
constexpr time_t ENTRY_TIME = 1767225600;

struct ArchiveWriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// libarchive's write callback: `client` is the string given to archive_write_open, and returning
// the full length reports that everything was taken.
la_ssize_t append_to_string(archive*, void* client, const void* buffer, size_t length) {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

// Must be called while the archive is still alive, because the error text belongs to it; the text
// is copied into the IoError.
IoError archive_failure(archive* a, std::string_view what) {
    const char* text = archive_error_string(a);
    return io_error(IoErrorKind::Other, std::string(what) + ": " + (text ? text : "unknown archive error"));
}

using Files = std::vector<std::pair<std::string, std::string>>;

// Entries are written in the order of `files`, so the same list in another order gives other bytes
// and another digest.
IoResult<std::string> write_archive(bool zip, const Files& files) {
    std::unique_ptr<archive, ArchiveWriteFree> a(archive_write_new());
    std::string out;
    if (zip) {
        archive_write_set_format_zip(a.get());
        archive_write_set_options(a.get(), "zip:compression=deflate");
    } else {
        archive_write_set_format_pax_restricted(a.get());
        archive_write_add_filter_gzip(a.get());
        // The gzip header would otherwise carry the time of packing, and two runs over the same
        // files would differ.
        archive_write_set_options(a.get(), "gzip:!timestamp");
    }
    // A last block size of 1 turns off padding, so the output ends with the archive's own last
    // byte.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open(a.get(), &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK)
        return make_err(archive_failure(a.get(), "could not start the archive"));
    for (const auto& [name, bytes] : files) {
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        // The size has to be known before the header is written, since the tar header stores it
        // ahead of the data.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
        archive_entry_set_mtime(entry.get(), ENTRY_TIME, 0);
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
            return make_err(archive_failure(a.get(), "could not add " + name));
        size_t done = 0;
        // archive_write_data may take fewer bytes than offered, so the rest is offered again; an
        // empty file skips the loop.
        while (done < bytes.size()) {
            la_ssize_t n = archive_write_data(a.get(), bytes.data() + done, bytes.size() - done);
            if (n <= 0) return make_err(archive_failure(a.get(), "could not write " + name));
            done += static_cast<size_t>(n);
        }
    }
    // Closing writes the end of the archive, such as the ZIP directory, so `out` is complete only
    // after it succeeds.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return make_err(archive_failure(a.get(), "could not finish the archive"));
    return out;
}

// Reads as many bytes as the file had when its size was asked. A file that shrinks in between
// gives UnexpectedEof; one that grows is cut at the first size.
IoResult<std::string> read_whole(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return make_err(io_error_from_errno(ec.value()));
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return make_err(last_io_error());
    std::string bytes(size, '\0');
    size_t got = std::fread(bytes.data(), 1, size, f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || got != size) return make_err(io_error(IoErrorKind::UnexpectedEof, "could not read " + path_text(path)));
    return bytes;
}

}  // namespace

IoResult<std::string> zip_single_member(std::string_view member, std::string_view bytes) {
    return write_archive(true, {{std::string(member), std::string(bytes)}});
}

IoResult<Build> pack_core_build(const fs::path& mirror_dir, std::string_view core, const fs::path& library,
                                std::string_view version, std::string_view notes_text) {
    auto bytes = read_whole(library);
    if (!bytes) return make_err(bytes.error());
    const std::string member = std::string(core) + "." + std::string(LIBRARY_EXTENSION);
    auto zip = zip_single_member(member, *bytes);
    if (!zip) return make_err(zip.error());

    Build build;
    build.target = host_target();
    build.version = std::string(version);
    build.size = zip->size();
    build.sha256 = sha256_hex(*zip);
    build.library_sha256 = sha256_hex(*bytes);
    // The name holds the first 12 digits of the ZIP's digest, not the library's, so changed
    // content gets a new name: a digest starting "0123456789abcdef" gives
    // "{target}/{core}-0123456789ab".
    const std::string stem = build.target + "/" + std::string(core) + "-" + build.sha256.substr(0, 12);
    build.file = stem + "." + std::string(LIBRARY_EXTENSION) + ".zip";
    TRY(write_atomic(mirror_dir / build.file, *zip));

    MirrorFile notes{stem + ".build.txt", notes_text.size(), sha256_hex(notes_text)};
    TRY(write_atomic(mirror_dir / notes.file, notes_text));
    build.notes = std::move(notes);
    return build;
}

// The name depends on the commit and not on the content, so packing the same core and commit again
// goes to the same path. A commit shorter than 12 characters is used whole.
IoResult<MirrorFile> write_source_archive(const fs::path& mirror_dir, std::string_view core,
                                          std::string_view commit, const Files& files) {
    auto tar = write_archive(false, files);
    if (!tar) return make_err(tar.error());
    MirrorFile out;
    out.file = "source/" + std::string(core) + "-" + std::string(commit.substr(0, 12)) + ".tar.gz";
    out.size = tar->size();
    out.sha256 = sha256_hex(*tar);
    if (auto s = write_atomic(mirror_dir / out.file, *tar); !s) return make_err(s.error());
    return out;
}

}  // namespace velmoria::cores
