/*
 * Checks the owner of a file descriptor and the writing of whole buffers against real pipes and a
 * device that is full.
 */
#include "common/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

using namespace velmoria;

namespace {

// F_GETFD changes nothing and fails on a closed descriptor. The system reuses numbers, so the
// answer means something only until another file is opened.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Pipe {
    UniqueFd read_end, write_end;
    Pipe() {
        int fds[2];
        // A constructor can't use the ASSERT macros, since they return from the function.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
};

}  // namespace

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
    Pipe p;
    const int raw = p.read_end.get();
    ASSERT_TRUE(p.read_end);
    UniqueFd moved(std::move(p.read_end));
    EXPECT_FALSE(p.read_end.valid());
    EXPECT_EQ(moved.get(), raw);
    UniqueFd assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.get(), raw);
    EXPECT_TRUE(is_open(raw));
    EXPECT_EQ(assigned.reset(), 0);
    EXPECT_FALSE(is_open(raw));
    EXPECT_EQ(assigned.reset(), 0);  // nothing held
}

TEST(UniqueFd, ReleaseKeepsTheDescriptorOpen) {
    Pipe p;
    const int raw = p.write_end.release();
    EXPECT_FALSE(p.write_end);
    EXPECT_TRUE(is_open(raw));
    // Ownership was given up, so the test has to close the descriptor itself.
    EXPECT_EQ(::close(raw), 0);
}

TEST(UniqueFd, ResetReportsAFailedClose) {
    Pipe p;
    const int raw = p.read_end.get();
    ASSERT_EQ(::close(raw), 0);  // closed behind the owner's back
    EXPECT_EQ(p.read_end.reset(), -1);
    // errno must still be that of the failed close, so it is checked before other calls can change
    // it.
    EXPECT_EQ(errno, EBADF);
}

TEST(WriteAll, WritesEveryByte) {
    Pipe p;
    const std::string text(1000, 'x');
    ASSERT_TRUE(write_all(p.write_end.get(), text.data(), text.size()));
    // The loop below needs this to see the end of the data; with a write end still open, the last
    // read would block.
    p.write_end.reset();
    std::string got(2000, '\0');
    size_t held = 0;
    for (ssize_t n; (n = ::read(p.read_end.get(), got.data() + held, got.size() - held)) > 0;) held += n;
    EXPECT_EQ(got.substr(0, held), text);
}

TEST(WriteAll, AFullDeviceIsTheSystemsError) {
    // This device can be opened, but each write to it fails with ENOSPC.
    const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    auto written = write_all(full.get(), "abc", 3);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, IoErrorKind::StorageFull);
    EXPECT_EQ(written.error().code, ENOSPC);
}
