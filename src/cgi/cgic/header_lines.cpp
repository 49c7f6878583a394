// header_lines.cpp - header lines that leave the header block open: any
// name and value, and the reply's status. CR and LF of the texts are
// dropped, as in every header the runtime writes.
#include <cstdio>

#include "runtime.h"

namespace {

// Writes `text` (null: nothing) without its CR and LF characters.
void putWithoutBreaks(const char *text)
{
    if (!text) return;
    while (*text) {
        size_t run = 0;
        while (text[run] && text[run] != '\r' && text[run] != '\n') run++;
        std::fwrite(text, 1, run, cgiOut);
        text += run;
        while (*text == '\r' || *text == '\n') text++;
    }
}

} // namespace

void cgiHeaderLine(const char *name, const char *value)
{
    putWithoutBreaks(name);
    std::fputs(": ", cgiOut);
    putWithoutBreaks(value);
    std::fputs("\r\n", cgiOut);
}

void cgiHeaderStatusLine(int status, const char *statusMessage)
{
    std::fprintf(cgiOut, "Status: %d ", status);
    putWithoutBreaks(statusMessage);
    std::fputs("\r\n", cgiOut);
}
