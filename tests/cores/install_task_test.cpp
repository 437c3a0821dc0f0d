#include "cores/install_task.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "cores/choice.hpp"
#include "cores/mirror.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::cores {
namespace {

using namespace std::chrono_literals;
using rom_manager::Library;
using rom_manager::RomEntry;
using rom_manager::System;
using test_support::HttpTestServer;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// This tiny library only answers the version question, which is enough for the load check. It is
// packed under the name of a real core.
const fs::path OK_CORE = fs::path(VELMORIA_TEST_CORE_DIR) / "install_ok_libretro.so";

RomEntry game(std::string id, System system, std::string file) {
    RomEntry e;
    e.id = std::move(id);
    e.title = "Game";
    // Nothing creates these files. The tests use only the system and the file name.
    e.path = fs::path("/games") / file;
    e.system = system;
    return e;
}

// A catalog offering the Game Boy core from a mirror this test writes; nothing else.
class StartCoreInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // The returned record goes into the catalog as it is, so its size, hashes and relative
        // file path match the archive just written.
        auto packed = pack_core_build(mirror, "gambatte_libretro", OK_CORE, "1.2.3", "notes\n");
        ASSERT_TRUE(packed.ok()) << packed.error().message;
        CoreEntry gb;
        gb.core = "gambatte_libretro";
        gb.name = "Gambatte";
        gb.builds = {*packed};
        catalog.cores.push_back(gb);
        // The base ends in a slash because the build's relative file path is joined to it.
        catalog.mirror = "file://" + mirror.string() + "/";
        // The setup holds a pointer to the fixture's catalog, so later changes to the catalog are
        // seen by the next start without building the setup again.
        setup = {cores, bios, &catalog, {}};
        library.roms = {game("gb1", System::GameBoy, "tetris.gb"), game("sfc1", System::Snes, "mario.sfc"),
                        game("ps1", System::PlayStation, "disc.cue"), game("ng1", System::NeoGeo, "mslug.zip")};
        server.serve_folder(mirror);
    }

    // The install thread's one outcome; the channel then closes.
    InstallOutcome outcome_of(CoreInstallTask& task) {
        auto got = task.thread.take_for(30s);
        EXPECT_TRUE(got && *got);
        // Waiting for the close as well proves that the thread sends no second outcome.
        auto after = task.thread.take_for(30s);
        EXPECT_TRUE(after && !*after);
        if (!got || !*got) return make_err(InstallError::download("no outcome"));
        return std::move(got->value());
    }

    // Guards against a mirror set in the environment of whoever runs the tests, which could
    // otherwise take the place of the catalog's mirror.
    ScopedEnv no_mirror_override{"VELMORIA_CORE_MIRROR", nullptr};
    TempDir root;
    fs::path mirror = root / "mirror";
    fs::path cores = root / "cores";
    fs::path bios = root / "bios";
    CoreCatalog catalog;
    CoreInstallSetup setup;
    Library library;
    HttpTestServer server;
};

TEST_F(StartCoreInstall, InstallsFromAFileMirrorAndTheServer) {
    const Build& build = catalog.cores[0].builds[0];
    // The braces copy both strings, so assigning catalog.mirror inside the loop does not change
    // the list being walked.
    for (const std::string& base : {catalog.mirror, server.base_url()}) {
        SCOPED_TRACE(base);
        fs::remove_all(cores);
        catalog.mirror = base;
        // A new empty task for each round. One that still held the first install would make the
        // second start report Busy.
        std::optional<CoreInstallTask> task;
        const auto started = start_core_install(library, "gb1", task, setup);
        EXPECT_EQ(started.kind, CoreInstallStart::Kind::Started);
        EXPECT_EQ(started.info_notice, "");
        ASSERT_TRUE(task);
        EXPECT_EQ(task->label, "Gambatte");
        EXPECT_EQ(task->system, System::GameBoy);
        EXPECT_EQ(task->total, build.size);
        auto outcome = outcome_of(*task);
        ASSERT_TRUE(outcome.ok()) << fmt_install_error(outcome.error());
        EXPECT_EQ(task->progress->load(), build.size);
        // Exact equality works here: the counter has reached the total, and a number divided by
        // itself is exactly 1.
        EXPECT_EQ(task->fraction(), 1.0f);
        EXPECT_EQ(read_file(cores / "gambatte_libretro.so"), read_file(OK_CORE));
    }
}

TEST_F(StartCoreInstall, AFailedDownloadComesBackAsItsError) {
    // A hash of the right length that the archive does not have. Starting still succeeds, because
    // the mismatch can only be found by the thread once the bytes are in.
    catalog.cores[0].builds[0].sha256 = std::string(64, '0');
    std::optional<CoreInstallTask> task;
    ASSERT_EQ(start_core_install(library, "gb1", task, setup).kind, CoreInstallStart::Kind::Started);
    auto outcome = outcome_of(*task);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, InstallErrorKind::Mismatch);
    EXPECT_FALSE(fs::exists(cores / "gambatte_libretro.so"));
}

TEST_F(StartCoreInstall, TheTasksStopRequestStopsTheThread) {
    // Read the archive before the record's file name is changed below, since that name is what
    // locates it in the mirror.
    const std::string archive = read_file(mirror / catalog.cores[0].builds[0].file);
    server.add_stall_body("/stalled.zip", archive, 10);
    catalog.mirror = server.base_url();
    catalog.cores[0].builds[0].file = "stalled.zip";
    std::optional<CoreInstallTask> task;
    ASSERT_EQ(start_core_install(library, "gb1", task, setup).kind, CoreInstallStart::Kind::Started);
    // Cancel once the first bytes are in and the body has stopped coming.
    while (task->progress->load() < 10) {
        // Taking an outcome here means that the install ended by itself. Without this check the
        // loop would wait forever for bytes that no longer come.
        ASSERT_FALSE(task->thread.try_take()) << "the install ended before it was cancelled";
        std::this_thread::yield();
    }
    // Ten bytes have arrived and the record still gives the full archive size as the total, so the
    // fraction lies strictly between its two ends.
    EXPECT_GT(task->fraction(), 0.0f);
    EXPECT_LT(task->fraction(), 1.0f);
    task->thread.request_stop();
    auto outcome = outcome_of(*task);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, InstallErrorKind::Cancelled);
    EXPECT_FALSE(fs::exists(cores / "gambatte_libretro.so"));
}

TEST_F(StartCoreInstall, ASecondRequestNamesTheRunningInstallsSystem) {
    // With a core for SNES on offer, the running install is the only reason left to refuse the
    // second request.
    catalog.cores.push_back(catalog.cores[0]);
    catalog.cores[1].core = "bsnes_libretro";
    std::optional<CoreInstallTask> task;
    ASSERT_EQ(start_core_install(library, "gb1", task, setup).kind, CoreInstallStart::Kind::Started);
    // The same address and the same system afterwards show that the refused request did not
    // replace the task in the caller's optional.
    auto* const first = &task->thread;
    const auto again = start_core_install(library, "sfc1", task, setup);
    EXPECT_EQ(again.kind, CoreInstallStart::Kind::Busy);
    EXPECT_EQ(again.info_notice, "Installing Game Boy support. Try again when it finishes.");
    EXPECT_EQ(&task->thread, first);
    EXPECT_EQ(task->system, System::GameBoy);
    // The first install must still finish normally after the refusal.
    EXPECT_TRUE(outcome_of(*task).ok());
}

TEST_F(StartCoreInstall, NoGameDoesNothing) {
    std::optional<CoreInstallTask> task;
    const auto started = start_core_install(library, "absent", task, setup);
    EXPECT_EQ(started.kind, CoreInstallStart::Kind::NoGame);
    EXPECT_EQ(started.info_notice, "");
    EXPECT_FALSE(task);
    // An unknown id must stop everything before the cores folder is even created.
    EXPECT_FALSE(fs::exists(cores));
}

TEST_F(StartCoreInstall, NoCatalogCoreExplainsWhy) {
    // A PlayStation core offered only elsewhere, and no SNES core at all.
    CoreEntry ps;
    ps.core = "pcsx_rearmed_libretro";
    ps.name = "PCSX ReARMed";
    // A copy of the good build that differs only in its target, so the target alone makes it
    // unusable here.
    Build elsewhere = catalog.cores[0].builds[0];
    elsewhere.target = "windows-x86_64";
    ps.builds = {elsewhere};
    catalog.cores.push_back(ps);
    struct Case {
        std::string id, notice;
    };
    // Three different reasons for the same NoCore result: the catalog has no core for the system,
    // it has one but only for another platform, or the game is an arcade ZIP, which gets its own
    // explanation.
    const Case cases[] = {
        {"sfc1", "Velmoria does not support SNES games yet. A core you add to this folder plays them."},
        {"ps1", "Velmoria plays PlayStation games only on Windows for now. A core you add to this folder plays them."},
        {"ng1", "Arcade ZIP sets need your own FBNeo core. Geolith only opens .neo cartridges here. A core you add to "
                "this folder plays them."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::optional<CoreInstallTask> task;
        const auto started = start_core_install(library, c.id, task, setup);
        EXPECT_EQ(started.kind, CoreInstallStart::Kind::NoCore);
        EXPECT_EQ(started.info_notice, c.notice);
        EXPECT_FALSE(task);
    }
}

}  // namespace
}  // namespace velmoria::cores
