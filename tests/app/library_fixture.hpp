/*
 * Builds a real AppState over folders below a temporary root, with recorders in place of the cover
 * cache and the folder opener. SetUp writes the settings file first and then builds the state;
 * games and a core file are added by the tests afterwards. The list of forgotten ids is shared
 * between the fixture and the cover cache, so a test can read it without reaching into the state.
 */
#pragma once
// An application object over a temporary data folder with the legal notice accepted,
// recorded folder openings and forgotten covers, and games added by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app.hpp"
#include "settings.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::test_support {

using app::AppEnvironment;
using app::AppState;
using app::CoverCacheHandle;
using rom_manager::RomEntry;
namespace fs = std::filesystem;

struct RecordingCovers : CoverCacheHandle {
    std::shared_ptr<std::vector<std::string>> forgotten;
    explicit RecordingCovers(std::shared_ptr<std::vector<std::string>> seen) : forgotten(std::move(seen)) {}
    void set_cover_opt_in(bool) override {}
    void forget_cover(const std::string& id) override { forgotten->push_back(id); }
};

class LibraryFixture : public ::testing::Test {
protected:
    TempDir root{"velmoria-library"};
    // Members initialise in declaration order, so root has to stay above this line and the two
    // ScopedEnv objects, whose initialisers read it.
    fs::path data = root / "data";
    ScopedEnv data_env{"VELMORIA_DATA_DIR", (root / "data").c_str()};
    ScopedEnv root_env{"VELMORIA_ROOT", root.path().c_str()};
    std::shared_ptr<std::vector<std::string>> forgotten = std::make_shared<std::vector<std::string>>();
    std::vector<fs::path> opened;
    std::unique_ptr<AppState> s;

    void SetUp() override {
        fs::create_directories(data);
        fs::create_directories(root / "bios");
        fs::create_directories(root / "cores");
        AppSettings settings;
        settings.legal_acknowledged = true;
        write_file(data / "settings.json", settings_json_text(settings));
        AppEnvironment e;
        e.cores_folder = root / "cores";
        e.bios_folder = root / "bios";
        e.new_cover_cache = [seen = forgotten](const fs::path&) { return std::make_unique<RecordingCovers>(seen); };
        s = build_app_state(data, std::move(e));
        // The callback writes to a fixture member through this. opened is declared before s, so it
        // is destroyed after the state that holds the callback.
        s->open_folder = [this](const fs::path& p) { opened.push_back(p); };
    }

    // A game stored in its own folder below "roms"; titles sort the grid.
    const RomEntry& add_game(const std::string& id, const std::string& title, bool with_file = true) {
        RomEntry g;
        g.id = id;
        g.title = title;
        g.system = rom_manager::System::Nes;
        g.path = data / "roms" / id / (title + ".nes");
        if (with_file) write_file(g.path, "NES\x1a");
        s->library.roms.push_back(std::move(g));
        // The reference points into the library's own list, so a test that changes the list
        // afterwards should keep a copy.
        return s->library.roms.back();
    }
    void install_nes_core() {
        const std::string core(rom_manager::system_info(rom_manager::System::Nes)->core);
        write_file(root / "cores" / (core + "_libretro.so"), "x");
    }
};

}  // namespace velmoria::test_support
