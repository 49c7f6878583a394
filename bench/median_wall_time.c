/*
 * median_wall_time.c - starts commands the way a web server starts a CGI
 * program (fork, exec, a fixed GET request environment, standard output
 * read to the end) and prints the median wall time of one start of each,
 * in microseconds, one line per command. With several commands the starts
 * take turns, so that a change in the machine's load falls on all alike.
 *
 *   median_wall_time RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]...
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_COMMANDS 8

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* One request: returns its wall time, or a negative value on failure. */
static double run_once(char **argv)
{
    static char *request[] = {"REQUEST_METHOD=GET", "GATEWAY_INTERFACE=CGI/1.1", NULL};
    int out[2];
    if (pipe(out) != 0) return -1;
    const double start = now_us();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execve(argv[0], argv, request);
        _exit(127);
    }
    close(out[1]);
    char buf[4096];
    while (read(out[0], buf, sizeof buf) > 0) {
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = now_us() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

static int by_value(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
    const int runs = argc > 2 ? atoi(argv[1]) : 0;
    if (runs < 1) {
        fprintf(stderr, "usage: %s RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]...\n", argv[0]);
        return 2;
    }
    /* Split the rest at each "--" into commands. */
    char **commands[MAX_COMMANDS];
    int count = 0;
    commands[count++] = argv + 2;
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--") != 0) continue;
        argv[i] = NULL;
        if (count == MAX_COMMANDS || i + 1 == argc) {
            fprintf(stderr, "at most %d commands, none empty\n", MAX_COMMANDS);
            return 2;
        }
        commands[count++] = argv + i + 1;
    }
    double *times = malloc(sizeof *times * (size_t)runs * (size_t)count);
    if (!times) return 1;
    for (int i = 0; i < runs / 10 + 1; i++) /* warm the caches */
        for (int c = 0; c < count; c++) run_once(commands[c]);
    for (int i = 0; i < runs; i++) {
        for (int c = 0; c < count; c++) {
            const double took = run_once(commands[c]);
            if (took < 0) {
                fprintf(stderr, "%s failed\n", commands[c][0]);
                return 1;
            }
            times[c * runs + i] = took;
        }
    }
    for (int c = 0; c < count; c++) {
        qsort(times + c * runs, (size_t)runs, sizeof *times, by_value);
        printf("%.0f\n", times[c * runs + runs / 2]);
    }
    free(times);
    return 0;
}
