/* rss_shim.c - runs a program with the shim's own standard input, output
 * and environment and writes the program's peak resident memory (KiB) to
 * descriptor 3. Being small, the shim keeps the measure to the program:
 * a child forked from the large benchmark driver would count the
 * driver's memory as its own until it execs.
 * usage: rss_shim PROGRAM [ARG...] 3>REPORT */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) return 126;
    const pid_t pid = fork();
    if (pid == 0) {
        close(3);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 125;
    dprintf(3, "%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 124;
}
