// form_list.cpp - the form entry list: creation, appending, lookup by name
// and release at the end of the request.
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "runtime.h"
#include "temp_registry.h"

cgiFormEntry *cgiFormEntryFirst = nullptr;
int cgiRestored = 0;

namespace {

cgiFormEntry *cgiFormEntryLast = nullptr;

const char *cgiFindTarget = nullptr;
cgiFormEntry *cgiFindPos = nullptr;

char *copyOf(const char *s)
{
    const size_t n = std::strlen(s) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy) std::memcpy(copy, s, n);
    return copy;
}

} // namespace

cgiFormEntry *cgiFormEntryCreate(char *attr, char *value, int valueLength, const char *fileName,
                                 const char *contentType, const char *tfileName)
{
    auto *e = static_cast<cgiFormEntry *>(std::calloc(1, sizeof(cgiFormEntry)));
    if (!e) return nullptr;
    e->fileName = copyOf(fileName);
    e->contentType = copyOf(contentType);
    e->tfileName = copyOf(tfileName);
    if (!e->fileName || !e->contentType || !e->tfileName) {
        std::free(e->fileName);
        std::free(e->contentType);
        std::free(e->tfileName);
        std::free(e);
        return nullptr;
    }
    e->attr = attr;
    e->value = value;
    e->valueLength = valueLength;
    return e;
}

void cgiFormEntryAppend(cgiFormEntry *e)
{
    e->next = nullptr;
    if (cgiFormEntryLast)
        cgiFormEntryLast->next = e;
    else
        cgiFormEntryFirst = e;
    cgiFormEntryLast = e;
}

void cgiFormEntryRelease(cgiFormEntry *e)
{
    std::free(e->attr);
    std::free(e->value);
    std::free(e->fileName);
    std::free(e->contentType);
    if (e->tfileName && e->tfileName[0]) cgiTempRemove(e->tfileName);
    std::free(e->tfileName);
    std::free(e);
}

cgiFormEntry *cgiFormEntryFindFirst(const char *name)
{
    cgiFindTarget = name;
    cgiFindPos = cgiFormEntryFirst;
    return cgiFormEntryFindNext();
}

cgiFormEntry *cgiFormEntryFindNext()
{
    while (cgiFindPos) {
        cgiFormEntry *e = cgiFindPos;
        cgiFindPos = e->next;
        if (std::strcmp(e->attr, cgiFindTarget) == 0) return e;
    }
    return nullptr;
}

void cgiFreeResources()
{
    for (cgiFormEntry *e = cgiFormEntryFirst; e;) {
        cgiFormEntry *next = e->next;
        cgiFormEntryRelease(e);
        e = next;
    }
    cgiFormEntryFirst = nullptr;
    cgiFormEntryLast = nullptr;
    cgiFindPos = nullptr;
    if (cgiRestored) {
        for (char **s : cgiRequestStrings) {
            std::free(*s);
            *s = const_cast<char *>("");
        }
    }
    cgiRestored = 0;
}
