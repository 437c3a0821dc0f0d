// Unpacking a 512 MiB ZIP and the same content as a 7z (LZMA2), each against
// `bsdtar -xf` of the same file into an empty folder, measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "rom_manager/archive_fixtures.hpp"
#include "rom_manager/archives.hpp"
#include "support/temp_dir.hpp"
#include "support/best_time.hpp"

using namespace velmoria;
using namespace velmoria::rom_manager;

namespace {

using test_support::best_seconds;

// 16 files of 32 MiB: half compressible text-like data, half random bytes.
void make_content(const fs::path& dir) {
    // The fixed seed gives the same random bytes on every run, so the archives hold the same
    // content each time.
    std::mt19937_64 rng(42);
    std::string chunk(32 << 20, '\0');
    for (int f = 0; f < 16; ++f) {
        if (f % 2) {
            // Eight bytes are filled per step, and 32 MiB divides evenly by 8, so no tail keeps
            // old text. The generator runs on between files, so the odd files differ from each
            // other.
            for (size_t i = 0; i + 8 <= chunk.size(); i += 8) {
                uint64_t v = rng();
                std::memcpy(&chunk[i], &v, 8);
            }
        } else {
            // The text repeats every 17 characters, and each 4096-byte block shifts its letters by
            // 0 to 6. At i = 4096 the index is 16, a space, and the shift is 1, which gives '!'.
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = "game data, level "[i % 17] + char((i >> 12) % 7);
        }
        test_support::write_file(dir / ("file" + std::to_string(f) + ".bin"), chunk);
    }
}

double ratio_for(const fs::path& archive, ArchiveKind kind, const fs::path& work) {
    const fs::path out = work / "out";
    auto fresh = [&] {
        fs::remove_all(out);
        fs::create_directories(out);
    };
    // The folder is emptied inside both timed lambdas, so both sides pay for it and neither
    // unpacks over old files.
    const double engine = best_seconds(3, [&] {
        fresh();
        UnpackRequest req;
        req.archive = archive;
        req.destination = out;
        req.kind = kind;
        if (!unpack_archive(req).unpacked()) std::fprintf(stderr, "unpack failed\n");
    });
    const double baseline = best_seconds(3, [&] {
        fresh();
        test_fixtures::run_program({"bsdtar", "-xf", archive.string(), "-C", out.string()});
    });
    fs::remove_all(out);
    // Below 1 the engine is faster: 2 s against 4 s gives 0.5.
    return engine / baseline;
}

}  // namespace

int main() {
    test_support::TempDir work("velmoria-bench");
    const fs::path content = work / "content";
    make_content(content);
    const fs::path zip = work / "bench.zip";
    const fs::path sz = work / "bench.7z";
    test_fixtures::run_program({"7z", "a", "-tzip", "-mx=1", zip.string(), "."}, content);
    test_fixtures::run_program({"7z", "a", "-t7z", "-m0=LZMA2", "-mx=1", sz.string(), "."}, content);
    // The archives lie beside this folder, not in it, so they survive its removal.
    fs::remove_all(content);
    std::printf("zip unpack ratio: %.3f\n", ratio_for(zip, ArchiveKind::Zip, work.path()));
    std::printf("7z unpack ratio: %.3f\n", ratio_for(sz, ArchiveKind::SevenZip, work.path()));
    return 0;
}
