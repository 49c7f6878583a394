// form_walk.cpp - the walk over every form entry in request order, with
// what an entry holds read in place, beside the name lookup of the
// accessors and independent of it.
#include <cstring>

#include "runtime.h"

using namespace cgic::detail;

int cgic::detail::heldLength(const cgiFormEntry *e)
{
    if (isUpload(e)) return 0;
    if (cgiRestored)
        return static_cast<int>(strnlen(e->value, static_cast<size_t>(e->valueLength)));
    return e->valueLength;
}

const cgiFormField *cgiFormFieldNext(const cgiFormField *after, const char **name,
                                     const char **value, int *valueLength)
{
    const cgiFormEntry *e = after ? after->next : cgiFormEntryFirst;
    if (name) *name = e ? e->attr : "";
    if (value) *value = e ? e->value : "";
    if (valueLength) *valueLength = e ? heldLength(e) : 0;
    return e;
}

cgiFormResultType cgiFormFieldFile(const cgiFormField *field, const char **fileName,
                                   const char **contentType, int *size)
{
    if (fileName) *fileName = field ? entryFileName(field) : "";
    if (contentType) *contentType = field ? entryContentType(field) : "";
    const bool upload = field && isUpload(field);
    if (size) *size = upload ? field->valueLength : 0;
    if (!field) return cgiFormNotFound;
    return upload ? cgiFormSuccess : cgiFormNotAFile;
}
