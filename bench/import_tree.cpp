// Importing a tree of 1,000 small ROM files and 4 files of 128 MiB with velmoria-import,
// against `cp -r` of the same tree followed by `openssl dgst -sha256` of every copied file,
// measured in the same run. The import flushes every file it stores (and its folder) before
// the library names it; `cp` flushes nothing, so a second line compares with a copy that is
// flushed once (`sync -f`) before it is hashed. Last, trees of 1,000 and 10,000 small files
// show whether the cost per file stays flat as the library grows, and the larger one is
// compared with its flushed copy too. Two files of 128 MiB alone show the cost of reading
// and hashing large files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rom_manager/archive_fixtures.hpp"
#include "support/best_time.hpp"
#include "support/temp_dir.hpp"

using namespace velmoria;
namespace fs = std::filesystem;

namespace {

void fill_random(std::string& bytes, std::mt19937_64& rng) {
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(&bytes[i], &v, 8);
    }
}

// `count` distinct NES files of `size` bytes, 100 to a folder.
void make_small_roms(const fs::path& root, int count, size_t size, std::mt19937_64& rng) {
    std::string rom(size, '\0');
    for (int i = 0; i < count; ++i) {
        fill_random(rom, rng);
        std::memcpy(rom.data(), "NES\x1a", 4);
        test_support::write_file(root / ("set" + std::to_string(i / 100)) / ("game" + std::to_string(i) + ".nes"), rom);
    }
}

void make_tree(const fs::path& root) {
    std::mt19937_64 rng(7);
    make_small_roms(root, 1000, 40 * 1024, rng);
    std::string big(128u << 20, '\0');
    for (int i = 0; i < 4; ++i) {
        fill_random(big, rng);
        test_support::write_file(root / "big" / ("large" + std::to_string(i) + ".sfc"), big);
    }
}

std::vector<std::string> files_below(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(e.path().string());
    return out;
}

}  // namespace

int main() {
    test_support::TempDir work("velmoria-bench");
    const fs::path tree = work / "tree";
    make_tree(tree);
    const std::string tool = std::string(VELMORIA_BINARY_DIR) + "/velmoria-import";

    // Each round imports into an empty data folder.
    auto import_seconds = [&](const fs::path& from) {
        const double seconds = test_support::best_seconds(3, [&] {
            fs::remove_all(work / "data");
            const int status = test_fixtures::run_program({tool, (work / "data").string(), from.string()});
            if (status != 0) std::fprintf(stderr, "velmoria-import failed with status %d\n", status);
        });
        fs::remove_all(work / "data");
        return seconds;
    };
    const double import = import_seconds(tree);
    auto copy_and_hash = [&](const fs::path& from, bool flushed) {
        fs::remove_all(work / "copy");
        test_fixtures::run_program({"cp", "-r", from.string(), (work / "copy").string()});
        if (flushed) test_fixtures::run_program({"sync", "-f", (work / "copy").string()});
        std::vector<std::string> argv = {"openssl", "dgst", "-sha256"};
        for (auto& f : files_below(work / "copy")) argv.push_back(std::move(f));
        test_fixtures::run_program(argv);
    };
    const double baseline = test_support::best_seconds(3, [&] { copy_and_hash(tree, false); });
    const double flushed = test_support::best_seconds(3, [&] { copy_and_hash(tree, true); });
    fs::remove_all(work / "copy");
    std::printf("import %.3f s, cp + openssl %.3f s, cp + sync + openssl %.3f s\n", import, baseline, flushed);
    std::printf("import ratio: %.3f\n", import / baseline);
    std::printf("import against a flushed copy ratio: %.3f\n", import / flushed);
    fs::remove_all(tree);

    // Two large files alone: each byte should be read and hashed once.
    const fs::path two = work / "two";
    {
        std::mt19937_64 rng(5);
        std::string big(128u << 20, '\0');
        for (int i = 0; i < 2; ++i) {
            fill_random(big, rng);
            test_support::write_file(two / ("large" + std::to_string(i) + ".sfc"), big);
        }
    }
    const double two_import = import_seconds(two);
    const double two_flushed = test_support::best_seconds(3, [&] { copy_and_hash(two, true); });
    fs::remove_all(work / "copy");
    fs::remove_all(two);
    std::printf("import of two large files %.3f s, cp + sync + openssl %.3f s\n", two_import, two_flushed);
    std::printf("import of two large files against a flushed copy ratio: %.3f\n", two_import / two_flushed);

    // Cost per file with 1,000 and with 10,000 games: a lookup that walks the library
    // makes the second one grow with the library's size.
    std::mt19937_64 rng(11);
    const fs::path small = work / "small";
    const fs::path large = work / "large";
    make_small_roms(small, 1000, 8 * 1024, rng);
    make_small_roms(large, 10000, 8 * 1024, rng);
    const double per_file_small = import_seconds(small) / 1000.0;
    const double large_import = import_seconds(large);
    const double per_file_large = large_import / 10000.0;
    std::printf("import per file: %.3f ms at 1,000 files, %.3f ms at 10,000 files\n", per_file_small * 1e3,
                per_file_large * 1e3);
    std::printf("import scaling ratio: %.3f\n", per_file_large / per_file_small);
    const double large_flushed = test_support::best_seconds(3, [&] { copy_and_hash(large, true); });
    fs::remove_all(work / "copy");
    std::printf("import of 10,000 files %.3f s, cp + sync + openssl %.3f s\n", large_import, large_flushed);
    std::printf("import of 10,000 files against a flushed copy ratio: %.3f\n", large_import / large_flushed);
    return 0;
}
