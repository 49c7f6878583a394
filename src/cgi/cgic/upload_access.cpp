// upload_access.cpp - what a page learns of an uploaded file: the name
// and content type the client declared, the size, and the contents read
// through a handle of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime.h"

using namespace cgic::detail;

namespace {

// Copies `source` into `result` (room for `resultSpace` bytes, terminator
// included). An empty source reports `emptyCode`.
cgiFormResultType copyDeclared(const char *name, const char *(*field)(const cgiFormEntry *),
                               cgiFormResultType emptyCode, char *result, int resultSpace)
{
    // Lookups share one cursor in the form list, so this restarts any cgiFormEntryFindNext walk a
    // page had going.
    const cgiFormEntry *e = cgiFormEntryFindFirst(name);
    if (!e) {
        if (resultSpace > 0) result[0] = '\0';
        return cgiFormNotFound;
    }
    const char *source = field(e);
    const size_t length = std::strlen(source);
    if (resultSpace > 0) {
        // The terminator takes one byte of resultSpace. With resultSpace 4 and source "abc.txt" (7
        // bytes), room is 3, "abc" is stored and cgiFormTruncated is returned.
        const size_t room = static_cast<size_t>(resultSpace) - 1;
        const size_t stored = length < room ? length : room;
        std::memcpy(result, source, stored);
        result[stored] = '\0';
    }
    // Checked before truncation, so an empty source gives emptyCode even when resultSpace is 0 or
    // below.
    if (length == 0) return emptyCode;
    if (resultSpace <= 0 || length > static_cast<size_t>(resultSpace) - 1) return cgiFormTruncated;
    return cgiFormSuccess;
}

} // namespace

cgiFormResultType cgiFormFileName(const char *name, char *result, int resultSpace)
{
    // Entries of a URL-encoded form declare "" here, so they report cgiFormNoFileName.
    return copyDeclared(
        name, entryFileName, cgiFormNoFileName,
        result, resultSpace);
}

cgiFormResultType cgiFormFileContentType(const char *name, char *result, int resultSpace)
{
    return copyDeclared(
        name, entryContentType,
        cgiFormNoContentType, result, resultSpace);
}

cgiFormResultType cgiFormFileSize(const char *name, int *sizeP)
{
    const cgiFormEntry *e = cgiFormEntryFindFirst(name);
    int size = 0;
    cgiFormResultType code = cgiFormSuccess;
    // The size is 0 whenever the code is not cgiFormSuccess; sizeP may be null.
    if (!e)
        code = cgiFormNotFound;
    else if (!isUpload(e))
        code = cgiFormNotAFile;
    else
        size = e->valueLength;
    if (sizeP) *sizeP = size;
    return code;
}

cgiFormResultType cgiFormFileOpen(const char *name, cgiFilePtr *cfpp)
{
    *cfpp = nullptr;
    const cgiFormEntry *e = cgiFormEntryFindFirst(name);
    if (!e) return cgiFormNotFound;
    if (!isUpload(e)) return cgiFormNotAFile;
    // Each open gets its own FILE, so two handles on one upload read independently; the caller
    // releases it with cgiFormFileClose.
    auto *cfp = static_cast<cgiFilePtr>(std::malloc(sizeof(cgiFileStruct)));
    if (!cfp) return cgiFormMemory;
    cfp->in = std::fopen(entryTempFile(e), "rb");
    if (!cfp->in) {
        std::free(cfp);
        return cgiFormIO;
    }
    *cfpp = cfp;
    return cgiFormSuccess;
}

cgiFormResultType cgiFormFileRead(cgiFilePtr cfp, char *buffer, int bufferSize, int *gotP)
{
    // A failed cgiFormFileOpen leaves the handle null, which lands here.
    if (!cfp) return cgiFormOpenFailed;
    // A size below 1 asks for nothing and so finds nothing.
    const size_t want = bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0;
    const size_t got = want ? std::fread(buffer, 1, want, cfp->in) : 0;
    // End of file and a read error both give 0 and are both reported as cgiFormEOF; *gotP is then
    // left as it was.
    if (got == 0) return cgiFormEOF;
    *gotP = static_cast<int>(got);
    return cgiFormSuccess;
}

cgiFormResultType cgiFormFileClose(cgiFilePtr cfp)
{
    if (!cfp) return cgiFormOpenFailed;
    std::fclose(cfp->in);
    std::free(cfp);
    return cgiFormSuccess;
}
