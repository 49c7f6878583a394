// capture_replay_fuzz.cpp - any file replayed as a captured request
// (cgiReadEnvironment). A replay either fails with an empty form or
// restores a request whose every accessor works; saved again and
// replayed, it comes back the same. Every upload file it recreates must
// be gone once the form is released.
#include <array>
#include <string>
#include <unistd.h>

#include "cgic/runtime.h"
#include "fuzz_support.h"

using namespace cgic::detail;

namespace {

using Strings = std::array<std::string, requestStringCount>;

Strings requestStrings()
{
    Strings s;
    for (size_t i = 0; i < requestStringCount; i++) s[i] = *requestVariables[i].value;
    return s;
}

// A new file each time: rewriting a truncated one would make the file
// system flush it on close.
bool writeFile(const std::string &path, const uint8_t *data, size_t size)
{
    unlink(path.c_str());
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string capture = fuzz::privateDir() + "/capture";
    static const std::string saved = fuzz::privateDir() + "/saved";
    FUZZ_CHECK(writeFile(capture, data, size));

    if (cgiReadEnvironment(capture.c_str()) != cgiEnvironmentSuccess) {
        FUZZ_CHECK(cgiFormEntryFirst == nullptr);
    } else {
        fuzz::checkForm(cgiPathInfo);
        const std::vector<fuzz::Entry> entries = fuzz::formEntries();
        const Strings strings = requestStrings();
        const int contentLength = cgiContentLength;
        FUZZ_CHECK(cgiWriteEnvironment(saved.c_str()) == cgiEnvironmentSuccess);
        FUZZ_CHECK(cgiReadEnvironment(saved.c_str()) == cgiEnvironmentSuccess);
        FUZZ_CHECK(fuzz::formEntries() == entries);
        FUZZ_CHECK(requestStrings() == strings);
        FUZZ_CHECK(cgiContentLength == contentLength);
    }
    cgiFreeResources();
    fuzz::checkTempFilesRemoved();
    unlink(saved.c_str());
    return 0;
}
