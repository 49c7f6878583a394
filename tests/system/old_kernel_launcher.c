/* old_kernel_launcher.c - starts a program as a Linux 3.10 kernel would
 * run it: the system calls added after 3.10 fail with ENOSYS, and an open
 * with O_TMPFILE fails with EISDIR, as such a kernel (which ignores the
 * unknown bit) fails to open a folder for writing. A seccomp filter does
 * it, kept across the exec.
 *   old_kernel_launcher PROGRAM [ARGUMENT...]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define ARCH AUDIT_ARCH_AARCH64
#else
#error "old_kernel_launcher: add this machine's AUDIT_ARCH"
#endif

/* The system calls of kernels after 3.10 that a C library or a program
 * may try (those this machine's headers know). */
static const unsigned newer[] = {
#ifdef SYS_renameat2
    SYS_renameat2, /* 3.15 */
#endif
#ifdef SYS_getrandom
    SYS_getrandom, /* 3.17 */
#endif
#ifdef SYS_memfd_create
    SYS_memfd_create, /* 3.17 */
#endif
#ifdef SYS_execveat
    SYS_execveat, /* 3.19 */
#endif
#ifdef SYS_membarrier
    SYS_membarrier, /* 4.3 */
#endif
#ifdef SYS_mlock2
    SYS_mlock2, /* 4.4 */
#endif
#ifdef SYS_copy_file_range
    SYS_copy_file_range, /* 4.5 */
#endif
#ifdef SYS_preadv2
    SYS_preadv2, SYS_pwritev2, /* 4.6 */
#endif
#ifdef SYS_statx
    SYS_statx, /* 4.11 */
#endif
#ifdef SYS_rseq
    SYS_rseq, /* 4.18 */
#endif
#ifdef SYS_pidfd_open
    SYS_pidfd_open, /* 5.3 */
#endif
#ifdef SYS_clone3
    SYS_clone3, /* 5.3 */
#endif
#ifdef SYS_openat2
    SYS_openat2, /* 5.6 */
#endif
#ifdef SYS_faccessat2
    SYS_faccessat2, /* 5.8 */
#endif
#ifdef SYS_close_range
    SYS_close_range, /* 5.9 */
#endif
#ifdef SYS_epoll_pwait2
    SYS_epoll_pwait2, /* 5.11 */
#endif
#ifdef SYS_futex_waitv
    SYS_futex_waitv, /* 5.16 */
#endif
#ifdef SYS_fchmodat2
    SYS_fchmodat2, /* 6.6 */
#endif
};

enum { count = sizeof newer / sizeof newer[0] };

/* The bit that O_TMPFILE adds to O_DIRECTORY. */
static const unsigned tmpfileBit = O_TMPFILE & ~O_DIRECTORY;

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    /* load arch; other arch: kill; load nr; open/openat: check flags;
     * each newer call: refuse; allow. */
    struct sock_filter filter[8 + count + 8];
    unsigned n = 0;
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                               offsetof(struct seccomp_data, arch));
    filter[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH, 1, 0);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                               offsetof(struct seccomp_data, nr));
    /* open(path, flags) and openat(folder, path, flags): the low word of
     * the flags (little-endian) holds O_TMPFILE's bit. */
    filter[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                               offsetof(struct seccomp_data, args[2]));
    filter[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpfileBit,
                                               count + 7, 0);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
#ifdef SYS_open
    filter[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 3);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                               offsetof(struct seccomp_data, args[1]));
    filter[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpfileBit,
                                               count + 3, 0);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
#else
    for (int i = 0; i < 4; i++) /* same layout without open(2) */
        filter[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0);
#endif
    for (unsigned i = 0; i < count; i++)
        filter[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, newer[i],
                                                   count - i, 0);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS);
    filter[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EISDIR);
    struct sock_fprog program = {(unsigned short)n, filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        perror("old_kernel_launcher: seccomp");
        return 126;
    }
    execv(argv[1], argv + 1);
    perror(argv[1]);
    return 127;
}
