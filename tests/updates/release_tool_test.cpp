/*
 * Runs the built release_tool as a child process and checks that what it prints is what the update
 * check accepts. The first test follows one release through: a new key, its public line, a signed
 * entry, a feed on a local server, and the offer that run_update_check makes from it. The second
 * feeds the tool bad arguments and expects a failing exit with nothing printed. Both need the tool
 * to be built beforehand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/process.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"
#include "fixtures/update_feed.hpp"
#include "updates/check.hpp"

namespace velmoria::updates {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

const std::string TOOL = std::string(VELMORIA_BINARY_DIR) + "/release_tool";

// A tool that can't be started is recorded as a failure here and yields a default result, so the
// caller carries on to its own exit_status check.
CapturedOutput run_tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = run_capture(argv);
    EXPECT_TRUE(out) << (out ? "" : out.error().message);
    return out ? *out : CapturedOutput{};
}

TEST(ReleaseTool, SignedReleaseVerifiesInTheCheck) {
    ASSERT_TRUE(fs::exists(TOOL)) << "build the release_tool target";
    TempDir dir;
    const fs::path key = dir / "release.pem";
    auto made = run_tool({"keygen", "--out", key.string()});
    ASSERT_EQ(made.exit_status, 0);
    struct stat st{};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds, leaving owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // keygen never replaces a key.
    EXPECT_NE(run_tool({"keygen", "--out", key.string()}).exit_status, 0);

    auto pub = run_tool({"public-key", "--key", key.string()});
    ASSERT_EQ(pub.exit_status, 0);
    EXPECT_EQ(pub.out, made.out);
    // 64 characters of key and the newline checked next; the output goes into the config below
    // with that newline still on it.
    ASSERT_EQ(pub.out.size(), 65u);
    EXPECT_EQ(pub.out.back(), '\n');

    const std::string installer_bytes(3000, 'Q');
    test_support::write_file(dir / "velmoria.AppImage", installer_bytes);
    auto signed_out =
        run_tool({"sign", "--key", key.string(), "--installer", (dir / "velmoria.AppImage").string(), "--version",
                  "0.1.0-beta.9"});
    ASSERT_EQ(signed_out.exit_status, 0);
    // 3000 is the length of installer_bytes. The match includes the single space after the colon.
    EXPECT_NE(signed_out.out.find("\"size\": 3000"), std::string::npos) << signed_out.out;

    test_support::HttpTestServer server;
    server.add("/downloads/beta.json", test_support::feed_document({{"linux-x86_64", signed_out.out}}));
    UpdateConfig cfg{server.url("/downloads"), pub.out, "0.1.0-beta.8", "linux-x86_64"};
    const UpdateOutcome outcome = run_update_check(cfg);
    ASSERT_TRUE(std::holds_alternative<UpdateOffer>(outcome))
        << (std::holds_alternative<std::string>(outcome) ? std::get<std::string>(outcome) : "no update");
    const auto& offer = std::get<UpdateOffer>(outcome);
    EXPECT_EQ(offer.file_name, "velmoria-0.1.0-beta.9-linux-x86_64.AppImage");
    EXPECT_EQ(offer.release.size, 3000u);

    // Signed for another target, the entry does not verify as this one.
    auto other = run_tool({"sign", "--key", key.string(), "--installer", (dir / "velmoria.AppImage").string(),
                           "--version", "0.1.0-beta.9", "--target", "windows-x86_64"});
    ASSERT_EQ(other.exit_status, 0);
    // cfg still asks for linux-x86_64, so the feed lists the entry under that name although it was
    // signed for windows-x86_64.
    server.add("/downloads/beta.json", test_support::feed_document({{"linux-x86_64", other.out}}));
    EXPECT_EQ(std::get<std::string>(run_update_check(cfg)), VERIFY_FAILED_TEXT);
}

TEST(ReleaseTool, RefusesWhatNoBuildWouldAccept) {
    ASSERT_TRUE(fs::exists(TOOL));
    TempDir dir;
    // A genuine key, so the rows that use k.pem can't be refused on account of the key.
    const auto key = test_support::ReleaseKey::generate();
    test_support::write_file(dir / "k.pem", key.private_pem);
    test_support::write_file(dir / "empty", "");
    test_support::write_file(dir / "file", "x");
    const std::string k = (dir / "k.pem").string();
    const std::vector<std::vector<std::string>> refused = {
        {"sign", "--key", k, "--installer", (dir / "file").string(), "--version", "0.1.0-beta.9+7"},
        {"sign", "--key", k, "--installer", (dir / "file").string(), "--version", "0.1.0-rc.1"},
        {"sign", "--key", k, "--installer", (dir / "file").string(), "--version", "0.1"},
        {"sign", "--key", k, "--installer", (dir / "empty").string(), "--version", "0.1.0"},
        {"sign", "--key", k, "--installer", (dir / "missing").string(), "--version", "0.1.0"},
        {"sign", "--key", k, "--installer", (dir / "file").string(), "--version", "0.1.0", "--target", "plan9"},
        {"sign", "--key", (dir / "file").string(), "--installer", (dir / "file").string(), "--version", "0.1.0"},
        {"sign", "--key", k},
        {"frobnicate"},
    };
    for (const auto& args : refused) {
        auto out = run_tool(args);
        EXPECT_NE(out.exit_status, 0) << args.back();
        // Standard output is what gets published as the entry, so a refusal must leave it empty.
        EXPECT_TRUE(out.out.empty());
    }
}

}  // namespace
}  // namespace velmoria::updates
