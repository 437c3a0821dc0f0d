// The settings window's dispatcher and the application-menu entry state, without frames.
#include <gtest/gtest.h>

#include <fstream>

#include "common/strict_json.hpp"
#include "ui/headless.hpp"
#include "settings.hpp"
#include "support/temp_dir.hpp"
#include "ui/dialogs/settings_window.hpp"

using namespace velmoria;
using namespace velmoria::ui;
namespace fs = std::filesystem;

namespace {

// Creates missing parent folders and replaces any earlier content. Binary mode keeps "\r\n" as
// written, and the temporary stream closes at the end of the statement, so the text can be read
// back straight away.
void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

struct Notices {
    std::vector<std::pair<SettingsNoticeKind, std::string>> list;
};

// A SettingsHost wired to plain members, so actions can run without a window. The host keeps
// pointers to these members and its callbacks capture `this`, so an instance must stay where it
// was built and not be copied or moved.
struct Dispatch {
    fs::path root;
    updates::UpdateState state = updates::make_update_state(false, updates::UpdateClock::time_point{});
    bool settings_open = true, about_open = false, restart = false, cleared = false, closed = false;
    bool can_clear = true;
    std::vector<fs::path> opened;
    Notices notices;
    SettingsHost host;

    explicit Dispatch(const fs::path& r) : root(r) {
        // Each path is different, so an action that used the wrong folder would show up in
        // `opened`.
        host.settings_file = root / "settings.json";
        host.data_dir = root;
        host.import_dir = root / "inbox";
        host.cores_dir = root / "cores";
        host.bios_dir = root / "bios";
        host.update_state = &state;
        host.settings_open = &settings_open;
        host.about_open = &about_open;
        host.restart_after_update = &restart;
        host.set_notice = [this](SettingsNoticeKind k, std::string t) { notices.list.emplace_back(k, std::move(t)); };
        host.open_folder = [this](const fs::path& p) { opened.push_back(p); };
        // Read at the time of the call, so a test can change `can_clear` between two actions.
        host.check_can_clear_library = [this] { return can_clear; };
        host.request_remove_all = [this] { cleared = true; };
        host.close_main_window = [this] { closed = true; };
    }
    void run(SettingsAction a, bool arg = false) { apply_settings_action(host, {a, arg}); }
};

}  // namespace

TEST(MenuEntryState, FollowsTheEntryFile) {
    velmoria::test_support::TempDir tmp;
    const fs::path image = tmp.path() / "Velmoria.AppImage";
    const fs::path other = tmp.path() / "Other.AppImage";
    write_text(image, "x");
    write_text(other, "x");
    // The "apps" folder does not exist yet, which gives Missing below. write_text creates it for
    // the cases.
    MenuEntryPaths paths{tmp.path() / "apps" / "velmoria.desktop", tmp.path() / "icon.png", image};
    // Without paths the state is Unavailable and nothing is offered. With paths but no file it is
    // Missing and the entry is offered.
    EXPECT_EQ(menu_entry_state(std::nullopt), MenuEntryState::Unavailable);
    EXPECT_EQ(menu_entry_state(paths), MenuEntryState::Missing);
    EXPECT_FALSE(menu_entry_offered(std::nullopt));
    EXPECT_TRUE(menu_entry_offered(paths));

    struct Case {
        std::string text;
        MenuEntryState want;
    };
    // The status bar offers the entry where none of ours starts a copy that exists.
    const auto offered = [](MenuEntryState state) { return state == MenuEntryState::Stale; };
    const std::string marker = std::string(MENU_ENTRY_MARKER);
    // The marker decides first: without it the entry is Foreign, even if TryExec names this copy.
    // Spaces and a carriage return around the marker are tolerated, but an indented TryExec line
    // is not read. After that the target decides: this image is ThisCopy, another existing file is
    // OtherCopy, and a folder, a missing path or no TryExec at all is Stale.
    const Case cases[] = {
        {"[Desktop Entry]\nTryExec=" + image.string() + "\n", MenuEntryState::Foreign},
        {"  " + marker + "  \r\nTryExec=" + image.string() + "\r\n", MenuEntryState::ThisCopy},
        {marker + "\n  TryExec=" + image.string() + "\n", MenuEntryState::Stale},
        {marker + "\nTryExec=" + other.string() + "\n", MenuEntryState::OtherCopy},
        {marker + "\nTryExec=" + tmp.path().string() + "\n", MenuEntryState::Stale},  // a folder
        {marker + "\nTryExec=" + (tmp.path() / "gone").string() + "\n", MenuEntryState::Stale},
        {marker + "\n", MenuEntryState::Stale},
    };
    for (const Case& c : cases) {
        // Overwrites the previous case, so each state is read afresh from the file.
        write_text(paths.entry_file, c.text);
        EXPECT_EQ(menu_entry_state(paths), c.want) << c.text;
        EXPECT_EQ(menu_entry_offered(paths), offered(c.want)) << c.text;
    }
}

TEST(MenuEntryState, DoubledBackslashesAreOne) {
    EXPECT_EQ(unescape_try_exec(R"(/a\\b)"), R"(/a\b)");
    EXPECT_EQ(unescape_try_exec(R"(/a\b)"), R"(/a\b)");
    EXPECT_EQ(unescape_try_exec(R"(/a\)"), R"(/a\)");
    // Pairs are taken from the left: five backslashes make two pairs and a single one, which
    // leaves three.
    EXPECT_EQ(unescape_try_exec(R"(\\\\\)"), R"(\\\)");

    velmoria::test_support::TempDir tmp;
    // A backslash is an ordinary character in a Linux file name. The entry below holds it doubled,
    // so the paths match only after unescaping.
    const fs::path image = tmp.path() / R"(odd\name.AppImage)";
    write_text(image, "x");
    MenuEntryPaths paths{tmp.path() / "velmoria.desktop", tmp.path() / "icon.png", image};
    write_text(paths.entry_file, std::string(MENU_ENTRY_MARKER) + "\nTryExec=" + tmp.path().string() +
                                     R"(/odd\\name.AppImage)" + "\n");
    EXPECT_EQ(menu_entry_state(paths), MenuEntryState::ThisCopy);
}

TEST(SettingsDispatch, AutoUpdateIsSavedThenApplied) {
    velmoria::test_support::TempDir tmp;
    Dispatch d(tmp.path());
    AppSettings before;
    // A value other than the default, so that an action which wrote fresh settings instead of
    // changing the loaded ones would be caught.
    before.cover_art_opt_in = true;
    ASSERT_TRUE(save_settings(d.host.settings_file, before));
    d.run(SettingsAction::SetAutoUpdate, true);
    EXPECT_TRUE(d.state.automatic);
    auto loaded = load_settings(d.host.settings_file);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->automatic_updates);
    EXPECT_TRUE(loaded->cover_art_opt_in);  // the other keys as they were
    EXPECT_TRUE(d.notices.list.empty());
}

TEST(SettingsDispatch, AutoUpdateThatCannotBeSavedChangesNothing) {
    velmoria::test_support::TempDir tmp;
    Dispatch d(tmp.path());
    // A regular file stands where the settings folder would be, so saving fails whatever the
    // user's permissions are.
    write_text(tmp.path() / "file", "not a folder");
    d.host.settings_file = tmp.path() / "file" / "settings.json";
    d.run(SettingsAction::SetAutoUpdate, true);
    // The running state must not change when saving fails, or it would differ from what the next
    // start loads.
    EXPECT_FALSE(d.state.automatic);
    ASSERT_EQ(d.notices.list.size(), 1u);
    EXPECT_EQ(d.notices.list[0].first, SettingsNoticeKind::Error);
    // rfind with position 0 tests for a prefix. The rest of the message depends on the error and
    // is left open.
    EXPECT_EQ(d.notices.list[0].second.rfind("Could not save settings: ", 0), 0u) << d.notices.list[0].second;
}

TEST(SettingsDispatch, CoverSizeIsSavedClamped) {
    velmoria::test_support::TempDir tmp;
    Dispatch d(tmp.path());
    // The stored size is limited to 0.5 to 1.35: 2.0 becomes 1.35, 0.1 becomes 0.5, and 0.8 passes
    // unchanged.
    for (auto [given, stored] : {std::pair{2.0f, 1.35f}, {0.1f, 0.5f}, {0.8f, 0.8f}}) {
        d.host.collection_zoom = given;
        d.run(SettingsAction::SaveCoverSize);
        auto loaded = load_settings(d.host.settings_file);
        ASSERT_TRUE(loaded);
        EXPECT_FLOAT_EQ(loaded->collection_zoom, stored);
    }
    // A failure is a warning in the log, no notice.
    velmoria::ui::testing::LogCapture log("velmoria::app");
    write_text(tmp.path() / "file", "x");
    d.host.settings_file = tmp.path() / "file" / "settings.json";
    d.run(SettingsAction::SaveCoverSize);
    EXPECT_TRUE(d.notices.list.empty());
    EXPECT_TRUE(log.contains("failed to save collection zoom: "));
}

TEST(SettingsDispatch, FoldersFlagsAndRemoveAll) {
    velmoria::test_support::TempDir tmp;
    Dispatch d(tmp.path());
    d.run(SettingsAction::OpenDataFolder);
    d.run(SettingsAction::OpenImportFolder);
    d.run(SettingsAction::OpenCoresFolder);
    d.run(SettingsAction::OpenBiosFolder);
    EXPECT_EQ(d.opened, (std::vector<fs::path>{tmp.path(), tmp.path() / "inbox", tmp.path() / "cores",
                                                tmp.path() / "bios"}));
    d.run(SettingsAction::OpenAbout);
    EXPECT_TRUE(d.about_open);
    // Opening the about box leaves the settings window open, unlike RemoveAll and Close below.
    EXPECT_TRUE(d.settings_open);

    d.can_clear = false;
    d.run(SettingsAction::RemoveAll);
    // The settings window closes even when the library cannot be cleared; only the request for the
    // removal is held back.
    EXPECT_FALSE(d.settings_open);
    EXPECT_FALSE(d.cleared);
    // Opened again by hand, because the refused attempt has already closed it.
    d.settings_open = true;
    d.can_clear = true;
    d.run(SettingsAction::RemoveAll);
    EXPECT_FALSE(d.settings_open);
    EXPECT_TRUE(d.cleared);

    d.settings_open = true;
    d.run(SettingsAction::Close);
    EXPECT_FALSE(d.settings_open);
}

TEST(SettingsDispatch, UpdateActionsActOnlyInTheirPhases) {
    velmoria::test_support::TempDir tmp;
    Dispatch d(tmp.path());
    // Restart outside Staged: nothing, the window stays open.
    d.run(SettingsAction::RestartToUpdate);
    EXPECT_TRUE(d.settings_open);
    EXPECT_FALSE(d.restart);
    EXPECT_FALSE(d.closed);
    // Cancel in Idle: nothing.
    d.run(SettingsAction::CancelUpdate);
    EXPECT_EQ(updates::phase_kind(d.state.phase), updates::UpdatePhaseKind::Idle);
    EXPECT_TRUE(d.notices.list.empty());
    // Check while a check runs: nothing (the phase keeps its channel).
    auto [tx, rx] = make_channel<TaskResult<updates::UpdateOutcome>>();
    // `tx` stays in scope and sends nothing, so the check is still pending when the action runs.
    d.state.phase = updates::UpdateChecking{updates::UpdateCheckTask(std::move(rx))};
    d.run(SettingsAction::CheckForUpdate);
    EXPECT_EQ(updates::phase_kind(d.state.phase), updates::UpdatePhaseKind::Checking);
    // Cancel while downloading: the flag is set, Idle, the next check six hours on, no notice.
    auto [dtx, drx] = make_channel<TaskResult<updates::DownloadOutcome>>();
    std::stop_source stop;
    // Copies of a stop_source share one stop state, so the test's `stop` shows a request made
    // through the task's copy.
    d.state.phase = updates::UpdateDownloading{updates::UpdateDownloadTask(std::move(drx), stop),
                                               std::make_shared<updates::DownloadProgress>(), 1000};
    d.host.now = updates::UpdateClock::time_point{} + std::chrono::seconds(100);
    d.run(SettingsAction::CancelUpdate);
    EXPECT_TRUE(stop.stop_requested());
    EXPECT_EQ(updates::phase_kind(d.state.phase), updates::UpdatePhaseKind::Idle);
    // The delay counts from `host.now`, not from the real clock: 100 s plus 21600 s gives 21700 s
    // after the epoch.
    EXPECT_EQ(d.state.next_check_at, d.host.now + std::chrono::seconds(21600));
    EXPECT_TRUE(d.notices.list.empty());
}

TEST(SettingsDispatch, RemovingTheMenuEntry) {
    velmoria::test_support::TempDir tmp;
    Dispatch d(tmp.path());
    d.run(SettingsAction::RemoveMenuEntry);  // no paths: nothing at all
    EXPECT_TRUE(d.notices.list.empty());

    // None of these files exists yet; each step below creates the ones it needs.
    MenuEntryPaths paths{tmp.path() / "velmoria.desktop", tmp.path() / "velmoria.png", tmp.path() / "V.AppImage"};
    d.host.menu_entry_paths = paths;
    // Not ours: nothing deleted, and still the Success notice.
    write_text(paths.entry_file, "[Desktop Entry]\n");
    write_text(paths.icon_file, "png");
    d.run(SettingsAction::RemoveMenuEntry);
    // Without the marker both files stay. The icon is not removed on its own either.
    EXPECT_TRUE(fs::exists(paths.entry_file));
    EXPECT_TRUE(fs::exists(paths.icon_file));
    ASSERT_EQ(d.notices.list.size(), 1u);
    EXPECT_EQ(d.notices.list[0], std::pair(SettingsNoticeKind::Success, std::string(MENU_ENTRY_REMOVED)));

    // Ours with the icon already gone: the entry goes, Success.
    write_text(paths.entry_file, "[Desktop Entry]\n " + std::string(MENU_ENTRY_MARKER) + "\n");
    // The marker is on the second line here, behind a space, and still counts. An icon that is
    // already missing is not an error.
    fs::remove(paths.icon_file);
    d.run(SettingsAction::RemoveMenuEntry);
    EXPECT_FALSE(fs::exists(paths.entry_file));
    ASSERT_EQ(d.notices.list.size(), 2u);
    EXPECT_EQ(d.notices.list[1].first, SettingsNoticeKind::Success);

    // An icon path that cannot be removed (a non-empty folder): Error, no Success.
    write_text(paths.entry_file, std::string(MENU_ENTRY_MARKER) + "\n");
    // write_text creates the parent folder, so the icon path itself becomes a folder with a file
    // in it. This works only because the icon file was removed above.
    write_text(paths.icon_file / "inside", "x");
    d.run(SettingsAction::RemoveMenuEntry);
    // One more notice, not two: the error takes the place of the Success notice.
    ASSERT_EQ(d.notices.list.size(), 3u);
    EXPECT_EQ(d.notices.list[2].first, SettingsNoticeKind::Error);
    EXPECT_EQ(d.notices.list[2].second.rfind("Could not remove the application menu entry: ", 0), 0u);
}
