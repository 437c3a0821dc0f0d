/*
 * Drives the updater through its whole life against a local HTTP server and a small fake AppImage:
 * check, download, staging, handoff at quit, and the sweep of leftovers at start. Tests call
 * run_update_frame with made-up instants, so six-hour waits cost nothing, while the workers behind
 * it run in real time and are polled. TMPDIR and the signing key are shared by the SelfUpdate
 * suite; the app folder, image and server are made anew by SetUp. For the kill tests the binary
 * starts itself again as a child that halts at a chosen step.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

#include "paths.hpp"
#include "platform/process.hpp"
#include "startup.hpp"
#include "support/http_server.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "fixtures/update_feed.hpp"
#include "updates/handoff.hpp"
#include "updates/schedule.hpp"

namespace velmoria::updates {
namespace {

using namespace std::chrono_literals;
using test_support::HttpTestServer;
using test_support::ReleaseKey;
using test_support::TempDir;

// One text covers a wrong size, a wrong digest, and a staged file that was altered or swapped for
// a link.
const std::string VERIFY = "Could not verify the update. Your app is unchanged.";
const std::string FILE_NAME = "velmoria-0.1.0-beta.9-linux-x86_64.AppImage";
const std::string INSTALLER_PATH = "/downloads/linux-x86_64/" + FILE_NAME;
// Schedule times in the tests are T0 plus an offset. Starting 1000 hours after the clock's zero
// keeps T0 apart from a default time_point.
const UpdateClock::time_point T0 = UpdateClock::time_point{} + 1000h;

// An ELF start with the AppImage type 2 mark "AI\x02" at bytes 8 to 10. The literal is split
// because E and A are hex digits and would be swallowed by the escape before them. The length 11
// is given because byte 7 is a NUL, where a plain C string would end.
std::string appimage_bytes(const std::string& payload) { return std::string("\x7f" "ELF\x02\x01\x01\x00" "AI\x02", 11) + payload; }

// Worker threads read the environment while tests change it, so variables are only ever
// replaced (never added or removed) once the first worker has started.
void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

// Includes the set-id and sticky bits. stat follows links, and a path that can't be read gives 0
// because st starts out zeroed.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Tells a file renamed into place, which has a new inode, from one rewritten where it lies.
ino_t inode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

// Suite members live as long as the test suite, the others for one SetUp. EdgeCases calls TearDown
// and SetUp itself between its cases, so both must work repeatedly on the same object.
class SelfUpdate : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new TempDir("velmoria-update-test");
        // Update folders are created under TMPDIR, so a private one lets update_folders count them
        // without meeting those of other programs.
        set_env("TMPDIR", tmp_->path().string());
        // Puts the variable into the environment before a worker exists; later calls then just
        // replace its value.
        set_env("APPIMAGE", "");
        key_ = new ReleaseKey(ReleaseKey::generate());
    }
    static void TearDownTestSuite() {
        delete key_;
        delete tmp_;
    }

    // The server must exist before serve_release, which adds the feed to it. A test that wants
    // another feed or installer adds the same path again afterwards.
    void SetUp() override {
        app_dir = std::make_unique<TempDir>("velmoria-app");
        appimage = app_dir->path() / "Velmoria-x86_64.AppImage";
        test_support::write_file(appimage, old_bytes);
        fs::permissions(appimage, fs::perms(0755));
        set_env("APPIMAGE", appimage.string());
        server = std::make_unique<HttpTestServer>();
        serve_release(new_bytes);
        server->add(INSTALLER_PATH, new_bytes);
    }

    void TearDown() override {
        // Abandoned workers delete their folders when they end; give them a moment.
        std::vector<fs::path> left;
        // 400 waits of 25 ms give the workers about ten seconds. A folder still there after that
        // fails the test and is named.
        for (int i = 0; i < 400; ++i) {
            left = update_folders();
            if (left.empty()) break;
            std::this_thread::sleep_for(25ms);
        }
        EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.front().string());
        set_env("APPIMAGE", "");
    }

    // rfind with position 0 is a starts-with test. It looks at nothing but the name, so a link or
    // a name of the wrong length counts too, and TearDown will wait for it.
    static std::vector<fs::path> update_folders() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(tmp_->path()))
            if (e.path().filename().string().rfind("velmoria-update-", 0) == 0) out.push_back(e.path());
        return out;
    }

    // Replaces the feed with one entry for beta.9 signed by the suite key. The size and digest
    // come from the given bytes, not from what the server hands out as the installer.
    void serve_release(const std::string& bytes, bool upper_digest = false) {
        test_support::FeedRelease r = test_support::signed_release(*key_, "0.1.0-beta.9", bytes);
        if (upper_digest) {
            for (char& c : r.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Signed again after the change of case, so the signature matches the upper-case
            // digest and can't be the reason for a refusal.
            r.signature = test_support::sign_message(*key_, FILE_NAME, r.size, r.sha256);
        }
        server->add("/downloads/beta.json",
                   test_support::feed_document({{"linux-x86_64", test_support::release_object(r)}}));
    }

    // The feed entry as the publisher makes it: the release tool signs the installer file.
    void publish_with_release_tool(const std::string& bytes) {
        TempDir work("velmoria-publish");
        test_support::write_file(work / "release.pem", key_->private_pem);
        test_support::write_file(work / "installer", bytes);
        auto out = run_capture({std::string(VELMORIA_BINARY_DIR) + "/release_tool", "sign", "--key",
                                (work / "release.pem").string(), "--installer", (work / "installer").string(),
                                "--version", "0.1.0-beta.9"});
        ASSERT_TRUE(out) << out.error().message;
        ASSERT_EQ(out->exit_status, 0);
        server->add("/downloads/beta.json", test_support::feed_document({{"linux-x86_64", out->out}}));
    }

    // A running beta.8 makes the served beta.9 newer. With automatic true the first frame at T0
    // already starts a check; with false it takes check_for_update_now.
    UpdateState new_state(bool automatic) {
        UpdateState s = make_update_state(automatic, T0);
        s.config = UpdateConfig{server->url("/downloads"), key_->public_hex + "\n", "0.1.0-beta.8", "linux-x86_64"};
        return s;
    }

    // Notices are gathered over the whole run, while repaint keeps just the value of the last
    // frame.
    struct Pumped {
        std::vector<std::string> notices;
        std::optional<std::chrono::milliseconds> repaint;
    };
    // Runs frames at a fixed instant until `done` holds (workers run in real time).
    Pumped pump(UpdateState& s, UpdateClock::time_point now, const std::function<bool()>& done,
                UpdateFrameInput in = {true, false, false}) {
        Pumped p;
        // 4000 rounds of 5 ms, about twenty seconds of sleep before the test is failed.
        for (int i = 0; i < 4000; ++i) {
            UpdateFrameOutput out = run_update_frame(s, now, in);
            if (out.info_notice) p.notices.push_back(*out.info_notice);
            p.repaint = out.repaint_after;
            if (done()) return p;
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "workers did not finish";
        return p;
    }
    // Waits out both worker phases, so a check that finds a release is followed through its
    // download to Staged or Message. In a phase without a worker it returns after one frame.
    Pumped settle(UpdateState& s, UpdateClock::time_point now, UpdateFrameInput in = {true, false, false}) {
        return pump(
            s, now,
            [&] {
                const auto k = phase_kind(s.phase);
                return k != UpdatePhaseKind::Checking && k != UpdatePhaseKind::Downloading;
            },
            in);
    }
    // A check started in the frame at `now`. Its phase is no proof: on a busy machine the
    // worker can finish before the same frame looks at its channel.
    static bool check_started_at(const UpdateState& s, UpdateClock::time_point now) {
        return s.next_check_at == now + UPDATE_CHECK_INTERVAL && phase_kind(s.phase) != UpdatePhaseKind::Idle;
    }
    // In any other phase it returns the phase number in brackets, so a failed comparison shows
    // where the state was.
    static std::string message(const UpdateState& s) {
        auto* m = std::get_if<UpdateMessage>(&s.phase);
        return m ? m->text : "(phase " + std::to_string(static_cast<int>(phase_kind(s.phase))) + ")";
    }
    // Goes through a real check and download, so the default feed and installer must still be
    // served. On failure it still returns the state, and the caller's std::get<UpdateStaged> then
    // throws.
    UpdateState staged_state() {
        UpdateState s = new_state(false);
        check_for_update_now(s, T0);
        settle(s, T0);
        EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Staged) << message(s);
        return s;
    }

    static inline TempDir* tmp_ = nullptr;
    static inline ReleaseKey* key_ = nullptr;
    const std::string old_bytes = appimage_bytes("old program");
    // 200011 bytes with the header, enough for the stalled downloads to stop well inside the body,
    // at 1000 or 70000 bytes.
    const std::string new_bytes = appimage_bytes(std::string(200000, 'N'));
    std::unique_ptr<TempDir> app_dir;
    fs::path appimage;
    std::unique_ptr<HttpTestServer> server;
};

TEST_F(SelfUpdate, CheckDownloadStageAndReplaceTheAppImage) {
    // The second name shares the inode of the old image. Had the update written into that file,
    // the link would show the new bytes; after a rename it still shows the old ones.
    fs::create_hard_link(appimage, app_dir->path() / "old-link");
    const ino_t old_inode = inode_of(appimage);
    publish_with_release_tool(new_bytes);

    UpdateState s = new_state(true);
    EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Idle);
    run_update_frame(s, T0, {true, false, false});
    EXPECT_TRUE(check_started_at(s, T0));
    bool saw_downloading = false;
    Pumped p = pump(s, T0, [&] {
        saw_downloading |= phase_kind(s.phase) == UpdatePhaseKind::Downloading;
        // Message also ends the wait, so a failed update shows its text at once instead of running
        // into the time limit.
        return phase_kind(s.phase) == UpdatePhaseKind::Staged || phase_kind(s.phase) == UpdatePhaseKind::Message;
    });
    ASSERT_EQ(phase_kind(s.phase), UpdatePhaseKind::Staged) << message(s);
    EXPECT_TRUE(saw_downloading);
    EXPECT_EQ(p.notices, std::vector<std::string>{"Velmoria 0.1.0-beta.9 is ready. Restart in Settings or install on quit."});
    EXPECT_EQ(server->hits(INSTALLER_PATH), 1u);

    // Refers into s.phase, so it must not be used after the handoff below, which puts the state
    // back to Idle.
    const StagedUpdate& staged = std::get<UpdateStaged>(s.phase).staged;
    EXPECT_TRUE(std::regex_match(staged.folder.path().filename().string(), std::regex("velmoria-update-[A-Za-z0-9]{6}")));
    EXPECT_EQ(staged.folder.path().parent_path(), tmp_->path());
    EXPECT_EQ(mode_of(staged.folder.path()), 0700u);
    // Read before the handoff, which removes the folder.
    EXPECT_EQ(test_support::read_file(staged.file()), new_bytes);
    EXPECT_TRUE(verify_staged_update(staged));

    RestartCell cell;
    // The true asks for a restart; that is what fills the cell. With false the image is replaced
    // and the cell stays empty.
    HandoffResult r = run_update_handoff(s, true, cell);
    EXPECT_TRUE(r.close);
    EXPECT_FALSE(r.error_notice);
    EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Idle);
    EXPECT_EQ(test_support::read_file(appimage), new_bytes);
    EXPECT_EQ(mode_of(appimage), 0755u);
    EXPECT_NE(inode_of(appimage), old_inode);  // renamed into place, never written into
    EXPECT_EQ(test_support::read_file(app_dir->path() / "old-link"), old_bytes);
    EXPECT_TRUE(update_folders().empty());
    // The image and old-link, so no temporary copy was left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(app_dir->path()), fs::directory_iterator()), 2);
    auto cmd = cell.take();
    ASSERT_TRUE(cmd);
    // The command starts the path from APPIMAGE, which by now holds the new program.
    EXPECT_EQ(cmd->program, appimage.string());
    EXPECT_TRUE(cmd->args.empty());
}

// A table of small scenarios that share one test. An ASSERT inside a case returns from that lambda
// only, so the later cases still run.
TEST_F(SelfUpdate, EdgeCases) {
    const UpdateFrameInput on{true, false, false};
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"nothing before the legal notice is acknowledged",
         [&] {
             UpdateState s = new_state(true);
             // Seven hours is past the six-hour interval, so this covers the check at start as
             // well as a later one that would be due.
             for (auto now : {T0, T0 + 7h}) {
                 UpdateFrameOutput out = run_update_frame(s, now, {false, false, false});
                 EXPECT_FALSE(out.repaint_after);
             }
             EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Idle);
             EXPECT_EQ(server->hits("/downloads/beta.json"), 0u);
         }},
        {"automatic checks at start and six hours later",
         [&] {
             // An empty feed takes the place of SetUp's release, so the check ends in a message
             // and not in a download.
             server->add("/downloads/beta.json", test_support::feed_document({}));
             UpdateState s = new_state(true);
             run_update_frame(s, T0, on);
             Pumped p = settle(s, T0);
             EXPECT_EQ(message(s), "No newer version is available.");
             // Frames keep running at T0, so the wait reported is the whole interval.
             EXPECT_EQ(p.repaint, std::chrono::milliseconds(UPDATE_CHECK_INTERVAL));
             UpdateFrameOutput out = run_update_frame(s, T0 + UPDATE_CHECK_INTERVAL - 1s, on);
             // One second before the check is due, the frame asks to be woken in exactly that
             // second.
             EXPECT_EQ(out.repaint_after, 1000ms);
             EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Message);
             run_update_frame(s, T0 + UPDATE_CHECK_INTERVAL, on);
             EXPECT_TRUE(check_started_at(s, T0 + UPDATE_CHECK_INTERVAL));
             settle(s, T0 + UPDATE_CHECK_INTERVAL);
             EXPECT_EQ(server->hits("/downloads/beta.json"), 2u);
         }},
        {"manual check moves the next automatic one ahead",
         [&] {
             server->add("/downloads/beta.json", test_support::feed_document({}));
             UpdateState s = new_state(true);
             run_update_frame(s, T0, on);
             settle(s, T0);
             // The check at T0 set the next one for six hours later. Checking by hand at one hour
             // moves it to seven, so the frame at six hours does nothing and the one at seven
             // starts the third request.
             check_for_update_now(s, T0 + 1h);
             EXPECT_EQ(s.next_check_at, T0 + 1h + UPDATE_CHECK_INTERVAL);
             settle(s, T0 + 1h);
             run_update_frame(s, T0 + UPDATE_CHECK_INTERVAL, on);
             EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Message);
             run_update_frame(s, T0 + 1h + UPDATE_CHECK_INTERVAL, on);
             EXPECT_TRUE(check_started_at(s, T0 + 1h + UPDATE_CHECK_INTERVAL));
             settle(s, T0 + 1h + UPDATE_CHECK_INTERVAL);
             EXPECT_EQ(server->hits("/downloads/beta.json"), 3u);
         }},
        {"automatic off never checks by itself; switching it on checks next frame",
         [&] {
             server->add("/downloads/beta.json", test_support::feed_document({}));
             UpdateState s = new_state(false);
             for (auto now : {T0, T0 + 7h, T0 + 100h}) run_update_frame(s, now, on);
             EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Idle);
             EXPECT_EQ(server->hits("/downloads/beta.json"), 0u);
             // Makes the check due at the instant passed in, so a frame at that same instant
             // starts it without waiting for an interval.
             set_automatic_updates(s, true, T0 + 200h);
             EXPECT_EQ(s.next_check_at, T0 + 200h);
             run_update_frame(s, T0 + 200h, on);
             EXPECT_TRUE(check_started_at(s, T0 + 200h));
             settle(s, T0 + 200h);
         }},
        {"body one byte longer than the size",
         [&] {
             // The feed still promises 200011 bytes while the server sends 200012.
             server->add(INSTALLER_PATH, new_bytes + "x");
             UpdateState s = new_state(false);
             check_for_update_now(s, T0);
             settle(s, T0);
             EXPECT_EQ(message(s), VERIFY);
         }},
        {"shorter body",
         [&] {
             // The response itself is complete, just one byte under the signed size, so this is a
             // failed verification. The next case breaks off in mid-transfer and gets the
             // interrupted text.
             server->add(INSTALLER_PATH, new_bytes.substr(0, new_bytes.size() - 1));
             UpdateState s = new_state(false);
             check_for_update_now(s, T0);
             settle(s, T0);
             EXPECT_EQ(message(s), VERIFY);
         }},
        {"body cut off by the server",
         [&] {
             server->add_short(INSTALLER_PATH, new_bytes, 1000);
             UpdateState s = new_state(false);
             check_for_update_now(s, T0);
             settle(s, T0);
             EXPECT_EQ(message(s), "Download interrupted. Try again.");
         }},
        {"a failed flush of the update file",
         [&] {
             // Overrides fsync alone; the other file operations stay those of FileOps. errno is
             // set as the real call would set it.
             struct RefuseFsync : FileOps {
                 int fsync(int) override {
                     errno = EIO;
                     return -1;
                 }
             } ops;
             const UpdateConfig cfg = new_state(false).config;
             // Calls the check and the download directly on this thread, which lets it pass its
             // own ops and read the progress afterwards.
             UpdateOutcome checked = run_update_check(cfg);
             ASSERT_TRUE(std::holds_alternative<UpdateOffer>(checked));
             DownloadProgress progress;
             DownloadOutcome got = download_update(std::get<UpdateOffer>(checked), progress, cfg, DOWNLOAD_TIMEOUT, ops);
             ASSERT_TRUE(std::holds_alternative<std::string>(got));
             EXPECT_EQ(std::get<std::string>(got), "Could not save the update.");
             // Progress counts bytes received, so it reaches the full size even though saving them
             // failed.
             EXPECT_EQ(progress.downloaded.load(), new_bytes.size());
             EXPECT_TRUE(update_folders().empty());
         }},
        {"installer missing on the server",
         [&] {
             server->add_status(INSTALLER_PATH, 404);
             UpdateState s = new_state(false);
             check_for_update_now(s, T0);
             settle(s, T0);
             EXPECT_EQ(message(s), "Could not reach 127.0.0.1. Try again later.");
         }},
        {"no temporary folder can be made",
         [&] {
             set_env("TMPDIR", (tmp_->path() / "missing").string());
             UpdateState s = new_state(false);
             check_for_update_now(s, T0);
             settle(s, T0);
             // Put back only after settle, when the worker is done; sooner, it might still find a
             // usable folder.
             set_env("TMPDIR", tmp_->path().string());
             EXPECT_EQ(message(s), "Could not create an update folder.");
         }},
        {"cancel during a download",
         [&] {
             // Sends 1000 bytes and then holds the connection, so the download can't finish before
             // the cancel.
             server->add_stall_body(INSTALLER_PATH, new_bytes, 1000);
             UpdateState s = new_state(false);
             check_for_update_now(s, T0);
             pump(s, T0, [&] {
                 auto* d = std::get_if<UpdateDownloading>(&s.phase);
                 // Waiting for received bytes, not just for the phase, makes sure that the update
                 // folder exists when it is counted below.
                 return d && d->progress->downloaded.load() > 0;
             });
             EXPECT_EQ(std::get<UpdateDownloading>(s.phase).size, new_bytes.size());
             EXPECT_EQ(update_folders().size(), 1u);
             // Stopping a download gives no notice, whereas dropping a staged update does.
             EXPECT_FALSE(cancel_update(s, T0 + 1h, false));
             EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Idle);
             // The interval counts from the moment of the cancel, not from the check at T0.
             EXPECT_EQ(s.next_check_at, T0 + 1h + UPDATE_CHECK_INTERVAL);
             // The folder goes when the thread sees the flag (checked by TearDown).
         }},
        {"auto update off while staged deletes the folder",
         [&] {
             UpdateState s = staged_state();
             // Copied out, because switching updates off destroys the staged update that owns the
             // path.
             const fs::path folder = std::get<UpdateStaged>(s.phase).staged.folder.path();
             EXPECT_TRUE(fs::exists(folder));
             set_automatic_updates(s, false, T0 + 1h);
             EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Idle);
             // Gone by the time the call returns. No worker holds a staged folder, so there is
             // nothing to wait for.
             EXPECT_FALSE(fs::exists(folder));
             EXPECT_FALSE(s.automatic);
             set_automatic_updates(s, true, T0 + 2h);
             run_update_frame(s, T0 + 2h, on);
             EXPECT_TRUE(check_started_at(s, T0 + 2h));
             // The release is downloaded and staged again; its folder goes when s is destroyed,
             // before TearDown looks.
             settle(s, T0 + 2h);
         }},
        {"cancel while staged",
         [&] {
             UpdateState s = staged_state();
             // The third argument says that a library write error is being shown. With false the
             // notice comes back to the caller; with true, as below, it is withheld.
             EXPECT_EQ(cancel_update(s, T0, false), "Update cancelled.");
             EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Idle);
             EXPECT_TRUE(update_folders().empty());
             UpdateState t = staged_state();
             EXPECT_FALSE(cancel_update(t, T0, true));  // a library write error keeps its place
             EXPECT_FALSE(cancel_update(t, T0, false));  // nothing to cancel in Idle
         }},
        {"ready notice held back while settings are open",
         [&] {
             UpdateState s = new_state(false);
             check_for_update_now(s, T0);
             Pumped p = settle(s, T0, {true, false, true});
             EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Staged);
             EXPECT_TRUE(p.notices.empty());
         }},
        {"portable copy downloads nothing",
         [&] {
             // Undoes what SetUp set, so the process no longer counts as an installed AppImage.
             // The check still finds the release but ends in advice, without asking for the
             // installer.
             set_env("APPIMAGE", "");
             UpdateState s = new_state(false);
             check_for_update_now(s, T0);
             settle(s, T0);
             EXPECT_EQ(message(s), "Use the installer at 127.0.0.1 for this copy.");
             EXPECT_EQ(server->hits(INSTALLER_PATH), 0u);
         }},
        {"upper-case feed digest never verifies",
         [&] {
             serve_release(new_bytes, true);
             UpdateState s = new_state(false);
             check_for_update_now(s, T0);
             settle(s, T0);
             EXPECT_EQ(message(s), VERIFY);
             // The download did take place, so the feed entry passed its signature check and the
             // refusal came afterwards.
             EXPECT_EQ(server->hits(INSTALLER_PATH), 1u);
         }},
        {"staged file altered before quit cancels the close once",
         [&] {
             UpdateState s = staged_state();
             std::string altered = new_bytes;
             // The length stays the same, so the size can't give the change away and the content
             // has to be hashed again.
             altered.back() = 'X';
             test_support::write_file(std::get<UpdateStaged>(s.phase).staged.file(), altered);
             RestartCell cell;
             HandoffResult r = run_update_handoff(s, true, cell);
             EXPECT_FALSE(r.close);
             EXPECT_EQ(r.error_notice, VERIFY);
             EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Idle);
             EXPECT_TRUE(update_folders().empty());
             EXPECT_EQ(test_support::read_file(appimage), old_bytes);
             EXPECT_TRUE(cell.empty());
             // The failed update has been dropped, so the second quit finds nothing to install and
             // goes through. Without that, a bad file would keep the program from closing.
             r = run_update_handoff(s, true, cell);
             EXPECT_TRUE(r.close);
             EXPECT_TRUE(cell.empty());
         }},
        {"staged file replaced by a link before quit",
         [&] {
             UpdateState s = staged_state();
             const fs::path file = std::get<UpdateStaged>(s.phase).staged.file();
             const fs::path copy = app_dir->path() / "elsewhere";
             // The copy holds the right bytes, so its digest would match. What has to be refused
             // is the link itself.
             fs::copy_file(file, copy);
             fs::remove(file);
             fs::create_symlink(copy, file);
             RestartCell cell;
             HandoffResult r = run_update_handoff(s, false, cell);
             EXPECT_FALSE(r.close);
             EXPECT_EQ(r.error_notice, VERIFY);
             EXPECT_EQ(test_support::read_file(appimage), old_bytes);
         }},
        {"not an installed copy any more at quit",
         [&] {
             UpdateState s = staged_state();
             // Changed after staging, to show that the handoff looks up the installed image again
             // at quit and doesn't rely on the earlier answer.
             set_env("APPIMAGE", "");
             RestartCell cell;
             HandoffResult r = run_update_handoff(s, true, cell);
             EXPECT_FALSE(r.close);
             EXPECT_EQ(r.error_notice, "Could not install this update. Download the installer from 127.0.0.1.");
             EXPECT_TRUE(update_folders().empty());
             EXPECT_TRUE(cell.empty());
         }},
        {"refused rename leaves the old AppImage",
         [&] {
             // Fails the last step, when the new image has been written beside the old one but not
             // yet put in its place.
             struct RefuseRename : FileOps {
                 int rename(const char*, const char*) override {
                     errno = EACCES;
                     return -1;
                 }
             } ops;
             UpdateState s = staged_state();
             RestartCell cell;
             HandoffResult r = run_update_handoff(s, true, cell, ops);
             EXPECT_FALSE(r.close);
             EXPECT_EQ(r.error_notice, "Could not install this update. Download the installer from 127.0.0.1.");
             EXPECT_EQ(test_support::read_file(appimage), old_bytes);
             // Just the old image: the temporary copy was removed after the refused rename.
             EXPECT_EQ(std::distance(fs::directory_iterator(app_dir->path()), fs::directory_iterator()), 1);
             EXPECT_TRUE(cell.empty());
         }},
        {"quit while downloading stops the download and closes",
         [&] {
             server->add_stall_body(INSTALLER_PATH, new_bytes, 1000);
             UpdateState s = new_state(false);
             check_for_update_now(s, T0);
             pump(s, T0, [&] { return phase_kind(s.phase) == UpdatePhaseKind::Downloading; });
             // Taken before the handoff, which destroys the task with its phase. A stop_token
             // shares the stop state and can still be asked afterwards.
             const std::stop_token stop = std::get<UpdateDownloading>(s.phase).task.stop_token();
             RestartCell cell;
             // The server never completes the body, so a quit that waited for the whole download
             // would hang here.
             EXPECT_TRUE(run_update_handoff(s, true, cell).close);
             EXPECT_TRUE(stop.stop_requested());
             EXPECT_EQ(phase_kind(s.phase), UpdatePhaseKind::Idle);
             EXPECT_TRUE(cell.empty());
         }},
        {"restart not chosen leaves no command",
         [&] {
             // False means a plain quit: the update is installed all the same, but no command is
             // left to start the program again.
             UpdateState s = staged_state();
             RestartCell cell;
             EXPECT_TRUE(run_update_handoff(s, false, cell).close);
             EXPECT_EQ(test_support::read_file(appimage), new_bytes);
             EXPECT_TRUE(cell.empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp for the first case, so each round begins by undoing the
        // previous one. The last SetUp is matched by gtest's own TearDown.
        TearDown();
        SetUp();
        c.run();
    }
}

// An update may replace only a file that passes every one of these tests. The refused files are
// built to differ from a good image in one respect, so a wrong result points at its condition.
TEST_F(SelfUpdate, InstalledCopyOnlyFromARealAppImage) {
    const fs::path dir = app_dir->path();
    test_support::write_file(dir / "plain.AppImage", "no magic here at all");
    // Four bytes, less than the 11 that hold the ELF start and the AppImage mark.
    test_support::write_file(dir / "short.AppImage", "\x7f" "ELF");
    // The suffix is accepted in lower case.
    test_support::write_file(dir / "lower.appimage", old_bytes);
    test_support::write_file(dir / "Velmoria.bin", old_bytes);
    // The target is a good image, so being a link is the sole reason for the refusal.
    fs::create_symlink(appimage, dir / "link.AppImage");
    fs::create_directory(dir / "folder.AppImage");
    fs::create_directory(dir / "ro");
    test_support::write_file(dir / "ro/Velmoria.AppImage", old_bytes);
    // Set after the file is written, since nothing can be created in the folder from then on. An
    // update needs to put its new image beside the old one.
    fs::permissions(dir / "ro", fs::perms(0555));

    struct Case {
        std::string value;
        bool installed;
    } cases[] = {
        {appimage.string(), true},
        {(dir / "lower.appimage").string(), true},
        {(dir / "link.AppImage").string(), false},
        {(dir / "plain.AppImage").string(), false},
        {(dir / "short.AppImage").string(), false},
        {(dir / "Velmoria.bin").string(), false},
        {(dir / "folder.AppImage").string(), false},
        {(dir / "ro/Velmoria.AppImage").string(), false},
        {(dir / "missing.AppImage").string(), false},
        {"Velmoria-x86_64.AppImage", false},  // relative
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        set_env("APPIMAGE", c.value);
        EXPECT_EQ(installed_appimage().has_value(), c.installed);
        // The package folder must agree with the image: its parent when installed, empty
        // otherwise.
        EXPECT_EQ(installed_package_dir(), c.installed ? std::optional(fs::path(c.value).parent_path()) : std::nullopt);
    }
    // Write permission is given back so that the temporary folder can be deleted with its
    // contents.
    fs::permissions(dir / "ro", fs::perms(0755));
}

// An UpdateFolder owns its directory on disk: moving hands the ownership on, destroying or
// overwriting the owner deletes the directory, and release gives it up.
TEST_F(SelfUpdate, UpdateFolderOwnership) {
    auto made = UpdateFolder::create();
    ASSERT_TRUE(made);
    UpdateFolder a = std::move(*made);
    const fs::path p = a.path();
    EXPECT_EQ(mode_of(p), 0700u);
    test_support::write_file(p / "x/y", "z");
    UpdateFolder b = std::move(a);
    // The source must be left empty, or its destructor would delete the folder that b now owns.
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(fs::exists(p));
    // Assigning over an owner deletes what it held, without waiting for the end of the scope.
    b = UpdateFolder{};
    EXPECT_FALSE(fs::exists(p));

    auto kept = UpdateFolder::create();
    ASSERT_TRUE(kept);
    // After release the object owns nothing, so destroying gone below leaves the directory. The
    // test then has to remove it, or TearDown would report it.
    const fs::path q = kept->release();
    { UpdateFolder gone = std::move(*kept); }
    EXPECT_TRUE(fs::exists(q));
    fs::remove_all(q);
}

// Stands for a copy of the program killed in the middle of an update: run by the test
// below as a process of its own, it stops for good at the step it is told.
class BlockingFsync : public FileOps {
public:
    explicit BlockingFsync(fs::path mark) : mark_(std::move(mark)) {}
    // Reached in the handoff once the new image is written beside the old one and before the
    // rename. The mark tells the parent that the step was reached; the loop is there because pause
    // returns after a handled signal.
    int fsync(int) override {
        test_support::write_file(mark_, "copy");
        while (true) ::pause();
    }

private:
    fs::path mark_;
};

// The DISABLED_ prefix keeps it out of normal runs. It needs the five VELMORIA_STEP variables from
// the parent, and it doesn't run SelfUpdate's set-up, so TMPDIR and APPIMAGE are the ones the
// parent had set.
TEST(SelfUpdateChild, DISABLED_StopsAtItsStep) {
    const std::string step = std::getenv("VELMORIA_STEP");
    const fs::path mark = std::getenv("VELMORIA_STEP_MARK");
    // Filled in by hand in place of a feed check, so the child needs neither the feed nor the
    // signing key.
    UpdateOffer offer;
    offer.url = std::getenv("VELMORIA_STEP_URL");
    offer.file_name = FILE_NAME;
    offer.release.version = "0.1.0-beta.9";
    offer.release.size = std::stoull(std::getenv("VELMORIA_STEP_SIZE"));
    offer.release.sha256 = std::getenv("VELMORIA_STEP_SHA");
    UpdateConfig config{offer.url, "", "0.1.0-beta.8", "linux-x86_64"};
    DownloadProgress progress;
    DownloadOutcome got = download_update(offer, progress, config);  // the download step never returns
    auto* staged = std::get_if<StagedUpdate>(&got);
    ASSERT_TRUE(staged) << std::get<std::string>(got);
    if (step == "verify") {
        // Written before the loop, so the parent's kill falls somewhere in the repeated
        // verification.
        test_support::write_file(mark, "verify");
        while (true) ASSERT_TRUE(verify_staged_update(*staged));
    }
    UpdateState state = make_update_state(false, T0);
    // Puts the state straight into Staged. The move hands the folder to the state, so got no
    // longer deletes it.
    state.phase = UpdateStaged{std::move(*staged)};
    BlockingFsync stops(mark);
    RestartCell restart;
    // Doesn't return: the handoff gets as far as fsync in stops and waits there to be killed.
    run_update_handoff(state, false, restart, stops);
}

// kill -9 during the download, the verification and the final copy: what the killed copy
// left stays while it runs and is removed by the next copy's start-up sweep; the image is
// untouched. A copy that is still running keeps everything it holds.
TEST_F(SelfUpdate, WhatAKilledUpdateLeftGoesAtTheNextStart) {
    const std::string digest = test_support::signed_release(*key_, "0.1.0-beta.9", new_bytes).sha256;
    for (const std::string step : {"download", "verify", "copy"}) {
        SCOPED_TRACE(step);
        // The download step has to hang on the server's side, so the body stops after 70000 of its
        // 200011 bytes. The other two steps need the whole file.
        if (step == "download")
            server->add_stall_body(INSTALLER_PATH, new_bytes, 70000);
        else
            server->add(INSTALLER_PATH, new_bytes);
        // Named after the step, so the mark of an earlier round can't be taken for this one.
        const fs::path mark = app_dir->path() / ("reached-" + step);
        test_support::ProgramEnv env;
        env.set = {{"VELMORIA_STEP", step},
                   {"VELMORIA_STEP_MARK", mark.string()},
                   {"VELMORIA_STEP_URL", server->url(INSTALLER_PATH)},
                   {"VELMORIA_STEP_SIZE", std::to_string(new_bytes.size())},
                   {"VELMORIA_STEP_SHA", digest}};
        // /proc/self/exe is the running test binary, and the filter picks the one disabled test
        // above.
        auto child = test_support::start_program({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                                  "--gtest_filter=SelfUpdateChild.DISABLED_StopsAtItsStep"},
                                                 env, (app_dir->path() / ("child-" + step + ".log")).string());
        // Kills the child if an ASSERT below leaves the test early; it would otherwise wait
        // forever.
        test_support::KillOnExit guard{child.pid};
        const auto reached = [&] {
            // The download step can't write a mark, as it never gets out of download_update. The
            // size of the partial file shows how far it has come.
            if (step != "download") return fs::exists(mark);
            for (const fs::path& folder : update_folders())
                if (fs::exists(folder / FILE_NAME) && fs::file_size(folder / FILE_NAME) >= 70000) return true;
            return false;
        };
        ASSERT_TRUE(test_support::wait_until(reached, 60s)) << test_support::read_file(child.err_file);
        // Temporary files beside the AppImage. They exist only between the start of the final copy
        // and its rename, hence one in the copy step and none in the others.
        const auto image_copies = [&] {
            std::vector<fs::path> out;
            for (const auto& e : fs::directory_iterator(app_dir->path()))
                if (is_temp_file_name(e.path().filename().string())) out.push_back(e.path());
            return out;
        };
        ASSERT_EQ(update_folders().size(), 1u);
        EXPECT_EQ(image_copies().size(), step == "copy" ? 1u : 0u);

        // The first sweep runs while the child is alive and must take nothing.
        sweep_update_leftovers(tmp_->path(), appimage);
        EXPECT_EQ(update_folders().size(), 1u) << "the running copy's folder was removed";
        EXPECT_EQ(image_copies().size(), step == "copy" ? 1u : 0u) << "the running copy's new image was removed";

        // SIGKILL can't be caught, so no destructor in the child gets to clean up.
        ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
        // The child must be gone before the second sweep, or its files would still count as in
        // use.
        test_support::wait_program(child.pid, 60s);
        EXPECT_EQ(update_folders().size(), 1u) << "a kill leaves it behind";
        sweep_update_leftovers(tmp_->path(), appimage);
        EXPECT_TRUE(update_folders().empty());
        EXPECT_TRUE(image_copies().empty());
        EXPECT_EQ(test_support::read_file(appimage), old_bytes);
    }
}

// The sweep takes only what is dead and ours: a folder held by this process, a temporary
// that is no image copy, a link and a name of another form stay.
TEST_F(SelfUpdate, TheSweepLeavesWhatIsNotALeftover) {
    auto held = UpdateFolder::create();
    ASSERT_TRUE(held);
    // A valid name of six letters and digits that no process holds. The nested file makes the
    // sweep delete a folder that isn't empty.
    const fs::path dead = tmp_->path() / "velmoria-update-Ab12Cd";
    fs::create_directories(dead / "inner");
    test_support::write_file(dead / "inner" / "x", "y");
    // "notours" has seven characters where the form allows six.
    const fs::path other_form = tmp_->path() / "velmoria-update-notours";
    fs::create_directories(other_form);
    // "Link00" does fit the form, so it is spared for being a link. Its target must survive as
    // well.
    const fs::path link = tmp_->path() / "velmoria-update-Link00";
    fs::create_directory_symlink(other_form, link);
    // Both names have the same form. The modes set below tell them apart: 0700 for an image copy,
    // 0600 for an ordinary temporary file.
    const fs::path image_copy = app_dir->path() / ".velmoria-00112233445566ff.tmp";
    const fs::path plain_temp = app_dir->path() / ".velmoria-8899aabbccddeeff.tmp";
    test_support::write_file(image_copy, "half an image");
    fs::permissions(image_copy, fs::perms(0700));
    test_support::write_file(plain_temp, "{}");
    fs::permissions(plain_temp, fs::perms(0600));

    sweep_update_leftovers(tmp_->path(), appimage);
    EXPECT_TRUE(fs::exists(held->path()));
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(other_form));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(image_copy));
    EXPECT_TRUE(fs::exists(plain_temp));
    EXPECT_TRUE(fs::exists(appimage));
    // Without an AppImage nothing beside any image is looked at.
    test_support::write_file(image_copy, "x");
    // The same name and mode as the copy removed above, so it stays only because no image was
    // given.
    fs::permissions(image_copy, fs::perms(0700));
    sweep_update_leftovers(tmp_->path(), std::nullopt);
    EXPECT_TRUE(fs::exists(image_copy));
    // Both names start with the prefix that update_folders looks for, so TearDown would wait for
    // them and then fail.
    fs::remove(link);
    fs::remove_all(other_form);
}

// Compares whole vectors, so order counts as well as content: the restart switch comes just before
// /DIR, which stays last. The folder with a space is one argument with no quotes added.
TEST(WindowsInstaller, SwitchesInOrder) {
    EXPECT_EQ(windows_installer_args(false, "C:\\Apps\\Velmoria"),
              (std::vector<std::string>{"/CURRENTUSER", "/SP-", "/SILENT", "/NORESTART", "/NOCLOSEAPPLICATIONS",
                                        "/DIR=C:\\Apps\\Velmoria"}));
    EXPECT_EQ(windows_installer_args(true, "C:\\Program Files\\Velmoria"),
              (std::vector<std::string>{"/CURRENTUSER", "/SP-", "/SILENT", "/NORESTART", "/NOCLOSEAPPLICATIONS",
                                        "/VELMORIA_RESTART=1", "/DIR=C:\\Program Files\\Velmoria"}));
}

}  // namespace
}  // namespace velmoria::updates
