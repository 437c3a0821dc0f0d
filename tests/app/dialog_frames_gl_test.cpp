// The application object in the real window under Xvfb: the first-run legal notice is
// accepted with Tab and Enter alone, every dialog is whole on each frame that shows any
// of it, with no input after the one that opened it, and Escape closes an open pop-up
// without reaching the library. Hovering the top bar's badge shows its text.
#include <SDL.h>
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app.hpp"
#include "app/frame.hpp"
#include "settings.hpp"
#include "support/temp_dir.hpp"
#include "support/window_events.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/dialogs/error_dialogs.hpp"
#include "ui/dialogs/game_dialogs.hpp"
#include "ui/gl_shell.hpp"
#include "ui/dialogs/legal_notice.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/toolkit/repaint.hpp"

using namespace velmoria;
using namespace velmoria::app;
using velmoria::test_support::ScopedEnv;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;
namespace fs = std::filesystem;

namespace {

class StateApp : public ui::App {
public:
    explicit StateApp(AppState& state) : s(state) {}
    void update() override {
        ui::DARK_THEME = ui::theme_state().resolved_dark();
        FrameRepaint repaint = run_frame(s, hooks, ui::frame_input(ui::WindowId::Main));
        if (repaint.after) ui::request_repaint_after(*repaint.after);
    }
    AppState& s;
    FrameHooks hooks = window_hooks();
};

class DialogFrames : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (Xvfb)";
        fs::create_directories(root / "cores");
        fs::create_directories(root / "bios");
        auto opened = ui::testing::open_themed_shell();
        ASSERT_TRUE(opened) << opened.error();
        shell = std::move(opened.value());
        shell->set_capture(true);
    }
    void TearDown() override {
        app.reset();
        if (s) s->on_exit();
        s.reset();
        shell.reset();
    }
    void start(bool legal_acknowledged) {
        AppSettings settings;
        settings.legal_acknowledged = legal_acknowledged;
        write_file(data / "settings.json", settings_json_text(settings));
        AppEnvironment env;
        env.cores_folder = root / "cores";
        env.bios_folder = root / "bios";
        s = build_app_state(data, std::move(env));
        app = std::make_unique<StateApp>(*s);
        run_until_idle();
    }
    void push_key(Uint32 type, SDL_Scancode code, SDL_Keycode sym) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = shell->window_id(ui::WindowId::Main);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = sym;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // A press and its release, each with the frames the shell runs for it.
    void tap(SDL_Scancode code, SDL_Keycode sym) {
        push_key(SDL_KEYDOWN, code, sym);
        run_until_idle();
        push_key(SDL_KEYUP, code, sym);
        run_until_idle();
    }
    // The frames the shell runs by itself until it waits for input; `each` sees every one.
    void run_until_idle(const std::function<void()>& each = {}) {
        // The tests change the state behind the program's back: it is drawn at least once.
        ui::request_repaint();
        int quiet = 0;
        for (int i = 0; i < 200 && quiet < 1; ++i) {
            const uint64_t before = shell->frame_serial();
            ASSERT_TRUE(shell->wait_and_dispatch(app.get()));
            shell->run_frame(app.get());
            if (shell->frame_serial() == before) {
                ++quiet;
            } else {
                quiet = 0;
                if (each) each();
            }
        }
    }
    // Queues a pointer event (a motion unless `button_event` is given) without running frames.
    void queue_pointer(ImVec2 at, Uint32 button_event = 0, Uint8 button = SDL_BUTTON_LEFT) {
        SDL_Event e = velmoria::test_support::pointer_event(shell->window_id(ui::WindowId::Main),
                                                            button_event ? button_event : Uint32(SDL_MOUSEMOTION),
                                                            int(at.x), int(at.y), button);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    void push_pointer(ImVec2 at, Uint32 button_event = 0, Uint8 button = SDL_BUTTON_LEFT) {
        queue_pointer(at, button_event, button);
        run_until_idle();
    }
    void click(ImVec2 at, Uint8 button = SDL_BUTTON_LEFT) {
        push_pointer(at);
        push_pointer(at, SDL_MOUSEBUTTONDOWN, button);
        push_pointer(at, SDL_MOUSEBUTTONUP, button);
    }
    bool popup_open() const { return !GImGui->OpenPopupStack.empty(); }
    void add_alpha() {
        RomEntry game;
        game.id = "a";
        game.title = "Alpha";
        game.system = rom_manager::System::Nes;
        game.path = data / "roms" / "a" / "Alpha.nes";
        write_file(game.path, "NES\x1a");
        s->library.roms.push_back(std::move(game));
    }
    ImGuiWindow* window(const std::string& name) { return ImGui::FindWindowByName(name.c_str()); }
    // The captured pixel of the last frame.
    ui::Rgba pixel(int x, int y) {
        const auto& px = shell->captured();
        const size_t at = (size_t(y) * size_t(shell->captured_width()) + size_t(x)) * 4;
        return ui::Rgba{px[at], px[at + 1], px[at + 2], 255};
    }

    // Opens a dialog through `open`, then checks every frame the shell runs after the
    // one input that follows: a frame that paints its backdrop shows the card at its
    // final size and in its fill colour; the dialog is up at the end.
    void expect_whole_on_every_frame(const std::string& name, const std::function<void()>& open) {
        open();
        struct Seen {
            bool backdrop = false, card_hidden = true;
            ImVec2 pos, size;
            ui::Rgba fill;
        };
        std::vector<Seen> frames;
        push_key(SDL_KEYUP, SDL_SCANCODE_F13, SDLK_F13);  // an input that paints nothing
        const auto up = [&] {
            ImGuiWindow* backdrop = window("velmoria_modal_backdrop##" + name);
            return backdrop && backdrop->Active;
        };
        // A launch fails on its worker: the shell may wait for it between frames.
        for (int round = 0; round < 40 && (frames.empty() || !up()); ++round) run_until_idle([&] {
            Seen seen;
            ImGuiWindow* backdrop = window("velmoria_modal_backdrop##" + name);
            ImGuiWindow* card = ui::modal_card_window(name);
            seen.backdrop = backdrop && backdrop->Active && backdrop->DrawList->VtxBuffer.Size > 0;
            if (card && card->Active) {
                seen.card_hidden = card->Hidden;
                seen.pos = card->Pos;
                seen.size = card->Size;
                seen.fill = pixel(int(card->Pos.x + card->Size.x / 2), int(card->Pos.y + 5));
            }
            frames.push_back(seen);
        });
        ASSERT_FALSE(frames.empty());
        const Seen& last = frames.back();
        ASSERT_TRUE(last.backdrop) << name << " is not up after " << frames.size() << " frames";
        EXPECT_FALSE(last.card_hidden) << name;
        EXPECT_EQ(last.fill, ui::current_palette().raised) << name;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (!frames[i].backdrop) continue;
            EXPECT_FALSE(frames[i].card_hidden) << name << ": frame " << i << " shows only the backdrop";
            EXPECT_EQ(frames[i].size.x, last.size.x) << name << ": frame " << i;
            EXPECT_EQ(frames[i].size.y, last.size.y) << name << ": frame " << i;
            EXPECT_EQ(frames[i].pos.y, last.pos.y) << name << ": frame " << i;
            EXPECT_EQ(frames[i].fill, last.fill) << name << ": frame " << i;
        }
    }

    TempDir root{"velmoria-dialog-frames"};
    fs::path data = root / "data";
    ScopedEnv data_env{"VELMORIA_DATA_DIR", (root / "data").c_str()};
    ScopedEnv root_env{"VELMORIA_ROOT", root.path().c_str()};
    std::unique_ptr<ui::NativeShell> shell;
    std::unique_ptr<AppState> s;
    std::unique_ptr<StateApp> app;
};

}  // namespace

TEST_F(DialogFrames, FirstRunLegalNoticeIsAcceptedWithTabAndEnterAlone) {
    start(false);
    ASSERT_NE(ui::modal_card_window(ui::LEGAL_NOTICE_MODAL), nullptr);
    const auto accept_id = [] {
        const ui::AccessNode* n = ui::access_find(ui::AccessRole::Button, "Accept and Continue");
        return n ? n->id : 0;
    };
    ASSERT_NE(accept_id(), 0u);
    int tabs = 0;
    while (GImGui->NavId != accept_id() && tabs < 8) {
        tap(SDL_SCANCODE_TAB, SDLK_TAB);
        ++tabs;
    }
    ASSERT_EQ(GImGui->NavId, accept_id()) << "Tab never reached the button";
    EXPECT_TRUE(ui::has_keyboard_focus(accept_id())) << "the focused button shows its focus";
    EXPECT_FALSE(s->legal_acknowledged);
    tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_TRUE(s->legal_acknowledged);
    auto saved = load_settings(data / "settings.json");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved.value().legal_acknowledged);
    EXPECT_EQ(ui::modal_card_window(ui::LEGAL_NOTICE_MODAL)->Active, false);
}

TEST_F(DialogFrames, SpaceActivatesTheFocusedButton) {
    start(false);
    for (int i = 0; i < 8 && !s->legal_acknowledged; ++i) {
        tap(SDL_SCANCODE_TAB, SDLK_TAB);
        const ui::AccessNode* n = ui::access_find(ui::AccessRole::Button, "Accept and Continue");
        if (n && GImGui->NavId == n->id) tap(SDL_SCANCODE_SPACE, SDLK_SPACE);
    }
    EXPECT_TRUE(s->legal_acknowledged);
}

TEST_F(DialogFrames, EachDialogIsWholeOnEveryFrameThatShowsIt) {
    start(true);
    add_alpha();
    run_until_idle();

    expect_whole_on_every_frame(ui::CLEAR_GAMES_MODAL, [&] { s->dialogs.clear_request = ClearScope::Games; });
    s->dialogs.clear_request = ClearScope::None;
    run_until_idle();
    expect_whole_on_every_frame(ui::CLEAR_SAVES_MODAL, [&] { s->dialogs.clear_request = ClearScope::GamesAndSaves; });
    s->dialogs.clear_request = ClearScope::None;
    run_until_idle();
    expect_whole_on_every_frame(ui::LEGAL_NOTICE_MODAL, [&] { s->dialogs.legal_notice_reopened = true; });
    s->dialogs.legal_notice_reopened = false;
    run_until_idle();

    // A core built for another libretro API fails the launch at once.
    const std::string core(rom_manager::system_info(rom_manager::System::Nes)->core);
    fs::copy_file(fs::path(VELMORIA_TEST_CORE_DIR) / "install_api2_libretro.so",
                  root / "cores" / (core + "_libretro.so"));
    expect_whole_on_every_frame(ui::LAUNCH_ERROR_MODAL, [&] { s->request_launch(s->library.roms[0], false); });
    ASSERT_TRUE(s->dialogs.launch_error);
}

TEST_F(DialogFrames, EscapeClosesTheCardMenuAndTheDropDownWithoutTouchingTheLibrary) {
    start(true);
    add_alpha();
    s->screen.search_text = "al";
    run_until_idle();
    const ui::AccessNode* card = ui::access_find(ui::AccessRole::Button, "Alpha");
    ASSERT_NE(card, nullptr);
    click(card->centre(), SDL_BUTTON_RIGHT);
    ASSERT_TRUE(popup_open()) << "the card's menu is open";
    ASSERT_EQ(s->screen.search_text, "al");
    tap(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(popup_open()) << "Escape closes the menu";
    EXPECT_EQ(s->screen.search_text, "al") << "and leaves the search alone";

    s->dialogs.edit_draft = ui::EditGameDraft{"a", "Alpha", rom_manager::System::Nes};
    run_until_idle();
    const ui::AccessNode* platform =
        ui::access_find(ui::AccessRole::Other, rom_manager::system_display_name(rom_manager::System::Nes));
    ASSERT_NE(platform, nullptr);
    click(platform->centre());
    ASSERT_TRUE(popup_open()) << "the Platform list is open";
    tap(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(popup_open()) << "Escape closes the list";
    EXPECT_TRUE(s->dialogs.edit_draft) << "and the dialog stays";
    EXPECT_EQ(s->screen.search_text, "al");
    tap(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(s->dialogs.edit_draft) << "the next Escape closes the dialog";
    EXPECT_EQ(s->screen.search_text, "al");
}

// The main window's pointer comes from its motion events, not the backend's cached global
// pointer, so a hover in the top bar shows its text.
TEST_F(DialogFrames, HoveringTheBetaBadgeShowsItsText) {
    start(true);
    add_alpha();
    run_until_idle();
    const ui::AccessNode* badge = ui::access_find(ui::AccessRole::Label, "BETA");
    ASSERT_NE(badge, nullptr);
    push_pointer(badge->centre());
    ImGuiWindow* tip = window("##Tooltip_00");
    ASSERT_NE(tip, nullptr) << "no hover text";
    EXPECT_TRUE(tip->Active && !tip->Hidden);
    EXPECT_GT(tip->DrawList->VtxBuffer.Size, 0);
    int brightest = 0;  // the text's pixels on the tooltip's fill
    for (int y = int(tip->Pos.y); y < int(tip->Pos.y + tip->Size.y); ++y)
        for (int x = int(tip->Pos.x); x < int(tip->Pos.x + tip->Size.x); ++x)
            brightest = std::max(brightest, int(pixel(x, y).r));
    EXPECT_GT(brightest, 200);
}

// After the window has gone idle with the pointer resting on a dialog's button, a click
// whose press and release arrive together closes the dialog, and the frame drawn last no
// longer shows it (nor does the next press land on the library behind it).
TEST_F(DialogFrames, AQuickClickAfterIdleClosesTheDialog) {
    start(true);
    add_alpha();
    run_until_idle();
    struct Case {
        const char* modal;
        const char* button;
        std::function<void()> open;
        std::function<bool()> is_open;
    };
    const std::vector<Case> cases = {
        {ui::EDIT_GAME_MODAL, "Cancel", [&] { s->dialogs.edit_draft = ui::EditGameDraft{"a", "Alpha", rom_manager::System::Nes}; },
         [&] { return s->dialogs.edit_draft.has_value(); }},
        {"about", "Done", [&] { s->dialogs.about_open = true; }, [&] { return s->dialogs.about_open; }},
        {"third_party_licenses", "Done", [&] { s->dialogs.licenses_open = true; }, [&] { return s->dialogs.licenses_open; }},
    };
    for (const Case& c : cases) {
        c.open();
        push_key(SDL_KEYUP, SDL_SCANCODE_F13, SDLK_F13);  // wakes the window
        run_until_idle();
        const ui::AccessNode* button = ui::access_find(ui::AccessRole::Button, c.button);
        ASSERT_NE(button, nullptr) << c.modal;
        const ImVec2 at = button->centre();
        push_pointer(at);  // runs until the window is idle again
        queue_pointer(at, SDL_MOUSEBUTTONDOWN);
        queue_pointer(at, SDL_MOUSEBUTTONUP);
        run_until_idle();
        EXPECT_FALSE(c.is_open()) << c.modal << ": the click was lost";
        EXPECT_EQ(ui::access_find(ui::AccessRole::Window, c.modal), nullptr)
            << c.modal << ": the last frame drawn still shows the dialog";
    }
}

// The focus ring on screen: around the dialog button Tab reached, and around the card the
// arrow keys reached; a click on the card leaves it selected but without the ring.
TEST_F(DialogFrames, TheFocusRingShowsInPixelsForKeysAndNotForClicks) {
    const auto ring_left_of = [&](const ui::AccessNode& n) {
        const ui::Rgba want = ui::focus_ring_color(ui::DARK_THEME);
        const int y = int(n.centre().y);
        for (int x = int(n.min.x) - 12; x < int(n.min.x); ++x) {
            const ui::Rgba got = pixel(x, y);
            if (std::abs(got.r - want.r) <= 12 && std::abs(got.g - want.g) <= 12 && std::abs(got.b - want.b) <= 12)
                return true;
        }
        return false;
    };
    start(false);
    const ui::AccessNode* accept = ui::access_find(ui::AccessRole::Button, "Accept and Continue");
    ASSERT_NE(accept, nullptr);
    EXPECT_FALSE(ring_left_of(*accept));
    for (int tabs = 0; tabs < 8 && !ui::has_keyboard_focus(accept->id); ++tabs) {
        tap(SDL_SCANCODE_TAB, SDLK_TAB);
        accept = ui::access_find(ui::AccessRole::Button, "Accept and Continue");
        ASSERT_NE(accept, nullptr);
    }
    ASSERT_TRUE(ui::has_keyboard_focus(accept->id));
    EXPECT_TRUE(ring_left_of(*accept)) << "no ring around the focused button";
    tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
    ASSERT_TRUE(s->legal_acknowledged);

    add_alpha();
    run_until_idle();
    tap(SDL_SCANCODE_UP, SDLK_UP);  // from the dock into the grid
    const ui::AccessNode* card = ui::access_find(ui::AccessRole::Button, "Alpha");
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(s->screen.library_focus.area, ui::FocusArea::Grid);
    EXPECT_TRUE(ring_left_of(*card)) << "no ring around the card the keys reached";
    const ImVec2 at = card->centre();
    click(at);
    run_until_idle();
    card = ui::access_find(ui::AccessRole::Button, "Alpha");
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(ring_left_of(*card)) << "a ring after a click";
}

// Tab leaves the edit dialog's name field, which has the keyboard when the dialog opens,
// for its drop-down and buttons, each showing the focus, and comes round to the field again.
TEST_F(DialogFrames, TabGoesFromTheNameFieldThroughTheButtons) {
    start(true);
    add_alpha();
    run_until_idle();
    s->dialogs.edit_draft = ui::EditGameDraft{"a", "Alpha", rom_manager::System::Nes};
    push_key(SDL_KEYUP, SDL_SCANCODE_F13, SDLK_F13);
    run_until_idle();
    const ui::AccessNode* field = ui::access_find(ui::AccessRole::TextField, "Name");
    ASSERT_NE(field, nullptr);
    const ImGuiID name = field->id;
    ASSERT_EQ(GImGui->ActiveId, name) << "the name field has the keyboard";
    // The platform drop-down is on the way, as a stop of its own.
    const std::pair<ui::AccessRole, const char*> stops[] = {
        {ui::AccessRole::Other, "NES"}, {ui::AccessRole::Button, "Save"}, {ui::AccessRole::Button, "Cancel"}};
    for (const auto& [role, label] : stops) {
        tap(SDL_SCANCODE_TAB, SDLK_TAB);
        const ui::AccessNode* n = ui::access_find(role, label);
        ASSERT_NE(n, nullptr) << label;
        EXPECT_TRUE(ui::has_keyboard_focus(n->id)) << label;
    }
    tap(SDL_SCANCODE_TAB, SDLK_TAB);
    EXPECT_EQ(GImGui->NavId, name);
    EXPECT_TRUE(s->dialogs.edit_draft) << "no Tab saved or cancelled";
}
