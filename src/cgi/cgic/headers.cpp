// headers.cpp - response header lines written to cgiOut. Caller texts are
// put in with their CR and LF characters dropped, so a text can never end
// a header line early or open the body.
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "decimal_text.h"
#include "runtime.h"

using namespace cgic::detail;

// Writes `text` without its CR and LF characters; a null text is empty.
void cgic::detail::putHeaderText(const char *text)
{
    if (!text) return;
    while (*text) {
        // Scanned here rather than by strcspn: a header is a few bytes, and
        // a request that binds one libc function fewer starts faster.
        size_t run = 0;
        while (text[run] && text[run] != '\r' && text[run] != '\n') run++;
        std::fwrite(text, 1, run, cgiOut);
        text += run;
        while (*text == '\r' || *text == '\n') text++;
    }
}

namespace {

constexpr const char *days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};


// Writes `value` in decimal, zero-padded to `width` characters.
void putDecimal(int value, int width = 0)
{
    char text[decimalTextSize];
    std::fwrite(text, 1, decimalText(text, value, width), cgiOut);
}

// Seconds since the epoch as the platform's time_t, held inside its range.
time_t toTimeT(long long t)
{
    if constexpr (sizeof(time_t) < sizeof(long long)) {
        if (t > INT_MAX) return INT_MAX;
        if (t < INT_MIN) return INT_MIN;
    }
    return static_cast<time_t>(t);
}

} // namespace

void cgiHeaderContentType(const char *mimeType)
{
    std::fputs("Content-type: ", cgiOut);
    putHeaderText(mimeType);
    std::fputs("\r\n\r\n", cgiOut);
}

void cgiHeaderLocation(const char *redirectUrl)
{
    std::fputs("Location: ", cgiOut);
    putHeaderText(redirectUrl);
    std::fputs("\r\n\r\n", cgiOut);
}

void cgiHeaderStatus(int status, const char *statusMessage)
{
    std::fputs("Status: ", cgiOut);
    putDecimal(status);
    std::fputc(' ', cgiOut);
    putHeaderText(statusMessage);
    std::fputs("\r\n\r\n", cgiOut);
}

namespace cgic::detail {

void cookieLineAt(const char *name, const char *value, long long expires, const char *path,
                       const char *domain)
{
    const time_t when = toTimeT(expires);
    struct tm gmt {};
    if (!gmtime_r(&when, &gmt)) {
        // Beyond what the calendar conversion covers: the epoch instead.
        const time_t epoch = 0;
        gmtime_r(&epoch, &gmt);
    }
    std::fputs("Set-Cookie: ", cgiOut);
    putHeaderText(name);
    std::fputc('=', cgiOut);
    putHeaderText(value);
    std::fputs("; domain=", cgiOut);
    putHeaderText(domain);
    std::fputs("; expires=", cgiOut);
    std::fputs(days[gmt.tm_wday], cgiOut);
    std::fputs(", ", cgiOut);
    putDecimal(gmt.tm_mday, 2);
    std::fputc('-', cgiOut);
    std::fputs(months[gmt.tm_mon], cgiOut);
    std::fputc('-', cgiOut);
    // tm_year + 1900 overflows an int for the last two thousand years
    // that gmtime_r can still break down; its size fits 32 bits.
    const long long year = static_cast<long long>(gmt.tm_year) + 1900;
    char yearText[decimalTextSize];
    std::fwrite(yearText, 1,
                decimalText(yearText, year < 0, static_cast<unsigned>(year < 0 ? -year : year), 4),
                cgiOut);
    std::fputc(' ', cgiOut);
    putDecimal(gmt.tm_hour, 2);
    std::fputc(':', cgiOut);
    putDecimal(gmt.tm_min, 2);
    std::fputc(':', cgiOut);
    putDecimal(gmt.tm_sec, 2);
    std::fputs(" GMT; path=", cgiOut);
    putHeaderText(path);
    std::fputs("\r\n", cgiOut);
}

} // namespace cgic::detail

void cgiHeaderCookieSetString(const char *name, const char *value, int secondsToLive,
                              const char *path, const char *domain)
{
    cookieLineAt(name, value, static_cast<long long>(std::time(nullptr)) + secondsToLive, path,
                      domain);
}

void cgiHeaderCookieSetInteger(const char *name, int value, int secondsToLive, const char *path,
                               const char *domain)
{
    char text[decimalTextSize];
    decimalText(text, value);
    cgiHeaderCookieSetString(name, text, secondsToLive, path, domain);
}
