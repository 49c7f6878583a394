// settings_file.cpp - whole-record transfers to and from settings files.
//
// A read waits on nothing: the path is opened without blocking and only a
// regular file counts, so a FIFO, a folder, a device or a socket in its
// place reads as a missing file.
//
// A save never exposes or loses a record, and a save that is killed leaves
// nothing that stays. The bytes go to a file with no name in the target's
// folder, which is synced, linked under a fresh sibling name
// ".<target>.cgi-save.XXXXXX" and renamed over the target; the folder is
// then synced so that the rename survives a power cut. Where the
// filesystem has no unnamed files, the file is created under its sibling
// name instead.
//
// Every save holds an exclusive flock on its file until it ends: taken
// before the file has a name, or right after creating the named file, in
// which case the save then checks that the name still leads to its file
// and starts over under a new name when it does not. A killed save's lock
// goes with the process. Each save first removes what killed saves left:
// files under a sibling name (a name nothing else makes) that are regular,
// owned by the save's effective user, have no other link and can be locked
// without waiting, and that the name still leads to once locked. Anything
// else under such a name (a link to the record, another user's file, a
// symbolic link, a folder, a FIFO) is never touched. A running save's
// sibling is locked, or, in the moment between its creation and its lock,
// removed and then replaced by its owner; no clock is involved.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../cgic/decimal_text.h"
#include "../cgidef.h"
#include "../posix/private_file.h"
#include "../posix/unique_fd.h"
#include "../posix/write_all.h"
#include "settings_file.h"

using cgic::detail::posix::UniqueFd;

namespace {

// Reads exactly `length` bytes; false on a shorter file or an error.
bool readAll(int fd, void *buf, size_t length)
{
    char *p = static_cast<char *>(buf);
    while (length > 0) {
        const ssize_t n = ::read(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

using cgic::detail::posix::createExclusive;
using cgic::detail::posix::freshLetterCount;
using cgic::detail::posix::freshNameAttempts;
using cgic::detail::posix::FreshNames;
using cgic::detail::posix::ModeRule;

// The target's folder, open for listing, linking and syncing, and the
// target's name in it.
// What sets a sibling's name apart: ".<target>" + siblingMark + six fresh
// letters.
constexpr char siblingMark[] = ".cgi-save.";
constexpr size_t siblingMarkLength = sizeof siblingMark - 1;

// Whether a file found under a sibling name may be a killed save's: a
// regular file of this user with no other name.
bool mayBeKilledSaves(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// The target's folder, open for listing, linking and syncing, and the
// target's name in it.
class Folder {
public:
    explicit Folder(const char *file_name)
    {
        const char *slash = std::strrchr(file_name, '/');
        target_ = slash ? slash + 1 : file_name;
        targetLength_ = std::strlen(target_);
        if (targetLength_ == 0 || siblingLength() > NAME_MAX) return;
        int fd;
        if (!slash) {
            fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } else {
            const size_t n = slash == file_name ? 1 : static_cast<size_t>(slash - file_name);
            char *path = strndup(file_name, n);
            if (!path) return;
            fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            std::free(path);
        }
        if (fd >= 0 && !(dir_ = fdopendir(fd))) ::close(fd);
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder()
    {
        if (dir_) closedir(dir_);
    }

    explicit operator bool() const { return dir_ != nullptr; }
    int fd() const { return dirfd(dir_); }
    const char *target() const { return target_; }

    // Writes the template of the target's sibling names,
    // ".<target>.cgi-save.XXXXXX", into `name`; returns its length.
    size_t siblingTemplate(char (&name)[NAME_MAX + 1]) const
    {
        char *p = name;
        *p++ = '.';
        std::memcpy(p, target_, targetLength_);
        p += targetLength_;
        std::memcpy(p, siblingMark, siblingMarkLength);
        p += siblingMarkLength;
        std::memcpy(p, "XXXXXX", freshLetterCount + 1);
        return siblingLength();
    }

    bool isSiblingName(const char *name) const
    {
        if (name[0] != '.' || std::strncmp(name + 1, target_, targetLength_) != 0 ||
            std::strncmp(name + 1 + targetLength_, siblingMark, siblingMarkLength) != 0)
            return false;
        const char *suffix = name + 1 + targetLength_ + siblingMarkLength;
        for (size_t i = 0; i < freshLetterCount; i++)
            if (!cgic::detail::posix::isFreshLetter(suffix[i])) return false;
        return suffix[freshLetterCount] == '\0';
    }

    // Removes the siblings of killed saves (see the top of this file).
    void removeStaleSiblings()
    {
        while (const dirent *e = readdir(dir_)) {
            if ((e->d_type != DT_REG && e->d_type != DT_UNKNOWN) || !isSiblingName(e->d_name))
                continue;
            // Looked at before it is opened: nothing else is even opened.
            struct stat named {};
            if (::fstatat(fd(), e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                !mayBeKilledSaves(named))
                continue;
            UniqueFd file(::openat(fd(), e->d_name,
                                   O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
            if (file && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 &&
                stillNamed(e->d_name, file.get(), true))
                (void)::unlinkat(fd(), e->d_name, 0);
        }
    }

    // Whether `name` leads to the regular file open as `file` (and, when
    // `killedSaves` is set, that file may be a killed save's).
    bool stillNamed(const char *name, int file, bool killedSaves = false) const
    {
        struct stat held {};
        struct stat named {};
        return ::fstat(file, &held) == 0 && S_ISREG(held.st_mode) &&
               (!killedSaves || mayBeKilledSaves(held)) &&
               ::fstatat(fd(), name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    }

private:
    // The length of a sibling's name.
    size_t siblingLength() const
    {
        return 1 + targetLength_ + siblingMarkLength + freshLetterCount;
    }

    DIR *dir_ = nullptr;
    const char *target_;
    size_t targetLength_;
};

// How a route ended: with the record stored, or the cgi_result_t of a
// failure, or (unnamed route only) without touching anything because the
// filesystem cannot do it.
constexpr int routeUnsupported = -1;

// Takes the save's lock on its own file. False only when another process
// holds a lock on it (a save removing it as stale); a filesystem without
// flock leaves every file unlocked, and no save removes any.
bool lockOwnFile(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// Gives the complete unnamed file `fd` a fresh sibling name in `name`.
bool linkUnderFreshName(Folder &folder, int fd, char (&name)[NAME_MAX + 1])
{
    constexpr char fdFolder[] = "/proc/self/fd/";
    char self[sizeof fdFolder + cgic::detail::decimalTextSize];
    std::memcpy(self, fdFolder, sizeof fdFolder - 1);
    char number[cgic::detail::decimalTextSize];
    std::memcpy(self + sizeof fdFolder - 1, number, cgic::detail::decimalText(number, fd) + 1);
    const size_t length = folder.siblingTemplate(name);
    FreshNames names;
    for (int attempt = 0; attempt < freshNameAttempts; attempt++) {
        names.fill(name, length);
        if (::linkat(AT_FDCWD, self, folder.fd(), name, AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno == EEXIST) continue;
        // Without /proc: by the descriptor itself, which needs privileges
        // on older kernels.
        if (::linkat(fd, "", folder.fd(), name, AT_EMPTY_PATH) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Moves the complete sibling `name` over the target; removes it when that
// fails.
int replaceTarget(Folder &folder, const char *name)
{
    if (::renameat(folder.fd(), name, folder.fd(), folder.target()) == 0) return CGI_SUCCESS;
    (void)::unlinkat(folder.fd(), name, 0);
    return CGI_WRITE_FILE_FAILED;
}

int saveUnnamed(Folder &folder, const void *buf, size_t length)
{
    UniqueFd fd(::openat(folder.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!fd) {
        // Kernels that do not know the flag see a folder opened for writing.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return routeUnsupported;
        return CGI_OPEN_FILE_FAILED;
    }
    (void)::flock(fd.get(), LOCK_EX | LOCK_NB); // nobody else can reach it yet
    if (!cgic::detail::posix::writeAll(fd.get(), buf, length) || ::fsync(fd.get()) != 0)
        return CGI_WRITE_FILE_FAILED;
    char name[NAME_MAX + 1];
    if (!linkUnderFreshName(folder, fd.get(), name)) return routeUnsupported;
    return replaceTarget(folder, name);
}

// Creates a new sibling under a fresh name in `name` and locks it.
UniqueFd createOwnSibling(Folder &folder, char (&name)[NAME_MAX + 1])
{
    for (int attempt = 0; attempt < freshNameAttempts; attempt++) {
        folder.siblingTemplate(name);
        UniqueFd fd = createExclusive(folder.fd(), name, 0666, ModeRule::umask);
        if (!fd) return fd;
        // Another save may have taken the new file for a killed save's:
        // then its name is gone or about to go, and this save starts over
        // under a new one.
        if (lockOwnFile(fd.get()) && folder.stillNamed(name, fd.get())) return fd;
    }
    return UniqueFd();
}

int saveNamed(Folder &folder, const void *buf, size_t length)
{
    char name[NAME_MAX + 1];
    UniqueFd fd = createOwnSibling(folder, name);
    if (!fd) return CGI_OPEN_FILE_FAILED;
    if (!cgic::detail::posix::writeAll(fd.get(), buf, length) || ::fsync(fd.get()) != 0) {
        (void)::unlinkat(folder.fd(), name, 0);
        return CGI_WRITE_FILE_FAILED;
    }
    return replaceTarget(folder, name);
}

} // namespace

int cgi_read_file(const char *file_name, void *buf, size_t length)
{
    UniqueFd fd(::open(file_name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return CGI_OPEN_FILE_FAILED;
    return readAll(fd.get(), buf, length) ? CGI_SUCCESS : CGI_READ_FILE_FAILED;
}

namespace cgic::detail::settings {

int saveRecord(const char *file_name, const void *buf, size_t length, SaveRoute route)
{
    Folder folder(file_name);
    if (!folder) return CGI_OPEN_FILE_FAILED;
    folder.removeStaleSiblings();
    int result =
        route == SaveRoute::unnamedFirst ? saveUnnamed(folder, buf, length) : routeUnsupported;
    if (result == routeUnsupported) result = saveNamed(folder, buf, length);
    // By now the new record is what every reader sees: a failed folder
    // sync cannot be undone and does not make the save a failed one.
    if (result == CGI_SUCCESS) (void)::fsync(folder.fd());
    return result;
}

} // namespace cgic::detail::settings

int cgi_write_file(const char *file_name, const void *buf, size_t length)
{
    using namespace cgic::detail::settings;
    return saveRecord(file_name, buf, length, SaveRoute::unnamedFirst);
}
