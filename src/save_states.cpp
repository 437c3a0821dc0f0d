/*
 * Stores and restores one emulator state per game and save name in a .resume file: magic text,
 * four length bytes, a JSON header, then the raw state. Writing encodes a SaveStateMeta, puts the
 * file in place and then drops the older .state and .meta.json pair. Reading prefers .resume,
 * falls back to the pair, and hands back the state only after the header has matched the game, the
 * save name and the core version.
 */
#include "save_states.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/json_writer.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"
#include "paths.hpp"

namespace velmoria {

namespace {

constexpr std::string_view LIBRETRO_SUFFIX = "_libretro";

bool valid_utf8(std::string_view text) { return to_utf8_lossy(text) == text; }

ResumePointError damaged() { return ResumePointError{ResumePointError::Kind::Damaged, {}, {}}; }
ResumePointError other_game() { return ResumePointError{ResumePointError::Kind::OtherGame, {}, {}}; }
ResumePointError io_failure(IoError e) { return ResumePointError{ResumePointError::Kind::Io, {}, std::move(e)}; }

bool exists_with_metadata(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string_view as_text(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string fmt_resume_point_error(const ResumePointError& error) {
    switch (error.kind) {
        case ResumePointError::Kind::Damaged: return "the file is damaged";
        case ResumePointError::Kind::CoreVersion:
            return "it was made by version " + error.core_version + " of the emulator core";
        case ResumePointError::Kind::OtherGame: return "it belongs to another game file";
        case ResumePointError::Kind::Io: return "the file could not be read: " + error.io.message;
    }
    return "the file is damaged";
}

std::string save_file_stem(std::string_view save_name) {
    // The length test comes first because a shorter name would make the subtraction wrap around.
    // "abc_libretro" gives "abc", and "_libretro" alone gives an empty stem.
    if (save_name.size() >= LIBRETRO_SUFFIX.size() &&
        save_name.substr(save_name.size() - LIBRETRO_SUFFIX.size()) == LIBRETRO_SUFFIX) {
        save_name.remove_suffix(LIBRETRO_SUFFIX.size());
    }
    return std::string(save_name);
}

// "abc" and "abc_libretro" share these paths, both giving "abc.resume". The header keeps the full
// save name, so reading under the other one reports OtherGame.
ResumePointPaths resume_point_paths(const fs::path& states_folder, std::string_view game_id,
                                    std::string_view save_name) {
    const fs::path folder = states_folder / std::string(game_id);
    const std::string stem = save_file_stem(save_name);
    return ResumePointPaths{folder / (stem + ".resume"), folder / (stem + ".state"), folder / (stem + ".meta.json")};
}

IoResult<std::vector<uint8_t>> read_whole_file(const fs::path& path) {
    auto bytes = json::read_file_bytes(path);
    if (!bytes) return make_err(std::move(bytes).error());
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

IoResult<std::string> serialize_save_state_meta(const SaveStateMeta& meta) {
    const std::string& path = meta.rom_path.native();
    // A Linux path may hold arbitrary bytes but JSON text must be UTF-8, so such a path fails here
    // instead of being stored altered.
    if (!valid_utf8(path)) {
        return make_err(io_error(IoErrorKind::InvalidData, "path contains invalid UTF-8 characters"));
    }
    for (const std::string* text : {&meta.rom_id, &meta.core_name, &meta.core_version}) {
        if (!valid_utf8(*text)) return make_err(io_error(IoErrorKind::InvalidData, "text contains invalid UTF-8 characters"));
    }
    json::Document doc;
    doc["format_version"] = meta.format_version;
    doc["rom_id"] = meta.rom_id;
    doc["core_name"] = meta.core_name;
    doc["core_version"] = meta.core_version;
    doc["rom_path"] = path;
    doc["sha256"] = meta.sha256 ? json::Document(*meta.sha256) : json::Document(nullptr);
    return json::write_text(doc, json::Layout::Compact);
}

json::JResult<SaveStateMeta> deserialize_save_state_meta(std::string_view bytes) {
    auto root = json::parse(bytes);
    if (!root) return make_err(root.error());
    auto rec = json::Struct::open(*root, "struct SaveStateMeta",
                                  {"format_version", "rom_id", "core_name", "core_version", "rom_path", "sha256"}, 6);
    if (!rec) return make_err(rec.error());
    SaveStateMeta meta;
    auto version = rec->require("format_version");
    if (!version) return make_err(version.error());
    auto byte = (*version)->as_u8();
    if (!byte) return make_err(byte.error());
    meta.format_version = *byte;
    TRY(rec->read("rom_id", meta.rom_id));
    TRY(rec->read("core_name", meta.core_name));
    TRY(rec->read("core_version", meta.core_version));
    std::string path;
    TRY(rec->read("rom_path", path));
    meta.rom_path = path;
    TRY(rec->read_opt("sha256", meta.sha256));
    return meta;
}

IoResult<std::string> encode_resume_header(const SaveStateMeta& meta) {
    auto header = serialize_save_state_meta(meta);
    if (!header) return make_err(header.error());
    // The length field has four bytes; a larger size would lose its high bits and the reader would
    // split the file wrongly.
    if (header->size() > 0xffffffffull) {
        return make_err(io_error(IoErrorKind::InvalidInput, "resume point header is too long"));
    }
    const auto h = static_cast<uint32_t>(header->size());
    std::string prefix(RESUME_MAGIC);
    // Least significant byte first, whatever the machine's own order: a header of 300 bytes,
    // 0x12C, is stored as 2C 01 00 00. The cast keeps the low eight bits of each shift.
    for (int b = 0; b < 4; ++b) prefix.push_back(static_cast<char>(h >> (8 * b)));
    prefix += *header;
    return prefix;
}

IoStatus ResumeStore::write_resume_point(const rom_manager::RomEntry& game, std::string_view save_name,
                                         std::string_view core_version, const std::vector<uint8_t>& state) const {
    // read_resume_point treats an empty state as damage, so none is written and an existing resume
    // point stays as it was.
    if (state.empty()) return ok_unit();
    SaveStateMeta meta;
    meta.format_version = 1;
    meta.rom_id = game.id;
    meta.core_name = std::string(save_name);
    meta.core_version = std::string(core_version);
    meta.rom_path = rom_manager::to_library_relative_path(data_folder, game.path);
    meta.sha256 = sha256_hex(as_text(state));
    auto header = encode_resume_header(meta);
    if (!header) return make_err(header.error());
    const ResumePointPaths paths = resume_point_paths(states_folder, game.id, save_name);
    // A state can be large: it goes to the file as it is, not joined to the header first.
    const std::string_view pieces[] = {*header, as_text(state)};
    // On failure the function returns before the unlinks, so an older legacy pair remains on disk.
    if (auto written = write_atomic(paths.resume, pieces); !written) return written;
    // The new file takes precedence; a leftover legacy pair is harmless.
    ::unlink(paths.legacy_state.c_str());
    ::unlink(paths.legacy_meta.c_str());
    return ok_unit();
}

ReadResumeResult ResumeStore::read_resume_point(const rom_manager::RomEntry& game, std::string_view save_name,
                                                std::string_view expected_version) const {
    const ResumePointPaths paths = resume_point_paths(states_folder, game.id, save_name);
    SaveStateMeta meta;
    std::vector<uint8_t> state;
    auto file = read_whole_file(paths.resume);
    // Only an absent .resume file leads to the legacy pair. Any other read error is reported,
    // since falling back could bring up an older state.
    if (!file && file.error().kind != IoErrorKind::NotFound) return make_err(io_failure(file.error()));
    if (file) {
        const std::vector<uint8_t>& bytes = *file;
        if (bytes.size() < RESUME_MAGIC.size() ||
            std::string_view(reinterpret_cast<const char*>(bytes.data()), RESUME_MAGIC.size()) != RESUME_MAGIC) {
            return make_err(damaged());
        }
        // Sixteen magic bytes plus four length bytes: a file of 16 to 19 bytes passes the magic
        // test but would be read past its end below.
        if (bytes.size() < 20) return make_err(damaged());
        // The reverse of encode_resume_header. In 64 bits, 20 + h cannot wrap even for a stored
        // length of 0xffffffff.
        const uint64_t h = static_cast<uint64_t>(bytes[16]) | static_cast<uint64_t>(bytes[17]) << 8 |
                           static_cast<uint64_t>(bytes[18]) << 16 | static_cast<uint64_t>(bytes[19]) << 24;
        // With h = 300 the header fills bytes 20 to 319, so a 500-byte file holds 180 bytes of
        // state and a 319-byte file is rejected.
        if (20 + h > bytes.size()) return make_err(damaged());
        const std::string_view all = as_text(bytes);
        auto header = deserialize_save_state_meta(all.substr(20, h));
        if (!header) return make_err(damaged());
        meta = std::move(*header);
        const std::string_view state_bytes = all.substr(20 + h);
        // The digest is optional in the record but required in this format. It catches a shortened
        // state, which the length test cannot see.
        if (!meta.sha256 || *meta.sha256 != sha256_hex(state_bytes)) return make_err(damaged());
        state.assign(bytes.begin() + static_cast<std::ptrdiff_t>(20 + h), bytes.end());
    } else {
        auto meta_file = read_whole_file(paths.legacy_meta);
        if (!meta_file && meta_file.error().kind != IoErrorKind::NotFound) return make_err(io_failure(meta_file.error()));
        auto state_file = read_whole_file(paths.legacy_state);
        if (!state_file) {
            if (state_file.error().kind != IoErrorKind::NotFound) return make_err(io_failure(state_file.error()));
            return std::optional<std::vector<uint8_t>>{};
        }
        // The pair counts only when both files exist; one alone is the same as no resume point.
        if (!meta_file) return std::optional<std::vector<uint8_t>>{};
        auto header = deserialize_save_state_meta(as_text(*meta_file));
        if (!header) return make_err(damaged());
        meta = std::move(*header);
        state = std::move(*state_file);
    }
    // A file that ends right after its header passes the length test and can carry a matching
    // digest of nothing, so an empty state is caught here, for both formats.
    if (meta.format_version != 1 || state.empty()) return make_err(damaged());
    // Identity is tested before the version, so a CoreVersion error means the state does belong to
    // this game and save name and only the core differs.
    if (meta.rom_id != game.id) return make_err(other_game());
    if (meta.core_name != save_name) return make_err(other_game());
    if (!same_path_components(rom_manager::resolve_stored_path(data_folder, meta.rom_path), game.path)) {
        return make_err(other_game());
    }
    if (meta.core_version != expected_version) {
        return make_err(ResumePointError{ResumePointError::Kind::CoreVersion, meta.core_version, {}});
    }
    return std::optional<std::vector<uint8_t>>(std::move(state));
}

IoStatus set_aside_resume_point(const fs::path& states_folder, std::string_view game_id, std::string_view save_name) {
    const ResumePointPaths paths = resume_point_paths(states_folder, game_id, save_name);
    // All three must move: with only .resume gone, the next read would fall back to the legacy
    // pair. A failure ends the loop with earlier files already moved.
    for (const fs::path* path : {&paths.resume, &paths.legacy_state, &paths.legacy_meta}) {
        if (!exists_with_metadata(*path)) continue;
        auto moved = unique_backup_path(*path, "unused");
        if (!moved) return make_err(moved.error());
    }
    return ok_unit();
}

}  // namespace velmoria
