// urlencoded_fuzz.cpp - a whole request with a URL-encoded form (POST body
// or GET query string) through the runtime's start-up, then every form
// accessor over what it parsed. The entries must be those a plain
// re-reading of the form text gives. The input is a request file (see
// fuzz_support.h); PATH_INFO names one more field to look up.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cgic/runtime.h"
#include "fuzz_support.h"

using namespace cgic::detail;

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0; // not a hex digit
}

// '+' is a space, "%xy" the byte of two hex digits; an escape cut by the
// end is dropped. As a C string, the text ends at its first zero byte.
std::string decoded(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '%') {
            if (i + 2 >= s.size()) break;
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out.substr(0, out.find('\0'));
}

// name=value pairs split at '&'; the first text without '=' ends the form.
std::vector<std::pair<std::string, std::string>> expectedEntries(std::string_view form)
{
    std::vector<std::pair<std::string, std::string>> entries;
    while (!form.empty()) {
        const size_t eq = form.find('=');
        if (eq == std::string_view::npos) break;
        const std::string_view name = form.substr(0, eq);
        form.remove_prefix(eq + 1);
        const size_t amp = form.find('&');
        entries.emplace_back(decoded(name), decoded(form.substr(0, amp)));
        form = amp == std::string_view::npos ? std::string_view() : form.substr(amp + 1);
    }
    return entries;
}

std::string_view body;

int page()
{
    std::string_view form;
    if (cgiStrEqNc(cgiRequestMethod, "get"))
        form = cgiQueryString;
    else if (cgiStrEqNc(cgiRequestMethod, "post") &&
             cgiStrEqNc(cgiContentType, "application/x-www-form-urlencoded"))
        form = body.substr(0, static_cast<size_t>(cgiContentLength));
    const auto expected = expectedEntries(form);
    size_t i = 0;
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next, i++) {
        FUZZ_CHECK(i < expected.size());
        FUZZ_CHECK(e->attr == expected[i].first && e->value == expected[i].second);
        FUZZ_CHECK(e->valueLength == static_cast<int>(std::strlen(e->value)));
        FUZZ_CHECK(!entryFileName(e)[0] && !entryContentType(e)[0] && !entryTempFile(e)[0]);
    }
    FUZZ_CHECK(i == expected.size());
    fuzz::checkForm(cgiPathInfo);
    fuzz::checkUploads();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Request request = fuzz::splitRequest(data, size);
    body = request.body;
    fuzz::runRequest(request, page);
    fuzz::checkTempFilesRemoved();
    return 0;
}
