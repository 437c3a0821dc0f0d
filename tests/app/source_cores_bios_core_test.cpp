// The BIOS rules with the cores built from their sources, through the program's own
// launch: from the library's request to the worker's reply and the dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app.hpp"
#include "core/launch.hpp"
#include "rom_manager/archive_fixtures.hpp"
#include "rom_manager/library_ops.hpp"
#include "support/source_cores.hpp"
#include "support/temp_dir.hpp"
#include "fixtures/test_roms.hpp"

using namespace velmoria;
using namespace velmoria::app;
using velmoria::test_support::ScopedEnv;
using velmoria::test_support::source_core_library;
using velmoria::test_support::source_core_missing;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;
using ui::LibraryAction;
using ui::LibraryActionKind;

namespace {

// The main message that both launches of the Neo Geo test must show. The detail text tells a
// missing archive from an incomplete one, while this sentence stays the same for both.
const char* const NEO_GEO_DIALOG =
    "Add a complete MVS (neogeo.zip) or AES (aes.zip) BIOS archive to the BIOS folder. Keep the ZIP intact.";

// The Neo Geo BIOS members geolith reads, zeroed at their real sizes.
std::vector<test_fixtures::ArchiveItem> neo_geo_bios(std::initializer_list<const char*> members) {
    std::vector<test_fixtures::ArchiveItem> items;
    // The count-and-character constructor gives 131072 bytes (0x20000) per member; a string made
    // from a literal would end at its first NUL and leave the member empty.
    for (const char* m : members) items.push_back({m, std::string(0x20000, '\0')});
    return items;
}

// Member order carries the set-up and the teardown. `root` comes first because the other paths and
// both environment values are built from it; destruction runs backwards, so the application object
// goes first, then the environment overrides, and the temporary folder last.
class SourceCoreLaunch : public ::testing::Test {
protected:
    TempDir root{"velmoria-source-launch"};
    fs::path data = root / "data";
    fs::path cores = root / "cores";
    fs::path bios = root / "bios";
    ScopedEnv data_env{"VELMORIA_DATA_DIR", (root / "data").c_str()};
    ScopedEnv root_env{"VELMORIA_ROOT", root.path().c_str()};
    std::unique_ptr<AppState> s;

    void SetUp() override {
        fs::create_directories(data);
        fs::create_directories(cores);
        fs::create_directories(bios);
        AppEnvironment env;
        env.cores_folder = cores;
        env.bios_folder = bios;
        s = build_app_state(data, std::move(env));
        // Set on the built object, so no settings.json is written and the start itself runs as on
        // a fresh data folder.
        s->legal_acknowledged = true;
    }

    // False (and the test is to be skipped) when the core was not built.
    bool install(const std::string& core) {
        const auto library = source_core_library(core);
        if (!library) return false;
        // The built library is linked, not copied: "geolith_libretro" becomes
        // cores/geolith_libretro.so. create_symlink throws when the name exists, so a test may
        // install a given core once.
        fs::create_symlink(*library, cores / (core + ".so"));
        return true;
    }

    // The ID is fixed, so a test should add one game. The entry goes into the collection in memory
    // and is not saved; the returned copy is what finish_launch takes.
    RomEntry add_game(const std::string& file, const std::string& bytes, System system) {
        RomEntry e;
        e.id = "g1";
        e.title = "Bios Test";
        e.path = root / "games" / file;
        e.system = system;
        write_file(e.path, bytes);
        s->library.roms.push_back(e);
        return e;
    }

    // Steps the launch until it ends: the worker loads the real core meanwhile.
    void finish_launch(const RomEntry& game) {
        s->request_launch(game, false);
        // The launch advances a step per call, with a short sleep that leaves time to the worker.
        // The two-minute limit turns a launch that never ends into a failed assertion instead of a
        // hanging test. That assertion leaves this helper, not the calling test.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (s->play.pending_launch && std::chrono::steady_clock::now() < give_up) {
            s->launch_pending_game();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(s->play.pending_launch);
    }

    std::string failure() const {
        return s->dialogs.launch_error ? s->dialogs.launch_error->message + " / " + s->dialogs.launch_error->detail : std::string("none");
    }
};

}  // namespace

TEST_F(SourceCoreLaunch, PlayStationGameStartsWithAnEmptyBiosFolder) {
    if (!install("pcsx_rearmed_libretro")) GTEST_SKIP() << source_core_missing("pcsx_rearmed_libretro");
    // The cue sheet refers to "disc.bin" by its bare name, so the image has to lie in the same
    // folder as the cue, which is the path the library entry carries.
    write_file(root / "games" / "disc.bin", test_support::playstation_disc());
    const RomEntry game = add_game("disc.cue", test_support::playstation_cue("disc.bin"), System::PlayStation);
    finish_launch(game);
    ASSERT_FALSE(s->dialogs.launch_error) << failure();
    EXPECT_TRUE(s->play.play_window_open);
    EXPECT_TRUE(s->play.play_session.session);
    // Still empty after the launch: the game neither needed a BIOS file nor had one put there for
    // it.
    EXPECT_TRUE(fs::is_empty(bios));
}

TEST_F(SourceCoreLaunch, NintendoDsGameStartsWithAnEmptyBiosFolder) {
    if (!install("melonds_libretro")) GTEST_SKIP() << source_core_missing("melonds_libretro");
    const RomEntry game = add_game("red.nds", test_support::nds_rom(), System::NintendoDs);
    finish_launch(game);
    ASSERT_FALSE(s->dialogs.launch_error) << failure();
    EXPECT_TRUE(s->play.play_window_open);
    EXPECT_TRUE(s->play.play_session.session);
    EXPECT_TRUE(fs::is_empty(bios));
}

// Without an archive the launch stops before the core; with an archive that is not a
// complete BIOS the core's launch stops. Both end in the Neo Geo dialog.
TEST_F(SourceCoreLaunch, NeoGeoGameWithoutItsBiosGetsTheBiosHint) {
    if (!install("geolith_libretro")) GTEST_SKIP() << source_core_missing("geolith_libretro");
    const RomEntry game = add_game("cart.neo", test_support::neo_geo_cartridge(), System::NeoGeo);
    finish_launch(game);
    ASSERT_TRUE(s->dialogs.launch_error);
    EXPECT_EQ(s->dialogs.launch_error->message, NEO_GEO_DIALOG);
    EXPECT_EQ(s->dialogs.launch_error->detail,
              "BIOS required: neogeo.zip or aes.zip \u2014 Add your MVS or AES BIOS archive to the BIOS folder without "
              "unpacking it.");
    EXPECT_EQ(s->dialogs.launch_error->action, LibraryAction::plain(LibraryActionKind::OpenBiosFolder));
    EXPECT_FALSE(s->play.play_window_open);

    // The first dialog is dropped so that what the checks below read can only come from the second
    // launch.
    s->dialogs.launch_error.reset();
    // One member under the right archive name gets past the check for a missing archive but is not
    // a complete BIOS, so the detail changes from "neogeo.zip or aes.zip" to "a complete
    // neogeo.zip or aes.zip".
    test_fixtures::write_with_libarchive(bios / "neogeo.zip", neo_geo_bios({"sp-s2.sp1"}), false);
    finish_launch(game);
    ASSERT_TRUE(s->dialogs.launch_error);
    EXPECT_EQ(s->dialogs.launch_error->message, NEO_GEO_DIALOG);
    EXPECT_EQ(s->dialogs.launch_error->detail,
              "BIOS required: a complete neogeo.zip or aes.zip \u2014 Check the contents of the MVS or AES BIOS archive.");
    EXPECT_FALSE(s->play.play_window_open);
}

// geolith opens "aes.zip" only when told the AES system, and reads "neo-po.bin" from it
// only when told the Japanese region: the game loads only if both options reached it.
TEST(SourceCoreNeoGeo, GeolithReceivesTheSystemAndRegionOfTheBiosArchive) {
    const auto library = source_core_library("geolith_libretro");
    if (!library) GTEST_SKIP() << source_core_missing("geolith_libretro");
    TempDir dir("velmoria-geolith");
    // The request is filled in by hand and handed straight to the launch function, without an
    // application object, so that the loaded core and its options can be inspected.
    core::LaunchRequest request;
    request.game.id = "neo1";
    request.game.title = "Neo Test";
    request.game.system = System::NeoGeo;
    request.game.path = dir / "cart.neo";
    write_file(request.game.path, test_support::neo_geo_cartridge());
    fs::create_directories(dir / "cores");
    fs::create_symlink(*library, dir / "cores" / "geolith_libretro.so");
    request.cores_folder = dir / "cores";
    request.bios_folder = dir / "bios";
    request.saves_folder = dir / "saves";
    request.resume_store = ResumeStore{dir.path(), dir / "states"};
    request.core_name = "geolith_libretro";
    request.pad_mask = 0x01;
    fs::create_directories(request.bios_folder);
    test_fixtures::write_with_libarchive(request.bios_folder / "aes.zip", neo_geo_bios({"000-lo.lo", "neo-po.bin"}),
                                         false);
    std::atomic<bool> cancel{false};
    auto r = core::launch_session(request, nullptr, cancel);
    ASSERT_TRUE(r.ok()) << core::launch_error_text(r.error());
    EXPECT_EQ(r->save_name, "geolith_aes");
    auto& loaded = *r->core;
    // at() throws when an option was never set, so a missing key fails the test as surely as a
    // wrong value.
    EXPECT_STREQ(loaded.options.at("geolith_system_type").c_str(), "aes");
    EXPECT_STREQ(loaded.options.at("geolith_region").c_str(), "jp");
}
