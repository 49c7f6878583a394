/* signal_page.c - a page, written in C, for the signal tests: it holds the
 * request open until a signal ends it. QUERY_STRING chooses what it does
 * first:
 *   "capture=PATH"  save the request to PATH and end (status 0);
 *   "replay=PATH"   put the request saved in PATH in place (status 1 when
 *                   that fails), then wait;
 *   "own"           install the page's own SIGUSR1 handler, which removes
 *                   the request's temporary files and exits with status 42,
 *                   then wait;
 *   anything else   wait.
 * Waiting prints "ready" and a line end first. */
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "cgic.h"

static void pageHandler(int sig)
{
    (void)sig;
    cgiRemoveTempFiles();
    _exit(42);
}

int cgiMain(void)
{
    const char *q = cgiQueryString;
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
