// request_entry.cpp - start of a request: the request variables, the
// content type and its boundary, the choice of form parser, the call of
// cgiMain and the clean-up.
#include <cstdlib>
#include <cstring>

#include "runtime.h"
#include "temp_registry.h"

using namespace cgic::detail;

namespace {
char emptyString[] = "";
} // namespace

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

char **const cgic::detail::cgiRequestStrings[cgiRequestStringCount] = {
    &cgiServerSoftware, &cgiServerName,    &cgiGatewayInterface, &cgiServerProtocol,
    &cgiServerPort,     &cgiRequestMethod, &cgiPathInfo,         &cgiPathTranslated,
    &cgiScriptName,     &cgiQueryString,   &cgiRemoteHost,       &cgiRemoteAddr,
    &cgiAuthType,       &cgiRemoteUser,    &cgiRemoteIdent,      &cgiContentType,
    &cgiAccept,         &cgiUserAgent,     &cgiReferrer,         &cgiCookie,
};

void cgic::detail::cgiGetenv(char **s, const char *var)
{
    char *v = std::getenv(var);
    *s = v ? v : emptyString;
}

namespace {

char *skipSpace(char *p)
{
    while (cgiIsSpace(static_cast<unsigned char>(*p))) p++;
    return p;
}

bool isSpaceAt(const char *p)
{
    return cgiIsSpace(static_cast<unsigned char>(*p));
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

} // namespace

void cgic::detail::cgiSetContentType(const char *contentType)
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

namespace {

void readEnvironment()
{
    cgiGetenv(&cgiServerSoftware, "SERVER_SOFTWARE");
    cgiGetenv(&cgiServerName, "SERVER_NAME");
    cgiGetenv(&cgiGatewayInterface, "GATEWAY_INTERFACE");
    cgiGetenv(&cgiServerProtocol, "SERVER_PROTOCOL");
    cgiGetenv(&cgiServerPort, "SERVER_PORT");
    cgiGetenv(&cgiRequestMethod, "REQUEST_METHOD");
    cgiGetenv(&cgiPathInfo, "PATH_INFO");
    cgiGetenv(&cgiPathTranslated, "PATH_TRANSLATED");
    cgiGetenv(&cgiScriptName, "SCRIPT_NAME");
    cgiGetenv(&cgiQueryString, "QUERY_STRING");
    cgiGetenv(&cgiRemoteHost, "REMOTE_HOST");
    cgiGetenv(&cgiRemoteAddr, "REMOTE_ADDR");
    cgiGetenv(&cgiAuthType, "AUTH_TYPE");
    cgiGetenv(&cgiRemoteUser, "REMOTE_USER");
    cgiGetenv(&cgiRemoteIdent, "REMOTE_IDENT");
    cgiSetContentType(std::getenv("CONTENT_TYPE"));
    char *contentLength;
    cgiGetenv(&contentLength, "CONTENT_LENGTH");
    cgiContentLength = cgiAtoi(contentLength);
    cgiGetenv(&cgiAccept, "HTTP_ACCEPT");
    cgiGetenv(&cgiUserAgent, "HTTP_USER_AGENT");
    cgiGetenv(&cgiReferrer, "HTTP_REFERER");
    cgiGetenv(&cgiCookie, "HTTP_COOKIE");
}

// Parses the form as method and media type ask; other requests keep an
// empty form.
cgiParseResultType parseForm()
{
    if (cgiStrEqNc(cgiRequestMethod, "post")) {
        if (cgiStrEqNc(cgiContentType, "application/x-www-form-urlencoded"))
            return cgiParsePostFormInput();
        if (cgiStrEqNc(cgiContentType, "multipart/form-data"))
            return cgiParsePostMultipartInput();
        return cgiParseSuccess;
    }
    if (cgiStrEqNc(cgiRequestMethod, "get")) {
        cgiContentLength = static_cast<int>(std::strlen(cgiQueryString));
        return cgiParseGetFormInput();
    }
    return cgiParseSuccess;
}

} // namespace

int cgic::detail::cgiRequestMain()
{
    cgiSetupConstants();
    readEnvironment();
    // From here on a signal that ends the process removes the request's
    // temporary files first.
    cgiInstallTempCleanup();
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
