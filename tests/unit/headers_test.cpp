// headers_test.cpp - the response header lines: exact bytes of each
// header, removal of CR and LF from caller texts, and the cookie expiry.
#include <climits>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

#include "cgic/runtime.h"
#include "runtime_state.h"

using namespace cgic::detail;

using test_support::CapturedOutput;

namespace {

// The expiry text of a cookie for `t` seconds since the epoch, made by the
// C library's own formatting in the POSIX locale.
std::string expiryText(time_t t)
{
    // gmtime_r returns null when the time cannot be broken down; the placeholder text returned
    // then matches no real cookie line.
    struct tm gmt {};
    if (!gmtime_r(&t, &gmt)) return "(out of range)";
    char text[64];
    // Dashes join the day, month and year here, as in the older expires attribute.
    strftime(text, sizeof text, "%a, %d-%b-%Y %H:%M:%S GMT", &gmt);
    return text;
}

// Builds the expected line with lowercase attribute names in the order domain, expires, path. This
// differs from the order of cookieLineAt's parameters.
std::string cookieLine(const std::string &nameValue, const std::string &domain,
                       const std::string &expiry, const std::string &path)
{
    return "Set-Cookie: " + nameValue + "; domain=" + domain + "; expires=" + expiry +
           "; path=" + path + "\r\n";
}

} // namespace

// Every closing header ends with CRLF twice. A negative status is written as a signed decimal, for
// example INT_MIN as -2147483648.
TEST(Headers, ClosingHeadersWriteTheirLineAndTheEmptyLine)
{
    static const struct {
        void (*write)();
        const char *expected;
    } cases[] = {
        {[] { cgiHeaderContentType("text/plain"); }, "Content-type: text/plain\r\n\r\n"},
        {[] { cgiHeaderContentType(""); }, "Content-type: \r\n\r\n"},
        {[] { cgiHeaderContentType("text/html; charset=utf-8"); },
         "Content-type: text/html; charset=utf-8\r\n\r\n"},
        {[] { cgiHeaderLocation("http://h/p?a=1&b=%20"); },
         "Location: http://h/p?a=1&b=%20\r\n\r\n"},
        {[] { cgiHeaderStatus(404, "Not Found"); }, "Status: 404 Not Found\r\n\r\n"},
        {[] { cgiHeaderStatus(-1, ""); }, "Status: -1 \r\n\r\n"},
        {[] { cgiHeaderStatus(INT_MIN, "x"); }, "Status: -2147483648 x\r\n\r\n"},
        // CR and LF of the caller's text are dropped.
        {[] { cgiHeaderContentType("text/html\r\nX-Evil: 1"); },
         "Content-type: text/htmlX-Evil: 1\r\n\r\n"},
        {[] { cgiHeaderContentType("\r\n\r\n"); }, "Content-type: \r\n\r\n"},
        {[] { cgiHeaderLocation("/a\n\n<b>\r"); }, "Location: /a<b>\r\n\r\n"},
        {[] { cgiHeaderStatus(200, "O\rK\n"); }, "Status: 200 OK\r\n\r\n"},
    };
    for (const auto &c : cases) {
        CapturedOutput out;
        ASSERT_TRUE(out.ok());
        c.write();
        EXPECT_EQ(out.text(), c.expected);
    }
    // This capture is not checked with ok(); only the byte count is compared.
    CapturedOutput out;
    cgiHeaderContentType("text/plain");
    // The count is 28: "Content-type: " is 14 bytes, "text/plain" is 10 and the two CRLFs are 4,
    // so no terminator or extra byte may be written.
    EXPECT_EQ(out.text().size(), 28u);
}

// The expected texts show several rules. A time before 1970 is accepted, for example -86400 gives
// Wed, 31-Dec-1969. A year below 1000 is padded to four digits, as in 0999. 2147483647 and
// 4102444800 show that dates past 2038 are written unchanged.
TEST(Headers, CookieLineAtAFixedExpiry)
{
    static const struct {
        long long expires;
        const char *name;
        const char *value;
        const char *path;
        const char *domain;
        const char *expected;
    } cases[] = {
        {86400, "lang", "de", "/", "",
         "Set-Cookie: lang=de; domain=; expires=Fri, 02-Jan-1970 00:00:00 GMT; path=/\r\n"},
        {-86400, "a", "b", "/x", "example.org",
         "Set-Cookie: a=b; domain=example.org; expires=Wed, 31-Dec-1969 00:00:00 GMT; "
         "path=/x\r\n"},
        {951782400, "n", "", "", "",
         "Set-Cookie: n=; domain=; expires=Tue, 29-Feb-2000 00:00:00 GMT; path=\r\n"},
        {1234567890, "s", "1", "/", "d",
         "Set-Cookie: s=1; domain=d; expires=Fri, 13-Feb-2009 23:31:30 GMT; path=/\r\n"},
        {-30610224001, "old", "1", "/", "",
         "Set-Cookie: old=1; domain=; expires=Tue, 31-Dec-0999 23:59:59 GMT; path=/\r\n"},
        {2147483647, "t", "1", "/", "",
         "Set-Cookie: t=1; domain=; expires=Tue, 19-Jan-2038 03:14:07 GMT; path=/\r\n"},
        {4102444800, "t", "1", "/", "",
         "Set-Cookie: t=1; domain=; expires=Fri, 01-Jan-2100 00:00:00 GMT; path=/\r\n"},
        // The first and last seconds gmtime_r breaks down: the year no
        // longer fits an int once 1900 is added. One second further
        // cannot be broken down and reads as the epoch.
        {67768036191676799, "t", "1", "/", "",
         "Set-Cookie: t=1; domain=; expires=Wed, 31-Dec-2147485547 23:59:59 GMT; path=/\r\n"},
        {-67768040609740800, "t", "1", "/", "",
         "Set-Cookie: t=1; domain=; expires=Thu, 01-Jan--2147481748 00:00:00 GMT; path=/\r\n"},
        {67768036191676800, "t", "1", "/", "",
         "Set-Cookie: t=1; domain=; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=/\r\n"},
        // CR and LF are dropped from every text.
        {0, "na\r\nme", "va\nl\rue", "/p\r\n", "do\nmain",
         "Set-Cookie: name=value; domain=domain; expires=Thu, 01-Jan-1970 00:00:00 GMT; "
         "path=/p\r\n"},
        // A null path or domain is written as "" is.
        {0, "t", "1", nullptr, nullptr,
         "Set-Cookie: t=1; domain=; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=\r\n"},
        {0, "t", "1", "/", nullptr,
         "Set-Cookie: t=1; domain=; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=/\r\n"},
        {0, "t", "1", nullptr, "d",
         "Set-Cookie: t=1; domain=d; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=\r\n"},
    };
    for (const auto &c : cases) {
        CapturedOutput out;
        ASSERT_TRUE(out.ok());
        // cookieLineAt takes path before domain, but the line writes domain before path.
        cookieLineAt(c.name, c.value, c.expires, c.path, c.domain);
        EXPECT_EQ(out.text(), c.expected) << c.expires;
    }
}

TEST(Headers, CookieExpiryNamesEveryWeekdayAndMonth)
{
    // 400 days from 2021-01-01 at varying times of day cover every day and
    // month name and every two-digit field.
    const long long start = 1609459200;
    // 3671 seconds is 1 h 1 min 11 s, so each day moves the hour, minute and second fields forward
    // together. Day 1 falls at 01:01:11 and day 2 at 02:02:22.
    for (long long day = 0; day < 400; day++) {
        const long long t = start + day * 86400 + (day * 3671) % 86400;
        CapturedOutput out;
        ASSERT_TRUE(out.ok());
        cookieLineAt("k", "v", t, "/", "");
        // The expected line is built with the C library's strftime, so the two formats must agree
        // on every weekday and month name.
        EXPECT_EQ(out.text(), cookieLine("k=v", "", expiryText(static_cast<time_t>(t)), "/")) << t;
    }
}

TEST(Headers, CookieSetStringExpiresSecondsToLiveFromNow)
{
    // The expected expiry is the current time plus secondsToLive, even when secondsToLive is
    // negative. Here -86400 yields yesterday, unlike the attributes form, which writes the epoch
    // for non-positive ages.
    for (const int secondsToLive : {3600, 0, -86400, INT_MAX}) {
        CapturedOutput out;
        ASSERT_TRUE(out.ok());
        const time_t before = std::time(nullptr);
        cgiHeaderCookieSetString("lang", "de", secondsToLive, "/", "");
        const time_t after = std::time(nullptr);
        const std::string text = out.text();
        // The clock may pass a second boundary during the call.
        const std::string early =
            cookieLine("lang=de", "", expiryText(before + secondsToLive), "/");
        // The expected lines are built from both clock readings, so either one is accepted.
        const std::string late = cookieLine("lang=de", "", expiryText(after + secondsToLive), "/");
        EXPECT_TRUE(text == early || text == late)
            << secondsToLive << ": " << text << " is neither " << early << " nor " << late;
    }
}

// Both lines must carry the same expiry, either now + 3600 or now + 3601. This allows one second
// boundary to pass between reading the clock and the calls.
TEST(Headers, CookieSettersTakeANullPathOrDomainAsEmpty)
{
    const time_t now = std::time(nullptr);
    CapturedOutput out;
    ASSERT_TRUE(out.ok());
    cgiHeaderCookieSetString("s", "v", 3600, nullptr, nullptr);
    cgiHeaderCookieSetInteger("i", 7, 3600, nullptr, nullptr);
    const std::string text = out.text();
    bool matched = false;
    for (const time_t t : {now + 3600, now + 3601})
        matched |= text == cookieLine("s=v", "", expiryText(t), "") +
                               cookieLine("i=7", "", expiryText(t), "");
    EXPECT_TRUE(matched) << text;
}

// std::to_string gives the same decimal text expected from the setter, for example INT_MIN as
// "-2147483648".
TEST(Headers, CookieSetIntegerWritesTheValueInDecimal)
{
    for (const int value : {-5, 0, 42, INT_MIN, INT_MAX}) {
        CapturedOutput out;
        ASSERT_TRUE(out.ok());
        const time_t before = std::time(nullptr);
        cgiHeaderCookieSetInteger("n", value, 60, "/p", "d");
        const time_t after = std::time(nullptr);
        const std::string nameValue = "n=" + std::to_string(value);
        const std::string text = out.text();
        EXPECT_TRUE(text == cookieLine(nameValue, "d", expiryText(before + 60), "/p") ||
                    text == cookieLine(nameValue, "d", expiryText(after + 60), "/p"))
            << text;
    }
}
