// multipart_fuzz.cpp - a whole multipart/form-data request (the content
// type with its boundary is part of the input) through the runtime's
// start-up, then every form accessor and every upload operation over what
// it parsed. The same body is parsed once more from a stdio stream in
// small blocks: the form must come out the same. Every upload file must be
// gone once the request is over. The input is a request file (see
// fuzz_support.h); PATH_INFO names one more field to look up.
#include <cstring>
#include <string>

#include "cgic/multipart.h"
#include "fuzz_support.h"

using namespace cgic::detail;

namespace {

std::vector<fuzz::Entry> parsed;

int page()
{
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next) {
        FUZZ_CHECK(e->valueLength >= 0);
        if (entryTempFile(e)[0])
            FUZZ_CHECK(e->value[0] == '\0');
        else
            FUZZ_CHECK(e->value[e->valueLength] == '\0');
    }
    parsed = fuzz::formEntries();
    fuzz::checkForm(cgiPathInfo);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Request request = fuzz::splitRequest(data, size);
    parsed.clear();
    const int result = fuzz::runRequest(request, page);
    fuzz::checkTempFilesRemoved();
    if (!cgiStrEqNc(cgiRequestMethod, "post") || !cgiStrEqNc(cgiContentType, "multipart/form-data"))
        return 0;

    // Again from a file, 1 to 257 bytes per read, uploads in a folder of
    // the run's own.
    const std::string boundary = cgiMultipartBoundary;
    const size_t chunk = 1 + (request.body.size() * 7) % 257;
    std::FILE *in = fuzz::memoryStream(request.body);
    FUZZ_CHECK(in != nullptr);
    const std::string tmpl = fuzz::privateDir() + "/cgicXXXXXX";
    const cgiParseResultType again =
        parseMultipart(fileno(in), cgiContentLength, boundary.c_str(), chunk, tmpl.c_str());
    std::fclose(in);
    FUZZ_CHECK((again == cgiParseSuccess) == (result == 0));
    if (again == cgiParseSuccess) FUZZ_CHECK(fuzz::formEntries() == parsed);
    cgiFreeResources();
    fuzz::checkTempFilesRemoved();
    return 0;
}
