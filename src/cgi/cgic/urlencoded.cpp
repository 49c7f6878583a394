// urlencoded.cpp - application/x-www-form-urlencoded forms: a POST body or
// a GET query string becomes name=value entries, percent- and
// plus-decoded.
//
// Each field is decoded in place in one copy of the input: names and
// values are pieces of that copy, terminated where their '=' or '&' (or
// the byte after the input) was, and the records come from the form
// store, so a field costs its own bytes and one record.
#include <cstdio>
#include <cstring>

#include "runtime.h"

namespace cgic::detail {

namespace {

// The state of the decoder within an escape "%XY".
enum cgiEscapeState { cgiEscapeRest = 0, cgiEscapeFirst = 1, cgiEscapeSecond = 2 };

// Splits buf[0, length) into entries; buf[length] is writable.
cgiParseResultType parseInPlace(char *buf, size_t length)
{
    char *p = buf;
    char *const end = buf + length;
    while (p < end) {
        // A name runs to the first '=' ('&' included); without one the
        // rest makes no entry.
        auto *eq = static_cast<char *>(std::memchr(p, '=', static_cast<size_t>(end - p)));
        if (!eq) return cgiParseSuccess;
        char *const valueStart = eq + 1;
        auto *amp = static_cast<char *>(
            std::memchr(valueStart, '&', static_cast<size_t>(end - valueStart)));
        char *const valueEnd = amp ? amp : end;

        char *const name = p;
        cgiUnescapeInPlace(name, static_cast<size_t>(eq - name));
        char *const value = valueStart;
        cgiUnescapeInPlace(value, static_cast<size_t>(valueEnd - valueStart));
        cgiFormEntry *e = cgiFormStoreEntry(name, value, static_cast<int>(std::strlen(value)));
        if (!e) return cgiParseMemory;
        cgiFormEntryAppend(e);
        if (!amp) return cgiParseSuccess;
        p = amp + 1;
    }
    return cgiParseSuccess;
}

} // namespace

size_t cgiUnescapeInPlace(char *s, size_t len)
{
    cgiEscapeState state = cgiEscapeRest;
    int escaped = 0;
    char *o = s;
    for (size_t i = 0; i < len; i++) {
        const auto c = static_cast<unsigned char>(s[i]);
        switch (state) {
        case cgiEscapeRest:
            if (c == '%')
                state = cgiEscapeFirst;
            else
                *o++ = (c == '+') ? ' ' : static_cast<char>(c);
            break;
        case cgiEscapeFirst:
            escaped = cgiHexValue[c] * 16;
            state = cgiEscapeSecond;
            break;
        case cgiEscapeSecond:
            *o++ = static_cast<char>(escaped + cgiHexValue[c]);
            state = cgiEscapeRest;
            break;
        }
    }
    *o = '\0';
    return static_cast<size_t>(o - s);
}

cgiParseResultType cgiParseFormInput(const char *data, int length)
{
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    if (n == 0) return cgiParseSuccess;
    char *buf = cgiFormStoreText(n + 1);
    if (!buf) return cgiParseMemory;
    std::memcpy(buf, data, n);
    return parseInPlace(buf, n);
}

cgiParseResultType cgiParsePostFormInput()
{
    if (cgiContentLength == 0) return cgiParseSuccess;
    if (cgiContentLength < 0) return cgiParseMemory;
    // The body is read straight into the store and decoded where it lies.
    const size_t want = static_cast<size_t>(cgiContentLength);
    char *buf = cgiFormStoreText(want + 1);
    if (!buf) return cgiParseMemory;
    if (std::fread(buf, 1, want, cgiIn) != want) return cgiParseIO;
    return parseInPlace(buf, want);
}

cgiParseResultType cgiParseGetFormInput()
{
    return cgiParseFormInput(cgiQueryString, cgiContentLength);
}

} // namespace cgic::detail
