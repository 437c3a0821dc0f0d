/*
 * Converts the game library to and from its JSON file in the data folder. Saving shortens paths
 * below that folder to relative ones and loading resolves them again, so the folder can be moved
 * without losing its games. Both directions are all or nothing: one invalid text stops a save
 * before anything is written, and one bad record fails the whole load. Loading checks ids and
 * resolves paths on a plain list before building the RomList. The writability check stands apart
 * and asks only about permissions.
 */
#include "rom_manager/library.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/json_writer.hpp"
#include "common/strict_json.hpp"
#include "paths.hpp"

namespace velmoria::rom_manager {

// Ids also name folders under "roms", so "/" and "." are refused and an id stays a single path
// component. The ranges are spelled out to keep the locale out of it.
bool is_valid_game_id(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

bool valid_utf8(std::string_view s) { return json::is_valid_utf8(s); }

// Refuses the pieces that would not survive the way back through resolve_stored_path; the slash
// test also catches a root component, which is "/" itself.
bool is_plain_name(const std::string& part) {
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos;
}

// Where the components of `path` after those of `root` begin, or nullopt when `path` does
// not begin with them. Empty components are skipped. Walked in step rather than copied
// out: this runs for every game of a library being saved.
std::optional<fs::path::iterator> after_root(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (;;) {
        while (r != root.end() && r->empty()) ++r;
        while (p != path.end() && p->empty()) ++p;
        // Points into `path`, which must outlive the result. For root "/d/" and path "/d/roms/a"
        // it stands at "roms"; when both name the same folder it is the end.
        if (r == root.end()) return p;
        // Whole components are compared, so "/database/x" is not below "/data".
        if (p == path.end() || r->native() != p->native()) return std::nullopt;
        ++r;
        ++p;
    }
}

template <typename List>
void write_array(json::Writer& w, const List& items) {
    w.begin_array();
    for (const auto& item : items) w.value(item);
    w.end_array();
}

// Both keys may be left out, and read_multi_disc accepts an empty object in return.
void write_multi_disc(json::Writer& w, const MultiDiscInfo& m) {
    w.begin_object();
    if (m.total) {
        w.key("total");
        w.value(*m.total);
    }
    if (!m.present.empty()) {
        w.key("present");
        write_array(w, m.present);
    }
    w.end_object();
}

// The keys must match those read_rom looks up. The path comes in separately because the entry
// holds the resolved one, while the file gets the form library_json_text has already shortened and
// checked.
void write_rom(json::Writer& w, const RomEntry& e, const std::string& stored_path) {
    w.begin_object();
    w.key("id");
    w.value(e.id);
    w.key("title");
    w.value(e.title);
    w.key("path");
    w.value(stored_path);
    w.key("system");
    w.value(system_variant_name(e.system));
    if (e.last_played) {
        w.key("last_played");
        w.value(*e.last_played);
    }
    if (e.multi_disc) {
        w.key("multi_disc");
        write_multi_disc(w, *e.multi_disc);
    }
    if (e.content_hash) {
        w.key("content_hash");
        w.value(*e.content_hash);
    }
    w.end_object();
}

IoError invalid_utf8_path() { return io_error(IoErrorKind::InvalidData, "path contains invalid UTF-8 characters"); }

// Texts of the record fields must be valid UTF-8 too, or the file could not be read back.
IoError invalid_utf8_text() { return io_error(IoErrorKind::InvalidData, "text contains invalid UTF-8 characters"); }

}  // namespace

// Works in two passes: paths are converted and texts checked first, then the JSON is written. An
// error therefore never leaves half a text behind.
IoResult<std::string> library_json_text(const Library& library, const fs::path& data_dir) {
    std::vector<std::string> rom_paths;
    rom_paths.reserve(library.roms.size());
    for (const RomEntry& e : library.roms) {
        // A path with a part that is not UTF-8 comes back from the conversion unchanged, so the
        // check below still sees the bad bytes.
        std::string stored = to_library_relative_path(data_dir, e.path).native();
        if (!valid_utf8(stored)) return make_err(invalid_utf8_path());
        if (!valid_utf8(e.id) || !valid_utf8(e.title) || (e.content_hash && !valid_utf8(*e.content_hash)))
            return make_err(invalid_utf8_text());
        rom_paths.push_back(std::move(stored));
    }
    std::vector<std::string> bios_paths;
    bios_paths.reserve(library.bios_files.size());
    for (const fs::path& p : library.bios_files) {
        std::string stored = to_library_relative_path(data_dir, p).native();
        if (!valid_utf8(stored)) return make_err(invalid_utf8_path());
        bios_paths.push_back(std::move(stored));
    }
    for (const std::string& f : library.favorites)
        if (!valid_utf8(f)) return make_err(invalid_utf8_text());

    // Streamed rather than built as a Document: libraries are large.
    json::Writer w;
    // Room for about 256 bytes a game, to spare the buffer repeated growth: 1000 games reserve
    // 256,256 bytes. It is no limit.
    w.reserve(256 + library.roms.size() * 256);
    w.begin_object();
    w.key("roms");
    w.begin_array();
    // Pairs each game with its path by position, which holds because the first pass walked the
    // same list in the same order.
    for (size_t i = 0; i < library.roms.size(); ++i) write_rom(w, library.roms[i], rom_paths[i]);
    w.end_array();
    w.key("bios_files");
    write_array(w, bios_paths);
    // Favorites may be missing from the file; "roms" and "bios_files" are written even when empty,
    // since read_library requires them.
    if (!library.favorites.empty()) {
        w.key("favorites");
        write_array(w, library.favorites);
    }
    w.end_object();
    return std::move(w).text();
}

IoStatus save_library(const Library& library, const fs::path& data_dir) {
    auto text = library_json_text(library, data_dir);
    // Leaves before the disk is touched, so a library that cannot be written as text does not
    // disturb the file already there.
    if (!text) return make_err(text.error());
    return write_atomic(data_dir / LIBRARY_FILE, *text);
}

namespace {

using json::JResult;
using json::JStatus;
using json::Struct;
using json::Value;

JResult<MultiDiscInfo> read_multi_disc(const Value& v) {
    auto s = Struct::open(v, "struct MultiDiscInfo", {"total", "present"}, 0);
    if (!s) return make_err(s.error());
    MultiDiscInfo m;
    if (auto r = s->read_opt("total", m.total); !r) return make_err(r.error());
    if (auto r = s->read_default("present", m.present); !r) return make_err(r.error());
    return m;
}

JResult<RomEntry> read_rom(const Value& v) {
    auto s = Struct::open(v, "struct RomEntry",
                          {"id", "title", "path", "system", "last_played", "multi_disc", "content_hash"}, 4);
    if (!s) return make_err(s.error());
    RomEntry e;
    std::string path;
    if (auto r = s->read("id", e.id); !r) return make_err(r.error());
    if (auto r = s->read("title", e.title); !r) return make_err(r.error());
    if (auto r = s->read("path", path); !r) return make_err(r.error());
    auto system = s->require("system");
    if (!system) return make_err(system.error());
    auto sys = system_from_json(**system);
    if (!sys) return make_err(sys.error());
    e.system = *sys;
    if (auto r = s->read_opt("last_played", e.last_played); !r) return make_err(r.error());
    auto md = s->find("multi_disc");
    if (!md) return make_err(md.error());
    // A missing key and an explicit null both mean that the game has no disc information.
    if (*md && !(*md)->is_null()) {
        auto m = read_multi_disc(**md);
        if (!m) return make_err(m.error());
        e.multi_disc = std::move(*m);
    }
    if (auto r = s->read_opt("content_hash", e.content_hash); !r) return make_err(r.error());
    // Still the stored form; parse_library resolves it against the data folder.
    e.path = std::move(path);
    return e;
}

// The games come back apart, to be checked and resolved before they are indexed.
JResult<Library> read_library(const Value& v, std::vector<RomEntry>& games) {
    auto s = Struct::open(v, "struct Library", {"roms", "bios_files", "favorites"}, 2);
    if (!s) return make_err(s.error());
    Library lib;
    auto roms = s->require("roms");
    if (!roms) return make_err(roms.error());
    auto items = (*roms)->as_array();
    if (!items) return make_err(items.error());
    games.reserve((*items)->size());
    for (const Value& item : **items) {
        auto e = read_rom(item);
        if (!e) return make_err(e.error());
        games.push_back(std::move(*e));
    }
    std::vector<std::string> bios;
    if (auto r = s->read("bios_files", bios); !r) return make_err(r.error());
    lib.bios_files.assign(bios.begin(), bios.end());
    if (auto r = s->read_default("favorites", lib.favorites); !r) return make_err(r.error());
    return lib;
}

}  // namespace

IoResult<Library> parse_library(std::string_view bytes, const fs::path& data_dir) {
    auto doc = json::parse(bytes);
    if (!doc) return make_err(json::to_io_error(doc.error()));
    std::vector<RomEntry> games;
    auto lib = read_library(*doc, games);
    if (!lib) return make_err(json::to_io_error(lib.error()));
    for (RomEntry& e : games) {
        // One bad id refuses the whole file rather than dropping the game, so a later save cannot
        // silently lose the entry.
        if (!is_valid_game_id(e.id)) return make_err(io_error(IoErrorKind::InvalidData, "invalid game ID"));
        e.path = resolve_stored_path(data_dir, e.path);
    }
    lib->roms = RomList(std::move(games));
    for (fs::path& p : lib->bios_files) p = resolve_stored_path(data_dir, p);
    return std::move(*lib);
}

namespace {

// true or false by permission or mount; none when it does not exist or cannot be judged.
std::optional<bool> may_write(const fs::path& path, int mode) {
    // AT_EACCESS asks for the effective user and group, the ones that count when a file is really
    // opened; plain access() would use the real ones.
    if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0) return true;
    // Other failures (a link loop, say) are the reader's and writer's own to report.
    if (errno == EACCES || errno == EPERM || errno == EROFS) return false;
    // Leaves the decision to the caller: what does not exist yet may still be creatable.
    return std::nullopt;
}

}  // namespace

bool collection_writable(const fs::path& data_dir) {
    // Creating or replacing a file in a folder takes both write and search permission.
    const std::optional<bool> folder = may_write(data_dir, W_OK | X_OK);
    if (!folder) {
        // Made with its parents on first use: the nearest folder that exists decides.
        std::error_code ec;
        // Made absolute first so that a relative folder has parents to climb to. If "/a/b/c" is
        // wanted and only "/a" exists, "/a/b" gives no answer and "/a" decides. The root is its
        // own parent, which ends the loop.
        fs::path above = fs::absolute(data_dir, ec).lexically_normal();
        while (!ec && above.has_parent_path() && above != above.parent_path()) {
            above = above.parent_path();
            if (const auto ancestor = may_write(above, W_OK | X_OK)) return *ancestor;
        }
        return false;
    }
    if (!*folder) return false;
    // A subfolder not made yet passes, as the data folder above it is known to be writable by now;
    // one that exists and refuses writing is enough for a no.
    for (const char* games : {"roms", "imports"})
        if (!may_write(data_dir / games, W_OK | X_OK).value_or(true)) return false;
    return may_write(data_dir / LIBRARY_FILE, W_OK).value_or(true);
}

IoResult<Library> load_library(const fs::path& data_dir) {
    auto bytes = json::read_file_bytes(data_dir / LIBRARY_FILE);
    if (!bytes) return make_err(bytes.error());
    return parse_library(*bytes, data_dir);
}

fs::path to_library_relative_path(const fs::path& data_dir, const fs::path& path) {
    const auto below = after_root(data_dir, path);
    // Files outside the data folder keep their full path.
    if (!below) return path;
    std::string joined;
    for (auto it = *below; it != path.end(); ++it) {
        const std::string& part = it->native();
        if (part.empty()) continue;
        // A relative form holding such a part would not be resolved on loading, so the full path
        // is stored instead.
        if (!is_plain_name(part) || !valid_utf8(part)) return path;
        if (!joined.empty()) joined.push_back('/');
        joined += part;
    }
    // The path is the data folder itself, which has no relative name.
    if (joined.empty()) return path;
    return fs::path(joined);
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

fs::path resolve_stored_path(const fs::path& data_dir, const fs::path& stored) {
    const std::string& text = stored.native();
    if (!valid_utf8(text)) return stored;
    // Paths in Windows form count as absolute too, though is_absolute() denies it on POSIX:
    // "C:\Games\roms\x.iso" would otherwise be joined to the data folder as one odd file name.
    const bool absolute = stored.is_absolute() || (!text.empty() && (text[0] == '/' || text[0] == '\\')) ||
                          (text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' &&
                           (text[2] == '/' || text[2] == '\\'));
    if (!absolute) {
        // A "." or ".." piece could step outside the data folder: such a value is left
        // as stored, so the game shows as missing instead.
        // Joined as text and made a path once: appending piece by piece re-parses it each time.
        std::string out;
        out.reserve(data_dir.native().size() + text.size() + 1);
        out = data_dir.native();
        size_t start = 0;
        // Running up to and including the size handles the last piece, after which `start` lies
        // past the end. With data folder "/d", "roms/a//b.iso" becomes "/d/roms/a/b.iso".
        while (start <= text.size()) {
            size_t end = text.find('/', start);
            if (end == std::string::npos) end = text.size();
            std::string_view piece(text.data() + start, end - start);
            if (!piece.empty()) {
                if (piece == "." || piece == "..") return stored;
                if (!out.empty() && out.back() != '/') out += '/';
                out += piece;
            }
            start = end + 1;
        }
        return fs::path(std::move(out));
    }
    // Accepted without a look at the disk, so a game whose file is missing keeps its place in the
    // data folder.
    if (after_root(data_dir, stored)) return stored;
    // A NUL byte would cut every candidate short at its existence check.
    if (text.find('\0') != std::string::npos) return stored;

    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        // Splits at both kinds of slash, so paths written on either platform yield the same
        // pieces.
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        // Looks for the part of a foreign path that also exists here: "/old/roms/ab/g.iso" with
        // data folder "/new" tries "/new/roms/ab/g.iso". When several pieces match, the leftmost
        // is tried first, since a game's own folder may bear one of these names.
        if (parts[i] != "roms" && parts[i] != "bios" && parts[i] != "imports") continue;
        fs::path candidate = data_dir;
        bool plain = true;
        for (size_t j = i; j < parts.size(); ++j) {
            if (parts[j] == "." || parts[j] == "..") {
                plain = false;  // a re-rooted candidate never steps outside the data folder
                break;
            }
            candidate /= parts[j];
        }
        if (!plain) continue;
        std::error_code ec;
        const auto st = fs::status(candidate, ec);
        // Only a candidate that exists is taken; one that is missing or cannot be examined lets
        // the search go on.
        if (!ec && fs::exists(st)) return candidate;
    }
    // With no match the stored path is kept, so the entry is not lost and can resolve on a later
    // load.
    return stored;
}

}  // namespace velmoria::rom_manager
