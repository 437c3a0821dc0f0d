/*
 * Closes replaced descriptors and writes whole buffers, passing system failures back to the
 * caller.
 */
#include "common/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace velmoria {

int UniqueFd::reset(int fd) noexcept {
    const int old = std::exchange(fd_, fd);
    return old >= 0 ? ::close(old) : 0;
}

IoStatus write_all(int fd, const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, next, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_err(last_io_error());
        }
        if (n == 0) return make_err(io_error(IoErrorKind::WriteZero, "failed to write whole buffer"));
        // A short write is normal: 4 of 10 bytes taken leaves next at offset 4 and 6 bytes to go.
        next += n;
        size -= static_cast<size_t>(n);
    }
    return ok_unit();
}

}  // namespace velmoria
