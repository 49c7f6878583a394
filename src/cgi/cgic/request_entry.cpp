// request_entry.cpp - start of a request: the request variables, the
// content type and its boundary, the choice of form parser, the call of
// cgiMain and the clean-up.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "runtime.h"
#include "temp_registry.h"

using namespace cgic::detail;

// What an unset request variable reads as.
static char emptyString[] = "";

char *cgiServerSoftware = emptyString;
char *cgiServerName = emptyString;
char *cgiGatewayInterface = emptyString;
char *cgiServerProtocol = emptyString;
char *cgiServerPort = emptyString;
char *cgiRequestMethod = emptyString;
char *cgiPathInfo = emptyString;
char *cgiPathTranslated = emptyString;
char *cgiScriptName = emptyString;
char *cgiQueryString = emptyString;
char *cgiRemoteHost = emptyString;
char *cgiRemoteAddr = emptyString;
char *cgiAuthType = emptyString;
char *cgiRemoteUser = emptyString;
char *cgiRemoteIdent = emptyString;
char cgiContentTypeData[1024];
char *cgiContentType = cgiContentTypeData;
char *cgiMultipartBoundary = emptyString;
int cgiContentLength = 0;
char *cgiAccept = emptyString;
char *cgiUserAgent = emptyString;
char *cgiReferrer = emptyString;
char *cgiCookie = emptyString;
FILE *cgiIn = nullptr;
FILE *cgiOut = nullptr;

constexpr cgic::detail::RequestVariable
    cgic::detail::requestVariables[requestVariableCount] = {
        {&cgiServerSoftware, "SERVER_SOFTWARE"},
        {&cgiServerName, "SERVER_NAME"},
        {&cgiGatewayInterface, "GATEWAY_INTERFACE"},
        {&cgiServerProtocol, "SERVER_PROTOCOL"},
        {&cgiServerPort, "SERVER_PORT"},
        {&cgiRequestMethod, "REQUEST_METHOD"},
        {&cgiPathInfo, "PATH_INFO"},
        {&cgiPathTranslated, "PATH_TRANSLATED"},
        {&cgiScriptName, "SCRIPT_NAME"},
        {&cgiQueryString, "QUERY_STRING"},
        {&cgiRemoteHost, "REMOTE_HOST"},
        {&cgiRemoteAddr, "REMOTE_ADDR"},
        {&cgiAuthType, "AUTH_TYPE"},
        {&cgiRemoteUser, "REMOTE_USER"},
        {&cgiRemoteIdent, "REMOTE_IDENT"},
        {&cgiContentType, "CONTENT_TYPE"},
        {&cgiAccept, "HTTP_ACCEPT"},
        {&cgiUserAgent, "HTTP_USER_AGENT"},
        {&cgiReferrer, "HTTP_REFERER"},
        {&cgiCookie, "HTTP_COOKIE"},
        {nullptr, "CONTENT_LENGTH"},
};
static_assert(requestVariables[contentLengthRow].value == nullptr,
              "CONTENT_LENGTH comes after the strings");

namespace {

bool isSpaceAt(const char *p)
{
    return isPosixSpace(static_cast<unsigned char>(*p));
}

// Past one parameter: up to its ';' or the end. A value that begins with
// a quote runs to the closing quote first, so a ';' inside the quotes
// does not end the parameter.
char *skipParameter(char *p)
{
    while (*p && *p != ';' && *p != '=') p++;
    if (*p == '=' && p[1] == '"') {
        p += 2;
        while (*p && *p != '"') p++;
    }
    while (*p && *p != ';') p++;
    return p;
}

// The parameters after the media type, from `afterMediaType` (just past
// the first ';'). The first one written "boundary=" (any case) gives the
// boundary, cut in place: a quoted value is what lies between the quotes
// (white space and ';' included; no escapes, and a missing closing quote
// runs to the end), a bare value ends at white space or ';'.
void extractBoundary(char *afterMediaType)
{
    char *p = afterMediaType;
    for (;;) {
        p = skipSpace(p);
        if (cgiStrBeginsNc(p, "boundary=")) {
            char *start = p + 9;
            char *end;
            if (*start == '"') {
                end = ++start;
                while (*end && *end != '"') end++;
            } else {
                end = start;
                while (*end && *end != ';' && !isSpaceAt(end)) end++;
            }
            *end = '\0';
            cgiMultipartBoundary = start;
            return;
        }
        p = skipParameter(p);
        if (!*p) return;
        p++;
    }
}


// Every request variable, CONTENT_LENGTH included, by name.
constexpr size_t namedRows = requestVariableCount;

constexpr const char *rowName(size_t row)
{
    return requestVariables[row].name;
}

constexpr size_t nameLength(size_t row)
{
    return std::char_traits<char>::length(rowName(row));
}

// An environment entry is looked up by its name's bytes 1, 7 and 8
// (every request variable's name has at least nine): they pick the one
// row it can be, and only that row's name is compared, its first eight
// bytes as one word. The thirty-odd variables a web server passes then
// cost a few loads each, those the runtime does not read included.
constexpr size_t keyedBytes = 9;
constexpr size_t headBytes = 8; // compared as one word

constexpr size_t slotCount = 32; // a power of two, half again the rows

// The top five bits of a multiplicative hash of the three bytes. The
// multiplier is one under which no two rows share a slot (found by trying
// odd numbers; the build stops if a new name makes two meet).
constexpr uint32_t slotMultiplier = 0xcf9034adU;

constexpr size_t slotOf(const char *name)
{
    const uint32_t key = static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
                         static_cast<uint32_t>(static_cast<unsigned char>(name[7])) << 8 |
                         static_cast<unsigned char>(name[8]);
    return (key * slotMultiplier) >> 27;
}

// The row of each slot, namedRows in an empty one.
struct RowsBySlot {
    uint8_t row[slotCount];
    bool namesLongEnough;
    bool oneRowPerSlot;
};

constexpr RowsBySlot rowsBySlot = [] {
    RowsBySlot table{};
    table.namesLongEnough = true;
    table.oneRowPerSlot = true;
    for (size_t s = 0; s < slotCount; s++) table.row[s] = namedRows;
    for (size_t row = 0; row < namedRows; row++) {
        if (nameLength(row) < keyedBytes) table.namesLongEnough = false;
        const size_t s = slotOf(rowName(row));
        if (table.row[s] != namedRows) table.oneRowPerSlot = false;
        table.row[s] = static_cast<uint8_t>(row);
    }
    return table;
}();
static_assert(rowsBySlot.namesLongEnough, "each request variable's name has nine bytes or more");
static_assert(rowsBySlot.oneRowPerSlot,
              "two request variables share a slot: change slotMultiplier");

// The row whose name `entry` ("NAME=value") has, or namedRows; `value`
// is then set to the entry's value. The entry is read no further than
// its end: bytes 1 to 8 only once none before them ends it, the rest
// only while it matches the name.
size_t rowOfEntry(char *entry, char *&value)
{
    for (size_t i = 0; i < headBytes; i++)
        if (entry[i] == '\0') return namedRows;
    const size_t row = rowsBySlot.row[slotOf(entry)];
    if (row == namedRows) return namedRows;
    const char *name = rowName(row);
    uint64_t entryHead;
    uint64_t nameHead;
    std::memcpy(&entryHead, entry, headBytes);
    std::memcpy(&nameHead, name, headBytes);
    if (entryHead != nameHead) return namedRows;
    size_t i = headBytes;
    while (name[i] && entry[i] == name[i]) i++;
    if (name[i] || entry[i] != '=') return namedRows;
    value = entry + i + 1;
    return row;
}

// One pass over the environment fills every request variable, the first
// entry of a name winning as with getenv; an unset variable reads as "".
void readEnvironment(char **environment)
{
    char *found[namedRows] = {};
    size_t missing = namedRows;
    for (char **env = environment; env && *env && missing; env++) {
        char *value;
        const size_t row = rowOfEntry(*env, value);
        if (row == namedRows || found[row]) continue;
        found[row] = value;
        missing--;
    }
    for (size_t row = 0; row < requestStringCount; row++) {
        char **variable = requestVariables[row].value;
        if (variable == &cgiContentType)
            setContentType(found[row]);
        else
            *variable = found[row] ? found[row] : emptyString;
    }
    cgiContentLength = found[contentLengthRow] ? atoiClamped(found[contentLengthRow]) : 0;
}

// The length of a short text, counted here: a GET then needs no strlen
// from the C library, whose first call costs the dynamic loader a lookup.
size_t textLength(const char *text)
{
    size_t n = 0;
    while (text[n]) n++;
    return n;
}

// Parses the form as method and media type ask; other requests keep an
// empty form.
cgiParseResultType parseForm()
{
    if (cgiStrEqNc(cgiRequestMethod, "post")) {
        if (cgiStrEqNc(cgiContentType, "application/x-www-form-urlencoded"))
            return cgiParsePostFormInput();
        if (cgiStrEqNc(cgiContentType, "multipart/form-data")) return cgiParsePostMultipartInput();
        return cgiParseSuccess;
    }
    if (cgiStrEqNc(cgiRequestMethod, "get")) {
        cgiContentLength = static_cast<int>(textLength(cgiQueryString));
        return cgiParseGetFormInput();
    }
    return cgiParseSuccess;
}

} // namespace

void cgic::detail::setContentType(const char *contentType)
{
    cgiContentType = cgiContentTypeData;
    cgiMultipartBoundary = emptyString;
    cgiContentTypeData[0] = '\0';
    if (!contentType) return;
    const size_t n = strnlen(contentType, sizeof cgiContentTypeData - 1);
    std::memcpy(cgiContentTypeData, contentType, n);
    cgiContentTypeData[n] = '\0';
    if (char *semicolon = std::strchr(cgiContentTypeData, ';')) {
        *semicolon = '\0'; // the media type ends here, blanks before the ';' kept
        extractBoundary(semicolon + 1);
    }
}

int cgiRequestMain(char **environment)
{
    cgiSetupConstants();
    readEnvironment(environment);
    // From here on a signal that ends the process removes the request's
    // temporary files first (the handlers go in with the first such file).
    wantTempCleanup();
    cgiFreeResources();
    cgiIn = stdin;
    cgiOut = stdout;
    if (parseForm() != cgiParseSuccess) {
        cgiFreeResources();
        return -1;
    }
    const int result = cgiMain();
    cgiFreeResources();
    return result;
}
