// Debian's NES, SNES, Nintendo DS and PlayStation cores play cartridges made here through
// the program's own launch, play session and pause menu: the picture, a held button, the
// battery save across launches, the resume point, and a launch the core refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "app.hpp"
#include "app/play.hpp"
#include "core/launch.hpp"
#include "cores/catalog.hpp"
#include "fixtures/launch_fixture.hpp"
#include "fixtures/test_roms.hpp"
#include "support/temp_dir.hpp"
#include "ui/play/pause_menu.hpp"

using namespace velmoria;
using namespace velmoria::app;
using velmoria::test_support::read_file;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;
using ui::PauseMenuItem;

namespace {

constexpr uint16_t RETRO_B = 1u << 0;
constexpr uint16_t RETRO_A = 1u << 8;

// A Debian core package, the library it installs and the system it stands in for.
struct StandIn {
    const char* package;
    const char* library;
    System system;
};
const StandIn NESTOPIA{"libretro-nestopia", "nestopia_libretro", System::Nes};
const StandIn BSNES_MERCURY{"libretro-bsnes-mercury-balanced", "bsnes_mercury_balanced_libretro", System::Snes};
const StandIn DESMUME{"libretro-desmume", "desmume_libretro", System::NintendoDs};
const StandIn BEETLE_PSX{"libretro-beetle-psx", "mednafen_psx_libretro", System::PlayStation};

// Debian packages these cores under names of their own, which no system's core has; under
// the catalog's name for its system the program takes the library for that system's core, as
// it would one a user places in the cores folder. Only tests do this: the mirror and the
// bootstrap never carry a stand-in.
void install_stand_in(const StandIn& stand_in, const fs::path& cores, const std::string& as) {
    const fs::path library = fs::path(VELMORIA_DEBIAN_CORE_DIR) / (std::string(stand_in.library) + ".so");
    ASSERT_TRUE(fs::is_regular_file(library)) << stand_in.package << " is not installed (scripts/install-deps)";
    fs::create_directories(cores);
    fs::create_symlink(library, cores / (as + ".so"));
}

std::string catalog_core(System system) {
    const std::string name(rom_manager::system_default_core(system));
    EXPECT_NE(cores::find_catalog_core(name), nullptr) << name;
    return name;
}

struct Rgb {
    unsigned r, g, b;
};
std::ostream& operator<<(std::ostream& os, Rgb c) { return os << c.r << "," << c.g << "," << c.b; }
bool is_red(Rgb c) { return c.r >= 96 && c.r > 2 * c.g && c.r > 2 * c.b; }
bool is_green(Rgb c) { return c.g >= 64 && c.g > c.r + 32 && c.g > c.b + 32; }

// The picture's pixel at a share of its width and height.
Rgb pixel(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, double x, double y) {
    const uint32_t p = pixels.at(size_t(height * y) * width + size_t(width * x));
    return {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};
}

std::vector<fs::path> files_under(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) out.push_back(it->path());
    return out;
}

// The program's state over a data folder, with the play session on a clock the test moves.
class StandInPlay : public test_support::LaunchFixture {
protected:
    core::Instant now = std::chrono::steady_clock::now();

    void SetUp() override {
        LaunchFixture::SetUp();
        s->play.play_session.clock = [this] { return now; };
    }

    void install(const StandIn& stand_in) { install_stand_in(stand_in, cores, catalog_core(stand_in.system)); }

    // A launch that must start the game.
    void launch(const RomEntry& game) {
        s->request_launch(game, false);
        ASSERT_NO_FATAL_FAILURE(finish_launch());
        ASSERT_FALSE(s->dialogs.launch_error) << s->dialogs.launch_error->message << " / "
                                              << s->dialogs.launch_error->detail;
        ASSERT_TRUE(s->play.play_window_open);
        ASSERT_TRUE(s->play.play_session.session);
    }

    // `frames` frames of the play screen with player 1 holding `buttons`.
    void play(uint16_t buttons, int frames) {
        core::PlaySession& p = s->play.play_session;
        std::array<libretro::PortState, 4> ports{};
        ports[0].buttons = buttons;
        for (int i = 0; i < frames; ++i) {
            p.set_player_input(ports, 0x01);
            now += p.frame_interval;
            p.run_due_frames();
        }
    }

    Rgb picture(double x = 0.5, double y = 0.5) const {
        const core::EmulatorHandle& h = *s->play.play_session.session;
        return pixel(h.pixels, h.width, h.height, x, y);
    }

    // The game's counter, read from the core's save RAM on the worker.
    unsigned counter() {
        auto got = core::send_emulator_command(*s->play.play_session.session->worker(), [](libretro::LoadedCore& c) {
            auto region = libretro::core_memory_region(c, 0);
            return !region || region->size < 2 ? ~0u : unsigned(region->data[0] | region->data[1] << 8);
        });
        return got.value_or(~0u);
    }

    std::string choose(PauseMenuItem item) {
        ui::run_pause_action(s->play.play_session, s->play.pause_menu, s->play.play_overlay, item);
        return s->play.pause_menu.message.value_or("");
    }
};

struct CartridgeCase {
    const StandIn* stand_in;
    const char* file;
    std::string (*rom)();
    const char* save_file;
};
void PrintTo(const CartridgeCase& c, std::ostream* os) { *os << c.stand_in->library; }

class StandInCartridge : public StandInPlay, public ::testing::WithParamInterface<CartridgeCase> {};

}  // namespace

TEST_P(StandInCartridge, HeldButtonTurnsThePictureAndCountsIntoSavesThatComeBack) {
    const CartridgeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(install(*c.stand_in));
    const RomEntry game = add_game("g1", "Counter Test", c.file, c.rom(), c.stand_in->system);
    ASSERT_NO_FATAL_FAILURE(launch(game));
    // The first input after the start (and after a resume) only learns what is held already.
    play(0, 10);
    EXPECT_TRUE(is_red(picture())) << picture();
    const unsigned start = counter();
    ASSERT_NE(start, ~0u) << "no save RAM";
    auto counted_since = [&](unsigned from) { return (counter() - from) & 0xFFFF; };

    play(RETRO_A, 60);
    EXPECT_TRUE(is_green(picture())) << picture();
    EXPECT_GE(counted_since(start), 55u);
    EXPECT_LE(counted_since(start), 61u);
    play(0, 10);
    EXPECT_TRUE(is_red(picture())) << picture();
    const unsigned held = counter();
    play(0, 10);
    EXPECT_EQ(counter(), held) << "released, the counter stays";

    // The pause menu keeps a resume point and goes back to it.
    core::PlaySession& p = s->play.play_session;
    p.pause();
    EXPECT_EQ(choose(PauseMenuItem::SaveResumePoint), "Resume point saved");
    EXPECT_TRUE(p.has_resume_point());
    choose(PauseMenuItem::Resume);
    play(0, 1);
    play(RETRO_A, 30);
    EXPECT_GE(counted_since(held), 25u);
    p.pause();
    EXPECT_EQ(choose(PauseMenuItem::LoadResumePoint), "Resume point loaded");
    EXPECT_EQ(counter(), held);
    EXPECT_TRUE(is_red(picture())) << picture();

    // Closing writes the battery save; the next launch starts from it.
    ASSERT_TRUE(close_play_session(*s));
    const std::string srm = read_file(data / "saves" / game.id / c.save_file);
    ASSERT_GE(srm.size(), 2u);
    EXPECT_EQ(unsigned(uint8_t(srm[0]) | uint8_t(srm[1]) << 8), held);
    ASSERT_NO_FATAL_FAILURE(launch(game));
    EXPECT_EQ(counter(), held) << "the save came back";
    play(0, 1);
    play(RETRO_A, 30);
    EXPECT_GE(counted_since(held), 25u);
    EXPECT_TRUE(is_green(picture())) << picture();
}

INSTANTIATE_TEST_SUITE_P(Systems, StandInCartridge,
                         ::testing::Values(CartridgeCase{&NESTOPIA, "counter.nes", test_support::nes_counter_rom,
                                                         "fceumm.srm"},
                                           CartridgeCase{&BSNES_MERCURY, "counter.sfc", test_support::snes_counter_rom,
                                                         "bsnes.srm"}),
                         [](const auto& info) { return std::string(info.param.stand_in->library); });

// The DS stand-in boots the cartridge with no BIOS file and draws both screens.
TEST_F(StandInPlay, NintendoDsCartridgeDrawsBothScreensWithAnEmptyBiosFolder) {
    ASSERT_NO_FATAL_FAILURE(install(DESMUME));
    const RomEntry game = add_game("g1", "Screens", "screens.nds", test_support::nds_rom(), System::NintendoDs);
    ASSERT_NO_FATAL_FAILURE(launch(game));
    play(0, 30);
    const core::EmulatorHandle& h = *s->play.play_session.session;
    EXPECT_EQ(h.width, 256u);
    EXPECT_EQ(h.height, 384u);
    EXPECT_TRUE(is_red(picture(0.5, 0.25))) << picture(0.5, 0.25);
    EXPECT_TRUE(is_green(picture(0.5, 0.75))) << picture(0.5, 0.75);
    EXPECT_TRUE(fs::is_empty(bios));
    EXPECT_TRUE(close_play_session(*s));
}

// The PlayStation stand-in needs a BIOS file: with none it refuses the game (by throwing
// out of retro_load_game), and the launch ends in the launch-error dialog, the core's own
// reason logged, nothing written and nothing crashed.
TEST_F(StandInPlay, PlayStationStandInRefusesTheDiscWithoutBios) {
    ASSERT_NO_FATAL_FAILURE(install(BEETLE_PSX));
    write_file(root / "disc.bin", test_support::playstation_disc());
    const RomEntry game = add_game("g1", "Disc", "disc.cue", test_support::playstation_cue("disc.bin"), System::PlayStation);
    s->request_launch(game, false);
    ::testing::internal::CaptureStderr();
    finish_launch();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(s->dialogs.launch_error);
    // Its reason for the missing BIOS file; the dialog's detail may end with it too.
    const std::string reason = "Error opening file No such file or directory";
    EXPECT_NE(log.find("[core:E] " + reason), std::string::npos) << log;
    EXPECT_FALSE(s->dialogs.launch_error->detail.empty());
    EXPECT_FALSE(s->play.play_window_open);
    EXPECT_FALSE(s->play.play_session.session);
    EXPECT_TRUE(files_under(data / "saves").empty());
    EXPECT_TRUE(files_under(data / "states").empty());
    EXPECT_TRUE(fs::is_empty(bios));
    EXPECT_FALSE(s->library.roms.front().last_played);
}

// The NES profile's port calls: nestopia reads no pad until its ports are set, so only under
// the catalog's NES name does player 1's button reach the game. Player 3's pad goes to port 2
// as the four-player adapter's device of the catalog's core, which nestopia does not offer: the
// game reads no adapter either way.
TEST(StandInNes, PortCallsOfTheNesProfileReachTheCore) {
    struct Case {
        std::string installed_as;
        unsigned player1_frames;  // at least
        uint8_t player3;
        uint8_t signature;
    };
    for (const Case& c : {Case{"fceumm_libretro", 8, 0xFF, 0xFF}, Case{"plain_nes_libretro", 0, 0x00, 0x00}}) {
        SCOPED_TRACE(c.installed_as);
        TempDir dir("velmoria-nes-ports");
        ASSERT_NO_FATAL_FAILURE(install_stand_in(NESTOPIA, dir / "cores", c.installed_as));
        core::LaunchRequest request;
        request.game.id = "four";
        request.game.title = "Four";
        request.game.system = System::Nes;
        request.game.path = dir / "four.nes";
        write_file(request.game.path, test_support::nes_counter_rom());
        request.cores_folder = dir / "cores";
        request.bios_folder = dir / "bios";
        request.saves_folder = dir / "saves";
        request.resume_store = ResumeStore{dir.path(), dir / "states"};
        request.core_name = c.installed_as;
        request.pad_mask = 0x00010001;  // players 1 and 3
        std::atomic<bool> cancel{false};
        auto r = core::launch_session(request, nullptr, cancel);
        ASSERT_TRUE(r.ok()) << core::launch_error_text(r.error());
        libretro::LoadedCore& core = *r->core;
        libretro::InputSnapshot input;
        input.connected = request.pad_mask;
        input.ports[0].buttons = RETRO_A;
        input.ports[2].buttons = RETRO_B;  // NES bit 1
        libretro::apply_input_snapshot(core, input);
        for (int f = 0; f < 10; ++f) libretro::run_core_frame(core);
        auto region = libretro::core_memory_region(core, 0);
        ASSERT_TRUE(region);
        ASSERT_GE(region->size, 4u);
        const unsigned counted = region->data[0] | region->data[1] << 8;
        if (c.player1_frames == 0) {
            EXPECT_EQ(counted, 0u);
        } else {
            EXPECT_GE(counted, c.player1_frames);
        }
        EXPECT_EQ(region->data[2], c.player3);
        EXPECT_EQ(region->data[3], c.signature);
    }
}
