// The status bar's texts and records without frames: progress texts, the import folder's
// offer, the import and core-install records the shell hands it, and when it shows.
#include <gtest/gtest.h>

#include "ui/library/status_bar.hpp"

using namespace velmoria::ui;
using velmoria::rom_manager::InboxStatus;

TEST(StatusBarText, ProgressText) {
    // A single space on each side of the dot joins label and detail, two spaces set off the
    // percentage. An empty detail or an absent fraction drops its separator too.
    EXPECT_EQ(progress_text({"Unpacking zip", "game.sfc \u00B7 512 KB / 2 MB", 0.41f}),
              "Unpacking zip \u00B7 game.sfc \u00B7 512 KB / 2 MB  \u00B7  41%");
    EXPECT_EQ(progress_text({"Preparing import", "", std::nullopt}), "Preparing import");
    EXPECT_EQ(progress_text({"Copying", "", 0.0f}), "Copying  \u00B7  0%");
    // Shares outside 0 to 1 are clamped, so 1.7 reads 100% and -0.5 reads 0%.
    EXPECT_EQ(progress_text({"Copying", "", 1.7f}), "Copying  \u00B7  100%");
    EXPECT_EQ(progress_text({"Copying", "", -0.5f}), "Copying  \u00B7  0%");
    // The percentage is rounded, not truncated: 99.5 becomes 100.
    EXPECT_EQ(progress_text({"Copying", "", 0.995f}), "Copying  \u00B7  100%");
    // A detail of 40 characters is kept whole; one of 41 becomes 39 characters and an ellipsis,
    // which is 40 again.
    const std::string d40(40, 'd'), d41(41, 'd');
    EXPECT_EQ(progress_text({"L", d40, std::nullopt}), "L \u00B7 " + d40);
    EXPECT_EQ(progress_text({"L", d41, std::nullopt}), "L \u00B7 " + std::string(39, 'd') + "\u2026");
}

TEST(StatusBarText, InboxOffer) {
    // Counts of zero leave no part behind, each noun follows its own count, and the order is
    // games, BIOS files, unsupported files, duplicates. The known count is what reads as
    // duplicates.
    InboxStatus s;
    s.new_games = 3;
    s.bios_files = 1;
    s.known = 2;
    EXPECT_EQ(inbox_offer_text(s), "3 games  \u00B7  1 BIOS file  \u00B7  2 duplicates in the Import folder");
    s = {};
    s.unsupported = 2;
    EXPECT_EQ(inbox_offer_text(s), "2 unsupported files in the Import folder");
    s = {};
    s.new_games = 1;
    s.bios_files = 2;
    s.unsupported = 1;
    s.known = 1;
    EXPECT_EQ(inbox_offer_text(s),
              "1 game  \u00B7  2 BIOS files  \u00B7  1 unsupported file  \u00B7  1 duplicate in the Import folder");
}

TEST(StatusBarText, ImportStatusProgress) {
    // The first flag alone gives the preparing record, a slot replaces it with its own record, and
    // the last flag overrides both.
    EXPECT_EQ(import_status_progress(false, nullptr, false), std::nullopt);
    EXPECT_EQ(import_status_progress(true, nullptr, false), (ImportProgress{"Preparing import", "", std::nullopt, false}));
    auto slot = velmoria::rom_manager::make_import_progress_slot();
    slot->record = ImportProgress{"Hashing", "a.iso \u00B7 1 MB / 2 MB", 0.5f, false};
    EXPECT_EQ(import_status_progress(true, &slot, false), slot->record);
    // The slot still holds the half-done hashing record, yet cancelling shows neither its detail
    // nor its fraction.
    EXPECT_EQ(import_status_progress(false, &slot, true), (ImportProgress{"Cancelling import", "", std::nullopt, true}));
}

TEST(StatusBarText, CoreInstallProgress) {
    velmoria::cores::CoreInstallTask task;
    task.label = "Snes9x";
    task.system = velmoria::rom_manager::System::Snes;
    // The count done so far is a shared atomic, read against the total: 250 of 1000 gives 0.25.
    task.progress = std::make_shared<std::atomic<uint64_t>>(250);
    task.total = 1000;
    EXPECT_EQ(core_install_progress(task), (ImportProgress{"Installing SNES support", "Snes9x", 0.25f, false}));
    // A total of zero gives a fraction of 0 instead of a division by zero, and 250 of 100 is held
    // at 1.
    task.total = 0;
    EXPECT_EQ(core_install_progress(task).fraction, 0.0f);
    task.total = 100;
    EXPECT_EQ(core_install_progress(task).fraction, 1.0f);
}

TEST(StatusBarText, ShownOnlyWithSomethingToShow) {
    // The view is reset before each further case, so each member is shown to be enough on its own.
    StatusBarView v;
    EXPECT_FALSE(status_bar_shown(v));
    v.notice = StatusNotice{StatusNoticeKind::Info, "Ready"};
    EXPECT_TRUE(status_bar_shown(v));
    v = {};
    v.inbox.total = 1;
    EXPECT_TRUE(status_bar_shown(v));
    v = {};
    v.import_progress = ImportProgress{"Preparing import", "", std::nullopt};
    EXPECT_TRUE(status_bar_shown(v));
    v = {};
    v.core_install_progress = ImportProgress{"Installing NES support", "", 0.0f};
    EXPECT_TRUE(status_bar_shown(v));
    v = {};
    v.menu_entry_offer = true;
    EXPECT_TRUE(status_bar_shown(v));
}
