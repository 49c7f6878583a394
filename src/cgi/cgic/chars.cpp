// chars.cpp - case-insensitive comparisons, the hex-digit table and the
// atoi conversion. Everything here follows the POSIX locale; the runtime
// never sets one.
#include <climits>
#include <cstdlib>

#include "runtime.h"

namespace cgic::detail {

int cgiHexValue[256];

namespace {

constexpr bool isAsciiLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr unsigned char asciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// A letter of s1 matches either case; anything else must be identical.
constexpr bool charsMatchNc(unsigned char a, unsigned char b)
{
    return isAsciiLetter(a) ? asciiLower(a) == asciiLower(b) : a == b;
}

} // namespace

void cgiSetupConstants()
{
    for (int &v : cgiHexValue) v = 0;
    for (int i = 0; i < 10; i++) cgiHexValue['0' + i] = i;
    for (int i = 0; i < 6; i++) {
        cgiHexValue['A' + i] = 10 + i;
        cgiHexValue['a' + i] = 10 + i;
    }
}

int cgiStrEqNc(const char *s1, const char *s2)
{
    for (;; s1++, s2++) {
        const auto a = static_cast<unsigned char>(*s1);
        const auto b = static_cast<unsigned char>(*s2);
        if (a == 0) return b == 0;
        if (b == 0) return 0;
        if (!charsMatchNc(a, b)) return 0;
    }
}

int cgiStrBeginsNc(const char *s1, const char *s2)
{
    for (;; s1++, s2++) {
        const auto a = static_cast<unsigned char>(*s1);
        const auto b = static_cast<unsigned char>(*s2);
        if (b == 0) return 1;
        if (a == 0) return 0;
        if (!charsMatchNc(a, b)) return 0;
    }
}

int atoiClamped(const char *s)
{
    const long v = std::strtol(s, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

} // namespace cgic::detail
