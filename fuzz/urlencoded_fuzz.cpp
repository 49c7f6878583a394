// urlencoded_fuzz.cpp - a whole request with a URL-encoded form (POST body
// or GET query string) through the runtime's start-up, then every form
// accessor over what it parsed. The input is a request file (see
// fuzz_support.h); PATH_INFO names one more field to look up.
#include <cstring>

#include "cgic/runtime.h"
#include "fuzz_support.h"

namespace {

void page()
{
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next) {
        FUZZ_CHECK(e->valueLength == static_cast<int>(std::strlen(e->value)));
        FUZZ_CHECK(!e->fileName[0] && !e->contentType[0] && !e->tfileName[0]);
    }
    fuzz::checkForm(cgiPathInfo);
    fuzz::checkUploads();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::runRequest(fuzz::splitRequest(data, size), page);
    fuzz::checkTempFilesRemoved();
    return 0;
}
