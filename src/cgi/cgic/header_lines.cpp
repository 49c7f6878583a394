// header_lines.cpp - header lines that leave the header block open: any
// name and value, and the reply's status. CR and LF of the texts are
// dropped, as in every header the runtime writes.
#include <cstdio>

#include "decimal_text.h"
#include "runtime.h"

using cgic::detail::putHeaderText;

void cgiHeaderLine(const char *name, const char *value)
{
    putHeaderText(name);
    std::fputs(": ", cgiOut);
    putHeaderText(value);
    std::fputs("\r\n", cgiOut);
}

void cgiHeaderStatusLine(int status, const char *statusMessage)
{
    char number[cgic::detail::decimalTextSize];
    std::fputs("Status: ", cgiOut);
    std::fwrite(number, 1, cgic::detail::decimalText(number, status), cgiOut);
    std::fputc(' ', cgiOut);
    putHeaderText(statusMessage);
    std::fputs("\r\n", cgiOut);
}
