#pragma once
// Handing a staged update over when the main window closes. On Linux an installed copy is
// a run from an AppImage; the new AppImage replaces it by one rename.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.hpp"
#include "paths.hpp"
#include "startup.hpp"
#include "updates/installed_app.hpp"
#include "updates/staging.hpp"

namespace velmoria::updates {

struct UpdateState;

// Copies the verified file into a new sibling of `target`, flushes it, makes it 0755,
// renames it over `target` and flushes the folder. The old file is never written into;
// on any failure it is left as it was and the sibling is removed.
IoStatus replace_appimage(const VerifiedFile& file, const fs::path& target, FileOps& ops = default_file_ops());

struct HandoffResult {
    bool close = true;                        // false: the close is cancelled, the window stays
    std::optional<std::string> error_notice;  // an Error notice for the shell
};

// The close step: cancels a download, takes the phase (Idle is left), and for a staged
// update verifies it again and installs it over the AppImage. With `restart_after_update`
// the AppImage's path, without arguments, is left in `restart` for main to start once the
// single-instance lock is released.
HandoffResult run_update_handoff(UpdateState& state, bool restart_after_update, RestartCell& restart,
                                 FileOps& ops = default_file_ops());

// The Windows build's installer switches, in order (not used on Linux).
std::vector<std::string> windows_installer_args(bool restart, std::string_view install_dir);

// "Could not install this update. Download the installer from {}."
std::string install_failed_text(const UpdateConfig& config);

}  // namespace velmoria::updates
