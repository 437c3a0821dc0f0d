/*
 * Holds the default controls, reads and writes the saved ones, and carries an edited mapping
 * session into them. A binding map goes from a key or control name to a libretro button id, so
 * several names may share one id but a name has only one. load_input_maps reads the file and
 * records whether saving is allowed; player_input_map lays a saved entry over the defaults;
 * finish_input_mapping writes the edits back and respects that record. The names in key_table and
 * in the default maps are also what the file stores.
 */
#include "input/mapping.hpp"

#include <SDL_keycode.h>

#include <algorithm>

#include "common/json_writer.hpp"
#include "common/log.hpp"
#include "paths.hpp"

namespace velmoria::input {

namespace {

// libretro's joypad button ids. They are stored in the saved file and used as bit positions in a
// port's button mask, so the values must not change.
constexpr uint32_t B = 0, Y = 1, SELECT = 2, START = 3, UP = 4, DOWN = 5, LEFT = 6, RIGHT = 7, A = 8, X = 9, L = 10,
                   R = 11, L2 = 12, R2 = 13;

struct KeyEntry {
    int32_t code;
    std::string_view name;
};

// Built on the first call and then kept, so views of its names stay valid. Its order is the order
// in which bindable_key_names lists the keys. A renamed entry would no longer match bindings
// already saved under the old name.
const std::vector<KeyEntry>& key_table() {
    static const std::vector<KeyEntry> table = [] {
        std::vector<KeyEntry> t = {
            {SDLK_DOWN, "ArrowDown"},      {SDLK_LEFT, "ArrowLeft"},       {SDLK_RIGHT, "ArrowRight"},
            {SDLK_UP, "ArrowUp"},          {SDLK_ESCAPE, "Escape"},        {SDLK_TAB, "Tab"},
            {SDLK_BACKSPACE, "Backspace"}, {SDLK_RETURN, "Enter"},         {SDLK_SPACE, "Space"},
            {SDLK_COMMA, "Comma"},         {SDLK_BACKSLASH, "Backslash"},  {SDLK_SLASH, "Slash"},
            {SDLK_LEFTBRACKET, "OpenBracket"}, {SDLK_RIGHTBRACKET, "CloseBracket"}, {SDLK_MINUS, "Minus"},
            {SDLK_PERIOD, "Period"},       {SDLK_EQUALS, "Equals"},        {SDLK_SEMICOLON, "Semicolon"},
            {SDLK_QUOTE, "Quote"},
        };
        static const char* const digits[] = {"Num0", "Num1", "Num2", "Num3", "Num4",
                                             "Num5", "Num6", "Num7", "Num8", "Num9"};
        // SDL's codes for digits and lower-case letters are their ASCII values, so each run is
        // consecutive: SDLK_0 + 7 is the key "Num7" and SDLK_a + 2 is "C".
        for (int d = 0; d < 10; ++d) t.push_back({SDLK_0 + d, digits[d]});
        static const char* const letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                              "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
        for (int c = 0; c < 26; ++c) t.push_back({SDLK_a + c, letters[c]});
        return t;
    }();
    return table;
}

// One value that is not an unsigned 32-bit number fails the whole map, and through
// parse_input_maps the whole file. Ids of 16 and above are accepted here; read_pad_port passes
// over them.
json::JResult<BindingMap> read_binding_map(const json::Value& value) {
    auto members = value.as_object();
    if (!members) return make_err(members.error());
    BindingMap out;
    for (const auto& m : **members) {
        auto id = m.value.as_u32();
        if (!id) return make_err(id.error());
        out[m.key] = *id;  // a name given twice keeps the later id
    }
    return out;
}

// Reads both halves with the same steps. A half that is absent stays empty, which player_input_map
// treats as "use the default".
json::JResult<SystemInputMap> read_system_map(const json::Value& value) {
    auto rec = json::Struct::open(value, "struct SystemInputMap", {"keyboard", "gamepad"}, 0);
    if (!rec) return make_err(rec.error());
    SystemInputMap map;
    for (auto [key, half] : {std::pair{"keyboard", &map.keyboard}, std::pair{"gamepad", &map.gamepad}}) {
        auto found = rec->find(key);
        if (!found) return make_err(found.error());
        if (!*found) continue;
        auto read = read_binding_map(**found);
        if (!read) return make_err(read.error());
        *half = std::move(*read);
    }
    return map;
}

json::Document binding_map_json(const BindingMap& map) {
    // Starting from an explicit object lets an empty map be written as an object that
    // read_binding_map can read back.
    json::Document j = json::Document::object();
    for (const auto& [name, id] : map) j[name] = id;
    return j;
}

}  // namespace

// The quoted names are keys or pad controls and the bare names are button ids, so {"A", LEFT}
// binds the letter key A to left, while {"X", A} binds the letter key X to button A. Some buttons
// have two keys, such as the arrow keys and W, A, S, D for the directions; L2 and R2 have no
// default key.
const SystemInputMap& default_input_map() {
    static const SystemInputMap map{
        BindingMap{{"ArrowUp", UP},    {"W", UP},           {"ArrowDown", DOWN}, {"S", DOWN},     {"ArrowLeft", LEFT},
                   {"A", LEFT},        {"ArrowRight", RIGHT}, {"D", RIGHT},      {"Z", B},        {"Space", B},
                   {"X", A},           {"V", X},            {"C", Y},            {"Enter", START}, {"Tab", SELECT},
                   {"Backspace", SELECT}, {"E", L},         {"R", R}},
        BindingMap{{"South", B},       {"East", A},         {"West", Y},         {"North", X},
                   {"LeftTrigger", L}, {"RightTrigger", R}, {"LeftTrigger2", L2}, {"RightTrigger2", R2},
                   {"Select", SELECT}, {"Start", START},    {"DPadUp", UP},      {"DPadDown", DOWN},
                   {"DPadLeft", LEFT}, {"DPadRight", RIGHT}},
    };
    return map;
}

// Player 1 uses the bare system name and the others add a suffix, such as "{name}:P2". Loading and
// saving both rely on this form, so changing it would orphan saved entries.
std::string input_entry_key(System system, int player) {
    std::string key(rom_manager::system_variant_name(system));
    if (player > 1) key += ":P" + std::to_string(player);
    return key;
}

// Each half is replaced as a whole and not merged by name: a saved keyboard of only {"Z": 8}
// leaves that player one key, while an empty gamepad half keeps all default pad bindings. A half
// with every binding removed therefore reads as the default again.
SystemInputMap player_input_map(const InputMapsFile& file, System system, int player) {
    SystemInputMap map = default_input_map();
    auto it = file.systems.find(input_entry_key(system, player));
    if (it == file.systems.end()) return map;
    if (!it->second.keyboard.empty()) map.keyboard = it->second.keyboard;
    if (!it->second.gamepad.empty()) map.gamepad = it->second.gamepad;
    return map;
}

// The tables are indexed by button id, so each must keep 16 labels in id order. Id 1, for example,
// is "Y (left)" by default, "C" on the Neo Geo and "X" on the Saturn.
std::string_view retropad_button_label(System system, uint32_t id) {
    static constexpr std::string_view kDefault[16] = {
        "B (bottom)", "Y (left)",  "Select", "Start", "D-pad Up", "D-pad Down", "D-pad Left", "D-pad Right",
        "A (right)",  "X (top)",   "L",      "R",     "L2",       "R2",         "L3",         "R3"};
    static constexpr std::string_view kPlayStation[16] = {
        "\u2715 Cross",  "\u25A1 Square",   "Select", "Start", "D-pad Up", "D-pad Down", "D-pad Left", "D-pad Right",
        "\u25CB Circle", "\u25B3 Triangle", "L1",     "R1",    "L2",       "R2",         "L3",         "R3"};
    static constexpr std::string_view kNeoGeo[16] = {
        "A", "C", "Select / Coin", "Start", "D-pad Up", "D-pad Down", "D-pad Left", "D-pad Right",
        "B", "D", "L",             "R",     "L2",       "R2",         "L3",         "R3"};
    static constexpr std::string_view kSaturn[16] = {
        "A", "X", "Select", "Start", "D-pad Up", "D-pad Down", "D-pad Left", "D-pad Right",
        "B", "Y", "L",      "R",     "Z",        "C",          "L3",         "R3"};
    // Has to come before the lookups, as a larger id would read past the end of a table.
    if (id >= 16) return "Button";
    switch (system) {
        case System::PlayStation:
        case System::Psp: return kPlayStation[id];
        case System::NeoGeo: return kNeoGeo[id];
        case System::SegaSaturn: return kSaturn[id];
        default: return kDefault[id];
    }
}

// Lists the button ids to map, in the order of kFull; the order inside `set` has no effect. The
// directions are added for each system, so `set` names only the other buttons: Nes gives UP, DOWN,
// LEFT, RIGHT, B, A, SELECT, START. Systems without a case get all 14 ids.
std::vector<uint32_t> mapping_steps(System system) {
    static constexpr uint32_t kFull[] = {UP, DOWN, LEFT, RIGHT, B, A, Y, X, L, R, SELECT, START, L2, R2};
    std::vector<uint32_t> set;
    switch (system) {
        case System::Nes:
        case System::GameBoy:
        case System::PcEngine: set = {B, A, SELECT, START}; break;
        case System::Snes:
        case System::MegaDrive:
        case System::NintendoDs: set = {B, A, Y, X, L, R, SELECT, START}; break;
        case System::GameBoyAdvance: set = {B, A, L, R, SELECT, START}; break;
        case System::Sms:
        case System::GameGear: set = {B, A, START}; break;
        case System::NeoGeo: set = {B, A, Y, X, SELECT, START}; break;
        case System::Atari2600: set = {B, SELECT, START}; break;
        default: return {std::begin(kFull), std::end(kFull)};
    }
    std::vector<uint32_t> steps;
    for (uint32_t id : kFull) {
        const bool direction = id == UP || id == DOWN || id == LEFT || id == RIGHT;
        if (direction || std::find(set.begin(), set.end(), id) != set.end()) steps.push_back(id);
    }
    return steps;
}

// Gives nothing for a key outside the table, so such a key has no name under which it could be
// bound.
std::optional<std::string_view> key_name(int32_t sdl_keycode) {
    for (const auto& k : key_table())
        if (k.code == sdl_keycode) return k.name;
    return std::nullopt;
}

std::vector<std::string_view> bindable_key_names() {
    std::vector<std::string_view> names;
    for (const auto& k : key_table()) names.push_back(k.name);
    return names;
}

std::optional<int32_t> key_code_for_name(std::string_view name) {
    for (const auto& k : key_table())
        if (k.name == name) return k.code;
    return std::nullopt;
}

// Leaves `name` as the only binding of `id`. With {"Z": 0, "Space": 0, "X": 8}, binding "Z" to 8
// drops "X" and moves "Z", leaving {"Space": 0, "Z": 8}; a button whose only name is moved away
// ends up unbound. `name` must not refer to a key stored inside the map, because the erase may
// destroy it before it is used.
void bind_key(BindingMap& keyboard, const std::string& name, uint32_t id) {
    std::erase_if(keyboard, [id](const auto& entry) { return entry.second == id; });
    keyboard[name] = id;
}

void bind_pad_control(SystemInputMap& map, const std::string& control, uint32_t id) {
    bind_key(map.gamepad, control, id);
}

// Can return several names, as the default maps bind some buttons twice, or an empty list for an
// unbound button.
std::vector<std::string> bindings_for_button(const SystemInputMap& map, InputDevice device, uint32_t id) {
    const BindingMap& half = device == InputDevice::Keyboard ? map.keyboard : map.gamepad;
    std::vector<std::string> names;
    for (const auto& [name, bound] : half)
        if (bound == id) names.push_back(name);
    return names;
}

// Any error rejects the whole file, so no partly read maps come back. System keys are not compared
// with the known systems; an unfamiliar one is kept and written out again by the next save.
json::JResult<InputMapsFile> parse_input_maps(std::string_view bytes) {
    auto root = json::parse(bytes);
    if (!root) return make_err(root.error());
    auto rec = json::Struct::open(*root, "struct InputMapsFile", {"version", "systems"}, 0);
    if (!rec) return make_err(rec.error());
    InputMapsFile file;
    TRY(rec->read_default("version", file.version));
    auto systems = rec->find("systems");
    if (!systems) return make_err(systems.error());
    if (*systems) {
        auto members = (*systems)->as_object();
        if (!members) return make_err(members.error());
        for (const auto& m : **members) {
            auto map = read_system_map(m.value);
            if (!map) return make_err(map.error());
            file.systems[m.key] = std::move(*map);  // a key given twice keeps the later entry
        }
    }
    return file;
}

// Writes both halves of every entry, also empty ones, which count as defaults when they are loaded
// again.
std::string serialize_input_maps(const InputMapsFile& file) {
    json::Document doc;
    doc["version"] = file.version;
    json::Document& systems = doc["systems"] = json::Document::object();
    for (const auto& [key, map] : file.systems) {
        json::Document& entry = systems[key];
        entry["keyboard"] = binding_map_json(map.keyboard);
        entry["gamepad"] = binding_map_json(map.gamepad);
    }
    return json::write_text(doc);
}

// Always returns usable maps. A missing file gives an empty set that may be saved; an unreadable
// one gives an empty set with saving blocked; a damaged one is set aside, and saving is blocked
// only if that fails.
LoadedInputMaps load_input_maps(const fs::path& data_dir) {
    LoadedInputMaps loaded;
    loaded.path = data_dir / "input_maps.json";
    auto bytes = json::read_file_bytes(loaded.path);
    if (!bytes) {
        // A file that exists but cannot be read must not be replaced by the next save.
        if (bytes.error().kind != IoErrorKind::NotFound) loaded.save_blocked = bytes.error().message;
        return loaded;
    }
    auto parsed = parse_input_maps(*bytes);
    if (parsed) {
        loaded.file = std::move(*parsed);
        return loaded;
    }
    auto log = logger("velmoria::input::mapping");
    log->warn("{} is damaged: {}", loaded.path.string(), parsed.error().text());
    auto moved = unique_backup_path(loaded.path, "damaged");
    if (!moved) {
        log->warn("could not set it aside: {}", moved.error().message);
        // Kept apart from save_blocked so that finish_input_mapping knows that another try at
        // moving the file is worthwhile; a file that could not be read gets no such try.
        loaded.damaged_in_place = true;
        loaded.save_blocked = moved.error().message;
    }
    return loaded;
}

// Ends the session in every case, also when saving fails, and reports the outcome in `status`. The
// kept file and the players' maps change only after the write has succeeded, so memory and disk
// stay in step.
void finish_input_mapping(LoadedInputMaps& kept, std::array<SystemInputMap, 4>& players_in_force,
                          std::string& status, std::optional<MapperSession>& mapper, bool cancelled) {
    if (cancelled) {
        mapper.reset();
        status = "Mapping cancelled";
        return;
    }
    if (!mapper) return;
    MapperSession session = std::move(*mapper);
    // Moving the value out leaves the optional engaged, so it has to be reset to mark the session
    // as over.
    mapper.reset();

    // A damaged file is set aside before it is replaced; one that cannot be read or
    // moved is never written over.
    if (kept.damaged_in_place) {
        // The file may have become movable since it was loaded. If it still is not, save_blocked
        // keeps its earlier reason and the check below stops the save.
        auto moved = unique_backup_path(kept.path, "damaged");
        if (moved) {
            kept.damaged_in_place = false;
            kept.save_blocked.reset();
        }
    }
    if (kept.save_blocked) {
        status = "Could not save controls: " + *kept.save_blocked;
        return;
    }

    // The edits go into a copy, so a failed write leaves kept.file as it was.
    InputMapsFile copy = kept.file;
    for (int k = 1; k <= 4; ++k) {
        const SystemInputMap& edited = session.players[k - 1];
        // Only changed players get an entry. If just player 2 was edited, only the ":P2" key is
        // set, and the others keep following their saved entry or the defaults.
        if (edited == players_in_force[k - 1]) continue;
        copy.systems[input_entry_key(session.system, k)] = edited;
    }
    copy.version = 1;
    auto written = write_atomic(kept.path, serialize_input_maps(copy));
    if (!written) {
        status = "Could not save controls: " + written.error().message;
        return;
    }
    kept.file = std::move(copy);
    // Puts the new controls into use at once, without loading the file again.
    players_in_force = session.players;
    status = "Controls saved for " + std::string(rom_manager::system_display_name(session.system));
}

}  // namespace velmoria::input
