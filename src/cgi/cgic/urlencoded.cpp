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
        unescapeInPlace(name, static_cast<size_t>(eq - name));
        char *const value = valueStart;
        unescapeInPlace(value, static_cast<size_t>(valueEnd - valueStart));
        cgiFormEntry *e = formStoreEntry(name, value, static_cast<int>(std::strlen(value)));
        if (!e) return cgiParseMemory;
        formEntryAppend(e);
        if (!amp) return cgiParseSuccess;
        p = amp + 1;
    }
    return cgiParseSuccess;
}

} // namespace

// The runs between escapes are found with memchr and moved down whole;
// nothing moves before the first escape. An escape "%XY" takes any two
// bytes as hexadecimal digits (a byte that is not one counts as 0); a '%'
// with fewer than two bytes after it ends the text there.
size_t unescapeInPlace(char *s, size_t len)
{
    char *const end = s + len;
    const auto next = [end](char *from, char c) {
        auto *hit = static_cast<char *>(std::memchr(from, c, static_cast<size_t>(end - from)));
        return hit ? hit : end;
    };
    char *in = s;
    char *o = s;
    char *percent = next(in, '%');
    char *plus = next(in, '+');
    for (;;) {
        char *const stop = percent < plus ? percent : plus;
        const size_t run = static_cast<size_t>(stop - in);
        if (o != in) std::memmove(o, in, run);
        o += run;
        in = stop;
        if (in == end) break;
        if (in == plus) {
            *o++ = ' ';
            plus = next(++in, '+');
            continue;
        }
        if (end - in < 3) break;
        *o++ = static_cast<char>(cgiHexValue[static_cast<unsigned char>(in[1])] * 16 +
                                 cgiHexValue[static_cast<unsigned char>(in[2])]);
        in += 3;
        percent = next(in, '%');
        if (plus < in) plus = next(in, '+');
    }
    *o = '\0';
    return static_cast<size_t>(o - s);
}

cgiParseResultType cgiParseFormInput(const char *data, int length)
{
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    if (n == 0) return cgiParseSuccess;
    char *buf = formStoreText(n + 1);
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
    char *buf = formStoreText(want + 1);
    if (!buf) return cgiParseMemory;
    if (std::fread(buf, 1, want, cgiIn) != want) return cgiParseIO;
    return parseInPlace(buf, want);
}

cgiParseResultType cgiParseGetFormInput()
{
    return cgiParseFormInput(cgiQueryString, cgiContentLength);
}

} // namespace cgic::detail
