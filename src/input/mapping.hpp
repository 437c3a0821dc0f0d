#pragma once
// Per-system, per-player bindings of keyboard keys and pad controls to RetroPad
// buttons, and the file "input_maps.json" that keeps them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.hpp"
#include "common/strict_json.hpp"
#include "rom_manager/systems.hpp"

namespace velmoria::input {

namespace fs = std::filesystem;
using rom_manager::System;

// Name -> RetroPad id, ordered by the bytes of the name.
using BindingMap = std::map<std::string, uint32_t>;

struct SystemInputMap {
    BindingMap keyboard;
    BindingMap gamepad;
    bool operator==(const SystemInputMap&) const = default;
};

struct InputMapsFile {
    uint32_t version = 1;
    std::map<std::string, SystemInputMap> systems;
    bool operator==(const InputMapsFile&) const = default;
};

enum class InputDevice { Keyboard, Gamepad };

// What the application keeps for the run.
struct LoadedInputMaps {
    InputMapsFile file;
    fs::path path;
    // Set when the file on disk must not be replaced: it could not be read, or it was
    // damaged and could not be set aside. Saving then refuses with this text.
    std::optional<std::string> save_blocked;
    bool damaged_in_place = false;
};

// The control mapper's state while the play screen maps controls. Slot 0 is player 1's
// keyboard, slot s (1 to 4) player s's pad.
struct MapperSession {
    System system = System::Unknown;
    std::array<SystemInputMap, 4> players;  // working copies; every edit goes here
    std::vector<uint32_t> steps;            // the RetroPad ids asked for, in order
    std::vector<std::string> held_keys;     // down at the last capture
    std::vector<std::string> held_pad_controls;
    std::array<std::optional<std::string>, 4> pad_names;  // as seen in the latest frame
    uint32_t selected_slot = 0;
    std::array<size_t, 5> step_index{};  // per slot; the step count once done
    std::array<bool, 4> pad_active{};
    bool several_pads = false;  // two pads were seated at once
    uint8_t settle_frames = 0;  // frames that only record what is held
};

const SystemInputMap& default_input_map();
// "NeoGeo" for player 1, "NeoGeo:P2" for players 2 to 4.
std::string input_entry_key(System system, int player);
// Player k's map (1 to 4) for a system: the defaults with the stored halves that are not empty.
SystemInputMap player_input_map(const InputMapsFile& file, System system, int player);

std::string_view retropad_button_label(System system, uint32_t id);
std::vector<uint32_t> mapping_steps(System system);

// The binding name of an SDL key code, for exactly the 55 bindable keys.
std::optional<std::string_view> key_name(int32_t sdl_keycode);
// The 55 binding names in key_name's order.
std::vector<std::string_view> bindable_key_names();
// The SDL key code of a binding name (the reverse of key_name).
std::optional<int32_t> key_code_for_name(std::string_view name);

void bind_key(BindingMap& keyboard, const std::string& name, uint32_t id);
void bind_pad_control(SystemInputMap& map, const std::string& control, uint32_t id);
std::vector<std::string> bindings_for_button(const SystemInputMap& map, InputDevice device, uint32_t id);

json::JResult<InputMapsFile> parse_input_maps(std::string_view bytes);
std::string serialize_input_maps(const InputMapsFile& file);

LoadedInputMaps load_input_maps(const fs::path& data_dir);

// Ends a mapping: saves and applies the edited maps, or drops them. `players_in_force`
// are the running game's four maps; `status` is the play status text.
void finish_input_mapping(LoadedInputMaps& kept, std::array<SystemInputMap, 4>& players_in_force,
                          std::string& status, std::optional<MapperSession>& mapper, bool cancelled);

}  // namespace velmoria::input
