// cross_site_test.cpp - the cross-site check: each combination of the
// browser's marks (Sec-Fetch-Site, Origin against Host, the connection's
// scheme) and its verdict; and the refusal's reply bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cgidef.h"
#include "runtime_state.h"

using test_support::CapturedOutput;

namespace {

constexpr const char *unset = nullptr;

// The four variables the check reads, set for one case and unset after.
class RequestHeaders {
public:
    RequestHeaders(const char *fetchSite, const char *origin, const char *host, const char *https)
    {
        put("HTTP_SEC_FETCH_SITE", fetchSite);
        put("HTTP_ORIGIN", origin);
        put("HTTP_HOST", host);
        put("HTTPS", https);
    }
    ~RequestHeaders()
    {
        for (const char *name : {"HTTP_SEC_FETCH_SITE", "HTTP_ORIGIN", "HTTP_HOST", "HTTPS"})
            unsetenv(name);
    }
    RequestHeaders(const RequestHeaders &) = delete;
    RequestHeaders &operator=(const RequestHeaders &) = delete;

private:
    static void put(const char *name, const char *value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
};

struct Case {
    const char *fetchSite;
    const char *origin;
    const char *host;
    const char *https; // the server's HTTPS variable
    int crossSite;
};

const Case cases[] = {
    // Neither mark: a script, curl, a management tool.
    {unset, unset, "device", unset, 0},
    {unset, unset, unset, unset, 0},
    // Sec-Fetch-Site alone.
    {"same-origin", unset, "device", unset, 0},
    {"none", unset, "device", unset, 0}, // typed into the address bar
    {"same-site", unset, "device", unset, 1},
    {"cross-site", unset, "device", unset, 1},
    {"", unset, "device", unset, 1},
    {"Cross-Site", unset, "device", unset, 1},
    {"same-origin, cross-site", unset, "device", unset, 1},
    {" same-origin ", unset, "device", unset, 0},
    // Origin against Host, plain http: default port 80.
    {unset, "http://device", "device", unset, 0},
    {unset, "http://device", "device:80", unset, 0},
    {unset, "http://device:80", "device", unset, 0},
    {unset, "http://device:8080", "device:8080", unset, 0},
    {unset, "http://192.168.1.10:8080", "192.168.1.10:8080", unset, 0},
    {unset, "HTTP://Device.Local", "device.local", unset, 0},
    {unset, "http://[::1]:8080", "[::1]:8080", unset, 0},
    {unset, "http://[FE80::1]", "[fe80::1]:80", unset, 0},
    {"same-origin", "http://127.0.0.1:8080", "127.0.0.1:8080", unset, 0},
    {unset, "http://evil.example", "device", unset, 1},
    {unset, "http://device.evil.example", "device", unset, 1},
    {unset, "http://device:8080", "device", unset, 1},
    {unset, "http://device", "device:8080", unset, 1},
    {unset, "http://device:8080", "device:8081", unset, 1},
    {unset, "http://[::1]:8080", "[::2]:8080", unset, 1},
    {unset, "http://localhost:8080", "127.0.0.1:8080", unset, 1},
    {"same-origin", "http://evil.example", "device", unset, 1}, // either mark refuses
    {"cross-site", "http://device", "device", unset, 1},
    // A page that asks for no referrer sends "null".
    {unset, "null", "device", unset, 1},
    // Another scheme than the connection's.
    {unset, "https://device", "device", unset, 1},
    {unset, "https://device:8080", "device:8080", unset, 1},
    {unset, "file://", "device", unset, 1},
    {unset, "chrome-extension://abc", "abc", unset, 1},
    // Over TLS: default port 443.
    {unset, "https://device", "device", "on", 0},
    {unset, "https://device", "device:443", "on", 0},
    {unset, "https://device:443", "device", "ON", 0},
    {unset, "http://device", "device", "on", 1},
    {unset, "https://device:8443", "device", "on", 1},
    {unset, "https://device", "device", "off", 1},
    // Malformed Origin or Host: refused, since nothing can be compared.
    {unset, "", "device", unset, 1},
    {unset, "http://", "device", unset, 1},
    {unset, "http://device/", "device", unset, 1},
    {unset, "http://device/page.html", "device", unset, 1},
    {unset, "http://user@device", "device", unset, 1},
    {unset, "http://device:", "device", unset, 1},
    {unset, "http://device:65536", "device:65536", unset, 1},
    {unset, "http://device:99999999999", "device", unset, 1},
    {unset, "http://device:8o", "device:8o", unset, 1},
    {unset, "http://device http://device", "device", unset, 1},
    {unset, "http://[::1", "[::1", unset, 1},
    {unset, "http://[]", "[]", unset, 1},
    {unset, "http://[::1]x", "[::1]x", unset, 1},
    {unset, "http://dev ice", "dev ice", unset, 1},
    {unset, "http://device", "", unset, 1},
    {unset, "http://device", unset, unset, 1}, // no Host to compare with
    {unset, "http://device", "device/x", unset, 1},
};

std::string show(const char *value)
{
    if (!value) return "(unset)";
    std::string quoted = "\"";
    quoted += value;
    quoted += '"';
    return quoted;
}

TEST(CrossSite, VerdictForEachCombinationOfMarks)
{
    for (const Case &c : cases) {
        RequestHeaders headers(c.fetchSite, c.origin, c.host, c.https);
        EXPECT_EQ(cgi_request_is_cross_site(), c.crossSite)
            << "Sec-Fetch-Site " << show(c.fetchSite) << ", Origin " << show(c.origin) << ", Host "
            << show(c.host) << ", HTTPS " << show(c.https);
    }
}

// Behind a reverse proxy that passes a Host of its own: the origins the
// server's configuration lists in CGI_TRUSTED_ORIGINS pass as well.
TEST(CrossSite, OriginsTheServerListsPassBehindAProxy)
{
    struct ListCase {
        const char *list; // CGI_TRUSTED_ORIGINS
        const char *fetchSite;
        const char *origin;
        int crossSite;
    };
    const char *const proxied = "https://device.example http://device.local:8080";
    const ListCase listCases[] = {
        {unset, unset, "http://device.local", 1}, // the proxy's own Host refuses it
        {proxied, unset, "https://device.example", 0},
        {proxied, unset, "https://device.example:443", 0},
        {proxied, unset, "HTTPS://Device.Example", 0},
        {proxied, "same-origin", "http://device.local:8080", 0},
        {proxied, unset, "http://device.example", 1},  // another scheme
        {proxied, unset, "https://device.example:8443", 1},
        {proxied, unset, "http://device.local", 1},    // another port
        {proxied, unset, "https://evil.example", 1},
        {proxied, unset, "https://device.example.evil", 1},
        {proxied, unset, "null", 1},
        {proxied, "cross-site", "https://device.example", 1}, // either mark still refuses
        {"http://a, https://b:8443,,http://c", unset, "https://b:8443", 0},
        {"http://a, https://b:8443,,http://c", unset, "http://c", 0},
        {"http://a, https://b:8443,,http://c", unset, "http://b", 1},
        {"", unset, "http://device.local", 1},
        {"http://", unset, "http://", 1},
        {"http://device.local/", unset, "http://device.local", 1}, // not an origin: ignored
        {"null", unset, "null", 1},
        // The backend's own Host still passes with a list set.
        {proxied, unset, "http://backend:8080", 0},
    };
    for (const ListCase &c : listCases) {
        RequestHeaders headers(c.fetchSite, c.origin, "backend:8080", unset);
        if (c.list)
            setenv("CGI_TRUSTED_ORIGINS", c.list, 1);
        else
            unsetenv("CGI_TRUSTED_ORIGINS");
        EXPECT_EQ(cgi_request_is_cross_site(), c.crossSite)
            << "list " << show(c.list) << ", Sec-Fetch-Site " << show(c.fetchSite) << ", Origin "
            << show(c.origin);
        unsetenv("CGI_TRUSTED_ORIGINS");
    }
}

TEST(CrossSite, RefusalPutsTheStatusLineAheadOfTheContentType)
{
    const struct {
        int status;
        const char *reason;
        cgi_result_t res;
        const char *msg;
        const char *reply;
    } replies[] = {
        {403, "Forbidden", CGI_FAILED, nullptr,
         "Status: 403 Forbidden\r\nContent-type: text/plain\r\n\r\n{\"success\":\"false\"}"},
        // A reason cannot end its line early.
        {403, "Forbidden\r\nX: 1", CGI_FAILED, "cross-site",
         "Status: 403 ForbiddenX: 1\r\nContent-type: text/plain\r\n\r\n"
         "{\"success\":\"false\",\"msg\":\"cross-site\"}"},
    };
    for (const auto &c : replies) {
        CapturedOutput out;
        ASSERT_TRUE(out.ok());
        cgi_response_print_status(c.status, c.reason, c.res, c.msg);
        EXPECT_EQ(out.text(), c.reply);
    }
}

} // namespace
