#pragma once
// Battery saves: the files a running core's save RAM and clock are kept in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace velmoria {

// One battery-save file of the running core (memory id 0 first, then 1).
struct SaveFileSlot {
    std::filesystem::path path;
    // The bytes last loaded into or written from the region; none: nothing known on disk.
    std::optional<std::vector<uint8_t>> last_written;
    uint8_t memory_id = 0;
    // The next write of this file first moves the existing file aside.
    bool backup_pending = false;
};

}  // namespace velmoria
