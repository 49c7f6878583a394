// html_escape.cpp - text written to the page with HTML escaping: '<', '&'
// and '>' in element content, the double quote in attribute values. The
// first failed write ends the operation with cgiFormIO.
#include <cstdio>
#include <cstring>

#include "runtime.h"

using namespace cgic::detail;

namespace {

// Replacement text of a byte, or null when it is written as itself.
using EscapeRule = const char *(*)(unsigned char);

const char *htmlReplacement(unsigned char c)
{
    switch (c) {
    case '<': return "&lt;";
    case '&': return "&amp;";
    case '>': return "&gt;";
    default: return nullptr;
    }
}

const char *valueReplacement(unsigned char c)
{
    return c == '"' ? "&#34;" : nullptr;
}

cgiFormResultType writeEscaped(const char *data, int len, EscapeRule rule)
{
    for (int i = 0; i < len; i++) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (const char *r = rule(c)) {
            if (std::fputs(r, cgiOut) == EOF) return cgiFormIO;
        } else if (std::putc(c, cgiOut) == EOF) {
            return cgiFormIO;
        }
    }
    return cgiFormSuccess;
}

} // namespace

cgiFormResultType cgiHtmlEscapeData(const char *data, int len)
{
    return writeEscaped(data, len, htmlReplacement);
}

cgiFormResultType cgiHtmlEscape(const char *s)
{
    return cgiHtmlEscapeData(s, static_cast<int>(std::strlen(s)));
}

cgiFormResultType cgiValueEscapeData(const char *data, int len)
{
    return writeEscaped(data, len, valueReplacement);
}

cgiFormResultType cgiValueEscape(const char *s)
{
    return cgiValueEscapeData(s, static_cast<int>(std::strlen(s)));
}
