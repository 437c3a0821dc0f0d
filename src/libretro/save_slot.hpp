#pragma once
// The battery-save files a loaded core keeps, as the core record holds them.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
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
    // Set by a writer whose move aside failed, so the next job keeps the old file first.
    std::shared_ptr<std::atomic<bool>> backup_failed = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace velmoria
