// chars_test.cpp - the character helpers of the runtime: case-insensitive
// equality and prefix test, the hex-digit table and the atoi conversion.
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "cgic/runtime.h"
#include "guarded_memory.h"

using namespace cgic::detail;

using test_support::GuardedMemory;

namespace {

// One case: the two strings given to the function under test and the int it must return, 1 for a
// match and 0 otherwise in the tables below.
struct Comparison {
    const char *s1;
    const char *s2;
    int expected;
};

// Each string is placed so that its terminator is the last readable byte:
// a comparison that reads past either terminator crashes.
template <typename Compare>
void walkComparisons(const Comparison *cases, size_t count, Compare compare, const char *what)
{
    GuardedMemory left;
    GuardedMemory right;
    ASSERT_TRUE(left.ok() && right.ok());
    for (size_t i = 0; i < count; i++) {
        const Comparison &c = cases[i];
        // The length passed includes the terminator, so each copy ends with its NUL right before
        // the guard, and reading one byte further faults.
        const char *s1 = left.copy(std::string_view(c.s1, std::strlen(c.s1) + 1));
        const char *s2 = right.copy(std::string_view(c.s2, std::strlen(c.s2) + 1));
        EXPECT_EQ(compare(s1, s2), c.expected)
            << what << "(\"" << c.s1 << "\", \"" << c.s2 << "\")";
    }
}

} // namespace

TEST(Chars, StrEqNcIgnoresTheCaseOfLettersOnly)
{
    // The first string of each pair is s1; a length difference such as "abc" against "abcd" must
    // fail even though the shorter string is a prefix of the longer.
    static const Comparison cases[] = {
        {"abc", "ABC", 1},
        {"pOsT", "PoSt", 1},
        {"Content-Type", "content-TYPE", 1},
        {"a1-_.;", "A1-_.;", 1},
        {"", "", 1},
        {"abc", "abcd", 0},
        {"abcd", "abc", 0},
        {"", "a", 0},
        {"a", "", 0},
        {"post", "posx", 0},
        {"az", "AZ", 1},
        // Pairs one bit apart that are not letters never match.
        {"@", "`", 0},
        {"[", "{", 0},
        {"^", "~", 0},
        {"1", "\x11", 0},
        // Letters are ASCII only: Latin-1 upper and lower A umlaut differ.
        {"\xc4", "\xe4", 0},
        {"\xe4", "\xe4", 1},
    };
    walkComparisons(cases, std::size(cases), cgiStrEqNc, "cgiStrEqNc");
}

TEST(Chars, StrBeginsNcTestsAPrefixIgnoringLetterCase)
{
    // Here s2 is the prefix looked for in s1, so an empty s2 matches anything, and "boundary"
    // fails against "boundary=" because s1 ends first.
    static const Comparison cases[] = {
        {"Boundary=x", "boundary=", 1},
        {"BOUNDARY=", "boundary=", 1},
        {"bound", "boundary=", 0},
        {"boundary", "boundary=", 0},
        {"xboundary=", "boundary=", 0},
        {"anything", "", 1},
        {"", "", 1},
        {"", "a", 0},
        {"abc", "ABC", 1},
        {"abc", "abcd", 0},
        {"@b", "`b", 0},
    };
    walkComparisons(cases, std::size(cases), cgiStrBeginsNc, "cgiStrBeginsNc");
}

TEST(Chars, HexValueTableMapsTheHexDigitsAndNothingElse)
{
    // Every entry is set to 99 first, so any byte that cgiSetupConstants leaves unwritten shows up
    // as 99 instead of the 0 expected for a non-digit.
    for (int &v : cgiHexValue) v = 99;
    cgiSetupConstants();
    int expected[256] = {};
    const std::string digits = "0123456789";
    const std::string upper = "ABCDEF";
    const std::string lower = "abcdef";
    // '0' to '9' map to 0 to 9, and both 'A' to 'F' and 'a' to 'f' map to 10 to 15; for example
    // 'c', index 2 of lower, maps to 12. All other bytes stay 0.
    for (size_t i = 0; i < digits.size(); i++)
        expected[static_cast<unsigned char>(digits[i])] = static_cast<int>(i);
    for (size_t i = 0; i < upper.size(); i++) {
        expected[static_cast<unsigned char>(upper[i])] = 10 + static_cast<int>(i);
        expected[static_cast<unsigned char>(lower[i])] = 10 + static_cast<int>(i);
    }
    for (int b = 0; b < 256; b++) EXPECT_EQ(cgiHexValue[b], expected[b]) << "byte " << b;
}

TEST(Chars, AtoiTakesTheLeadingDecimalNumberHeldWithinInt)
{
    // The cases show the rule: skip leading whitespace, take one optional sign, read decimal
    // digits up to the first other byte, and clamp to int. So "2147483648" gives INT_MAX, while
    // "+-3" and "0x10" give 0 and 0.
    static const struct {
        const char *text;
        int expected;
    } cases[] = {
        {"42", 42},
        {" 42", 42},
        {"\t\n\v\f\r 7", 7},
        {"-7x", -7},
        {"+5", 5},
        {"007", 7},
        {"12 34", 12},
        {"1e3", 1},
        {"0x10", 0},
        {"+", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"", 0},
        {"abc", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const auto &c : cases) EXPECT_EQ(atoiClamped(c.text), c.expected) << '"' << c.text << '"';
}
