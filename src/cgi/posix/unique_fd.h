// unique_fd.h - RAII owners of POSIX descriptors and stdio streams, for
// the runtime and the device helpers alike.
#pragma once

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace cgic::detail::posix {

// Owns one file descriptor; closes it on destruction unless released.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() noexcept
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes now and reports whether the close succeeded (data that only
    // fails at close is an error for a writer).
    bool close() noexcept
    {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0 || errno == EINTR;
    }

private:
    int fd_;
};

// Owns one stdio stream.
class UniqueFile {
public:
    explicit UniqueFile(std::FILE *f = nullptr) noexcept : f_(f) {}
    UniqueFile(const UniqueFile &) = delete;
    UniqueFile &operator=(const UniqueFile &) = delete;
    ~UniqueFile()
    {
        if (f_) std::fclose(f_);
    }

    std::FILE *get() const noexcept { return f_; }
    explicit operator bool() const noexcept { return f_ != nullptr; }
    std::FILE *release() noexcept
    {
        std::FILE *f = f_;
        f_ = nullptr;
        return f;
    }
    void reset() noexcept
    {
        if (f_) std::fclose(f_);
        f_ = nullptr;
    }

private:
    std::FILE *f_;
};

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
