// Arbitrary bytes as each archive kind, unpacked into a fresh folder: no crash, no leak,
// and nothing outside the folder, no link inside it.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "rom_manager/archives.hpp"

namespace fs = std::filesystem;
using namespace velmoria::rom_manager;

namespace {

const fs::path& work_root() {
    static const fs::path root = [] {
        // Memory-backed when available: thousands of small files per second.
        std::error_code ec;
        fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string tmpl = (base / "velmoria-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        return fs::path(tmpl);
    }();
    return root;
}

void check_tree(const fs::path& root, const fs::path& dest) {
    for (const auto& e : fs::directory_iterator(root)) {
        const auto name = e.path().filename().string();
        if (name != "in.part1.rar" && name != "out") {
            std::fprintf(stderr, "written outside the destination: %s\n", e.path().c_str());
            std::abort();
        }
    }
    for (const auto& e : fs::recursive_directory_iterator(dest)) {
        if (e.is_symlink() || !(e.is_regular_file() || e.is_directory())) {
            std::fprintf(stderr, "not a plain file or folder: %s\n", e.path().c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& root = work_root();
    const fs::path input = root / "in.part1.rar";
    const fs::path dest = root / "out";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)detect_archive_kind(input);
    std::atomic<bool> cancel{false};
    for (ArchiveKind kind : {ArchiveKind::Zip, ArchiveKind::SevenZip, ArchiveKind::Rar}) {
        std::error_code ec;
        fs::remove_all(dest, ec);
        fs::create_directory(dest, ec);
        UnpackRequest req;
        req.archive = input;
        req.destination = dest;
        req.kind = kind;
        // Small limits keep each run quick; the rules are the same.
        req.limits.max_files = 2000;
        req.limits.max_unpacked_bytes = 64ULL << 20;
        req.limits.ratio_threshold = 8ULL << 20;
        req.free_space = [](const fs::path&) { return std::optional<uint64_t>(1ULL << 40); };
        req.progress = [](const std::string&, const std::string&, std::optional<float> f) {
            if (f && (*f < 0.0f || *f > 1.0f)) std::abort();
        };
        req.cancel = &cancel;
        UnpackOutcome outcome = unpack_archive(req);
        if (!outcome.unpacked() && !outcome.error) std::abort();
        check_tree(root, dest);
    }
    std::error_code ec;
    fs::remove_all(dest, ec);
    return 0;
}

// The work folder goes with the process.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)work_root();  // made before the handler is registered, so it outlives it
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(work_root(), ec);
    });
    return 0;
}
