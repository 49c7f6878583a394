// multipart_headers.cpp - the header lines of a multipart part and the
// splitting of a header value into its main value and parameters.
#include <cstring>

#include "multipart.h"

namespace cgic::detail {

namespace {

constexpr bool isAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Drops white space, line ends included, after a ':' of a header line;
// the first other byte stays in the stream.
void skipSpaceAfterColon(MultipartStream &stream)
{
    int c;
    while ((c = stream.get()) >= 0 && isPosixSpace(static_cast<unsigned char>(c))) {
    }
    if (c >= 0) stream.unget();
}

// Bounded store of the characters of one string.
struct BoundedText {
    char *out;
    int space;
    int length = 0;

    void add(char c)
    {
        if (out && length < space - 1) out[length++] = c;
    }
    void terminate()
    {
        if (out && space > 0) out[length] = '\0';
    }
};

// A main value or parameter value: quoted up to the closing quote (the
// rest up to the next ';' is dropped), or bare up to the next ';' without
// the white space before that ';' (so "form-data ; name = x" reads as
// "form-data" and "x").
const char *readValueText(const char *p, BoundedText &into)
{
    if (*p == '"') {
        p++;
        while (*p && *p != '"') into.add(*p++);
        while (*p && *p != ';') p++;
    } else {
        const char *end = p;
        while (*end && *end != ';') end++;
        const char *last = end;
        while (last > p && isPosixSpace(static_cast<unsigned char>(last[-1]))) last--;
        while (p < last) into.add(*p++);
        p = end;
    }
    into.terminate();
    return p;
}

} // namespace

int readHeaderLine(MultipartStream &stream, char *attr, int attrSpace, char *value, int valueSpace)
{
    int attrLen = 0;
    int valueLen = 0;
    bool valueFound = false;
    for (;;) {
        const int c = stream.get();
        if (c < 0) return 0;
        if (c == '\r') {
            const int next = stream.get();
            if (next >= 0 && next != '\n') stream.unget();
            break;
        }
        if (c == '\n') break;
        if (c == ':' && attrLen > 0) {
            // Every such ':' goes, with the white space after it.
            valueFound = true;
            skipSpaceAfterColon(stream);
            continue;
        }
        if (!valueFound) {
            if (!isPosixSpace(static_cast<unsigned char>(c)) && attrLen < attrSpace - 1)
                attr[attrLen++] = static_cast<char>(c);
        } else if (valueLen < valueSpace - 1) {
            value[valueLen++] = static_cast<char>(c);
        }
    }
    if (attrSpace > 0) attr[attrLen] = '\0';
    if (valueSpace > 0) value[valueLen] = '\0';
    return attrLen > 0 && valueLen > 0;
}

void decomposeValue(const char *value, char *mvalue, int mvalueSpace, const char **argNames,
                    char **argValues, int argValueSpace)
{
    if (argValueSpace > 0)
        for (int i = 0; argNames[i]; i++) argValues[i][0] = '\0';
    const char *p = skipSpace(value);
    BoundedText mainValue{mvalue, mvalueSpace};
    p = readValueText(p, mainValue);
    while (*p == ';') {
        p = skipSpace(p + 1);
        char name[1024];
        BoundedText paramName{name, sizeof name};
        while (isAsciiAlnum(static_cast<unsigned char>(*p))) paramName.add(*p++);
        paramName.terminate();
        p = skipSpace(p);
        if (*p != '=') return;
        p = skipSpace(p + 1);
        char *target = nullptr;
        for (int i = 0; argNames[i]; i++) {
            if (cgiStrEqNc(name, argNames[i])) {
                target = argValues[i];
                break;
            }
        }
        BoundedText paramValue{target, argValueSpace};
        p = readValueText(p, paramValue);
    }
}

} // namespace cgic::detail
