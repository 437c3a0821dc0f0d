// The play window's body in headless frames: the picture's texture and its fit with black
// bars, the waiting text, Escape, the paused, mapping and paused-close states, and the
// input the game gets from keys and from SDL virtual pads.
#include "ui/play/play_window.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <set>

#include "ui/headless.hpp"
#include "input/gamepad_sdl.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_pad.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/play/input_mapper.hpp"

using namespace velmoria;
using namespace velmoria::ui;
using namespace std::chrono_literals;
using core::EmulatorHandle;
using core::Instant;
using core::PlaySession;
using rom_manager::System;
using ui::testing::HeadlessUi;

namespace {

// Stands in for the GPU side of TextureFactory: it stores no pixels, only counts calls and
// remembers the filter of the latest create. Ids come from the pre-incremented counter, so the
// first texture is 1 and no id is 0.
class CountingTextures : public TextureApi {
public:
    int created = 0, replaced = 0, destroyed = 0;
    TextureFilter filter = TextureFilter::Linear;
    uint32_t create(int, int, const unsigned char*, TextureFilter f) override {
        filter = f;
        return uint32_t(++created);
    }
    void replace(uint32_t, int, int, const unsigned char*, bool) override { ++replaced; }
    void destroy(uint32_t) override { ++destroyed; }
};

rom_manager::RomEntry game() {
    rom_manager::RomEntry g;
    g.id = "5eed";
    g.title = "Legend of Zelda, The (USA)";
    g.path = "/games/zelda.gb";
    g.system = System::GameBoy;
    return g;
}

// Pixel size and display size are passed separately so a test can ask for non-square pixels. The
// buffer holds exactly w * h pixels, widened to size_t before the multiplication, and counts as a
// first frame that is ready for upload.
EmulatorHandle picture_handle(uint32_t w, uint32_t h, float dw, float dh) {
    EmulatorHandle handle;
    handle.backend = std::make_unique<libretro::LoadedCore>();  // nothing loaded: frames draw nothing
    handle.fps = 60.0;
    handle.width = w;
    handle.height = h;
    handle.display_width = dw;
    handle.display_height = dh;
    handle.pixels.assign(size_t(w) * h, 0xFF0000FFu);
    return handle;
}

// Mask of one button id in a port's buttons: bit(8) is 0x0100. Ids run from 0 to 15; the narrowing
// to 16 bits would turn bit(16) into 0.
constexpr uint16_t bit(int id) { return uint16_t(1u << id); }

// One play window with its session, clock, hooks and input. Member order matters: dir exists
// before play takes its paths, and textures is declared before play so that it is destroyed after
// it. The clock and the hooks capture this, so a Fixture must stay where it was constructed.
struct Fixture {
    HeadlessUi ui{false, ImVec2(1000, 600)};
    test_support::TempDir dir{"velmoria-playwin"};
    // Time moves only when a test adds to this. The session reads it through the lambda given to
    // play, so a step made between two runs is the whole time the second one sees.
    Instant now = Instant{} + 1000h;
    // Borrowed: the object belongs to textures and lives as long as that factory.
    CountingTextures* api = nullptr;
    std::unique_ptr<TextureFactory> textures;  // outlives the session's texture
    PlaySession play = PlaySession::for_data_folder(dir.path(), dir / "cores", dir / "bios", [this] { return now; });
    FrameInput input;
    ViewportFrame frame;
    PlayScreenHooks hooks;
    // Key codes that are down. Unlike input, run() leaves this alone, so a key stays held over
    // frames until the test changes the set.
    std::set<int32_t> held;
    int resets = 0, navigations = 0, mapper_steps = 0, overlays = 0;
    bool navigation_closes = false;
    std::optional<PlayPicture> last_picture;

    Fixture() {
        auto counting = std::make_unique<CountingTextures>();
        // Taken before the move below, which leaves counting empty.
        api = counting.get();
        textures = std::make_unique<TextureFactory>(std::move(counting));
        frame.input = &input;
        frame.inner_size = ImVec2(1000, 600);
        hooks.reset_pause_menu = [this] { ++resets; };
        hooks.pause_navigation = [this] {
            ++navigations;
            return navigation_closes;
        };
    }
    void begin(EmulatorHandle handle) { play.begin_play_session(game(), std::move(handle)); }

    // One whole frame. ImGui::Render must come before a test looks at draw data, and the queued
    // presses and the close flag are cleared afterwards, so each lasts for a single frame.
    // Assigning to input keeps its address, which frame.input and the hooks of play_state_hooks
    // point to.
    PlayScreenOutcome run() {
        PlayScreenInput in{play, frame, textures.get(), hooks, [this](int32_t code) { return held.count(code) > 0; }};
        ImGui::NewFrame();
        PlayScreenOutcome out = play_window_contents(in);
        ImGui::Render();
        input = FrameInput{};
        frame.close_requested = false;
        return out;
    }
    // Queues a press for the next run(). It does not touch held, so it reaches the window's key
    // handling but not the game's polled keys.
    void press(int32_t keycode, uint16_t mods = 0, bool repeat = false) {
        input.keys.push_back(KeyPress{0, keycode, mods, repeat, false});
    }
    // Needs a running session: call it after begin() and before stop_session().
    const libretro::PortState& port(size_t k) { return play.session->input.ports[k]; }
};

// The screen rectangle covered by the draw commands that use a texture.
std::optional<std::pair<ImVec2, ImVec2>> textured_rect(TextureHandle tex) {
    // Inverted limits, so the first vertex sets both corners whatever its position.
    ImVec2 lo(FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX);
    bool found = false;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i) {
        const ImDrawList* list = dd->CmdLists[i];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Commands that carry a callback draw no triangles of their own, and other textures,
            // such as the font's, would widen the rectangle.
            if (cmd.TextureId != tex.im_id() || cmd.UserCallback) continue;
            // A list's vertices are shared by all its commands, so the walk goes through this
            // command's own stretch of the index buffer instead of the vertex buffer.
            for (unsigned e = 0; e < cmd.ElemCount; ++e) {
                const ImVec2 p = list->VtxBuffer[list->IdxBuffer[int(cmd.IdxOffset + e)]].pos;
                lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
                hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
                found = true;
            }
        }
    }
    if (!found) return std::nullopt;
    return std::make_pair(lo, hi);
}

// The session keeps its texture without a type, and the cast is unchecked: it relies on the play
// window having stored a TextureHandle there. Before the first upload the pointer is null and the
// result is an empty handle.
TextureHandle shown_texture(const PlaySession& play) {
    const auto* tex = static_cast<const TextureHandle*>(play.display_texture.get());
    return tex ? *tex : TextureHandle{};
}

}  // namespace

// The expected sizes use the smaller of the two axis ratios. For 320x240 in 1000x600 these are
// 3.125 and 2.5, so 2.5 gives 800x600; for 160x144 in 100x100 they are 0.625 and about 0.694, so
// 0.625 gives 100x90.
TEST(PlayWindowFit, KeepsTheAspectAndFillsOneAxis) {
    const struct {
        ImVec2 source, avail, want;
    } cases[] = {
        {{320, 240}, {1000, 600}, {800, 600}},  // bars left and right
        {{320, 240}, {400, 900}, {400, 300}},   // bars above and below
        {{256, 224}, {512, 448}, {512, 448}},   // exactly twice
        {{160, 144}, {100, 100}, {100, 90}},    // smaller than the source
        {{0, 240}, {1000, 600}, {0, 240}},      // a zero side: the source size
        {{320, 240}, {0, 600}, {320, 240}},
    };
    for (const auto& c : cases) {
        const ImVec2 got = fit_picture(c.source, c.avail);
        EXPECT_FLOAT_EQ(got.x, c.want.x) << c.source.x << "x" << c.source.y << " in " << c.avail.x;
        EXPECT_FLOAT_EQ(got.y, c.want.y) << c.source.x << "x" << c.source.y << " in " << c.avail.x;
    }
}

TEST(PlayWindow, PictureIsUploadedOnceThenReplacedAndDrawnBetweenBlackBars) {
    Fixture f;
    f.begin(picture_handle(320, 240, 320, 240));
    PlayScreenOutcome out = f.run();
    ASSERT_TRUE(out.inner_size);
    EXPECT_EQ(out.inner_size->x, 1000);
    EXPECT_FALSE(out.close_requested);
    EXPECT_EQ(f.api->created, 1);
    EXPECT_EQ(f.api->filter, TextureFilter::Nearest);
    EXPECT_TRUE(f.play.session->pixels.empty());  // taken, not copied
    const TextureHandle tex = shown_texture(f.play);
    ASSERT_TRUE(tex);
    auto rect = textured_rect(tex);
    ASSERT_TRUE(rect);
    // The 800 wide picture leaves 200 of the 1000 across, split evenly: 100 on the left, and the
    // right edge at 900.
    EXPECT_FLOAT_EQ(rect->first.x, 100);
    EXPECT_FLOAT_EQ(rect->first.y, 0);
    EXPECT_FLOAT_EQ(rect->second.x, 900);
    EXPECT_FLOAT_EQ(rect->second.y, 600);
    // The window behind the picture is black.
    EXPECT_TRUE(f.ui.has_vertex_color(IM_COL32(0, 0, 0, 255)));

    // No new frame: nothing uploaded. A new frame replaces the image in the same texture.
    f.run();
    // The sum covers both ways of uploading, so it stays 1 only if the second frame did neither.
    EXPECT_EQ(f.api->created + f.api->replaced, 1);
    // Plays the part of a new frame from the core. The size is the same as before, so the existing
    // texture can be kept.
    f.play.session->pixels.assign(320 * 240, 0xFF00FF00u);
    f.run();
    EXPECT_EQ(f.api->created, 1);
    EXPECT_EQ(f.api->replaced, 1);

    // Stopping the session hands the texture back.
    f.play.stop_session();
    EXPECT_EQ(f.textures->live(), 0u);
}

TEST(PlayWindow, DisplaySizeDecidesTheAspectNotThePixelSize) {
    Fixture f;
    f.begin(picture_handle(256, 224, 292.0f, 224.0f));  // non-square pixels
    f.run();
    auto rect = textured_rect(shown_texture(f.play));
    ASSERT_TRUE(rect);
    // Height is the limit here: 600 / 224 is about 2.68 against 1000 / 292, about 3.42. The
    // picture is then about 782 wide with its left edge near 109; going by the 256 pixels it would
    // be only about 686 wide.
    const float w = 292.0f * (600.0f / 224.0f);
    EXPECT_NEAR(rect->second.x - rect->first.x, w, 0.01);
    EXPECT_NEAR(rect->first.x, (1000 - w) / 2, 0.01);
}

TEST(PlayWindow, WaitingTextBeforeTheFirstFrameInTheDarkTheme) {
    Fixture f;
    EmulatorHandle handle = picture_handle(16, 8, 16, 8);
    // A session with no pixels and no texture yet is what brings up the waiting text.
    handle.pixels.clear();
    f.begin(std::move(handle));
    int overlays = 0;
    // The comma expression counts the call and then returns false, meaning no close. This counter
    // is the local one, not the fixture's member.
    f.hooks.overlay = [&](const PlayPicture&) { return ++overlays, false; };
    // The theme is a global. Starting from light shows that the play window draws in the dark
    // palette by itself and restores the caller's choice.
    DARK_THEME = false;
    f.run();
    EXPECT_FALSE(DARK_THEME);  // put back
    // Later tests share this global, so it is set to dark again before an assertion can end the
    // test early.
    DARK_THEME = true;
    const AccessNode* waiting = access_find(AccessRole::Label, "Waiting for frame…");
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(overlays, 0);
    EXPECT_TRUE(f.ui.has_vertex_color(im_color(DARK_PALETTE.text_secondary)));
    EXPECT_FALSE(f.ui.has_vertex_color(im_color(LIGHT_PALETTE.text_secondary)));
    // Escape still pauses.
    f.press(SDLK_ESCAPE);
    f.run();
    EXPECT_TRUE(f.play.session->paused);
}

TEST(PlayWindow, OverlayGetsThePictureCentredInTheWholeArea) {
    Fixture f;
    f.begin(picture_handle(320, 240, 320, 240));
    std::optional<PlayPicture> seen;
    ImVec2 cursor;
    f.hooks.overlay = [&](const PlayPicture& p) {
        seen = p;
        // The cursor has to be read inside the hook: it belongs to the current ImGui window and
        // shows where the overlay's own items would start, here the picture's top left corner.
        cursor = ImGui::GetCursorScreenPos();
        return true;  // a pause item clicked that closes
    };
    const PlayScreenOutcome out = f.run();
    ASSERT_TRUE(seen);
    EXPECT_FLOAT_EQ(seen->fitted_size.x, 800);
    EXPECT_FLOAT_EQ(seen->fitted_size.y, 600);
    EXPECT_FLOAT_EQ(cursor.x, 100);
    EXPECT_FLOAT_EQ(cursor.y, 0);
    EXPECT_FLOAT_EQ(seen->area_max.x, 1000);
    EXPECT_FLOAT_EQ(seen->area_max.y, 600);
    EXPECT_EQ(seen->texture.id, shown_texture(f.play).id);
    EXPECT_TRUE(out.close_requested);
}

TEST(PlayWindow, EscapeInAnyFormPausesAndResetsTheMenu) {
    const struct {
        uint16_t mods;
        bool repeat;
    } presses[] = {{0, false}, {KMOD_LSHIFT, false}, {0, true}};
    for (const auto& p : presses) {
        // A new fixture for each form, because the first Escape leaves the session paused and the
        // next would then belong to the menu.
        Fixture f;
        f.begin(picture_handle(16, 8, 16, 8));
        f.press(SDLK_ESCAPE, p.mods, p.repeat);
        f.run();
        EXPECT_TRUE(f.play.session->paused);
        EXPECT_EQ(f.play.status, "Paused");
        EXPECT_EQ(f.resets, 1);
        // The press that pauses must not also reach the menu in the same frame, since Escape in
        // the paused menu resumes and the two would cancel out.
        EXPECT_EQ(f.navigations, 0);
    }
}

TEST(PlayWindow, EscapeWithoutASessionOnlyResetsTheMenu) {
    Fixture f;
    f.press(SDLK_ESCAPE);
    const PlayScreenOutcome out = f.run();
    EXPECT_EQ(f.resets, 1);
    EXPECT_EQ(f.play.status, "Ready");
    EXPECT_FALSE(out.close_requested);
    EXPECT_NE(access_find(AccessRole::Label, "Waiting for frame…"), nullptr);
}

TEST(PlayWindow, PausedFramesNavigateTheMenuAndSendNoInput) {
    Fixture f;
    f.begin(picture_handle(16, 8, 16, 8));
    f.run();
    f.play.pause();
    // Leftover input from before the pause. With Z held as well, the port must still come out
    // empty, so that the game sees no button stuck down.
    f.play.session->input.ports[0].buttons = 0xFFFF;
    f.play.session->input.connected = 0x0101;
    f.held = {*input::key_code_for_name("Z")};
    f.press(SDLK_ESCAPE);  // the menu's own business now
    f.now += 100ms;
    // Read after the clock has moved but before the frame, so an update of last_tick during the
    // paused frame would show as a difference.
    const Instant tick = f.play.last_tick;
    PlayScreenOutcome out = f.run();
    EXPECT_EQ(f.navigations, 1);
    EXPECT_EQ(f.resets, 0);
    EXPECT_EQ(f.port(0), libretro::PortState{});
    EXPECT_EQ(f.play.session->input.connected, 0x0101u);  // left as it was
    EXPECT_EQ(f.play.last_tick, tick);                    // no pacing
    EXPECT_FALSE(out.close_requested);
    f.navigation_closes = true;  // "Exit to library"
    out = f.run();
    EXPECT_TRUE(out.close_requested);
}

TEST(PlayWindow, MappingTakesThePlaceOfTheMenu) {
    Fixture f;
    f.begin(picture_handle(16, 8, 16, 8));
    f.play.pause();
    // Setting this hook is what marks mapping as active. Escape then neither resets nor navigates
    // the menu, and the game stays paused.
    f.hooks.mapper_step = [&] { ++f.mapper_steps; };
    f.press(SDLK_ESCAPE);
    f.run();
    EXPECT_EQ(f.mapper_steps, 1);
    EXPECT_EQ(f.navigations, 0);
    EXPECT_EQ(f.resets, 0);
    EXPECT_TRUE(f.play.session->paused);
}

TEST(PlayWindow, PausedCloseModalIsTheWholeFrame) {
    Fixture f;
    f.begin(picture_handle(16, 8, 16, 8));
    f.play.pause();
    bool modal_closes = false;
    int modals = 0;
    // Captures by reference, so changing modal_closes further down alters the answer of the same
    // hook in the second frame.
    f.hooks.paused_close = [&] { return ++modals, modal_closes; };
    f.frame.close_requested = true;  // the window's close button: cancelled while the modal is up
    f.press(SDLK_ESCAPE);
    PlayScreenOutcome out = f.run();
    EXPECT_EQ(modals, 1);
    EXPECT_FALSE(out.close_requested);
    EXPECT_FALSE(out.inner_size);
    EXPECT_EQ(f.navigations + f.resets, 0);
    EXPECT_EQ(f.api->created, 0);  // no picture work
    // The waiting frame is kept, not dropped, so it can still be uploaded once the modal is gone.
    EXPECT_FALSE(f.play.session->pixels.empty());
    modal_closes = true;  // "Retry" or "Discard and close"
    out = f.run();
    EXPECT_TRUE(out.close_requested);
}

TEST(PlayWindow, WindowCloseButtonRequestsTheClose) {
    Fixture f;
    f.begin(picture_handle(16, 8, 16, 8));
    f.frame.close_requested = true;
    EXPECT_TRUE(f.run().close_requested);
    // run() cleared the flag after the first frame, so a true here would mean that the window
    // remembers an old close request.
    EXPECT_FALSE(f.run().close_requested);
}

// At 60 fps an interval is about 16.67 ms, and a new session starts with one interval due. After 1
// ns one frame runs and 1 ns remains; 25 ms more leaves about 8.33 ms; 100 ms more makes about
// 108.33 ms, from which three frames take 50 and the remaining 58.33 is cut to 16.67.
TEST(PlayWindow, PacingRunsFromTheWallClockAndAStoppedWorkerPauses) {
    Fixture f;
    f.begin(picture_handle(16, 8, 16, 8));
    f.run();  // the clock has not moved: nothing runs, the frame stays due
    EXPECT_EQ(f.play.accumulated, f.play.frame_interval);
    f.now += 1ns;
    f.run();  // the frame due at once
    EXPECT_EQ(f.play.accumulated, 1ns);
    f.now += 25ms;
    f.run();
    EXPECT_EQ(f.play.accumulated, 25ms + 1ns - f.play.frame_interval);
    f.now += 100ms;
    f.run();  // three frames, the rest cut to one
    EXPECT_EQ(f.play.accumulated, f.play.frame_interval);

    // A worker that is gone: the game pauses and says why.
    Fixture g;
    EmulatorHandle gone = picture_handle(16, 8, 16, 8);
    // A default link has no worker behind it, which is the state after the process has gone.
    gone.backend = core::WorkerLink{};
    g.begin(std::move(gone));
    // The clock has to move for the due frame to run, and running it is what brings out the
    // missing worker.
    g.now += 1ms;
    g.run();
    EXPECT_TRUE(g.play.session->paused);
    EXPECT_EQ(g.play.status, "Paused");
    EXPECT_EQ(g.play.pending_notice, "The emulator worker stopped unexpectedly.");
}

TEST(PlayWindowInput, KeyboardFeedsPlayerOneAndItsStick) {
    Fixture f;
    f.begin(picture_handle(16, 8, 16, 8));
    // Keys already down when play begins are ignored until released. This frame sees none, so the
    // presses below count at once.
    f.run();  // nothing held when play began
    const int32_t left = *input::key_code_for_name("ArrowLeft");
    const int32_t right = *input::key_code_for_name("ArrowRight");
    const int32_t up = *input::key_code_for_name("ArrowUp");
    f.held = {left, right};
    f.run();
    EXPECT_EQ(f.port(0).left_x, -32767);  // Left wins over Right
    // Both directions stay set in the buttons; only the stick, which has one value per axis, has
    // to choose between them.
    EXPECT_EQ(f.port(0).buttons, bit(6) | bit(7));
    EXPECT_EQ(f.port(0).left_y, 0);
    f.held = {up};
    f.run();
    EXPECT_EQ(f.port(0).left_x, 0);
    EXPECT_EQ(f.port(0).left_y, -32767);
    EXPECT_EQ(f.port(1), libretro::PortState{});  // the keyboard is player 1's only

    // A name the key table never gives, and an id above 15, do nothing.
    f.play.player_maps[0].keyboard = {{"F2", 0}, {"Q", 16}, {"W", 8}};
    f.held = {SDLK_F2, *input::key_code_for_name("Q"), *input::key_code_for_name("W")};
    f.run();
    EXPECT_EQ(f.port(0).buttons, bit(8));
}

// The push with the larger magnitude wins and the keyboard takes ties. A key gives 32767, so only
// -32768 beats it; that magnitude does not fit in int16_t, so the comparison needs a wider type.
TEST(PlayWindowInput, KeyboardDirectionsAgainstThePadStick) {
    const struct {
        uint16_t keys;
        int16_t pad_x;
        int16_t want_x;
    } cases[] = {
        {bit(7), 20000, 32767},    // keyboard is the larger
        {bit(7), -32767, 32767},   // a tie goes to the keyboard
        {bit(7), -32768, -32768},  // the pad pushed further
        {0, 12000, 12000},         // no key: the pad's
        {bit(6) | bit(7), 0, -32767},
    };
    for (const auto& c : cases) {
        libretro::PortState pad;
        pad.left_x = c.pad_x;
        // A marker on the other stick, to show that the merge touches only the left one.
        pad.right_x = 123;
        const libretro::PortState got = core::with_keyboard_directions(pad, c.keys);
        EXPECT_EQ(got.left_x, c.want_x) << c.keys << " " << c.pad_x;
        EXPECT_EQ(got.right_x, 123);
        EXPECT_EQ(got.buttons, c.keys);
    }
}

// Keys down at the moment of resuming are held back one by one, each until a frame sees it up.
// Otherwise the key that chose "Resume" would also act in the game.
TEST(PlayWindowInput, ButtonHeldThroughAResumeWaitsForItsRelease) {
    Fixture f;
    f.begin(picture_handle(16, 8, 16, 8));
    f.run();
    const int32_t z = *input::key_code_for_name("Z");  // B
    const int32_t x = *input::key_code_for_name("X");  // A
    f.play.pause();
    f.run();
    f.held = {z};  // held while "Resume" is chosen
    f.play.resume_session();
    f.run();
    EXPECT_EQ(f.port(0).buttons, 0);
    f.held = {z, x};  // a new press passes at once
    f.run();
    EXPECT_EQ(f.port(0).buttons, bit(8));
    // This frame without Z is needed: it is what ends the hold on Z. Going straight to the next
    // set would look like one unbroken press.
    f.held = {x};
    f.run();
    f.held = {z, x};  // released and pressed again
    f.run();
    EXPECT_EQ(f.port(0).buttons, bit(0) | bit(8));
}

TEST(PlayWindowInput, KeysHeldInTheWindowByScanCode) {
    // The dummy driver lets SDL's video and keyboard parts start on a machine without a display.
    ASSERT_EQ(SDL_setenv("SDL_VIDEODRIVER", "dummy", 1), 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        // Keys go in as scan codes and are asked for as key codes, so the lookup has to translate
        // between them. The inner scope ends the UI before SDL shuts down.
        HeadlessUi ui;
        ui.key(SDL_SCANCODE_LEFT, true);
        ui.key(SDL_SCANCODE_Z, true);
        EXPECT_TRUE(imgui_key_down(SDLK_LEFT));
        EXPECT_TRUE(imgui_key_down(SDLK_z));
        EXPECT_FALSE(imgui_key_down(SDLK_RIGHT));
        EXPECT_FALSE(imgui_key_down(SDLK_UNKNOWN));
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

TEST(PlayWindowInput, VirtualPadsFeedTheirPlayersPorts) {
    ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    ASSERT_GE(test_support::attach_virtual_pad("Play Pad 1"), 0) << SDL_GetError();
    ASSERT_GE(test_support::attach_virtual_pad("Play Pad 2"), 0) << SDL_GetError();
    {
        // The fixture lives in its own scope so that its gamepad service is gone before SDL_Quit.
        // Both pads are attached earlier, so the service finds them as it starts.
        Fixture f;
        f.play.gamepads.emplace(input::sdl_gamepad_service_factory());
        ASSERT_TRUE(f.play.gamepads->slots()[0] && f.play.gamepads->slots()[1]);
        f.begin(picture_handle(16, 8, 16, 8));
        f.run();
        EXPECT_EQ(f.play.session->input.connected, 0x0101u);

        // Slots hold instance ids, and SDL returns a joystick for one only while it is open, so
        // the check below also shows that the service opened both pads.
        SDL_Joystick* one = SDL_JoystickFromInstanceID(*f.play.gamepads->slots()[0]);
        SDL_Joystick* two = SDL_JoystickFromInstanceID(*f.play.gamepads->slots()[1]);
        ASSERT_TRUE(one && two);
        SDL_JoystickSetVirtualAxis(one, 0, 20000);  // stick right
        SDL_JoystickSetVirtualButton(two, 0, SDL_PRESSED);  // South on player 2
        f.run();
        // A bound instead of 20000 exactly, which leaves room for the value to be adjusted on its
        // way to the port.
        EXPECT_GT(f.port(0).left_x, 19000);
        EXPECT_EQ(f.port(1).buttons, bit(0));

        // Keyboard Right with the pad's stick at 20000: the keyboard's full push.
        f.held = {*input::key_code_for_name("ArrowRight")};
        f.run();
        EXPECT_EQ(f.port(0).left_x, 32767);
        EXPECT_EQ(f.port(0).buttons, bit(7));
        // Keyboard Right with the stick fully left: a tie, the keyboard's.
        SDL_JoystickSetVirtualAxis(one, 0, -32767);
        f.run();
        EXPECT_EQ(f.port(0).left_x, 32767);

        // The second pad unplugged: its port goes quiet and the mask follows.
        ASSERT_EQ(SDL_JoystickDetachVirtual(test_support::device_index_of(SDL_JoystickInstanceID(two))), 0);
        f.run();
        // Each port has its own byte in the mask: two pads give 0x0101, and without the second
        // only 0x01 remains.
        EXPECT_EQ(f.play.session->input.connected, 0x01u);
        EXPECT_EQ(f.port(1), libretro::PortState{});
        f.play.stop_session();
        f.play.gamepads.reset();
    }
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_Quit();
}

TEST(PlayWindow, EntryIdInListIsExact) {
    const std::vector<std::string> list{"South", "DPadUp"};
    EXPECT_TRUE(entry_id_in_list(list, "South"));
    EXPECT_FALSE(entry_id_in_list(list, "south"));
    EXPECT_FALSE(entry_id_in_list(list, "Sout"));
    EXPECT_FALSE(entry_id_in_list({}, "South"));
}

TEST(PlayStateHooks, EscapeResetsTheMenuAndThePausedMenuNavigates) {
    Fixture f;
    PauseMenuState menu;
    PlayOverlayState overlay;
    // Replaces the fixture's counting hooks with the real ones, so resets and navigations stay at
    // 0 here. The menu reads the same input that run() empties after each frame.
    f.hooks = play_state_hooks(f.play, menu, overlay, &f.input);
    f.begin(picture_handle(16, 8, 16, 8));
    f.run();
    // Values that differ from a fresh menu in every field checked below, so the reset is visible.
    menu.selected = 3;
    menu.message = "Resume point saved";
    menu.prev_pad_buttons = 0x0008;
    f.press(SDLK_ESCAPE);
    f.run();
    EXPECT_TRUE(f.play.session->paused);
    EXPECT_EQ(menu.selected, 0u);
    EXPECT_FALSE(menu.message);
    EXPECT_EQ(menu.prev_pad_buttons, 0);

    // Escape in the paused menu resumes.
    f.press(SDLK_ESCAPE);
    EXPECT_FALSE(f.run().close_requested);
    EXPECT_FALSE(f.play.session->paused);
    EXPECT_EQ(f.play.status, "Running");

    // "Exit to library" (the last item without a resume point) asks to close.
    f.play.pause();
    // Items count from 0, so this is the fifth. Pausing through play.pause() does not reset the
    // menu, which lets the choice stand until Return is handled.
    menu.selected = 4;
    f.press(SDLK_RETURN);
    EXPECT_TRUE(f.run().close_requested);
}

TEST(PlayStateHooks, SaveFailedShowsOnlyTheModal) {
    Fixture f;
    PauseMenuState menu;
    PlayOverlayState overlay;
    f.begin(picture_handle(16, 8, 16, 8));
    f.play.pause();
    overlay.save_failed = "Could not save the game";
    // Built after save_failed is set, because paused_close is decided when the hooks are made. The
    // last line of the test builds them again to see it gone.
    f.hooks = play_state_hooks(f.play, menu, overlay, &f.input);
    ASSERT_TRUE(f.hooks.paused_close);
    const PlayScreenOutcome out = f.run();
    EXPECT_FALSE(out.inner_size);
    EXPECT_FALSE(out.close_requested);
    EXPECT_EQ(f.api->created, 0);
    EXPECT_TRUE(overlay.save_failed);  // still paused, nothing chosen
    overlay.save_failed.reset();
    EXPECT_FALSE(play_state_hooks(f.play, menu, overlay, &f.input).paused_close);
}

TEST(PlayWindow, ResumingAfterALongPauseRunsNoBurst) {
    Fixture f;
    f.begin(picture_handle(16, 8, 16, 8));
    f.run();
    f.press(SDLK_ESCAPE);
    f.run();
    // At 60 fps this is 600 frames, the burst that would follow if paused time counted as play.
    f.now += 10s;
    f.run();
    f.play.resume_session();
    f.run();
    EXPECT_EQ(f.play.accumulated, 0ns);
    f.now += 20ms;
    f.run();
    // Resuming left nothing owed, so 20 ms pays for one frame and keeps about 3.33 ms.
    EXPECT_EQ(f.play.accumulated, 20ms - f.play.frame_interval);  // one frame, not hundreds
}

TEST(PlayWindow, BackgroundSaveAfterThirtySecondsOfPlay) {
    Fixture f;
    // Atomic because the job runs on the save writer's thread while the test owns the counter.
    std::atomic<int> writes{0};
    f.play.write_save_job = [&](SaveJob) -> Status<std::string> {
        ++writes;
        return ok_unit();
    };
    f.begin(picture_handle(16, 8, 16, 8));
    f.run();
    f.now += 29s;
    f.run();
    EXPECT_FALSE(f.play.save_writer);
    f.now += 1s + 20ms;  // more than 29 whole seconds since the game began
    f.run();
    ASSERT_TRUE(f.play.save_writer);
    // The writer must be joined first: only then is the count final and last_save recorded.
    f.play.join_save_writer();
    EXPECT_EQ(writes.load(), 1);
    EXPECT_EQ(f.play.last_save, f.now);
}
