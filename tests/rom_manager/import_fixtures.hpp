#pragma once
// Game files, disc sheets and a data folder made by the import tests.
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "rom_manager/import_run.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::import_testing {

namespace fs = std::filesystem;
using rom_manager::ImportProgress;
using rom_manager::ImportProgressSink;
using rom_manager::ImportSummary;
using rom_manager::Library;

// The disk as the run sees it before each copy, while one lives: room for the first `copies`
// copies, then none.
class RoomForCopies {
public:
    explicit RoomForCopies(int copies) {
        allowed() = copies;
        queries() = 0;
        rom_manager::set_free_space_hook(free_space);
    }
    ~RoomForCopies() { rom_manager::set_free_space_hook(nullptr); }
    RoomForCopies(const RoomForCopies&) = delete;
    RoomForCopies& operator=(const RoomForCopies&) = delete;

private:
    static int& allowed() {
        static int n = 0;
        return n;
    }
    static int& queries() {
        static int n = 0;
        return n;
    }
    static std::optional<uint64_t> free_space(const fs::path&) {
        return ++queries() <= allowed() ? std::optional<uint64_t>(uint64_t{1} << 40) : std::optional<uint64_t>(0);
    }
};

// An iNES image whose bytes depend on the seed.
inline std::string nes_rom(int seed, size_t size = 16 * 1024) {
    std::string s = std::string("NES\x1a", 4);
    for (size_t i = s.size(); i < size; ++i) s.push_back(static_cast<char>((i * 7 + seed * 13) & 0xFF));
    return s;
}

// A Game Boy image whose header checksum holds.
inline std::string gb_rom(int seed, size_t size = 32 * 1024) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 11 + seed) & 0xFF);
    unsigned char sum = 0;
    for (size_t i = 0x134; i <= 0x14C; ++i) sum = static_cast<unsigned char>(sum - static_cast<unsigned char>(s[i]) - 1);
    s[0x14D] = static_cast<char>(sum);
    return s;
}

// A single-track disc: "{stem}.cue" and "{stem}.bin" whose data carry the console's text.
inline fs::path make_disc(const fs::path& folder, const std::string& stem, int seed,
                          const std::string& marker = "PLAYSTATION") {
    std::string data(64 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 3 + seed) & 0x7F);
    data.replace(0x9320, marker.size(), marker);
    test_support::write_file(folder / (stem + ".bin"), data);
    test_support::write_file(folder / (stem + ".cue"),
                             "FILE \"" + stem + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return folder / (stem + ".cue");
}

// Every path below `root`, relative, sorted; folders end in "/".
inline std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(fs::relative(it->path(), root).generic_string() + (it->is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// A data folder, with the BIOS folder inside it for the scope.
struct DataFolder {
    test_support::TempDir dir{"velmoria-import"};
    test_support::ScopedEnv env{"VELMORIA_DATA_DIR", dir.path().c_str()};
    test_support::ScopedEnv root{"VELMORIA_ROOT", nullptr};
    const fs::path& path() const { return dir.path(); }
    fs::path operator/(const fs::path& rel) const { return dir.path() / rel; }
};

// Runs an import, keeping every report; `on_report` may set the cancel flag.
struct ImportCall {
    std::atomic<bool> cancel{false};
    std::vector<ImportProgress> reports;
    std::function<void(const ImportProgress&, std::atomic<bool>&)> on_report;

    ImportSummary run(const std::vector<fs::path>& inputs, Library& library, const fs::path& data_dir) {
        const ImportProgressSink sink = [this](ImportProgress p) {
            if (on_report) on_report(p, cancel);
            reports.push_back(std::move(p));
        };
        return rom_manager::import_paths(inputs, library, data_dir, sink, cancel);
    }
};

// What a logger writes at info level and above, for the scope.
class LogLines {
public:
    explicit LogLines(const std::string& target)
        : logger_(velmoria::logger(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(128)) {
        level_ = logger_->level();
        logger_->sinks().push_back(sink_);
        logger_->set_level(spdlog::level::info);
    }
    ~LogLines() {
        auto& sinks = logger_->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger_->set_level(level_);
    }
    bool has(const std::string& text) {
        const auto lines = sink_->last_formatted();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    spdlog::level::level_enum level_;
};

}  // namespace velmoria::import_testing
