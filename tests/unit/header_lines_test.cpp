// header_lines_test.cpp - header lines that leave the block open, and the
// Set-Cookie line with attributes: every attribute, and every text a
// cookie does not allow refused with nothing written.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "cgic/cookie_attributes.h"
#include "cgic/runtime.h"
#include "runtime_state.h"

using namespace cgic::detail;
using test_support::CapturedOutput;

// Each case runs one or more header calls and compares the captured bytes. The expected texts show
// several rules: CR and LF are removed from both name and value, null texts are written as empty,
// and a status code is written as signed decimal. They also show that these lines end with a
// single CRLF, leaving the header block open.
TEST(HeaderLines, LinesLeaveTheBlockOpen)
{
    // The lambdas capture nothing, so each one converts to the plain function pointer held in
    // `write`.
    static const struct {
        void (*write)();
        const char *expected;
    } cases[] = {
        {[] { cgiHeaderLine("X-Frame-Options", "DENY"); }, "X-Frame-Options: DENY\r\n"},
        {[] { cgiHeaderLine("Cache-Control", ""); }, "Cache-Control: \r\n"},
        {[] { cgiHeaderLine("X-A\r\n", "b\r\nSet-Cookie: x=1"); }, "X-A: bSet-Cookie: x=1\r\n"},
        {[] { cgiHeaderLine(nullptr, nullptr); }, ": \r\n"},
        {[] { cgiHeaderStatusLine(400, "Bad Request"); }, "Status: 400 Bad Request\r\n"},
        {[] { cgiHeaderStatusLine(204, "No\r\n\r\nContent"); }, "Status: 204 NoContent\r\n"},
        {[] { cgiHeaderStatusLine(INT_MIN, nullptr); }, "Status: -2147483648 \r\n"},
        {[] {
             // Only the final cgiHeaderContentType call adds the empty line that closes the block.
             // The Status and custom lines written before it each end with a single CRLF.
             cgiHeaderStatusLine(404, "Not Found");
             cgiHeaderLine("X-Why", "gone");
             cgiHeaderContentType("text/plain");
         },
         "Status: 404 Not Found\r\nX-Why: gone\r\nContent-type: text/plain\r\n\r\n"},
    };
    // A fresh CapturedOutput is created for each case, so each comparison sees only that case's
    // bytes.
    for (const auto &c : cases) {
        CapturedOutput out;
        ASSERT_TRUE(out.ok());
        c.write();
        EXPECT_EQ(out.text(), c.expected);
    }
}

namespace {

// The line written at the clock's `now` (a day after the epoch).
constexpr long long now = 86400;

// Calls cookieLineWithAttributesAt with the fixed `now` so that the Expires text is deterministic.
// It returns both the result code and whatever was captured, so refused cases can check that
// nothing was written. For example, with now = 86400 (Fri, 02 Jan 1970 00:00:00) and maxAge 3600,
// Expires reads 01:00:00 on that day.
std::pair<cgiFormResultType, std::string> cookieAt(const char *name, const char *value,
                                                   const cgiCookieAttributes *a)
{
    CapturedOutput out;
    // EXPECT is used rather than ASSERT because gtest's fatal assertions can only be used in
    // functions that return void.
    EXPECT_TRUE(out.ok());
    const cgiFormResultType r = cookieLineWithAttributesAt(name, value, a, now);
    return {r, out.text()};
}

} // namespace

// The initializers follow the struct's field order, with the persistent flag first and maxAge
// second. The expectations show two rules. A zero or negative maxAge writes Max-Age=0 with Expires
// at the epoch itself, not at `now`. INT_MAX gives 86400 + 2147483647 on a 64-bit time_t, but the
// largest 32-bit time (19 Jan 2038) when time_t is 32 bits.
TEST(CookieAttributes, EveryAttribute)
{
    static const struct {
        cgiCookieAttributes a;
        // In the last case, Domain is written before Path, in the order Max-Age, Expires, Domain,
        // Path, Secure, HttpOnly, SameSite.
        const char *attributes; // after "Set-Cookie: id=42"
    } cases[] = {
        // clang-format off
        {{0, 0, nullptr, nullptr, 0, 0, cgiSameSiteUnset}, ""},
        {{0, 3600, "", "", 0, 0, cgiSameSiteUnset}, ""},  // session: maxAge unused
        {{1, 3600, nullptr, nullptr, 0, 0, cgiSameSiteUnset},
         "; Max-Age=3600; Expires=Fri, 02 Jan 1970 01:00:00 GMT"},
        {{1, 0, nullptr, nullptr, 0, 0, cgiSameSiteUnset},
         "; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
        {{1, -5, nullptr, nullptr, 0, 0, cgiSameSiteUnset},
         "; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
        {{1, INT_MAX, nullptr, nullptr, 0, 0, cgiSameSiteUnset},
         sizeof(time_t) < 8 ? "; Max-Age=2147483647; Expires=Tue, 19 Jan 2038 03:14:07 GMT"
                            : "; Max-Age=2147483647; Expires=Wed, 20 Jan 2038 03:14:07 GMT"},
        {{0, 0, "/cgi-bin", nullptr, 0, 0, cgiSameSiteUnset}, "; Path=/cgi-bin"},
        {{0, 0, nullptr, "device.local", 0, 0, cgiSameSiteUnset}, "; Domain=device.local"},
        {{0, 0, nullptr, nullptr, 1, 0, cgiSameSiteUnset}, "; Secure"},
        {{0, 0, nullptr, nullptr, 0, 1, cgiSameSiteUnset}, "; HttpOnly"},
        {{0, 0, nullptr, nullptr, 0, 0, cgiSameSiteLax}, "; SameSite=Lax"},
        {{0, 0, nullptr, nullptr, 0, 0, cgiSameSiteStrict}, "; SameSite=Strict"},
        {{0, 0, nullptr, nullptr, 1, 0, cgiSameSiteNone}, "; Secure; SameSite=None"},
        {{1, 60, "/", ".example.com", 1, 1, cgiSameSiteStrict},
         "; Max-Age=60; Expires=Fri, 02 Jan 1970 00:01:00 GMT; Domain=.example.com; Path=/;"
         " Secure; HttpOnly; SameSite=Strict"},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto [r, line] = cookieAt("id", "42", &c.a);
        EXPECT_EQ(r, cgiFormSuccess);
        EXPECT_EQ(line, std::string("Set-Cookie: id=42") + c.attributes + "\r\n");
    }
    // A null attribute pointer gives the bare name=value line, the same as the all-zero first
    // case.
    EXPECT_EQ(cookieAt("id", "42", nullptr).second, "Set-Cookie: id=42\r\n");
}

// Names may use every listed token punctuation mark. Values may be empty or wrapped in a pair of
// double quotes, including the empty quoted value "".
TEST(CookieAttributes, AllowedNamesAndValues)
{
    static const struct {
        const char *name;
        const char *value;
    } cases[] = {
        {"a", ""},
        {"__Host-id", "x"},
        {"!#$%&'*+-.^_`|~", "!#$%&'()*+-./:<=>?@[]^_`{|}~"},
        {"q", "\"quoted\""},
        {"q", "\"\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        const auto [r, line] = cookieAt(c.name, c.value, nullptr);
        EXPECT_EQ(r, cgiFormSuccess);
        EXPECT_EQ(line, std::string("Set-Cookie: ") + c.name + "=" + c.value + "\r\n");
    }
}

// Byte 0 is skipped because it would end the C string. nameOk accepts visible ASCII except the
// separator set. valueOk accepts visible ASCII except quote, comma, semicolon and backslash. All
// bytes from 0x7f upward are refused in both.
TEST(CookieAttributes, RefusedTextsWriteNothing)
{
    // Every byte a name may not hold, every byte a value may not hold.
    for (int b = 1; b < 256; b++) {
        const char c = static_cast<char>(b);
        const bool nameOk =
            b > 0x20 && b < 0x7f && std::string("()<>@,;:\\\"/[]?={}").find(c) == std::string::npos;
        const bool valueOk = b > 0x20 && b < 0x7f && c != '"' && c != ',' && c != ';' && c != '\\';
        // The byte is placed between 'a' and 'b', so a quote is never first or last and cannot
        // form an enclosing pair.
        const std::string text = std::string("a") + c + "b";
        SCOPED_TRACE(b);
        auto [r, line] = cookieAt(text.c_str(), "v", nullptr);
        EXPECT_EQ(r, nameOk ? cgiFormSuccess : cgiFormNotAllowed);
        if (!nameOk) {
            EXPECT_EQ(line, "");
        }
        // The structured bindings are non-const, so std::tie can reassign them for the value
        // check.
        std::tie(r, line) = cookieAt("n", text.c_str(), nullptr);
        EXPECT_EQ(r, valueOk ? cgiFormSuccess : cgiFormNotAllowed);
        if (!valueOk) {
            EXPECT_EQ(line, "");
        }
    }
    // The `{}` attributes zero every field. These cases are refused because of the name or value
    // alone, or, in the last case, because SameSite=None is set without Secure.
    static const struct {
        const char *why;
        const char *name;
        const char *value;
        cgiCookieAttributes a;
    } cases[] = {
        // clang-format off
        {"empty name",        "",   "v", {}},
        {"null name",         nullptr, "v", {}},
        {"null value",        "n",  nullptr, {}},
        {"a lone quote",      "n",  "\"", {}},
        {"quote inside",      "n",  "\"a\"b\"", {}},
        {"space in value",    "n",  "a b", {}},
        {"path with ;",       "n",  "v", {0, 0, "/a;b", nullptr, 0, 0, cgiSameSiteUnset}},
        {"path with CR LF",   "n",  "v", {0, 0, "/a\r\nX: y", nullptr, 0, 0, cgiSameSiteUnset}},
        {"path not ASCII",    "n",  "v", {0, 0, "/\xc3\xa9", nullptr, 0, 0, cgiSameSiteUnset}},
        {"domain with space", "n",  "v", {0, 0, nullptr, "a b", 0, 0, cgiSameSiteUnset}},
        {"domain with ;",     "n",  "v", {0, 0, nullptr, "a;Secure", 0, 0, cgiSameSiteUnset}},
        {"domain with port",  "n",  "v", {0, 0, nullptr, "a:80", 0, 0, cgiSameSiteUnset}},
        {"None, not Secure",  "n",  "v", {0, 0, nullptr, nullptr, 0, 0, cgiSameSiteNone}},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const auto [r, line] = cookieAt(c.name, c.value, &c.a);
        EXPECT_EQ(r, cgiFormNotAllowed);
        EXPECT_EQ(line, "");
    }
}

// The public setter reads the real clock instead of a fixed `now`.
TEST(CookieAttributes, TheClockIsRead)
{
    CapturedOutput out;
    ASSERT_TRUE(out.ok());
    const time_t before = time(nullptr);
    cgiCookieAttributes a{};
    a.persistent = 1;
    a.maxAge = 86400;
    ASSERT_EQ(cgiHeaderCookieSet("n", "v", &a), cgiFormSuccess);
    const std::string line = out.text();
    // The date is a day after a moment between before and now.
    bool matched = false;
    // The upper bound re-reads the clock on every pass, so every second between the call and the
    // check is tried until one matches.
    for (time_t t = before; t <= time(nullptr) && !matched; t++) {
        const time_t when = t + 86400;
        struct tm gmt {};
        gmtime_r(&when, &gmt);
        char text[64];
        // This format uses spaces between day, month and year, unlike the dashed form of the older
        // cookie line.
        strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &gmt);
        matched = line == std::string("Set-Cookie: n=v; Max-Age=86400; Expires=") + text + "\r\n";
    }
    EXPECT_TRUE(matched) << line;
}
