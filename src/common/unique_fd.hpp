#pragma once
// One owner for a file descriptor, and the write loop every file writer needs.
#include <cstddef>
#include <utility>

#include "common/io_error.hpp"

namespace velmoria {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the held descriptor and takes `fd`. Returns close's result (0 when nothing was
    // held): a writer checks it, since a failed close can mean the data never arrived.
    int reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// Writes all `size` bytes, retrying on EINTR. A write that takes no bytes is WriteZero.
// On a system failure errno is left as the write set it.
IoStatus write_all(int fd, const void* data, size_t size);

}  // namespace velmoria
