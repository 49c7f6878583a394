// cross_site.cpp - whether a browser marked the request as one that a
// page of another site made it send (a form that posts itself, an image
// that points at a program). Pages that change the device refuse such a
// request before they store anything.
//
// The marks: Sec-Fetch-Site (sent by browsers to https and loopback
// addresses) and Origin (sent with every cross-site POST, "null" when the
// page asked for no referrer). A request without either, as a script or
// a management tool sends it, is not cross-site. An Origin passes when it
// names the server the Host header names, or when the server's
// configuration lists it in CGI_TRUSTED_ORIGINS (behind a reverse proxy).
#include <cstdlib>
#include <string_view>

#include "../cgidef.h"

namespace {

using std::string_view;

// A value of the environment, or null when it is not set.
const char *variable(const char *name)
{
    return std::getenv(name);
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(string_view a, string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Removes `prefix` from the front of `s` when `s` begins with it, case
// aside. (No substr: its range check would pull in the C++ run time.)
bool skipPrefixNoCase(string_view &s, string_view prefix)
{
    if (s.size() < prefix.size() || !equalNoCase(string_view(s.data(), prefix.size()), prefix))
        return false;
    s.remove_prefix(prefix.size());
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isHex(char c)
{
    return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f');
}
bool isNameChar(char c)
{
    return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'z') || c == '-' || c == '.' || c == '_' ||
           c == '~';
}

// Blanks around a header value, which a server may pass on.
string_view trimmed(string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A host and port as a browser names a server: a host name or dotted
// address, or an IPv6 address in brackets, then ":port" or nothing.
struct Authority {
    string_view host; // brackets included for IPv6
    int port = -1;    // -1: not given
};

// Parses `text` whole; false for anything else (a path, user
// information, an empty host, a port that is not 0..65535).
bool parseAuthority(string_view text, Authority &out)
{
    size_t hostEnd;
    if (!text.empty() && text.front() == '[') {
        hostEnd = text.find(']');
        if (hostEnd == string_view::npos || hostEnd < 2) return false;
        for (size_t i = 1; i < hostEnd; i++)
            if (!isHex(text[i]) && text[i] != ':' && text[i] != '.') return false;
        hostEnd++;
    } else {
        hostEnd = 0;
        while (hostEnd < text.size() && isNameChar(text[hostEnd])) hostEnd++;
        if (hostEnd == 0) return false;
    }
    out.host = string_view(text.data(), hostEnd);
    string_view rest = text;
    rest.remove_prefix(hostEnd);
    if (rest.empty()) {
        out.port = -1;
        return true;
    }
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
    rest.remove_prefix(1);
    long port = 0;
    for (char c : rest) {
        if (!isDigit(c)) return false;
        port = port * 10 + (c - '0');
    }
    if (port > 65535) return false;
    out.port = static_cast<int>(port);
    return true;
}

// The web server's list of further origins of its own pages (behind a
// reverse proxy); set by its configuration, never by a request, whose
// headers all arrive as HTTP_ variables.
constexpr char trustedOriginsVariable[] = "CGI_TRUSTED_ORIGINS";

constexpr int httpPort = 80;
constexpr int httpsPort = 443;

// The request's own scheme: https when the server says the connection is
// TLS (HTTPS=on, as CGI servers set it).
bool requestIsTls()
{
    const char *https = variable("HTTPS");
    return https && (equalNoCase(https, "on") || string_view(https) == "1");
}

// An origin as a browser sends it: scheme, host and port (the scheme's
// default port filled in).
struct Origin {
    bool tls;
    Authority at;
};

// Parses "http://host[:port]" or "https://host[:port]" whole; false for
// "null", another scheme or anything else.
bool parseOrigin(string_view text, Origin &out)
{
    if (skipPrefixNoCase(text, "http://"))
        out.tls = false;
    else if (skipPrefixNoCase(text, "https://"))
        out.tls = true;
    else
        return false;
    if (!parseAuthority(text, out.at)) return false;
    if (out.at.port < 0) out.at.port = out.tls ? httpsPort : httpPort;
    return true;
}

bool sameOrigin(const Origin &a, const Origin &b)
{
    return a.tls == b.tls && a.at.port == b.at.port && equalNoCase(a.at.host, b.at.host);
}

// True when the Origin text names the server that the Host text names, on
// the request's scheme: same scheme, same host (case aside), same port
// once default ports are filled in.
bool originMatchesHost(string_view originText, string_view hostHeader)
{
    Origin origin, request;
    request.tls = requestIsTls();
    if (!parseOrigin(originText, origin) || !parseAuthority(hostHeader, request.at)) return false;
    if (request.at.port < 0) request.at.port = request.tls ? httpsPort : httpPort;
    return sameOrigin(origin, request);
}

// True when the Origin text is one of the origins that the server's
// configuration lists in trustedOriginsVariable (separated by blanks or
// commas), as a server behind a reverse proxy needs: the proxy passes on
// a Host of its own, and the browser's origin is the proxy's. Only the
// server sets this variable; nothing the request carries can.
bool originIsListed(string_view originText)
{
    const char *list = variable(trustedOriginsVariable);
    Origin origin;
    if (!list || !parseOrigin(originText, origin)) return false;
    string_view rest(list);
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && rest[end] != ' ' && rest[end] != ',' && rest[end] != '\t')
            end++;
        Origin listed;
        if (end > 0 && parseOrigin(string_view(rest.data(), end), listed) &&
            sameOrigin(origin, listed))
            return true;
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    return false;
}

} // namespace

int cgi_request_is_cross_site(void)
{
    if (const char *site = variable("HTTP_SEC_FETCH_SITE")) {
        const string_view value = trimmed(site);
        if (value != "same-origin" && value != "none") return 1;
    }
    if (const char *origin = variable("HTTP_ORIGIN")) {
        const string_view value = trimmed(origin);
        const char *host = variable("HTTP_HOST");
        if (!(host && originMatchesHost(value, trimmed(host))) && !originIsListed(value)) return 1;
    }
    return 0;
}
