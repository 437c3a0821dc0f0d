/*
 * Checks the feedback mail from its parts up to the launch of the mail program. Percent encoding,
 * the core list and the body text are tested alone, then the full mailto link, which joins them.
 * The last two tests replace PATH, so that a script standing in for xdg-open, or nothing at all,
 * is found.
 */
#include "feedback.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>

#include "support/temp_dir.hpp"

namespace velmoria {
namespace {

using cores::Build;
using cores::CoreCatalog;
using cores::CoreEntry;
using cores::InstalledCore;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

// Lines end in a bare \n here; the link test expects each of them as %0D%0A.
const std::string BODY_START =
    "What happened?\n\n\nWhat did you expect to happen?\n\n\nHow can it be repeated? Which system were you "
    "playing?\n\n\nPlease do not attach game files or BIOS files.\n\n--\nVelmoria 0.1.0-beta.8\n";

CoreCatalog catalog() {
    auto build = [](std::string target, std::string version) {
        Build b;
        b.target = std::move(target);
        b.version = std::move(version);
        return b;
    };
    CoreCatalog c;
    CoreEntry gb;
    gb.core = "gambatte_libretro";
    // The order matters: two builds share the linux-x86_64 target, and the list test expects the
    // version of the first, 0.5.0 and not 0.4.9.
    gb.builds = {build("windows-x86_64", "0.5.0-win"), build("linux-x86_64", "0.5.0"),
                 build("linux-x86_64", "0.4.9")};
    CoreEntry psx;
    psx.core = "pcsx_rearmed_libretro";
    psx.builds = {build("windows-x86_64", "24")};
    c.cores = {gb, psx};
    return c;
}

TEST(PercentEncode, UnreservedStayEverythingElseIsUpperHex) {
    EXPECT_EQ(percent_encode_component("A b/c~d"), "A%20b%2Fc~d");
    // Encoding works byte by byte, so one character of two UTF-8 bytes becomes two escapes.
    EXPECT_EQ(percent_encode_component("\xc3\xa9"), "%C3%A9");  // é
    EXPECT_EQ(percent_encode_component("+"), "%2B");
    EXPECT_EQ(percent_encode_component("Velmoria bug: "), "Velmoria%20bug%3A%20");
    EXPECT_EQ(percent_encode_component("az-AZ_09.~"), "az-AZ_09.~");
    EXPECT_EQ(percent_encode_component("&?=#%\r\n"), "%26%3F%3D%23%25%0D%0A");
    // The explicit length keeps the NUL inside the string; without it the text would end after
    // "a".
    EXPECT_EQ(percent_encode_component(std::string("a\0b", 3)), "a%00b");
    EXPECT_EQ(percent_encode_component(""), "");
}

TEST(FeedbackCores, ItemsByCatalogBuildOfThisPlatform) {
    const InstalledCore files[] = {
        {"gambatte_libretro", false},      // first build of this platform
        {"pcsx_rearmed_libretro", false},  // builds only for other targets
        {"gambatte_libretro", true},       // user-supplied, though the catalog knows it
        {"mystery_libretro", false},       // not in the catalog
    };
    // Items keep the order of the input and a repeated core is listed again. With no build for
    // this platform, or no catalog entry, the name stands without a version.
    EXPECT_EQ(feedback_core_list(files, "linux-x86_64", catalog()),
              "gambatte_libretro 0.5.0, pcsx_rearmed_libretro, gambatte_libretro (user-supplied), mystery_libretro");
    EXPECT_EQ(feedback_core_list({}, "linux-x86_64", catalog()), "none installed");
}

TEST(FeedbackBody, ExactText) {
    EXPECT_EQ(feedback_body("linux-x86_64", "none installed"),
              BODY_START + "Platform: linux-x86_64\nCores: none installed\n");
}

TEST(FeedbackLink, ExactText) {
    const InstalledCore files[] = {{"gambatte_libretro", false}};
    // No platform is passed in, so this text holds where the program itself reports linux-x86_64.
    // The @ of the address stays plain, while subject and body are encoded.
    EXPECT_EQ(feedback_mail_link("bugs@example.org", files, catalog()),
              "mailto:bugs@example.org?subject=Velmoria%20bug%3A%20&body="
              "What%20happened%3F%0D%0A%0D%0A%0D%0AWhat%20did%20you%20expect%20to%20happen%3F%0D%0A%0D%0A%0D%0A"
              "How%20can%20it%20be%20repeated%3F%20Which%20system%20were%20you%20playing%3F%0D%0A%0D%0A%0D%0A"
              "Please%20do%20not%20attach%20game%20files%20or%20BIOS%20files.%0D%0A%0D%0A--%0D%0A"
              "Velmoria%200.1.0-beta.8%0D%0APlatform%3A%20linux-x86_64%0D%0A"
              "Cores%3A%20gambatte_libretro%200.5.0%0D%0A");
}

TEST(FeedbackLink, HandedToXdgOpenAsOneArgument) {
    TempDir dir;
    const fs::path log = dir / "calls.log";
    // The script logs its argument count and then its first argument, so a link split at & or a
    // space would show as a different count or a cut text.
    write_file(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >> '" + log.string() + "'\n");
    fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
    // With this folder alone on PATH, the desktop's own xdg-open cannot be started by the test.
    ScopedEnv path("PATH", (dir / "bin").c_str());
    write_feedback_email({});
    // The xdg-open run is this process's only child: wait for it to end.
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    // The log is complete only once the child has ended. The wait loop stops when waitpid fails
    // with ECHILD, meaning no child is left.
    EXPECT_EQ(read_file(log), "1\n" + feedback_mail_link(feedback_address(), {}) + "\n");
    EXPECT_TRUE(read_file(log).find("Cores%3A%20none%20installed%0D%0A\n") != std::string::npos);
}

TEST(FeedbackLink, NoHandlerIsOnlyLogged) {
    TempDir dir;
    ScopedEnv path("PATH", dir.path().c_str());
    write_feedback_email({});  // nothing to start; no throw, no child
    // With WNOHANG, 0 would mean a child is still running; -1 shows there is none to wait for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
}  // namespace velmoria
