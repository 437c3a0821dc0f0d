// Installing a 64 MiB core archive from the local test server, against `curl -o` of the
// same address, `openssl dgst -sha256` of the download and `unzip -p` of the member into
// a file, measured in the same run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "cores/install.hpp"
#include "cores/mirror.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/best_time.hpp"

extern char** environ;

using namespace velmoria;
using namespace velmoria::cores;

namespace {

constexpr const char* CORE = "bench_libretro";

using test_support::best_seconds;

// Runs a program with an argument vector; its standard output goes to `out` (or nowhere).
int run(const std::vector<std::string>& args, const fs::path& out = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loadable library of 64 MiB: a test core with a section of random bytes added, so the
// archive cannot shrink it.
fs::path padded_library(const fs::path& work) {
    std::mt19937_64 rng(7);
    std::string pad(64u << 20, '\0');
    for (size_t i = 0; i + 8 <= pad.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(&pad[i], &v, 8);
    }
    test_support::write_file(work / "pad.bin", pad);
    const fs::path library = work / (std::string(CORE) + ".so");
    const fs::path source = fs::path(VELMORIA_TEST_CORE_DIR) / "install_ok_libretro.so";
    if (run({"objcopy", "--add-section", ".velmoria_pad=" + (work / "pad.bin").string(), source.string(),
             library.string()}) != 0)
        std::fprintf(stderr, "objcopy failed\n");
    fs::remove(work / "pad.bin");
    return library;
}

}  // namespace

int main() {
    test_support::TempDir work("velmoria-bench");
    const fs::path mirror = work / "mirror";
    auto build = pack_core_build(mirror, CORE, padded_library(work.path()), "bench", "bench\n");
    if (!build) {
        std::fprintf(stderr, "packing failed: %s\n", build.error().message.c_str());
        return 1;
    }
    test_support::HttpTestServer server;
    server.serve_folder(mirror);
    const std::string url = server.url("/" + build->file);
    const fs::path cores = work / "cores";

    const double engine = best_seconds(3, [&] {
        InstallJob job;
        job.core = CORE;
        job.url = url;
        job.build = *build;
        job.cores_dir = cores;
        const InstallOutcome got = run_core_install(std::move(job));
        if (!got.ok()) std::fprintf(stderr, "install failed: %s\n", fmt_install_error(got.error()).c_str());
    });
    const fs::path download = work / "baseline.zip";
    const fs::path extracted = work / "baseline.so";
    const double baseline = best_seconds(3, [&] {
        run({"curl", "-s", "-o", download.string(), url});
        run({"openssl", "dgst", "-sha256", download.string()});
        run({"unzip", "-p", download.string(), std::string(CORE) + ".so"}, extracted);
    });
    std::printf("install ratio: %.3f\n", engine / baseline);
    return 0;
}
