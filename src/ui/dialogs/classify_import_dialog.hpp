#pragma once
// The dialog that asks which system the files of a dropped folder belong to when an
// import recognised none of them. It shows the first pending folder and reports the
// user's answer; the application removes the folder from its list and imports it.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rom_manager/import_job.hpp"
#include "rom_manager/systems.hpp"

namespace velmoria::ui {

inline constexpr float CLASSIFY_IMPORT_WIDTH = 440;
inline constexpr const char* CLASSIFY_IMPORT_MODAL = "classify_import";
inline constexpr float CLASSIFY_FILES_MAX_HEIGHT = 140;

// The systems offered, in their order.
inline constexpr std::array<rom_manager::System, 12> CLASSIFY_SYSTEMS{
    rom_manager::System::NeoGeo,      rom_manager::System::Nes,        rom_manager::System::Snes,
    rom_manager::System::MegaDrive,   rom_manager::System::PlayStation, rom_manager::System::GameBoy,
    rom_manager::System::GameBoyAdvance, rom_manager::System::Nintendo64, rom_manager::System::Psp,
    rom_manager::System::Dreamcast,   rom_manager::System::SegaSaturn, rom_manager::System::Atari2600};

// The three answers of one frame. With more than one set, cancel all counts first, then
// skip, then the chosen system.
struct ClassifyResult {
    std::optional<rom_manager::System> chosen;
    bool skip = false;
    bool cancel_all = false;
};

// The folder's name as shown: "Dropped folder" when it has none.
std::string classify_folder_name(std::string_view name);
// "Velmoria could not auto-detect \"{}\" ({} files)."
std::string classify_sentence(std::string_view folder_name, uint64_t file_count);

void classify_files_list(std::span<const std::string> preview);
void classify_import_system_buttons(rom_manager::System suggested, std::optional<rom_manager::System>& chosen);
void classify_import_buttons(bool& skip, bool& cancel_all);
void classify_import_body(std::string_view folder_name, std::span<const std::string> preview, uint64_t file_count,
                          rom_manager::System suggested, std::optional<rom_manager::System>& chosen, bool& skip,
                          bool& cancel_all);
// The modal "classify_import", 440 wide, for the first pending folder.
ClassifyResult classify_import_frame(const rom_manager::PendingFolder& folder);

}  // namespace velmoria::ui
