/*
 * Tests the helper both as root and as an ordinary user, since the expectations are the same on
 * either path. One test runs a body that should pass and looks at its effects on disk; the others
 * provoke failures and capture what would have been reported, so that they can be examined without
 * failing the test itself.
 */
#include "support/unprivileged.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.hpp"

using velmoria::test_support::Checks;
using velmoria::test_support::run_unprivileged;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

namespace {

TEST(RunUnprivileged, FileModesHoldInTheBody) {
    TempDir dir;
    write_file(dir / "closed", "x");
    chmod((dir / "closed").c_str(), 0);
    const bool held = run_unprivileged({dir.path()}, [&](Checks& check) {
        check.expect(::geteuid() != 0, "the body runs without root");
        check.expect(!std::ifstream(dir / "closed").is_open(), "a file of mode 0 cannot be opened");
        write_file(dir / "made", "y");
        check.expect(std::ifstream(dir / "made").is_open(), "the folder is the body's to write in");
    });
    EXPECT_TRUE(held);
    // The body's files outlive a child process, and the folder exists until dir is destroyed at
    // the end of the test.
    EXPECT_TRUE(std::filesystem::exists(dir / "made"));
}

// The failures the helper reports, caught before they reach this test.
template <class Body>
std::vector<testing::TestPartResult> reported(bool& held, Body body) {
    TempDir dir;
    testing::TestPartResultArray results;
    {
        // Failures are intercepted only while the catcher lives. Its block ends before the
        // caller's own expectations, which therefore reach gtest as usual.
        testing::ScopedFakeTestPartResultReporter catcher(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        held = run_unprivileged({dir.path()}, body);
    }
    std::vector<testing::TestPartResult> out;
    for (int i = 0; i < results.size(); ++i) out.push_back(results.GetTestPartResult(i));
    return out;
}

TEST(RunUnprivileged, FailedChecksReachTheTestWithTheirPlace) {
    bool held = true;
    // The 3 is the distance from here to the first broken check; adding or removing lines between
    // them must change it.
    const int broken_line = __LINE__ + 3;
    const auto failures = reported(held, [](Checks& check) {
        check.expect(true, "held");
        check.expect(false, "first broken check");
        check.expect_eq(std::string("got"), std::string("wanted"));
    });
    EXPECT_FALSE(held);
    // Three checks ran, but the one that held leaves no record.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(failures[0].nonfatally_failed());
    EXPECT_STREQ(failures[0].file_name(), __FILE__);
    EXPECT_EQ(failures[0].line_number(), broken_line);
    EXPECT_EQ(std::string(failures[0].message()), "Failed\nfirst broken check");
    EXPECT_NE(std::string(failures[1].message()).find("\"wanted\""), std::string::npos) << failures[1].message();
}

TEST(RunUnprivileged, ExceptionInTheBodyIsAFailure) {
    bool held = true;
    // Under root the exception is thrown in the child, so only its text can arrive here, as an
    // ordinary recorded failure.
    const auto failures = reported(held, [](Checks&) { throw std::runtime_error("thrown from the body"); });
    EXPECT_FALSE(held);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(std::string(failures[0].message()).find("thrown from the body"), std::string::npos);
}

}  // namespace
