/*
 * Checks how a SaveJob reaches the disk, without running a core. Each test fills a job by hand,
 * with files and sometimes a resume point, and persists it in a temporary folder. The main rules
 * are that an old file marked for backup is moved aside before the new one is written, and that
 * one failing file doesn't stop the others.
 */
#include "battery.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_dir.hpp"

using namespace velmoria;
using velmoria::test_support::read_file;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

namespace {

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Whole seconds since the epoch, the same unit that backup names end in.
long long now_secs() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted before tests index them.
    std::sort(out.begin(), out.end());
    return out;
}

// The states folder and save name given here lead to states/g1/gambatte.resume.
SaveStateData state_for(const TempDir& dir) {
    SaveStateData s;
    s.game.id = "g1";
    s.game.title = "Quest";
    s.game.path = dir / "roms" / "quest.gb";
    s.folders = ResumeStore{dir.path(), dir / "states"};
    s.core_version = "v1";
    s.save_name = "gambatte_libretro";
    s.bytes = {1, 2, 3};
    return s;
}

}  // namespace

TEST(BatteryFiles, NamesFollowTheSaveName) {
    const fs::path saves = "/d/saves";
    // A trailing _libretro is dropped from the name, while other endings such as _aes stay. Slot 0
    // is save RAM and slot 1 the clock.
    EXPECT_EQ(save_file_path(saves, "g1", "snes9x_libretro", 0), "/d/saves/g1/snes9x.srm");
    EXPECT_EQ(save_file_path(saves, "g1", "snes9x_libretro", 1), "/d/saves/g1/snes9x.rtc");
    EXPECT_EQ(save_file_path(saves, "g1", "geolith_aes", 0), "/d/saves/g1/geolith_aes.srm");
}

TEST(BatteryPersist, WritesFilesAndKeepsOldFileOnce) {
    TempDir dir;
    const fs::path srm = dir / "saves" / "g1" / "gambatte.srm";
    const fs::path rtc = dir / "saves" / "g1" / "gambatte.rtc";
    write_file(srm, std::string(32768, 'x'));
    const long long before = now_secs();
    SaveJob job;
    job.title = "The Quest";
    // Both ask for a backup, but only the first has an old file on disk.
    job.files = {SaveFileData{srm, bytes("new"), true, nullptr}, SaveFileData{rtc, bytes("clock"), true, nullptr}};
    job.state = state_for(dir);
    ASSERT_TRUE(persist_save_job(job).ok());
    EXPECT_EQ(read_file(srm), "new");
    EXPECT_EQ(read_file(rtc), "clock");  // nothing to keep: no backup
    const auto names = names_in(dir / "saves" / "g1");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "gambatte.rtc");
    EXPECT_EQ(names[1], "gambatte.srm");
    ASSERT_TRUE(names[2].starts_with("gambatte.srm.old-"));
    // The prefix gambatte.srm.old- is 17 characters long, so the rest is the time of the backup.
    EXPECT_GE(std::stoll(names[2].substr(17)), before);
    EXPECT_EQ(read_file(dir / "saves" / "g1" / names[2]), std::string(32768, 'x'));
    EXPECT_TRUE(fs::exists(dir / "states" / "g1" / "gambatte.resume"));
}

TEST(BatteryPersist, TakenBackupNameGetsCounter) {
    TempDir dir;
    const fs::path srm = dir / "a.srm";
    write_file(srm, "old");
    const long long secs = now_secs();
    // Takes the plain backup name for the next 30 seconds, because the clock may tick before the
    // job runs. Whichever second it uses, it has to fall back to the -2 name.
    for (long long s = secs; s < secs + 30; ++s) write_file(dir / ("a.srm.old-" + std::to_string(s)), "taken");
    SaveJob job;
    job.title = "A";
    job.files = {SaveFileData{srm, bytes("new"), true, nullptr}};
    ASSERT_TRUE(save_writer_main(job).ok());
    bool counter = false;
    for (long long s = secs; s < secs + 30; ++s)
        if (fs::path p = dir / ("a.srm.old-" + std::to_string(s) + "-2"); fs::exists(p)) counter = read_file(p) == "old";
    EXPECT_TRUE(counter);
}

TEST(BatteryPersist, FailedWriteStillWritesTheRest) {
    TempDir dir;
    const fs::path srm = dir / "saves" / "g1" / "gambatte.srm";
    const fs::path rtc = dir / "saves" / "g1" / "gambatte.rtc";
    write_file(srm / "occupied", "");  // a non-empty folder where the file should be
    SaveJob job;
    job.title = "The Quest";
    // The blocked file comes first, so the clock is written only if the job goes on after a
    // failure.
    job.files = {SaveFileData{srm, bytes("new"), false, nullptr}, SaveFileData{rtc, bytes("clock"), false, nullptr}};
    job.state = state_for(dir);
    auto r = persist_save_job(job);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Could not save The Quest: ")) << r.error();
    EXPECT_EQ(read_file(rtc), "clock");
    EXPECT_TRUE(fs::exists(dir / "states" / "g1" / "gambatte.resume"));
}

TEST(BatteryPersist, FailedMoveAsideSkipsFileAndRearmsBackup) {
    TempDir dir;
    // The backup name of this file is longer than a file name may be.
    const fs::path srm = dir / (std::string(240, 's') + ".srm");
    write_file(srm, "long user save");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    SaveJob job;
    job.title = "The Quest";
    job.files = {SaveFileData{srm, bytes("new"), true, flag}, SaveFileData{dir / "b.rtc", bytes("c"), false, nullptr}};
    auto r = persist_save_job(job);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Could not save The Quest: File name too long");
    // Without a backup the new data must not be written, or the user's only copy would be lost.
    EXPECT_EQ(read_file(srm), "long user save");
    EXPECT_EQ(read_file(dir / "b.rtc"), "c");
    // Set again by the failed move, so that a later job still knows a backup is due.
    EXPECT_TRUE(flag->load());
}
