#pragma once
// Start-up pieces that need no window: the command line, the single-instance
// lock, the restart cell and the resource-folder hint.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.hpp"
#include "common/unique_fd.hpp"
#include "platform/process.hpp"

namespace velmoria {

namespace fs = std::filesystem;

inline constexpr const char* APP_TITLE = "Velmoria Beta";
inline constexpr const char* APP_ID = "velmoria";
inline constexpr const char* LOCK_FILE_NAME = ".quorvanta.lock";
inline constexpr const char* ALREADY_OPEN_TEXT = "This collection is already open. Close the other Velmoria window first.";

struct StartupRequest {
    std::vector<fs::path> paths;  // bare and "--import" paths, in command-line order
    bool play = false;
    bool inventory = false;
};

// Returns the request, or the "[cli] ..." line to print before exiting with status 2.
Result<StartupRequest, std::string> parse_command_line(const std::vector<std::string>& args);

// A single-thread shared cell holding the command to start once the window has closed.
class RestartCell {
public:
    RestartCell() : slot_(std::make_shared<std::optional<ProcessCommand>>()) {}
    void set(ProcessCommand command) { *slot_ = std::move(command); }
    std::optional<ProcessCommand> take() {
        auto out = std::move(*slot_);
        slot_->reset();
        return out;
    }
    bool empty() const { return !slot_->has_value(); }
    long owners() const { return slot_.use_count(); }

private:
    std::shared_ptr<std::optional<ProcessCommand>> slot_;
};

// What main hands to the application creator.
struct CreatorData {
    std::vector<fs::path> startup_paths;
    RestartCell restart;
    bool play = false;
    std::string_view icon_png;  // the program's icon, for the application-menu entry
};

// The lock on ".quorvanta.lock"; released when destroyed.
class InstanceLock {
public:
    InstanceLock() = default;
    explicit InstanceLock(int fd) : fd_(fd) {}
    void release() { fd_.reset(); }
    bool held() const { return fd_.valid(); }

private:
    UniqueFd fd_;
};

struct LockFailure {
    bool already_open = false;
    IoError error;
    // The text logged and shown in the message box.
    std::string text() const;
};

// Creates the data folder and takes the exclusive lock without waiting.
Result<InstanceLock, LockFailure> acquire_instance_lock(const fs::path& data_folder);

// Logs a hint when "cores" or "bios" is empty but a development checkout has files.
void check_resource_folders();

// Inventory mode: writes the report and returns the exit status (0 or 1).
int run_core_inventory_mode();

}  // namespace velmoria
