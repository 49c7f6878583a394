// write_all.h - a whole buffer written to a descriptor.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace cgic::detail::posix {

// Writes all `length` bytes, resuming after interruptions and partial
// writes. False on any error.
inline bool writeAll(int fd, const void *buf, size_t length) noexcept
{
    const char *p = static_cast<const char *>(buf);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace cgic::detail::posix
