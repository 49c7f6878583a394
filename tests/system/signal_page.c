/* signal_page.c - a page, written in C, for the signal tests: it holds the
 * request open until a signal ends it. QUERY_STRING chooses what it does
 * first:
 *   "capture=PATH"  save the request to PATH and end (status 0);
 *   "replay=PATH"   put the request saved in PATH in place (status 1 when
 *                   that fails), then wait;
 *   "own"           install the page's own SIGUSR1 handler, which removes
 *                   the request's temporary files and exits with status 42,
 *                   then wait;
 *   "exit"          call exit(3) from the handler;
 *   "worker"        fork a worker that prints "worker PID" and waits for a
 *                   signal; "worker-exit": one that calls exit(0) at once.
 *                   Once the worker has ended, the page reads its upload
 *                   "attachment" to the end and prints "upload N bytes"
 *                   (N = -1 when it cannot be opened), then ends (status
 *                   0);
 *   anything else   wait.
 * Waiting prints "ready" and a line end first. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cgic.h"

static void pageHandler(int sig)
{
    (void)sig;
    cgiRemoveTempFiles();
    _exit(42);
}

/* The bytes of the upload "attachment" that can still be read, or -1. */
static long uploadBytes(void)
{
    cgiFilePtr file;
    char buffer[4096];
    int got;
    long total = 0;
    if (cgiFormFileOpen("attachment", &file) != cgiFormSuccess) return -1;
    while (cgiFormFileRead(file, buffer, sizeof buffer, &got) == cgiFormSuccess) total += got;
    cgiFormFileClose(file);
    return total;
}

static int runWorker(int exitAtOnce)
{
    const pid_t worker = fork();
    if (worker < 0) return 2;
    if (worker == 0) {
        if (exitAtOnce) exit(0);
        fprintf(cgiOut, "worker %ld\n", (long)getpid());
        fflush(cgiOut);
        for (;;) pause();
    }
    while (waitpid(worker, NULL, 0) < 0) {
    }
    fprintf(cgiOut, "upload %ld bytes\n", uploadBytes());
    return 0;
}

int cgiMain(void)
{
    const char *q = cgiQueryString;
    if (strcmp(q, "exit") == 0) exit(3);
    if (strcmp(q, "worker") == 0) return runWorker(0);
    if (strcmp(q, "worker-exit") == 0) return runWorker(1);
    if (strncmp(q, "capture=", 8) == 0)
        return cgiWriteEnvironment(q + 8) == cgiEnvironmentSuccess ? 0 : 1;
    if (strncmp(q, "replay=", 7) == 0 && cgiReadEnvironment(q + 7) != cgiEnvironmentSuccess)
        return 1;
    if (strcmp(q, "own") == 0) {
        struct sigaction act;
        memset(&act, 0, sizeof act);
        act.sa_handler = pageHandler;
        sigemptyset(&act.sa_mask);
        sigaction(SIGUSR1, &act, NULL);
    }
    fputs("ready\n", cgiOut);
    fflush(cgiOut);
    for (;;) pause();
}
