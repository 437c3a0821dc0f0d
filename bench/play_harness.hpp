#pragma once
// A Game Boy game (the tests' cartridge) played through the program's own path without a
// window: the launch on the core's worker thread (core host, pixel conversion, audio
// engine) and the play session's frame step, as the play screen drives it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "audio/engine.hpp"
#include "core/emulator.hpp"
#include "core/play_session.hpp"
#include "support/temp_dir.hpp"
#include "fixtures/test_roms.hpp"

namespace velmoria::bench {

namespace fs = std::filesystem;

inline constexpr const char* GAMBATTE = "gambatte_libretro";

inline fs::path debian_core(const char* name) { return fs::path(VELMORIA_DEBIAN_CORE_DIR) / (std::string(name) + ".so"); }

struct ProgramGame {
    test_support::TempDir dir{"velmoria-play-bench"};
    core::PlaySession play;
    std::shared_ptr<audio::AudioShared> audio;

    // The core is copied into the game's own cores folder, so that it is a library of its own
    // beside a bare copy loaded from the Debian folder.
    template <typename F>
    auto on_core(F job) {
        auto reply = core::send_emulator_command(*play.session->worker(), std::move(job));
        if (!reply) throw std::runtime_error("the core's worker did not answer");
        return std::move(*reply);
    }

    explicit ProgramGame(core::PlayClock clock = {}) {
        const fs::path cores = dir / "cores";
        fs::create_directories(cores);
        fs::copy_file(debian_core(GAMBATTE), cores / (std::string(GAMBATTE) + ".so"));
        play = core::PlaySession::for_data_folder(dir.path(), cores, dir / "bios", std::move(clock));
        rom_manager::RomEntry game;
        game.id = "0a1b2c3d";
        game.title = "Bench";
        game.system = rom_manager::System::GameBoy;
        game.path = dir / "roms" / "bench.gb";
        test_support::write_file(game.path, test_support::game_boy_rom());

        core::LaunchRequest request;
        request.game = game;
        request.core_name = GAMBATTE;
        request.cores_folder = play.cores_folder;
        request.bios_folder = play.bios_folder;
        request.saves_folder = play.saves_folder;
        request.resume_store = play.resume_store;
        auto started = core::start_emulator_worker(std::move(request));
        if (!started) throw std::runtime_error(core::launch_error_text(started.error()));
        auto got = started->reply.recv();
        if (got.status != RecvStatus::Value || !*got.value)
            throw std::runtime_error(got.status == RecvStatus::Value ? core::launch_error_text(got.value->error())
                                                                     : "the worker ended");
        play.begin_play_session(game, core::make_emulator_handle(std::move(got.value->value()),
                                                                 core::EmulatorBackend{std::move(started->link)}));
        audio = on_core([](libretro::LoadedCore& core) { return core.audio.shared; });
    }
    ~ProgramGame() { play.stop_session(); }

    uint64_t frames_drawn() {
        return on_core([](libretro::LoadedCore& core) { return core.frame_counter; });
    }
};

}  // namespace velmoria::bench
