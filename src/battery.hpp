#pragma once
// Battery saves: the files a running core's save RAM and clock are kept in.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.hpp"
#include "common/result.hpp"
#include "libretro/save_slot.hpp"
#include "save_states.hpp"

namespace velmoria {

namespace libretro {
struct LoadedCore;
}

// One file to write.
struct SaveFileData {
    std::filesystem::path path;
    std::vector<uint8_t> bytes;
    bool keep_backup = false;  // move an existing file aside first
    std::shared_ptr<std::atomic<bool>> backup_failed;  // the slot's cell, if any
};

// What a save job is made from, on the UI thread.
struct SaveRequest {
    rom_manager::RomEntry game;
    ResumeStore folders;
    std::string save_name;
    bool include_state = false;
};

// The resume-point part of a save job.
struct SaveStateData {
    rom_manager::RomEntry game;
    ResumeStore folders;
    std::string core_version;
    std::string save_name;
    std::vector<uint8_t> bytes;
};

// Everything one save writes; owns copies, so any thread can write it.
struct SaveJob {
    std::optional<SaveStateData> state;
    std::string title;  // the game's display title, for messages
    std::vector<SaveFileData> files;
};

// <saves folder>/<game id>/<stem>.<ext>, "srm" for memory id 0 and "rtc" for 1.
std::filesystem::path save_file_path(const std::filesystem::path& saves_folder, std::string_view game_id,
                                     std::string_view save_name, uint8_t memory_id);

struct SaveReadError {
    std::filesystem::path path;
    IoError error;
};

// Loads the save RAM and clock files into the core and registers their slots (id 0,
// then 1). A file that exists but cannot be read stops the launch; it is never
// overwritten afterwards.
Status<SaveReadError> register_save_slots(libretro::LoadedCore& core, const std::filesystem::path& saves_folder,
                                          std::string_view game_id, std::string_view save_name);

// The next slot, from `cursor` on, whose region changed since it was loaded or last
// written; updates that slot. None when no further slot changed.
std::optional<SaveFileData> next_changed_save_file(libretro::LoadedCore& core, size_t& cursor);

// On the core's thread.
SaveJob build_save_job(const SaveRequest& request, libretro::LoadedCore& core);

// Writes every file and the resume point, even after a failure; the first failure as
// "Could not save {title}: {error}".
Status<std::string> persist_save_job(const SaveJob& job);
Status<std::string> save_writer_main(SaveJob job);

}  // namespace velmoria
