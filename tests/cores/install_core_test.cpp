#include "cores/install.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <thread>

#include "cores/choice.hpp"
#include "cores/mirror.hpp"
#include "paths.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::cores {
namespace {

using namespace std::chrono_literals;
using test_support::HttpTestServer;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const fs::path GAMBATTE = fs::path(VELMORIA_DEBIAN_CORE_DIR) / "gambatte_libretro.so";
const fs::path TEST_CORES = VELMORIA_TEST_CORE_DIR;
constexpr const char* CORE = "gambatte_libretro";

// A stored ZIP written byte by byte, so a test can declare any member size.
std::string stored_zip(const std::string& name, const std::string& data, uint32_t declared_size) {
    auto le16 = [](std::string& s, uint32_t v) { s += char(v & 0xff); s += char((v >> 8) & 0xff); };
    auto le32 = [&](std::string& s, uint32_t v) { le16(s, v & 0xffff); le16(s, v >> 16); };
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
    // The local header and the central record share this run of fields, so one helper writes both
    // and they cannot disagree on CRC or sizes.
    auto header_fields = [&](std::string& s) {
        le16(s, 20); le16(s, 0); le16(s, 0); le16(s, 0); le16(s, 0x21);  // version, flags, stored, time, date
        le32(s, crc); le32(s, data.size()); le32(s, declared_size);
        le16(s, name.size()); le16(s, 0);
    };
    std::string out;
    le32(out, 0x04034b50);
    header_fields(out);
    out += name + data;
    // Taken before the central directory is appended, because the end record must give the offset
    // where that directory starts. With a 20-byte name and 5 bytes of data it is 30 + 20 + 5 = 55.
    const uint32_t central_at = out.size();
    std::string central;
    le32(central, 0x02014b50);
    // The high byte marks the entry as made on Unix, which is why the upper half of the external
    // attributes below can carry the file mode 0644.
    le16(central, 0x0314);
    header_fields(central);
    le16(central, 0); le16(central, 0); le16(central, 0); le32(central, 0100644u << 16); le32(central, 0);
    central += name;
    out += central;
    le32(out, 0x06054b50); le16(out, 0); le16(out, 0); le16(out, 1); le16(out, 1);
    le32(out, central.size()); le32(out, central_at); le16(out, 0);
    return out;
}

// Makes a record that agrees with the given archive and library in size and both hashes. The file
// name in it is a dummy, since a job downloads from its own url.
Build build_of(const std::string& zip, const std::string& library) {
    Build b;
    b.target = host_target();
    b.version = "test";
    b.file = "linux-x86_64/test.so.zip";
    b.size = zip.size();
    b.sha256 = sha256_hex(zip);
    b.library_sha256 = sha256_hex(library);
    return b;
}

class CoreInstall : public ::testing::Test {
protected:
    // Packing comes first: it writes the archive that is read back here, and returns the record
    // that holds its path within the mirror. If the packing fails, the ASSERT ends the setup and
    // the test body does not run.
    void SetUp() override {
        auto packed = pack_core_build(mirror, CORE, GAMBATTE, "test", "notes\n");
        ASSERT_TRUE(packed.ok()) << packed.error().message;
        build = *packed;
        library = read_file(GAMBATTE);
        archive = read_file(mirror / build.file);
        server.serve_folder(mirror);
    }

    InstallJob job(std::string url, Build b) {
        InstallJob j;
        j.core = CORE;
        j.url = std::move(url);
        j.build = std::move(b);
        j.cores_dir = cores;
        // Short limits let the stalled cases fail within seconds. A test that needs other limits
        // changes them on the returned job.
        j.limits.first_response_timeout = 1000ms;
        j.limits.low_speed_bytes = 1000;  // the trickle's 10 bytes are below it
        j.limits.low_speed_time = 1s;
        return j;
    }

    // Runs the install thread and returns its single outcome.
    InstallOutcome run(InstallJob j) {
        // The job is moved into the thread, so a caller that wants to watch progress has to copy
        // j.progress beforehand.
        auto task = start_core_install_thread(std::move(j));
        EXPECT_TRUE(task);
        if (!task) return make_err(InstallError::download("no thread"));
        // The outer optional is empty when the wait times out, the inner one when the channel has
        // closed without a message. A result therefore needs both to be set.
        auto got = task->take_for(30s);
        EXPECT_TRUE(got && *got);
        auto after = task->take_for(5s);  // exactly one message
        EXPECT_TRUE(after && !*after);
        if (!got || !*got) return make_err(InstallError::download("no result"));
        return std::move(got->value());
    }

    std::vector<std::string> temporary_files() const {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error code, a cores folder that does not exist gives an empty list instead of
        // an exception.
        for (const auto& e : fs::directory_iterator(cores, ec))
            if (e.path().filename().native().rfind(".gambatte_libretro.", 0) == 0) out.push_back(e.path().filename());
        return out;
    }

    // The root has to stay above mirror and cores, which are built from it: members are
    // initialized in the order of their declaration.
    TempDir root;
    fs::path mirror = root / "mirror";
    fs::path cores = root / "cores";
    HttpTestServer server;
    Build build;
    std::string library;
    std::string archive;
};

TEST_F(CoreInstall, InstallsFromTheServerAndFromAFileMirror) {
    for (const std::string& url : {server.url("/" + build.file), "file://" + (mirror / build.file).string()}) {
        SCOPED_TRACE(url);
        fs::remove_all(cores);
        write_file(cores / "gambatte_libretro.so", "an older library");  // replaced
        InstallJob j = job(url, build);
        // This copy refers to the same counter as the job, so it can still be read once the job
        // has moved into the thread.
        auto progress = j.progress;
        auto outcome = run(std::move(j));
        ASSERT_TRUE(outcome.ok()) << fmt_install_error(outcome.error());
        EXPECT_EQ(read_file(cores / "gambatte_libretro.so"), library);
        EXPECT_EQ(progress->load(), build.size);
        EXPECT_TRUE(temporary_files().empty());
        RomEntry game;
        game.path = root / "tetris.gb";
        game.system = rom_manager::System::GameBoy;
        // The library just written must also be found by the code that picks a core for a game, so
        // the installed name and the looked-up name have to agree.
        EXPECT_TRUE(is_core_installed(default_core_for_entry(game), cores));
        EXPECT_EQ(installed_core_for_entry(game, cores), std::optional<std::string>(CORE));
    }
}

TEST_F(CoreInstall, FailuresLeaveNothingBehindAndTheOldLibraryAlone) {
    // The library inside is the good one. Only the member's name is wrong, so the archive opens
    // but the expected file is missing.
    auto other_member = *zip_single_member("gambatte_libretro_x.so", library);
    // Packs a test library under the name of the real core. The archive then passes every check up
    // to the load check, which is the one meant to refuse it.
    auto as_member = [](const fs::path& lib) { return *zip_single_member("gambatte_libretro.so", read_file(lib)); };
    const std::string api2 = as_member(TEST_CORES / "install_api2_libretro.so");
    const std::string nosym = as_member(TEST_CORES / "install_nosym_libretro.so");
    const std::string badimport = as_member(TEST_CORES / "install_badimport_libretro.so");
    const std::string huge = stored_zip("gambatte_libretro.so", "small", MAX_CORE_LIBRARY_BYTES + 1);
    // A member whose stored CRC is off by one bit: the reader's warning is a failed read.
    std::string bad_crc = stored_zip("gambatte_libretro.so", library, library.size());
    {
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(library.data()), library.size());
        // ZIP stores the CRC with its low byte first, so these four bytes are what stands in the
        // archive.
        const std::string good{char(crc & 0xff), char((crc >> 8) & 0xff), char((crc >> 16) & 0xff), char(crc >> 24)};
        std::string off = good;
        off[0] = char(off[0] ^ 1);
        // The CRC stands in the local header and again in the central directory. Both are changed
        // alike, so the headers still agree with each other and only the data contradicts them.
        for (size_t at = 0; (at = bad_crc.find(good, at)) != std::string::npos; at += 4) bad_crc.replace(at, 4, off);
    }
    // The size equals the recorded one, so only the hash can tell this body from the real archive.
    std::string garbage(archive.size(), '\x5a');
    server.add("/extra", archive + "x");
    server.add("/truncated", archive.substr(0, archive.size() - 100));
    server.add("/garbage", garbage);
    server.add("/other", other_member);
    server.add("/huge", huge);
    server.add("/badcrc", bad_crc);
    server.add("/api2", api2);
    server.add("/nosym", nosym);
    server.add("/badimport", badimport);
    server.add_stall("/stall");
    server.add_stall_body("/trickle", archive, 10);
    server.add_redirect("/huge-location", "/" + std::string(1u << 20, 'a'));
    write_file(root / "truncated.zip", archive.substr(0, archive.size() - 1));
    write_file(root / "extra.zip", archive + "x");

    struct Case {
        std::string name;
        std::string url;
        Build build;
        InstallErrorKind kind;
        std::string text;  // part of the display text
    };
    // The url decides what is sent and the build what is expected. Rows with the fixture's build
    // fail in the transfer or in its size and hash checks. Rows with build_of describe the served
    // bytes truthfully and fail later, while unpacking or loading. The bad CRC counts as a
    // Download error, not as an Archive error, because it shows up as a failed read.
    const Case cases[] = {
        {"one extra byte", server.url("/extra"), build, InstallErrorKind::Mismatch, "did not match"},
        {"one extra byte in a file", "file://" + (root / "extra.zip").string(), build, InstallErrorKind::Mismatch,
         "did not match"},
        {"truncated body", server.url("/truncated"), build, InstallErrorKind::Mismatch, "did not match"},
        {"truncated file", "file://" + (root / "truncated.zip").string(), build, InstallErrorKind::Mismatch, ""},
        {"404", server.url("/absent.zip"), build, InstallErrorKind::Download, "the download failed ("},
        {"missing file", "file://" + (root / "absent.zip").string(), build, InstallErrorKind::Download,
         "No such file or directory"},
        {"garbage of the right size", server.url("/garbage"), build, InstallErrorKind::Mismatch, ""},
        {"member of another name", server.url("/other"), build_of(other_member, library), InstallErrorKind::Archive,
         "the downloaded archive is damaged (gambatte_libretro.so is missing)"},
        {"member over 512 MiB", server.url("/huge"), build_of(huge, "small"), InstallErrorKind::Archive,
         "(gambatte_libretro.so is too large)"},
        {"member with a bad CRC", server.url("/badcrc"), build_of(bad_crc, library), InstallErrorKind::Download,
         "the download failed ("},
        {"API 2", server.url("/api2"), build_of(api2, read_file(TEST_CORES / "install_api2_libretro.so")),
         InstallErrorKind::Load, "the core could not be loaded on this computer (libretro API 2)"},
        {"no entry point", server.url("/nosym"), build_of(nosym, read_file(TEST_CORES / "install_nosym_libretro.so")),
         InstallErrorKind::Load, "(dlsym failed: "},
        {"unresolvable import", server.url("/badimport"),
         build_of(badimport, read_file(TEST_CORES / "install_badimport_libretro.so")), InstallErrorKind::Load,
         "velmoria_symbol_nobody_defines"},
        {"stalled server", server.url("/stall"), build, InstallErrorKind::Download, "the download failed ("},
        {"stalled body", server.url("/trickle"), build, InstallErrorKind::Download, "the download failed ("},
        {"1 MiB Location header", server.url("/huge-location"), build, InstallErrorKind::Download,
         "the download failed (the server sent a response header that is too large)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh for each case, so that a case which damaged the old library cannot affect
        // the next one.
        write_file(cores / "gambatte_libretro.so", "an earlier library");
        InstallJob j = job(c.url, c.build);
        auto progress = j.progress;
        auto outcome = run(std::move(j));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().kind, c.kind) << fmt_install_error(outcome.error());
        EXPECT_NE(fmt_install_error(outcome.error()).find(c.text), std::string::npos) << fmt_install_error(outcome.error());
        // Progress must not pass the recorded size, even when the server sends more than that.
        EXPECT_LE(progress->load(), c.build.size);
        // The block that crosses the size is neither written nor counted.
        if (c.name.starts_with("one extra byte")) {
            EXPECT_LT(progress->load(), c.build.size);
        }
        EXPECT_EQ(read_file(cores / "gambatte_libretro.so"), "an earlier library");
        EXPECT_TRUE(temporary_files().empty());
    }
}

// A mirror that keeps sending a few bytes a second never finishes a core: with the real
// floor, such a body ends as a failed download once the window has passed (shortened here).
TEST_F(CoreInstall, ATricklingMirrorEndsTheDownload) {
    // The default limits are the real ones. The test takes their byte floor, which job() had
    // lowered to 1000, and shortens only the time window, so 100 bytes a second has to be too slow
    // for the real floor.
    const InstallNetLimits real;
    EXPECT_EQ(real.low_speed_time, 60s);
    server.add_trickle("/drip", archive, 10);  // 100 bytes a second
    InstallJob j = job(server.url("/drip"), build);
    j.limits.low_speed_bytes = real.low_speed_bytes;
    j.limits.low_speed_time = 2s;
    auto outcome = run(std::move(j));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, InstallErrorKind::Download);
    EXPECT_NE(fmt_install_error(outcome.error()).find("the download failed (Operation too slow"), std::string::npos)
        << fmt_install_error(outcome.error());
    EXPECT_TRUE(temporary_files().empty());
}

TEST_F(CoreInstall, CancelDuringATricklingBodyEndsWithinASecond) {
    server.add_stall_body("/trickle", archive, 10);
    InstallJob j = job(server.url("/trickle"), build);
    // job() sets a window of one second, which could end the stalled download on its own. With 60
    // seconds, only the stop request can end it in time.
    j.limits.low_speed_time = 60s;
    auto progress = j.progress;
    auto task = start_core_install_thread(std::move(j));
    ASSERT_TRUE(task);
    // Cancel once the first bytes are in and the body has stopped coming.
    while (progress->load() < 10) {
        // An install that fails early would leave the counter below 10 and this loop running
        // forever, so its outcome is looked for on each turn.
        ASSERT_FALSE(task->try_take()) << "the install ended before it was cancelled";
        std::this_thread::yield();
    }
    // The clock starts before the request, so the measured time covers the whole way from asking
    // to receiving the outcome.
    const auto asked = std::chrono::steady_clock::now();
    task->request_stop();
    auto got = task->take_for(5s);
    const auto waited = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(got && *got);
    const InstallOutcome& outcome = got->value();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, InstallErrorKind::Cancelled);
    EXPECT_EQ(fmt_install_error(outcome.error()), "the install was cancelled");
    EXPECT_LT(waited, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    EXPECT_TRUE(temporary_files().empty());
}

// A leftover is a regular file whose name has a leading dot, this core's name and the ending
// .download or .part. Each file marked "keep" breaks one of these conditions: another ending,
// another core, no dot.
TEST_F(CoreInstall, RemovesThisCoresLeftoversOnly) {
    write_file(cores / ".gambatte_libretro.999999.download", "old");
    write_file(cores / ".gambatte_libretro.1.part", "old");
    write_file(cores / ".gambatte_libretro.1.txt", "keep");
    write_file(cores / ".mgba_libretro.1.part", "keep");
    write_file(cores / "gambatte_libretro.1.part", "keep");
    // This name fits the pattern, but it is a folder with something in it, and the cleanup must
    // leave it in place without failing the install.
    fs::create_directories(cores / ".gambatte_libretro.2.part" / "inside");
    auto outcome = run(job(server.url("/" + build.file), build));
    ASSERT_TRUE(outcome.ok()) << fmt_install_error(outcome.error());
    EXPECT_FALSE(fs::exists(cores / ".gambatte_libretro.999999.download"));
    EXPECT_FALSE(fs::exists(cores / ".gambatte_libretro.1.part"));
    EXPECT_TRUE(fs::exists(cores / ".gambatte_libretro.1.txt"));
    EXPECT_TRUE(fs::exists(cores / ".mgba_libretro.1.part"));
    EXPECT_TRUE(fs::exists(cores / "gambatte_libretro.1.part"));
    EXPECT_TRUE(fs::exists(cores / ".gambatte_libretro.2.part" / "inside"));
}

TEST(InstallErrorText, EveryVariantInOrder) {
    // Folder is the last of six kinds counted from 0. A kind inserted before it changes this
    // number and fails here, as a reminder to add its text below.
    EXPECT_EQ(static_cast<int>(InstallErrorKind::Folder), 5);
    EXPECT_EQ(fmt_install_error(InstallError::download("x")), "the download failed (x)");
    EXPECT_EQ(fmt_install_error(InstallError::cancelled()), "the install was cancelled");
    EXPECT_EQ(fmt_install_error(InstallError::mismatch()), "the download did not match Velmoria's record of this core");
    EXPECT_EQ(fmt_install_error(install_error_from_zip("bad")), "the downloaded archive is damaged (bad)");
    EXPECT_EQ(fmt_install_error(install_error_member_missing("a.so")), "the downloaded archive is damaged (a.so is missing)");
    EXPECT_EQ(fmt_install_error(InstallError::load("y")), "the core could not be loaded on this computer (y)");
    EXPECT_EQ(fmt_install_error(InstallError::folder_error(io_error_from_errno(EACCES))),
              "the cores folder could not be written (Permission denied)");
    EXPECT_TRUE(check_core_library(TEST_CORES / "install_ok_libretro.so").ok());
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The rest of the message comes from the system's loader and is not compared.
    EXPECT_EQ(check_core_library(TEST_CORES / "absent.so").error().rfind("dlopen failed: ", 0), 0u);
}

}  // namespace
}  // namespace velmoria::cores
