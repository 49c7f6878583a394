// form_list.cpp - the form entry list: creation, appending, lookup by name
// and release at the end of the request.
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "runtime.h"

cgiFormEntry *cgiFormEntryFirst = nullptr;
int cgiRestored = 0;

namespace {

cgiFormEntry *cgiFormEntryLast = nullptr;

const char *cgiFindTarget = nullptr;
cgiFormEntry *cgiFindPos = nullptr;

char *newEmptyString()
{
    return static_cast<char *>(std::calloc(1, 1));
}

} // namespace

cgiFormEntry *cgiFormEntryCreate(char *attr, char *value, int valueLength)
{
    auto *e = static_cast<cgiFormEntry *>(std::calloc(1, sizeof(cgiFormEntry)));
    if (!e) return nullptr;
    e->fileName = newEmptyString();
    e->contentType = newEmptyString();
    e->tfileName = newEmptyString();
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
    if (e->tfileName && e->tfileName[0]) unlink(e->tfileName);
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
        char **restored[] = {
            &cgiServerSoftware, &cgiServerName,    &cgiGatewayInterface, &cgiServerProtocol,
            &cgiServerPort,     &cgiRequestMethod, &cgiPathInfo,         &cgiPathTranslated,
            &cgiScriptName,     &cgiQueryString,   &cgiRemoteHost,       &cgiRemoteAddr,
            &cgiAuthType,       &cgiRemoteUser,    &cgiRemoteIdent,      &cgiContentType,
            &cgiAccept,         &cgiUserAgent,     &cgiReferrer,         &cgiCookie,
        };
        for (char **s : restored) {
            std::free(*s);
            *s = const_cast<char *>("");
        }
    }
    cgiRestored = 0;
}
