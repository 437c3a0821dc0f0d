#pragma once
// A play session over a core with nothing loaded, paused as the pause menu and the
// paused-close modal find it; writes of save jobs are counted instead of done.
#include <memory>
#include <string>

#include "core/play_session.hpp"
#include "support/temp_dir.hpp"
#include "ui/play/play_state.hpp"

namespace velmoria::ui::testing {

struct PausedGame {
    test_support::TempDir dir{"velmoria-play-ui"};
    core::PlaySession play = core::PlaySession::for_data_folder(dir.path(), dir / "cores", dir / "bios");
    PauseMenuState menu;
    PlayOverlayState overlay;
    int writes = 0;

    PausedGame() {
        play.write_save_job = [this](velmoria::SaveJob) -> Status<std::string> {
            ++writes;
            return ok_unit();
        };
    }

    void begin(rom_manager::System system) {
        rom_manager::RomEntry game;
        game.id = "0a1b2c";
        game.title = "Quest";
        game.path = "/games/quest.bin";
        game.system = system;
        core::EmulatorHandle handle;
        handle.backend = std::make_unique<libretro::LoadedCore>();
        handle.fps = 60;
        play.begin_play_session(game, std::move(handle));
        play.pause();
    }
};

}  // namespace velmoria::ui::testing
