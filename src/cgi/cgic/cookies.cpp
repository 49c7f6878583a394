// cookies.cpp - cookies sent by the browser, read from the raw
// HTTP_COOKIE text: "name=value" segments separated by ';'. Nothing is
// decoded; white space is skipped only right after a ';'.
#include <cstdlib>
#include <cstring>

#include "runtime.h"

using namespace cgic::detail;

namespace {

// Copies the value at `p` up to ';' or the end into `value`.
cgiFormResultType copyCookieValue(const char *p, char *value, int space)
{
    int n = 0;
    while (*p && *p != ';' && n < space - 1) value[n++] = *p++;
    if (space > 0) value[n] = '\0';
    return (*p && *p != ';') ? cgiFormTruncated : cgiFormSuccess;
}

} // namespace

cgiFormResultType cgiCookieString(const char *name, char *value, int space)
{
    const char *p = cgiCookie;
    while (*p) {
        const char *n = name;
        while (*p && *n && *p == *n) {
            p++;
            n++;
        }
        // The text ran out together with the name: a segment without '='.
        if (*p == '\0' && *n == '\0') return cgiFormNotFound;
        if (*n == '\0' && *p == '=') return copyCookieValue(p + 1, value, space);
        p = std::strchr(p, ';');
        if (!p) break;
        p = skipSpace(p + 1);
    }
    if (space != 0) value[0] = '\0';
    return cgiFormNotFound;
}

cgiFormResultType cgiCookieInteger(const char *name, int *result, int defaultV)
{
    char text[256];
    const cgiFormResultType r = cgiCookieString(name, text, sizeof text);
    *result = (r == cgiFormSuccess) ? atoiClamped(text) : defaultV;
    return r;
}

cgiFormResultType cgiCookies(char ***result)
{
    size_t n = 0;
    for (const char *p = cgiCookie; *p; p++)
        if (*p == '=') n++;
    auto **array = static_cast<char **>(std::calloc(n + 1, sizeof(char *)));
    *result = array;
    if (!array) return cgiFormMemory;
    size_t slot = 0;
    const char *p = cgiCookie;
    while (*p) {
        p = skipSpace(p);
        const char *start = p;
        while (*p && *p != '=') p++;
        if (*p == '=' && p > start) {
            const size_t len = static_cast<size_t>(p - start);
            char *copy = static_cast<char *>(std::malloc(len + 1));
            if (!copy) {
                cgiStringArrayFree(array);
                *result = nullptr;
                return cgiFormMemory;
            }
            std::memcpy(copy, start, len);
            copy[len] = '\0';
            array[slot++] = copy;
        }
        while (*p && *p != ';') p++;
        if (!*p) break;
        p++;
    }
    return cgiFormSuccess;
}
