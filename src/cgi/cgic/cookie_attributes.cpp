// cookie_attributes.cpp - a Set-Cookie line with the attributes of RFC
// 6265 (Max-Age, Expires, Domain, Path, Secure, HttpOnly) and SameSite.
// Every text is checked first: a line is written whole or not at all.
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cookie_attributes.h"
#include "runtime.h"

namespace {

constexpr const char *days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isVisibleAscii(unsigned char c)
{
    return c > 0x20 && c < 0x7F;
}

// A token of RFC 2616: visible ASCII but the separators.
bool isToken(const char *s)
{
    if (!*s) return false;
    for (; *s; s++) {
        const auto c = static_cast<unsigned char>(*s);
        if (!isVisibleAscii(c) || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    }
    return true;
}

// cookie-octet: visible ASCII but '"', ',', ';' and '\'.
bool isCookieOctets(const char *s, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!isVisibleAscii(c) || c == '"' || c == ',' || c == ';' || c == '\\') return false;
    }
    return true;
}

// *cookie-octet, or the same inside one pair of double quotes.
bool isCookieValue(const char *s)
{
    const size_t n = std::strlen(s);
    if (n >= 2 && s[0] == '"' && s[n - 1] == '"') return isCookieOctets(s + 1, n - 2);
    return isCookieOctets(s, n);
}

// Any ASCII character but the controls and ';'.
bool isPathValue(const char *s)
{
    for (; *s; s++) {
        const auto c = static_cast<unsigned char>(*s);
        if (c < 0x20 || c >= 0x7F || c == ';') return false;
    }
    return true;
}

bool isDomainValue(const char *s)
{
    for (; *s; s++) {
        const char c = *s;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool given(const char *s)
{
    return s && *s;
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

// "; Max-Age=N; Expires=<IMF-fixdate>" for a cookie living `maxAge`
// seconds from `now`; none at all would end it at once.
bool putLifetime(int maxAge, long long now)
{
    const int age = maxAge > 0 ? maxAge : 0;
    const time_t when = toTimeT(maxAge > 0 ? now + maxAge : 0);
    struct tm gmt {};
    if (!gmtime_r(&when, &gmt)) return false;
    return std::fprintf(cgiOut, "; Max-Age=%d; Expires=%s, %02d %s %04lld %02d:%02d:%02d GMT", age,
                        days[gmt.tm_wday], gmt.tm_mday, months[gmt.tm_mon],
                        static_cast<long long>(gmt.tm_year) + 1900, gmt.tm_hour, gmt.tm_min,
                        gmt.tm_sec) > 0;
}

bool putAll(const char *first, const char *second = "", const char *third = "")
{
    return std::fputs(first, cgiOut) >= 0 && std::fputs(second, cgiOut) >= 0 &&
           std::fputs(third, cgiOut) >= 0;
}

} // namespace

namespace cgic::detail {

cgiFormResultType cookieLineWithAttributesAt(const char *name, const char *value,
                                       const cgiCookieAttributes *attributes, long long now)
{
    static const cgiCookieAttributes none{};
    const cgiCookieAttributes &a = attributes ? *attributes : none;
    if (!name || !value || !isToken(name) || !isCookieValue(value)) return cgiFormNotAllowed;
    if (given(a.path) && !isPathValue(a.path)) return cgiFormNotAllowed;
    if (given(a.domain) && !isDomainValue(a.domain)) return cgiFormNotAllowed;
    static constexpr const char *sameSite[] = {nullptr, "Lax", "Strict", "None"};
    const auto site = static_cast<unsigned>(a.sameSite);
    if (site >= 4 || (a.sameSite == cgiSameSiteNone && !a.secure)) return cgiFormNotAllowed;

    bool ok = putAll("Set-Cookie: ", name, "=") && putAll(value);
    if (ok && a.persistent) ok = putLifetime(a.maxAge, now);
    if (ok && given(a.domain)) ok = putAll("; Domain=", a.domain);
    if (ok && given(a.path)) ok = putAll("; Path=", a.path);
    if (ok && a.secure) ok = putAll("; Secure");
    if (ok && a.httpOnly) ok = putAll("; HttpOnly");
    if (ok && sameSite[site]) ok = putAll("; SameSite=", sameSite[site]);
    if (ok) ok = putAll("\r\n");
    return ok ? cgiFormSuccess : cgiFormIO;
}

} // namespace cgic::detail

cgiFormResultType cgiHeaderCookieSet(const char *name, const char *value,
                                     const cgiCookieAttributes *attributes)
{
    return cgic::detail::cookieLineWithAttributesAt(name, value, attributes,
                                              static_cast<long long>(std::time(nullptr)));
}
