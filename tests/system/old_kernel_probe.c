/* old_kernel_probe.c - what the old-kernel launcher leaves a program:
 * prints the error of a few calls newer than Linux 3.10 and of an open
 * with O_TMPFILE, one line each. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static void report(const char *what, long result)
{
    printf("%s: %s\n", what, result < 0 ? strerrorname_np(errno) : "works");
}

int main(void)
{
    char byte;
    report("getrandom", syscall(SYS_getrandom, &byte, 1, 0));
    report("statx", syscall(SYS_statx, AT_FDCWD, ".", 0, 0x7ff, (void *)0));
    report("renameat2", syscall(SYS_renameat2, AT_FDCWD, "/nonexistent", AT_FDCWD, "/x", 0));
    report("openat O_TMPFILE", openat(AT_FDCWD, "/tmp", O_TMPFILE | O_WRONLY, 0600));
    report("open O_TMPFILE", syscall(SYS_open, "/tmp", O_TMPFILE | O_WRONLY, 0600));
    report("openat plain", openat(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY));
    return 0;
}
