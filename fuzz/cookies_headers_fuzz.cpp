// cookies_headers_fuzz.cpp - the cookie readers, HTML escaping and the
// header writers. The input is lines: the first is the raw Cookie header;
// every other line is a cookie name to look up, a text to escape and the
// texts of every header writer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cgic/runtime.h"
#include "fuzz_support.h"

using namespace cgic::detail;

namespace {

// Collects what a writer puts on cgiOut.
class Capture {
public:
    // Points cgiOut at a stream that grows in memory, so whatever a writer prints lands in text_
    // instead of reaching a real output.
    Capture() : out_(open_memstream(&text_, &size_))
    {
        FUZZ_CHECK(out_ != nullptr);
        cgiOut = out_;
    }
    ~Capture() { std::free(text_); }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    // Closing the stream is what fills in text_ and size_, so the bytes are only read after
    // fclose. The length is passed explicitly, so zero bytes in the output are kept. cgiOut goes
    // back to null, which means one Capture serves one writer call.
    std::string take()
    {
        std::fclose(out_);
        cgiOut = nullptr;
        return std::string(text_, size_);
    }

private:
    // The stream owns these until take closes it; the destructor then frees the buffer the stream
    // allocated.
    char *text_ = nullptr;
    size_t size_ = 0;
    std::FILE *out_;
};

// `text` with every byte that `rule` names replaced by its entity.
std::string escaped(const std::string &text, const char *(*rule)(char))
{
    // Builds the expected output one byte at a time: a byte the rule maps is replaced by its
    // entity, and every other byte, zero bytes included, is kept as it is.
    std::string out;
    for (char c : text) {
        if (const char *entity = rule(c))
            out += entity;
        else
            out += c;
    }
    return out;
}

const char *htmlEntity(char c)
{
    return c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : nullptr;
}

// Only the double quote is mapped here, so '<', '>' and '&' pass through a value escape unchanged.
const char *valueEntity(char c)
{
    return c == '"' ? "&#34;" : nullptr;
}

// Each Data writer is given the whole line with its length, zero bytes and all. Each C-string
// writer stops at the first zero byte, so its output must equal the Data output cut at its first
// '\0'. For example, "a<\0b" gives "a&lt;\0b" from the Data writer and "a&lt;" from the C-string
// one.
void checkEscapes(const std::string &line)
{
    const int length = static_cast<int>(line.size());
    std::string html;
    {
        Capture c;
        FUZZ_CHECK(cgiHtmlEscapeData(line.data(), length) == cgiFormSuccess);
        html = c.take();
    }
    FUZZ_CHECK(html == escaped(line, htmlEntity));
    {
        Capture c;
        FUZZ_CHECK(cgiHtmlEscape(line.c_str()) == cgiFormSuccess);
        FUZZ_CHECK(c.take() == html.substr(0, html.find('\0')));
    }
    std::string value;
    {
        Capture c;
        FUZZ_CHECK(cgiValueEscapeData(line.data(), length) == cgiFormSuccess);
        value = c.take();
    }
    FUZZ_CHECK(value == escaped(line, valueEntity));
    {
        Capture c;
        FUZZ_CHECK(cgiValueEscape(line.c_str()) == cgiFormSuccess);
        FUZZ_CHECK(c.take() == value.substr(0, value.find('\0')));
    }
}

// One header: `prefix`, caller text without CR or LF, then `end`.
void checkHeader(const std::string &out, std::string_view prefix, std::string_view end)
{
    // Makes sure the output is long enough for prefix and end, so the two compares below stay
    // inside it.
    FUZZ_CHECK(out.size() >= prefix.size() + end.size());
    FUZZ_CHECK(out.compare(0, prefix.size(), prefix) == 0);
    FUZZ_CHECK(out.compare(out.size() - end.size(), end.size(), end) == 0);
    // The first CR or LF must be exactly where `end` begins, so neither the prefix nor the
    // caller's text carries a line break.
    FUZZ_CHECK(out.find_first_of("\r\n") == out.size() - end.size());
}

void checkHeaders(const std::string &line)
{
    const char *text = line.c_str();
    // The same line serves as every text argument and, read as a number, as every numeric one.
    const int number = atoiClamped(text);
    {
        Capture c;
        cgiHeaderContentType(text);
        checkHeader(c.take(), "Content-type: ", "\r\n\r\n");
    }
    {
        Capture c;
        cgiHeaderLocation(text);
        checkHeader(c.take(), "Location: ", "\r\n\r\n");
    }
    {
        Capture c;
        cgiHeaderStatus(number, text);
        checkHeader(c.take(), "Status: ", "\r\n\r\n");
    }
    {
        Capture c;
        cgiHeaderCookieSetString(text, text, number, text, text);
        checkHeader(c.take(), "Set-Cookie: ", "\r\n");
    }
    {
        Capture c;
        cgiHeaderCookieSetInteger(text, number, number, text, text);
        checkHeader(c.take(), "Set-Cookie: ", "\r\n");
    }
    {
        Capture c;
        // strtoll with base 0 also reads "0x" and leading-zero forms, so this writer gets 64-bit
        // values that atoiClamped would not produce.
        cookieLineAt(text, text, std::strtoll(text, nullptr, 0), text, text);
        checkHeader(c.take(), "Set-Cookie: ", "\r\n");
    }
}

void checkCookieLookups(const char *name, const std::string &cookie)
{
    for (int space : {0, 1, 2, 7, 300}) {
        // Filled with 'x' beforehand so that bytes the lookup did not write can be told apart from
        // bytes it did.
        char value[300];
        std::memset(value, 'x', sizeof value);
        const cgiFormResultType r = cgiCookieString(name, value, space);
        FUZZ_CHECK(r == cgiFormSuccess || r == cgiFormTruncated || r == cgiFormNotFound);
        if (space == 0) {
            FUZZ_CHECK(value[0] == 'x');
            continue;
        }
        const size_t length = strnlen(value, sizeof value);
        if (length == sizeof value) continue; // left untouched: see cgic.h
        // A written value always leaves room for its terminator. With space 2, for example, at
        // most one byte is copied.
        FUZZ_CHECK(length < static_cast<size_t>(space));
        // A value never runs past the ';' that separates cookies, and a found value must occur
        // somewhere in the raw header.
        FUZZ_CHECK(std::memchr(value, ';', length) == nullptr);
        if (r != cgiFormNotFound) FUZZ_CHECK(cookie.find(value) != std::string::npos);
    }
    int n = 5;
    // Whenever the read does not succeed, the default -3 must be what ends up in n.
    const cgiFormResultType r = cgiCookieInteger(name, &n, -3);
    if (r != cgiFormSuccess) FUZZ_CHECK(n == -3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> lines;
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    // The `lines.empty()` test makes sure there is at least one line, so empty input still gives
    // the single line "". A trailing '\n' adds no empty line: "a\n" gives just {"a"}.
    while (!rest.empty() || lines.empty()) {
        const size_t eol = rest.find('\n');
        lines.emplace_back(rest.substr(0, eol));
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    }
    // The runtime reads the header as a C string, so it is cut at its first zero byte. The string
    // must stay alive for as long as cgiCookie points into it.
    std::string cookie = lines[0].substr(0, lines[0].find('\0'));
    cgiCookie = cookie.data();

    char **names = nullptr;
    FUZZ_CHECK(cgiCookies(&names) == cgiFormSuccess && names);
    size_t count = 0;
    for (char **n = names; *n; n++, count++) {
        // A segment without '=' joins the next name, ';' and all.
        FUZZ_CHECK(**n != '\0' && std::strchr(*n, '=') == nullptr);
        checkCookieLookups(*n, cookie);
    }
    // Every name comes from a segment that holds '=', so there can be no more names than '='
    // characters.
    FUZZ_CHECK(count <= static_cast<size_t>(std::count(cookie.begin(), cookie.end(), '=')));
    cgiStringArrayFree(names);

    for (size_t i = 1; i < lines.size(); i++) {
        checkCookieLookups(lines[i].c_str(), cookie);
        checkEscapes(lines[i]);
        checkHeaders(lines[i]);
    }
    // Resets cgiCookie before `cookie` is destroyed, so the global never keeps a pointer into
    // freed memory.
    cgiCookie = const_cast<char *>("");
    return 0;
}
