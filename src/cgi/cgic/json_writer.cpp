// json_writer.cpp - one JSON text written onto a stream as the page
// builds it: keys and strings escaped, every byte that is not UTF-8
// replaced, and the nesting kept in two bit sets.
#include <cstdio>
#include <cstring>

#include "runtime.h"
#include "utf8.h"

using namespace cgic::detail;

// The bit for depth d is bit d-1, and an unsigned long has at least 32 bits.
static_assert(CGIC_JSON_DEPTH <= 32, "the nesting is kept in the bits of an unsigned long");

namespace {

// The first failure sticks: every later call sees it and writes nothing.
bool stopped(const cgiJson *json)
{
    return json->result != cgiJsonSuccess;
}

// Keeps the first reason and not the last.
void fail(cgiJson *json, cgiJsonResultType why)
{
    if (!stopped(json)) json->result = why;
}

void put(cgiJson *json, const char *bytes, size_t n)
{
    if (stopped(json) || n == 0) return;
    if (std::fwrite(bytes, 1, n, json->out) != n) fail(json, cgiJsonIO);
}

void putText(cgiJson *json, const char *text)
{
    put(json, text, std::strlen(text));
}

// The escape of an ASCII byte that cannot stand as itself in a string.
void putEscape(cgiJson *json, unsigned char c)
{
    static constexpr char hex[] = "0123456789abcdef";
    char shortForm = 0;
    switch (c) {
    case '"': shortForm = '"'; break;
    case '\\': shortForm = '\\'; break;
    case '\b': shortForm = 'b'; break;
    case '\f': shortForm = 'f'; break;
    case '\n': shortForm = 'n'; break;
    case '\r': shortForm = 'r'; break;
    case '\t': shortForm = 't'; break;
    default: break;
    }
    if (shortForm) {
        const char escape[2] = {'\\', shortForm};
        put(json, escape, 2);
        return;
    }
    const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
    put(json, escape, 6);
}

// `data` as a JSON string: runs that stand as they are go out whole.
void putString(cgiJson *json, const char *data, size_t n)
{
    const auto *s = reinterpret_cast<const unsigned char *>(data);
    put(json, "\"", 1);
    size_t run = 0; // start of the bytes not yet written
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            i++;
            continue;
        }
        size_t skip = 1;
        // A nonzero result from utf8Sequence is taken as the length of a sequence kept as it is.
        // Otherwise the pending run is written, and `skip` bytes are replaced with one U+FFFD.
        const size_t whole = c >= 0x80 ? utf8Sequence(s + i, n - i, &skip) : 0;
        if (whole) {
            i += whole;
            continue;
        }
        put(json, data + run, i - run);
        if (c < 0x80)
            putEscape(json, c);
        else
            put(json, "\\ufffd", 6);
        i += skip;
        run = i;
    }
    put(json, data + run, n - run);
    put(json, "\"", 1);
}

// Valid only inside a container, with depth at least 1.
unsigned long levelBit(const cgiJson *json)
{
    return 1ul << (json->depth - 1);
}

// What goes before a value: the comma after an earlier item, and the key
// inside an object. False when the writer is (now) stopped.
bool beginValue(cgiJson *json, const char *key)
{
    if (stopped(json)) return false;
    // The top level takes exactly one value and no key.
    if (json->depth == 0) {
        if (key || json->complete) fail(json, cgiJsonMisuse);
        return !stopped(json);
    }
    const unsigned long bit = levelBit(json);
    const bool inObject = (json->objects & bit) != 0;
    // A key is required inside an object and forbidden inside an array.
    if (inObject != (key != nullptr)) {
        fail(json, cgiJsonMisuse);
        return false;
    }
    // The `filled` bit writes a comma before every item but the first.
    if (json->filled & bit) put(json, ",", 1);
    json->filled |= bit;
    if (inObject) {
        putString(json, key, std::strlen(key));
        put(json, ":", 1);
    }
    return !stopped(json);
}

void endValue(cgiJson *json)
{
    // Only a value finished at depth 0 completes the text, so a second top-level value is refused.
    if (json->depth == 0 && !stopped(json)) json->complete = 1;
}

void open(cgiJson *json, const char *key, bool object)
{
    // Checked before beginValue, so opening past CGIC_JSON_DEPTH fails without writing anything.
    if (!stopped(json) && json->depth == CGIC_JSON_DEPTH) fail(json, cgiJsonMisuse);
    if (!beginValue(json, key)) return;
    put(json, object ? "{" : "[", 1);
    json->depth++;
    const unsigned long bit = levelBit(json);
    // The bit is set or cleared each time, since a sibling container closed earlier may have left
    // it set.
    if (object)
        json->objects |= bit;
    else
        json->objects &= ~bit;
    json->filled &= ~bit;
}

} // namespace

void cgiJsonInit(cgiJson *json, FILE *out)
{
    *json = cgiJson{};
    json->out = out;
    json->result = cgiJsonSuccess;
}

void cgiJsonStart(cgiJson *json)
{
    // Writes the Content-type header, which also ends the header block, before any JSON.
    cgiHeaderContentType("application/json");
    cgiJsonInit(json, cgiOut);
}

void cgiJsonObject(cgiJson *json, const char *key)
{
    open(json, key, true);
}

void cgiJsonArray(cgiJson *json, const char *key)
{
    open(json, key, false);
}

void cgiJsonEnd(cgiJson *json)
{
    if (stopped(json)) return;
    if (json->depth == 0) {
        fail(json, cgiJsonMisuse);
        return;
    }
    put(json, (json->objects & levelBit(json)) ? "}" : "]", 1);
    json->depth--;
    endValue(json);
}

void cgiJsonStringData(cgiJson *json, const char *key, const char *data, int length)
{
    // The data may hold NUL bytes, since only `length` bounds it.
    if (!data || length < 0) {
        fail(json, cgiJsonMisuse);
        return;
    }
    if (!beginValue(json, key)) return;
    putString(json, data, static_cast<size_t>(length));
    endValue(json);
}

void cgiJsonString(cgiJson *json, const char *key, const char *value)
{
    // A null value is written as JSON null under the same key.
    if (!value) {
        cgiJsonNull(json, key);
        return;
    }
    if (!beginValue(json, key)) return;
    putString(json, value, std::strlen(value));
    endValue(json);
}

void cgiJsonInteger(cgiJson *json, const char *key, long long value)
{
    if (!beginValue(json, key)) return;
    // Enough for any long long: 19 digits, a sign and the terminator.
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%lld", value);
    put(json, text, static_cast<size_t>(n));
    endValue(json);
}

void cgiJsonBoolean(cgiJson *json, const char *key, int value)
{
    if (!beginValue(json, key)) return;
    putText(json, value ? "true" : "false");
    endValue(json);
}

void cgiJsonNull(cgiJson *json, const char *key)
{
    if (!beginValue(json, key)) return;
    putText(json, "null");
    endValue(json);
}

// Closes every open container, then fails with cgiJsonMisuse if no value was completed, for
// example when nothing was written.
cgiJsonResultType cgiJsonFinish(cgiJson *json)
{
    while (!stopped(json) && json->depth > 0) cgiJsonEnd(json);
    if (!json->complete) fail(json, cgiJsonMisuse);
    if (std::fflush(json->out) != 0 || std::ferror(json->out)) fail(json, cgiJsonIO);
    return json->result;
}
