// private_file.h - the one way every private file of the system is made:
// a new file under a fresh name that no one else has open, with the
// permissions its maker chooses.
//
// A name is made from a template whose last six characters are the
// placeholder "XXXXXX"; they become six fresh letters from [A-Za-z0-9].
// The letters come from one small generator, seeded from the clock, the
// process and the caller's stack (threads of one process differ in their
// stacks). Names only need to differ most of the time: every use of one is
// exclusive and tries another on a clash.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "unique_fd.h"

namespace cgic::detail::posix {

// The placeholder at the end of a template, and the letters that replace it.
inline constexpr size_t freshLetterCount = 6;
inline constexpr char freshLetters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
static_assert(sizeof freshLetters - 1 == 62, "the letters are [a-zA-Z0-9]");

// Fresh names tried before a creation gives up.
inline constexpr int freshNameAttempts = 100;

// Whether `c` is one of the letters of a fresh name.
constexpr bool isFreshLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The generator of fresh letters: one per maker of names, seeded when it
// is made, or from a given start (the same start, the same names).
class FreshNames {
public:
    FreshNames() noexcept : state_(seed()) {}
    explicit FreshNames(uint64_t start) noexcept : state_(start) {}

    // Overwrites the last six characters of the `length` characters of
    // `name` (its placeholder, or the letters of an earlier call) with
    // fresh letters. (Out of line and not unrolled: it has several
    // callers, and the programs have a size budget.)
    [[gnu::noinline]] void fill(char *name, size_t length) noexcept
    {
        char *p = name + length - freshLetterCount;
#pragma GCC unroll 1
        for (size_t i = 0; i < freshLetterCount; i++) {
            state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
            *p++ = freshLetters[static_cast<uint32_t>(state_ >> 33) % (sizeof freshLetters - 1)];
        }
    }

private:
    [[gnu::noinline]] static uint64_t seed() noexcept
    {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        int local = 0;
        return (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
               (static_cast<uint64_t>(now.tv_sec) << 20) ^ reinterpret_cast<uintptr_t>(&local);
    }

    uint64_t state_;
};

// Whether the permissions given to createExclusive are the file's exactly,
// or only what the process's umask lets through (those of any new file).
enum class ModeRule { exact, umask };

// Creates a new file exclusively in the folder open as `folder` (AT_FDCWD:
// the current folder, or `name` is a path), under `name`, a template whose
// last six characters "XXXXXX" become the name made, open for reading and
// writing and closed on exec. A link at a tried name is never followed:
// that name counts as taken. The file gets permissions `mode`, exactly
// (set after creating it) or less the umask, as `rule` says. The names
// tried are those of `names`, freshly seeded unless given. Returns the
// owner of its descriptor; on failure an empty owner, with no file left
// behind and `name` holding the last name tried.
[[gnu::noinline]] inline UniqueFd createExclusive(int folder, char *name, mode_t mode,
                                                  ModeRule rule,
                                                  FreshNames names = FreshNames()) noexcept
{
    const size_t length = std::strlen(name);
    if (length < freshLetterCount || std::strcmp(name + length - freshLetterCount, "XXXXXX") != 0) {
        errno = EINVAL;
        return UniqueFd();
    }
    for (int attempt = 0; attempt < freshNameAttempts; attempt++) {
        names.fill(name, length);
        UniqueFd fd(
            ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd) {
            if (errno == EEXIST) continue;
            break;
        }
        if (rule == ModeRule::exact && ::fchmod(fd.get(), mode) != 0) {
            (void)::unlinkat(folder, name, 0);
            break;
        }
        return fd;
    }
    return UniqueFd();
}

} // namespace cgic::detail::posix
