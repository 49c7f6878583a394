/*
 * save_fault_shim.c - preloaded into a program (LD_PRELOAD) to interrupt
 * its save at chosen points, as a power cut or a kill would:
 *
 *   SAVE_FAULT_KILL_AT=fsync   the first fsync/fdatasync kills the process
 *   SAVE_FAULT_KILL_AT=rename  the first rename kills the process
 *   SAVE_FAULT_HOLD_AT=<fifo>  the first fsync waits until a writer has
 *                              opened and closed the FIFO, then goes on
 *   SAVE_FAULT_NO_TMPFILE=1    opening with O_TMPFILE fails (EOPNOTSUPP)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int killsAt(const char *point)
{
    const char *at = getenv("SAVE_FAULT_KILL_AT");
    return at && strcmp(at, point) == 0;
}

static int tmpfileRefused(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE && getenv("SAVE_FAULT_NO_TMPFILE");
}

static void holdOnce(void)
{
    static int held;
    const char *gate = getenv("SAVE_FAULT_HOLD_AT");
    if (!gate || held) return;
    held = 1;
    int (*realOpen)(const char *, int, ...) =
        (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    const int fd = realOpen(gate, O_RDONLY | O_CLOEXEC);
    char c;
    if (fd >= 0) {
        while (read(fd, &c, 1) > 0) {
        }
        close(fd);
    }
}

static void faultAtSync(void)
{
    if (killsAt("fsync")) raise(SIGKILL);
    holdOnce();
}

int fsync(int fd)
{
    faultAtSync();
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}

int fdatasync(int fd)
{
    faultAtSync();
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    return real(fd);
}

int rename(const char *from, const char *to)
{
    if (killsAt("rename")) raise(SIGKILL);
    int (*real)(const char *, const char *) =
        (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    return real(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    if (killsAt("rename")) raise(SIGKILL);
    int (*real)(int, const char *, int, const char *) =
        (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
    return real(fromDir, from, toDir, to);
}

/* The mode argument, which is there only when a file may be created. */
static mode_t modeArgument(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, unsigned) : 0;
}

/* The open family: O_TMPFILE refused on demand, everything else passed on. */
#define SHIM_OPEN(name) \
    int name(const char *path, int flags, ...) \
    { \
        va_list ap; \
        va_start(ap, flags); \
        const mode_t mode = modeArgument(flags, ap); \
        va_end(ap); \
        if (tmpfileRefused(flags)) { \
            errno = EOPNOTSUPP; \
            return -1; \
        } \
        int (*real)(const char *, int, ...) = \
            (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, #name); \
        return real(path, flags, mode); \
    }
#define SHIM_OPENAT(name) \
    int name(int dir, const char *path, int flags, ...) \
    { \
        va_list ap; \
        va_start(ap, flags); \
        const mode_t mode = modeArgument(flags, ap); \
        va_end(ap); \
        if (tmpfileRefused(flags)) { \
            errno = EOPNOTSUPP; \
            return -1; \
        } \
        int (*real)(int, const char *, int, ...) = \
            (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, #name); \
        return real(dir, path, flags, mode); \
    }
SHIM_OPEN(open)
SHIM_OPEN(open64)
SHIM_OPENAT(openat)
SHIM_OPENAT(openat64)
