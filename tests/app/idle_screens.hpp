/*
 * Prepares a temporary data folder for the wanted screen, starts the program on it, steers it
 * there with injected SDL events and then measures frames as differences between running counters.
 * A run begins with one call to start(), which must return an empty string before anything else is
 * used, because the later calls rely on the window and application it creates. Whether a screen is
 * up is judged from the accessibility tree, by looking for a button or window that belongs to it.
 * All work happens inside the caller's own turns of the window loop, so nothing moves between
 * calls.
 */
#pragma once
// The program's own application object in the real window, brought to one screen and then
// left alone: how many frames each window renders while nobody touches it. Shared by the
// idle-frames test and its benchmark.
#include <SDL.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app.hpp"
#include "rom_manager/mod.hpp"
#include "settings.hpp"
#include "support/temp_dir.hpp"
#include "support/test_roms.hpp"
#include "support/virtual_pad.hpp"
#include "support/window_events.hpp"
#include "ui/accessibility.hpp"
#include "ui/app_window.hpp"

namespace velmoria::test_support {

enum class IdleScreen { LegalNotice, Onboarding, Library12, Library10000, Settings, PlayPaused };

// The test suite builds its test names from these by keeping letters and digits, so "library, 12
// games" becomes library12games. Names must still differ after that, since GoogleTest requires
// unique ones.
struct IdleScreenName {
    IdleScreen screen;
    const char* name;
};
inline constexpr IdleScreenName IDLE_SCREENS[] = {
    {IdleScreen::LegalNotice, "legal notice"},  {IdleScreen::Onboarding, "onboarding"},
    {IdleScreen::Library12, "library, 12 games"}, {IdleScreen::Library10000, "library, 10,000 games"},
    {IdleScreen::Settings, "settings window"},  {IdleScreen::PlayPaused, "play window, paused"},
};

// Holds either running totals or the difference between two of them. The two time fields are
// filled by idle_for and stay 0 in what next_frame returns.
struct IdleCount {
    uint64_t main = 0, play = 0;  // frames rendered by each window
    uint64_t ticks = 0;           // frames run, drawn or not
    uint64_t window_events = 0;   // of either window: each may rightly draw it again
    double seconds = 0;
    double cpu_seconds = 0;  // of the whole process, GL threads included
};

// The time of all threads is added up, so over a given span it can exceed the time that passed.
inline double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Owns one run of the program together with its window, folders and environment. The settings, the
// library and the core must be in place before the application is created, as it starts from them.
class IdleScreenRun {
public:
    // With `with_pad`, a virtual gamepad is plugged in before the program starts.
    explicit IdleScreenRun(IdleScreen screen, bool with_pad = false) : screen_(screen), with_pad_(with_pad) {}
    // The application goes first, while its window still exists, then the event counters, and the
    // shell with the windows last. After a start() that gave up early some of these are null, and
    // resetting them does nothing.
    ~IdleScreenRun() {
        app_.reset();
        main_events_.reset();
        play_events_.reset();
        shell_.reset();
    }

    // Brings the window to the screen; empty when it is up, else why it is not.
    std::string start() {
        namespace fs = std::filesystem;
        fs::create_directories(root_ / "cores");
        fs::create_directories(root_ / "bios");
        AppSettings settings;
        // For any other screen the notice counts as accepted; it would otherwise cover the screen
        // to be measured.
        settings.legal_acknowledged = screen_ != IdleScreen::LegalNotice;
        write_file(data_ / "settings.json", settings_json_text(settings));
        CreatorData creator;
        if (screen_ == IdleScreen::Library12 || screen_ == IdleScreen::Library10000)
            write_library(screen_ == IdleScreen::Library12 ? 12 : 10000);
        if (screen_ == IdleScreen::PlayPaused) {
            const fs::path core = fs::path(VELMORIA_DEBIAN_CORE_DIR) / "gambatte_libretro.so";
            // For the paused game the test skips when the text begins with "no " and fails on any
            // other text, so the wording matters: a machine without this core is not an error.
            if (!fs::exists(core)) return "no " + core.string();
            fs::create_symlink(core, root_ / "cores" / "gambatte_libretro.so");
            write_file(root_ / "Pocket Quest (USA).gb", game_boy_rom());
            // Opens the game as if it had been given at startup, and the play flag below starts
            // it, so no clicks are needed to reach the play window.
            creator.startup_paths.push_back(root_ / "Pocket Quest (USA).gb");
            creator.play = true;
        }
        auto opened = ui::NativeShell::open(ui::WindowOptions{"Velmoria Beta", "velmoria", 1180, 760, 900, 600, {}});
        if (!opened) return opened.error();
        shell_ = std::move(opened.value());
        if (with_pad_) {
            // Tests share one display, so another test's window may hold the focus, and SDL
            // drops the pads of a program without it.
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
            if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return SDL_GetError();
            pad_index_ = attach_virtual_pad("Idle Pad");
            if (pad_index_ < 0) return SDL_GetError();
        }
        ui::CreationContext context = shell_->creation_context();
        // Counts from before the application exists, so events of the first frames are included;
        // idle_for takes them out again by subtraction.
        main_events_ = std::make_unique<WindowEventCount>(shell_->window_id(ui::WindowId::Main));
        app_ = app::create_app(context, std::move(creator));
        // Gives the program time to draw its first frames. Until one has run there is nothing in
        // the accessibility tree to find.
        run_for(std::chrono::milliseconds(300));
        switch (screen_) {
            case IdleScreen::LegalNotice: return expect_button("Accept and Continue");
            case IdleScreen::Onboarding: return expect_button("Open Import Folder");
            case IdleScreen::Library12:
            case IdleScreen::Library10000: return expect_button("Game 0");
            case IdleScreen::Settings: return open_settings();
            case IdleScreen::PlayPaused: return pause_game();
        }
        return {};
    }

    // Runs the window loop for `span` with no input and counts its frames.
    IdleCount idle_for(std::chrono::milliseconds span) {
        const IdleCount before = counted();
        const auto began = std::chrono::steady_clock::now();
        const double cpu = process_cpu_seconds();
        run_for(span);
        // The totals are read again after the loop and the earlier ones subtracted below, so what
        // start() drew does not count.
        IdleCount after = counted();
        after.cpu_seconds = process_cpu_seconds() - cpu;
        after.main -= before.main;
        after.play -= before.play;
        after.ticks -= before.ticks;
        after.window_events -= before.window_events;
        // The measured time is used instead of the requested span, because the last turn of the
        // loop may run past its end.
        after.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        return after;
    }

    // Sets a button of the virtual pad (its mapping's button number).
    bool set_pad_button(int button, bool down) {
        // The pad is stored by device index, but its buttons are set through an open joystick,
        // hence the way over the instance id. SDL finds it only if it has been opened; otherwise
        // the pointer is null and the method returns false.
        SDL_Joystick* pad = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(pad_index_));
        return pad && SDL_JoystickSetVirtualButton(pad, button, down ? SDL_PRESSED : SDL_RELEASED) == 0;
    }

    // Runs the loop until it has run one more frame.
    IdleCount next_frame() {
        const IdleCount before = counted();
        // The serial counts frames run, not frames drawn, so the result can have 1 tick and 0 main
        // frames. The limit of 100 turns keeps a program that runs no frame from hanging the test.
        for (int i = 0; i < 100 && shell_->frame_serial() == before.ticks; ++i) {
            if (!shell_->wait_and_dispatch(app_.get())) break;
            shell_->run_frame(app_.get());
        }
        IdleCount after = counted();
        after.main -= before.main;
        after.play -= before.play;
        after.ticks -= before.ticks;
        after.window_events -= before.window_events;
        return after;
    }

private:
    IdleCount counted() const {
        IdleCount c;
        c.main = shell_->rendered_frames(ui::WindowId::Main);
        c.play = shell_->rendered_frames(ui::WindowId::Play);
        c.ticks = shell_->frame_serial();
        // The play window's counter does not exist until pause_game creates it, so before that the
        // main window's events stand alone.
        c.window_events = main_events_->count() + (play_events_ ? play_events_->count() : 0);
        return c;
    }

    // The time is checked between turns only, so a wait can overrun the span a little. It ends
    // early when the loop reports that the program is to stop.
    void run_for(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            if (!shell_->wait_and_dispatch(app_.get())) return;
            shell_->run_frame(app_.get());
        }
    }

    void write_library(size_t count) {
        rom_manager::Library library;
        for (size_t i = 0; i < count; ++i) {
            rom_manager::RomEntry e;
            e.id = "g" + std::to_string(i);
            e.title = "Game " + std::to_string(i);
            e.system = rom_manager::System::Nes;
            // Follows the data folder's layout, one folder per id: g7 is at roms/g7/g7.nes.
            e.path = data_ / "roms" / e.id / (e.id + ".nes");
            // Files are written for the small library alone. The entries of the 10,000-game
            // library point to files that do not exist, which spares the test creating 10,000
            // folders.
            if (count <= 100) write_file(e.path, nes_rom());
            library.roms.push_back(std::move(e));
        }
        (void)rom_manager::save_library(library, data_);
    }

    std::string expect_button(std::string_view name) {
        // Each window has its own ImGui context, and the lookup works on the current one, so it
        // has to be selected first.
        ImGui::SetCurrentContext(shell_->imgui(ui::WindowId::Main));
        return ui::access_find(ui::AccessRole::Button, name) ? std::string{}
                                                              : "no \"" + std::string(name) + "\" button";
    }

    void push(SDL_Event e) {
        // SDL copies the event into its queue. Running the loop after each one lets the program
        // handle it before the next arrives, so a press and its release do not fall into the same
        // frame.
        SDL_PushEvent(&e);
        run_for(std::chrono::milliseconds(100));
    }

    std::string open_settings() {
        ImGui::SetCurrentContext(shell_->imgui(ui::WindowId::Main));
        const ui::AccessNode* button = ui::access_find(ui::AccessRole::Button, "Settings");
        if (!button) return "no Settings button";
        // Taken as a value before any further frame runs, so the node itself is not needed once
        // the tree may have been rebuilt.
        const ImVec2 at = button->centre();
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = shell_->window_id(ui::WindowId::Main);
        e.motion.x = int(at.x);
        e.motion.y = int(at.y);
        // The pointer has to be over the button before the press, so the motion gets its own
        // frames first.
        push(e);
        for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
            SDL_Event b{};
            b.type = type;
            b.button.windowID = shell_->window_id(ui::WindowId::Main);
            b.button.button = SDL_BUTTON_LEFT;
            b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            b.button.clicks = 1;
            b.button.x = int(at.x);
            b.button.y = int(at.y);
            push(b);
        }
        run_for(std::chrono::milliseconds(300));
        ImGui::SetCurrentContext(shell_->imgui(ui::WindowId::Main));
        return ui::access_find(ui::AccessRole::Window, "settings") ? std::string{} : "the settings window is not up";
    }

    std::string pause_game() {
        // Loading the core and the game can take long, so the window is polled in steps of 50 ms
        // for up to a minute and the wait ends as soon as it shows.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!shell_->play_window_visible() && std::chrono::steady_clock::now() < deadline)
            run_for(std::chrono::milliseconds(50));
        if (!shell_->play_window_visible()) return "the play window never showed";
        // Created only now, because the counter needs the window's id and the play window has to
        // be up for that.
        play_events_ = std::make_unique<WindowEventCount>(shell_->window_id(ui::WindowId::Play));
        run_for(std::chrono::milliseconds(500));
        for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
            SDL_Event e{};
            e.type = type;
            // Addressed to the play window, since Escape means something else in the library.
            e.key.windowID = shell_->window_id(ui::WindowId::Play);
            e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
            e.key.keysym.sym = SDLK_ESCAPE;
            push(e);
        }
        run_for(std::chrono::milliseconds(300));
        ImGui::SetCurrentContext(shell_->imgui(ui::WindowId::Play));
        const bool menu = ui::access_find(ui::AccessRole::Button, "Resume") != nullptr;
        // Puts the main window's context back, so later code does not go on working in the play
        // window's.
        ImGui::SetCurrentContext(shell_->imgui(ui::WindowId::Main));
        return menu ? std::string{} : "the pause menu is not up";
    }

    IdleScreen screen_;
    bool with_pad_ = false;
    // Stays -1 when no pad was asked for or attaching failed.
    int pad_index_ = -1;
    // Must come before the members below, which build their paths from it. As members are
    // destroyed in reverse, the variables are restored before the folder is removed.
    TempDir root_{"velmoria-idle"};
    std::filesystem::path data_ = root_ / "data";
    ScopedEnv data_env_{"VELMORIA_DATA_DIR", (root_ / "data").c_str()};
    ScopedEnv root_env_{"VELMORIA_ROOT", root_.path().c_str()};
    std::unique_ptr<ui::NativeShell> shell_;
    std::unique_ptr<WindowEventCount> main_events_, play_events_;
    std::unique_ptr<ui::App> app_;
};

}  // namespace velmoria::test_support
