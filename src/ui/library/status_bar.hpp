#pragma once
// The strip along the bottom of the main window: the running import's or core install's
// progress with its Cancel, or the notice with the offer of the files waiting in the
// import folder (or the application-menu offer) on its right. It changes nothing; the shell applies its result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cores/install_task.hpp"
#include "rom_manager/import_folder.hpp"
#include "rom_manager/import_job.hpp"

namespace velmoria::ui {

using rom_manager::ImportProgress;

enum class StatusBarAction : uint8_t {
    AddFromInbox = 0,
    OpenInboxFolder = 1,
    DismissNotice = 2,
    CancelCoreInstall = 3,
    CancelImport = 4,
    AddMenuEntry = 5,
    DeclineMenuEntry = 6,
    None = 255,
};

// The notice as the bar shows it; the kinds keep the shell's numbering (0 Info, 1 Error,
// 2 Success).
enum class StatusNoticeKind : uint8_t { Info = 0, Error = 1, Success = 2 };
struct StatusNotice {
    StatusNoticeKind kind = StatusNoticeKind::Info;
    std::string text;
};

// What the bar reads of the shell for one frame.
struct StatusBarView {
    std::optional<StatusNotice> notice;
    rom_manager::InboxStatus inbox;
    std::optional<ImportProgress> import_progress;
    std::optional<ImportProgress> core_install_progress;
    bool menu_entry_offer = false;  // the shell's offer, once the legal notice is accepted
};

inline constexpr std::string_view CANCELLING_IMPORT = "Cancelling import";
inline constexpr size_t PROGRESS_DETAIL_MAX_CHARS = 40;
inline constexpr std::string_view MENU_ENTRY_OFFER = "Add Velmoria to your application menu?";

// The import's row: "Preparing import" while requests wait, "Cancelling import" once its
// cancel flag is set, else the worker's latest report; none when nothing runs or waits.
std::optional<ImportProgress> import_status_progress(bool queued, const rom_manager::SharedImportProgress* running,
                                                     bool cancel_set);
// "Installing {} support" with the system's name, the core's name as detail and the
// received share of the archive.
ImportProgress core_install_progress(const cores::CoreInstallTask& task);

// Whether the shell opens the bottom panel at all.
bool status_bar_shown(const StatusBarView& view);

// "{label} · {detail}  ·  {percent}%", the detail cut after 39 characters from 41 on.
std::string progress_text(const ImportProgress& progress);
// "3 games  ·  1 BIOS file in the Import folder".
std::string inbox_offer_text(const rom_manager::InboxStatus& inbox);

// Once a frame inside the bottom panel.
StatusBarAction status_bar(const StatusBarView& view);

// A progress sink that drops every report (the import folder's BIOS pass on the UI thread).
void discard_text_pair(ImportProgress progress);

}  // namespace velmoria::ui
