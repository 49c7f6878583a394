/* dump_page.c - a page that shows what it was given: the CGI variables
 * of the request (or "NAME unset"), what the runtime made of them, every
 * form field in order (an upload with its file name, type, size and
 * content) and how many bytes of standard input were left after the form.
 * The header X-Exit chooses its exit status, X-Signal a signal it ends
 * by. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cgic.h"

static const char *const variables[] = {
    "REQUEST_METHOD",  "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH",
    "REQUEST_URI",     "HTTP_COOKIE",  "HTTP_HOST",    "HTTP_USER_AGENT",
    "HTTP_ACCEPT",     "HTTP_X_TOKEN", "HTTP_PROXY",   "GATEWAY_INTERFACE",
    "SERVER_SOFTWARE", "SERVER_NAME",  "SERVER_PORT",  "SERVER_PROTOCOL",
    "SCRIPT_NAME",     "REMOTE_ADDR",  "PATH_INFO",    "CGIC_RUN_TEST_MARK"};

static void printUpload(const char *name, const char *fileName, const char *type, int size)
{
    cgiFilePtr file;
    char buffer[256];
    int got = 0;
    printf("file %s: %s, %s, %d bytes: ", name, fileName, type, size);
    if (cgiFormFileOpen(name, &file) != cgiFormSuccess) return;
    while (cgiFormFileRead(file, buffer, sizeof buffer, &got) == cgiFormSuccess)
        fwrite(buffer, 1, (size_t)got, stdout);
    cgiFormFileClose(file);
}

int cgiMain(void)
{
    const cgiFormField *field = NULL;
    const char *name = NULL, *value = NULL, *fileName = NULL, *type = NULL;
    const char *exitStatus = getenv("HTTP_X_EXIT"), *endSignal = getenv("HTTP_X_SIGNAL");
    long rest = 0;
    size_t i;
    int size = 0;

    cgiHeaderContentType("text/plain");
    for (i = 0; i < sizeof variables / sizeof variables[0]; i++) {
        const char *text = getenv(variables[i]);
        if (text)
            printf("%s=%s\n", variables[i], text);
        else
            printf("%s unset\n", variables[i]);
    }
    printf("runtime: %s, %s, boundary %s, length %d\n", cgiRequestMethod, cgiContentType,
           cgiMultipartBoundary, cgiContentLength);
    while ((field = cgiFormFieldNext(field, &name, &value, NULL)) != NULL) {
        if (cgiFormFieldFile(field, &fileName, &type, &size) == cgiFormSuccess)
            printUpload(name, fileName, type, size);
        else
            printf("field %s=%s", name, value);
        printf("\n");
    }
    while (getc(cgiIn) != EOF) rest++;
    printf("left on input: %ld bytes\n", rest);
    fflush(stdout);
    if (endSignal) raise(atoi(endSignal));
    return exitStatus ? atoi(exitStatus) : 0;
}
