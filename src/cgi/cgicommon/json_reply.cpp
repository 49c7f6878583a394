// json_reply.cpp - the JSON status reply that answers a request which
// changed something: the "text/plain" header block, then
// {"success":"true"} or {"success":"false"}, with an optional "msg";
// a refusal puts its Status line ahead of the content type.
#include <cstdio>

#include "../cgic.h"
#include "../cgidef.h"

namespace {

// Writes `text` as the inside of a JSON string: quote, backslash and the
// control characters are escaped; every other byte passes unchanged.
void putJsonStringContent(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        const unsigned char c = *p;
        switch (c) {
        case '"': std::fputs("\\\"", cgiOut); break;
        case '\\': std::fputs("\\\\", cgiOut); break;
        case '\b': std::fputs("\\b", cgiOut); break;
        case '\f': std::fputs("\\f", cgiOut); break;
        case '\n': std::fputs("\\n", cgiOut); break;
        case '\r': std::fputs("\\r", cgiOut); break;
        case '\t': std::fputs("\\t", cgiOut); break;
        default:
            if (c < 0x20) {
                char escape[] = "\\u0000";
                escape[4] = static_cast<char>('0' + (c >> 4));
                escape[5] = "0123456789abcdef"[c & 0xf];
                std::fwrite(escape, 1, 6, cgiOut);
            } else
                std::fputc(c, cgiOut);
        }
    }
}

} // namespace

void cgi_response_print(cgi_result_t res, const char *msg)
{
    cgiHeaderContentType("text/plain");
    std::fputs(res == CGI_SUCCESS ? "{\"success\":\"true\"" : "{\"success\":\"false\"", cgiOut);
    if (msg) {
        std::fputs(",\"msg\":\"", cgiOut);
        putJsonStringContent(msg);
        std::fputc('"', cgiOut);
    }
    std::fputc('}', cgiOut);
}

void cgi_response_print_status(int status, const char *reason, cgi_result_t res, const char *msg)
{
    cgiHeaderStatusLine(status, reason);
    cgi_response_print(res, msg);
}
