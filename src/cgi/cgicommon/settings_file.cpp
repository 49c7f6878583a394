// settings_file.cpp - whole-record transfers to and from settings files.
//
// A save never exposes or loses a record: the bytes go to a new file in
// the target's directory, which is synced and then renamed over the
// target, and the directory is synced so that the rename survives a power
// cut. Until the rename the old file stays as it was.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "../cgidef.h"
#include "../posix/unique_fd.h"

using cgi_posix::UniqueFd;
using cgi_posix::UniqueFile;

int cgi_read_file(const char *file_name, void *buf, size_t length)
{
    UniqueFile f(std::fopen(file_name, "r"));
    if (!f) return CGI_OPEN_FILE_FAILED;
    if (std::fread(buf, 1, length, f.get()) != length) return CGI_READ_FILE_FAILED;
    return CGI_SUCCESS;
}

namespace {

// Path of a new file beside the target: "<target>.XXXXXX".
class SiblingPath {
public:
    static constexpr size_t suffixLength = 7; // ".XXXXXX"

    explicit SiblingPath(const char *target)
        : length_(std::strlen(target)),
          path_(static_cast<char *>(std::malloc(length_ + suffixLength + 1)))
    {
        if (path_) std::memcpy(path_, target, length_);
    }
    SiblingPath(const SiblingPath &) = delete;
    SiblingPath &operator=(const SiblingPath &) = delete;
    ~SiblingPath() { std::free(path_); }

    explicit operator bool() const { return path_ != nullptr; }
    const char *c_str() const { return path_; }

    // Fills the suffix with fresh letters.
    void randomize(unsigned long long seed)
    {
        static constexpr char letters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        char *p = path_ + length_;
        *p++ = '.';
        for (size_t i = 1; i < suffixLength; i++) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            *p++ = letters[(seed >> 33) % (sizeof letters - 1)];
        }
        *p = '\0';
    }

    // The directory part, written into `dir` ("." when there is none).
    void directory(char *dir) const
    {
        const char *slash = std::strrchr(path_, '/');
        if (!slash) {
            std::strcpy(dir, ".");
            return;
        }
        const size_t n = slash == path_ ? 1 : static_cast<size_t>(slash - path_);
        std::memcpy(dir, path_, n);
        dir[n] = '\0';
    }

private:
    size_t length_;
    char *path_;
};

unsigned long long freshSeed()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (static_cast<unsigned long long>(getpid()) << 32) ^
           static_cast<unsigned long long>(now.tv_nsec) ^
           (static_cast<unsigned long long>(now.tv_sec) << 20);
}

// Creates the new file exclusively, with the default permissions of a
// newly created file (0666 less the umask).
UniqueFd createSibling(SiblingPath &path)
{
    unsigned long long seed = freshSeed();
    for (int attempt = 0; attempt < 100; attempt++) {
        path.randomize(seed + static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ULL);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return UniqueFd(fd);
    }
    return UniqueFd();
}

// Asks for a completed rename to reach the disk. By then the new record
// is the file every reader sees, so a failure here cannot be undone and
// does not turn the save into a failed one.
void syncDirectoryOf(const SiblingPath &path)
{
    char *dir = static_cast<char *>(std::malloc(std::strlen(path.c_str()) + 2));
    if (!dir) return;
    path.directory(dir);
    UniqueFd fd(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::free(dir);
    if (fd) (void)::fsync(fd.get());
}

} // namespace

int cgi_write_file(const char *file_name, const void *buf, size_t length)
{
    SiblingPath fresh(file_name);
    if (!fresh) return CGI_OPEN_FILE_FAILED;
    UniqueFd fd = createSibling(fresh);
    if (!fd) return CGI_OPEN_FILE_FAILED;
    const bool stored = cgi_posix::writeAll(fd.get(), buf, length) && ::fsync(fd.get()) == 0 &&
                        fd.close() && ::rename(fresh.c_str(), file_name) == 0;
    if (!stored) {
        fd.reset();
        ::unlink(fresh.c_str());
        return CGI_WRITE_FILE_FAILED;
    }
    syncDirectoryOf(fresh);
    return CGI_SUCCESS;
}
