#pragma once
// Runs a test body as a user that file modes apply to. Root reads and writes every file whatever
// its mode, so under root (as in CI) the body runs in a forked child that first becomes
// nobody (65534); otherwise it runs in this process.
#include <filesystem>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace velmoria::test_support {

inline constexpr unsigned UNPRIVILEGED_ID = 65534;  // nobody / nogroup

// What a body found. gtest assertions do not cross a fork: a body records with these instead,
// and run_unprivileged reports each failure in the test.
class Checks {
public:
    struct Failure {
        std::string file;
        int line = 0;
        std::string text;
    };

    bool expect(bool held, std::string_view what, std::source_location at = std::source_location::current());

    template <class A, class B>
    bool expect_eq(const A& actual, const B& expected, std::source_location at = std::source_location::current()) {
        if (actual == expected) return true;
        return expect(false, "  actual: " + ::testing::PrintToString(actual) +
                                 "\nexpected: " + ::testing::PrintToString(expected), at);
    }

    void add(Failure failure) { failures_.push_back(std::move(failure)); }
    const std::vector<Failure>& failures() const { return failures_; }

private:
    std::vector<Failure> failures_;
};

// Runs body as an unprivileged user and reports its failures with ADD_FAILURE; returns whether
// every check held. Under root the folders (and everything in them) are first given to that
// user, and the child ends with _exit, so nothing of the parent (gtest, leak checks) runs there.
// Where root cannot become that user the test is skipped with the reason.
bool run_unprivileged(const std::vector<std::filesystem::path>& folders, const std::function<void(Checks&)>& body);

}  // namespace velmoria::test_support
