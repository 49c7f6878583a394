// form_accessors_test.cpp - the typed accessors through which a page reads
// its form: bounded strings with line-break handling, string arrays,
// numbers with and without bounds, choices, checkboxes and the field names.
#include <climits>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <malloc.h>
#include <set>
#include <string>
#include <string_view>
#include <time.h>
#include <vector>

#include "cgic/runtime.h"
#include "guarded_memory.h"
#include "runtime_state.h"

using namespace cgic::detail;

using test_support::GuardedMemory;

namespace {

// Every test starts from an empty global form: cgiSetupConstants is called first, then the form is
// freed. It is freed again after the test.
class FormAccessors : public ::testing::Test {
protected:
    void SetUp() override
    {
        cgiSetupConstants();
        cgiFreeResources();
    }
    void TearDown() override { cgiFreeResources(); }

    // Replaces the form with the entries of `urlencoded`.
    static void useForm(std::string_view urlencoded)
    {
        cgiFreeResources();
        // The text goes through the library's own parser, so percent escapes such as %0D and %00
        // are decoded as in a real request.
        ASSERT_EQ(cgiParseFormInput(urlencoded.data(), static_cast<int>(urlencoded.size())),
                  cgiParseSuccess);
    }

    // Replaces the form with one field per value, all named `name`, after
    // an unrelated field that must never be read.
    static void useValues(const char *name, const std::vector<const char *> &values)
    {
        cgiFreeResources();
        // This entry sits first, so an accessor that took the first entry of any name would read
        // "red" and fail the test.
        ASSERT_TRUE(test_support::addFormEntry("unrelated", "red"));
        // Each value is added as a separate entry of the same name, in the given order.
        for (const char *v : values) ASSERT_TRUE(test_support::addFormEntry(name, v));
    }
};

// Joins a null-terminated string array as "s1;s2;...".
std::string joined(char **array)
{
    std::string out;
    // Stops at the null terminator and follows every string with ';', so an empty value shows as
    // ";" and an empty array as "".
    for (char **s = array; *s; s++) out += std::string(*s) + ";";
    return out;
}

bool sameDouble(double a, double b)
{
    // NaN never compares equal to anything, so two NaNs are counted as the same here.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

using StringAccessor = cgiFormResultType (*)(const char *, char *, int);

} // namespace

// max is the buffer size including the NUL, so 16 holds 15 bytes. A run of CR and LF becomes as
// many LFs as the larger of its two counts: "x\r\r\ny" has two CRs and one LF, so it gives two
// LFs. The no-newlines accessor drops breaks without counting them toward truncation, so a value
// of only breaks reads as empty. Bytes that are not UTF-8 pass through unchanged.
TEST_F(FormAccessors, StringCopiesAreBoundedAndNormaliseLineBreaks)
{
    static const struct {
        const char *value;
        int max;
        bool newlines;
        const char *expected;
        cgiFormResultType result;
    } cases[] = {
        {"hello", 16, true, "hello", cgiFormSuccess},
        {"abcdefghijklmnopqrst", 16, true, "abcdefghijklmno", cgiFormTruncated},
        {"abcdefghijklmno", 16, true, "abcdefghijklmno", cgiFormSuccess},
        {"abcdefghijklmnop", 16, true, "abcdefghijklmno", cgiFormTruncated},
        {"abc", 1, true, "", cgiFormTruncated},
        {"abc", 1, false, "", cgiFormTruncated},
        {"", 1, true, "", cgiFormEmpty},
        {"", 16, false, "", cgiFormEmpty},
        {"\xc3\xa9\xff", 16, true, "\xc3\xa9\xff", cgiFormSuccess},
        // Every run of CR and LF becomes as many LFs as the larger count.
        {"\r\n", 16, true, "\n", cgiFormSuccess},
        {"\r\n", 16, false, "", cgiFormEmpty},
        {"\r\n", 1, true, "", cgiFormTruncated},
        {"\r\n", 1, false, "", cgiFormEmpty},
        {"x\n\ry", 16, true, "x\ny", cgiFormSuccess},
        {"x\r\r\ny", 16, true, "x\n\ny", cgiFormSuccess},
        {"\r\n\r\n", 16, true, "\n\n", cgiFormSuccess},
        {"\n\n\r", 16, true, "\n\n", cgiFormSuccess},
        {"a\rb", 16, true, "a\nb", cgiFormSuccess},
        {"a\nb", 16, true, "a\nb", cgiFormSuccess},
        {"line\r\n", 16, true, "line\n", cgiFormSuccess},
        {"a\r\nb\rc\nd", 16, true, "a\nb\nc\nd", cgiFormSuccess},
        {"a\r\nb", 16, false, "ab", cgiFormSuccess},
        {"x\r\r\ny\n", 16, false, "xy", cgiFormSuccess},
        // A line break that does not fit truncates; a dropped one does not.
        {"ab\r\n", 3, true, "ab", cgiFormTruncated},
        {"ab\r\n", 3, false, "ab", cgiFormSuccess},
        {"ab\r\n", 4, true, "ab\n", cgiFormSuccess},
        {"a\r\n\r\nb", 4, true, "a\n\n", cgiFormTruncated},
        {"a\n", 2, true, "a", cgiFormTruncated},
        {"a\r\nbc", 3, false, "ab", cgiFormTruncated},
    };
    GuardedMemory memory;
    ASSERT_TRUE(memory.ok());
    for (const auto &c : cases) {
        useValues("v", {c.value});
        // Both accessors share one signature and one table; `newlines` picks which one runs.
        const StringAccessor accessor = c.newlines ? cgiFormString : cgiFormStringNoNewlines;
        // The buffer ends right before an inaccessible page.
        char *result = memory.tail(static_cast<size_t>(c.max), 0x7f);
        EXPECT_EQ(accessor("v", result, c.max), c.result)
            << "value '" << c.value << "' max " << c.max << " newlines " << c.newlines;
        EXPECT_STREQ(result, c.expected)
            << "value '" << c.value << "' max " << c.max << " newlines " << c.newlines;
    }
}

// Only the first of several values is copied. A missing name, compared case-sensitively, leaves ""
// with cgiFormNotFound.
TEST_F(FormAccessors, StringsReadTheFirstValueOrDeliverEmptyWhenMissing)
{
    for (const StringAccessor accessor : {cgiFormString, cgiFormStringNoNewlines}) {
        useValues("v", {"first", "second"});
        char result[16] = "xxxxxxxxxxxxxxx";
        EXPECT_EQ(accessor("v", result, sizeof result), cgiFormSuccess);
        EXPECT_STREQ(result, "first");

        // Refills all but the final byte with 'x', so the string reads "" only if the accessor
        // wrote a NUL at the start.
        std::memset(result, 'x', sizeof result - 1);
        EXPECT_EQ(accessor("V", result, sizeof result), cgiFormNotFound);
        EXPECT_STREQ(result, "");
    }
}

// The count includes the NUL and covers the raw first value, before any line-break handling:
// "a%0D%0Ab" decodes to four bytes and needs 5. A decoded NUL ends the count, so "ab%00cd" needs
// 3. A missing field still reports 1.
TEST_F(FormAccessors, StringSpaceNeededCountsTheWholeFirstValue)
{
    // clang-format off
    static const struct {
        const char *form;
        int expected;
        cgiFormResultType result;
    } cases[] = {
        {"v=hello", 6, cgiFormSuccess},
        {"v=", 1, cgiFormSuccess},
        {"v=a%0D%0Ab", 5, cgiFormSuccess},
        {"v=ab%00cd", 3, cgiFormSuccess},
        {"v=abc&v=x", 4, cgiFormSuccess},
        {"w=abc&V=x", 1, cgiFormNotFound},
    };
    // clang-format on
    for (const auto &c : cases) {
        useForm(c.form);
        // 77 shows that the accessor writes `needed` on the not-found path too.
        int needed = 77;
        EXPECT_EQ(cgiFormStringSpaceNeeded("v", &needed), c.result) << c.form;
        EXPECT_EQ(needed, c.expected) << c.form;
    }
}

// Each value comes back with its breaks normalised as in cgiFormString: CR LF and a lone CR both
// become LF, and "x%0D%0D%0Ay" (two CRs, one LF) gives two LFs. Empty values keep their place in
// the order.
TEST_F(FormAccessors, StringMultipleHandsOutEveryValueInRequestOrder)
{
    static const struct {
        const char *form;
        const char *expected;
        cgiFormResultType result;
    } cases[] = {
        {"v=a&x=1&v=b%0D%0Ac&v=&v=%0D", "a;b\nc;;\n;", cgiFormSuccess},
        {"v=x%0D%0D%0Ay", "x\n\ny;", cgiFormSuccess},
        {"x=1&V=2", "", cgiFormNotFound},
        {"", "", cgiFormNotFound},
    };
    for (const auto &c : cases) {
        useForm(c.form);
        char **values = nullptr;
        EXPECT_EQ(cgiFormStringMultiple("v", &values), c.result) << c.form;
        // Even when the name is not found, the array is allocated and null-terminated, so it must
        // still be freed.
        ASSERT_NE(values, nullptr) << c.form;
        EXPECT_EQ(joined(values), c.expected) << c.form;
        cgiStringArrayFree(values);
    }
}

// Leading space, tab, CR and LF are skipped, but \v and \f are not. Conversion stops at the first
// non-digit, and overflow saturates at INT_MAX or INT_MIN. A lone sign, or "+-3", converts to 0
// with success. A first non-space character that is neither a digit nor a sign gives
// cgiFormBadType and the default 99.
TEST_F(FormAccessors, IntegerConvertsWhatBeginsLikeANumberElseGivesTheDefault)
{
    static const struct {
        const char *value; // null: field absent
        int expected;
        cgiFormResultType result;
    } cases[] = {
        {"42", 42, cgiFormSuccess},
        {" 42", 42, cgiFormSuccess},
        {"\t\r\n 5", 5, cgiFormSuccess},
        {"-7x", -7, cgiFormSuccess},
        {"12abc", 12, cgiFormSuccess},
        {"+", 0, cgiFormSuccess},
        {"-", 0, cgiFormSuccess},
        {"+-3", 0, cgiFormSuccess},
        {"007", 7, cgiFormSuccess},
        {"2147483648", INT_MAX, cgiFormSuccess},
        {"-2147483649", INT_MIN, cgiFormSuccess},
        {"99999999999999999999", INT_MAX, cgiFormSuccess},
        {"abc", 99, cgiFormBadType},
        {" ", 99, cgiFormBadType},
        {"\r\n", 99, cgiFormBadType},
        {".5", 99, cgiFormBadType},
        {"\v5", 99, cgiFormBadType},
        {"\f5", 99, cgiFormBadType},
        {"", 99, cgiFormEmpty},
        {nullptr, 99, cgiFormNotFound},
    };
    for (const auto &c : cases) {
        // An empty vector leaves only "unrelated", so "n" is absent.
        useValues("n", c.value ? std::vector<const char *>{c.value} : std::vector<const char *>{});
        // -12345 is no value any row expects, so an output left unwritten would show.
        int result = -12345;
        const char *shown = c.value ? c.value : "(absent)";
        EXPECT_EQ(cgiFormInteger("n", &result, 99), c.result) << "'" << shown << "'";
        EXPECT_EQ(result, c.expected) << "'" << shown << "'";
    }
    // The second value, "5", would convert, but only the first is examined.
    useValues("n", {"abc", "5"});
    int result = -12345;
    EXPECT_EQ(cgiFormInteger("n", &result, 99), cgiFormBadType) << "only the first value counts";
    EXPECT_EQ(result, 99);
}

// A sign makes a text count as numeric, so "-" gives 0.0 and "+inf", "-Infinity" and "+nan"
// convert, while unsigned "inf" and "e5" fall back to the default 9.5. Surrounding text is handled
// as for integers: " -2.5x" reads -2.5.
TEST_F(FormAccessors, DoubleConvertsWhatBeginsLikeANumberElseGivesTheDefault)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // clang-format off
    const struct {
        const char *value; // null: field absent
        double expected;
        cgiFormResultType result;
    } cases[] = {
        {".5", 0.5, cgiFormSuccess},
        {" -2.5x", -2.5, cgiFormSuccess},
        {"1e3", 1000.0, cgiFormSuccess},
        {"+.25", 0.25, cgiFormSuccess},
        {"-", 0.0, cgiFormSuccess},
        {"+inf", inf, cgiFormSuccess},
        {"-Infinity", -inf, cgiFormSuccess},
        {"+nan", nan, cgiFormSuccess},
        {"e5", 9.5, cgiFormBadType},
        {"inf", 9.5, cgiFormBadType},
        {" ", 9.5, cgiFormBadType},
        {"", 9.5, cgiFormEmpty},
        {nullptr, 9.5, cgiFormNotFound},
    };
    // clang-format on
    for (const auto &c : cases) {
        useValues("d", c.value ? std::vector<const char *>{c.value} : std::vector<const char *>{});
        double result = -1.0;
        const char *shown = c.value ? c.value : "(absent)";
        EXPECT_EQ(cgiFormDouble("d", &result, 9.5), c.result) << "'" << shown << "'";
        // sameDouble lets the row expecting NaN pass.
        EXPECT_PRED2(sameDouble, result, c.expected) << "'" << shown << "'";
    }
}

// Clamping applies only after a successful conversion and reports cgiFormConstrained.
// "-2147483649" first saturates at INT_MIN, then clamps to 1. With min 10 above max 1: 5 < 10
// gives 10, and 10 is not below 10 but is above 1, so it gives 1.
TEST_F(FormAccessors, IntegerBoundedClampsOnlyAConvertedValue)
{
    static const struct {
        const char *value; // null: field absent
        int min;
        int max;
        int expected;
        cgiFormResultType result;
    } cases[] = {
        {"0", 1, 10, 1, cgiFormConstrained},
        {"11", 1, 10, 10, cgiFormConstrained},
        {"1", 1, 10, 1, cgiFormSuccess},
        {"10", 1, 10, 10, cgiFormSuccess},
        {"5", 1, 10, 5, cgiFormSuccess},
        {"-2147483649", 1, 10, 1, cgiFormConstrained},
        // The default is delivered as it is, even outside the bounds.
        {nullptr, 1, 10, 99, cgiFormNotFound},
        {"abc", 1, 10, 99, cgiFormBadType},
        {"", 1, 10, 99, cgiFormEmpty},
        // With min above max the lower bound is tested first.
        {"5", 10, 1, 10, cgiFormConstrained},
        {"10", 10, 1, 1, cgiFormConstrained},
        {"20", 10, 1, 1, cgiFormConstrained},
    };
    for (const auto &c : cases) {
        useValues("n", c.value ? std::vector<const char *>{c.value} : std::vector<const char *>{});
        int result = -12345;
        const char *shown = c.value ? c.value : "(absent)";
        EXPECT_EQ(cgiFormIntegerBounded("n", &result, c.min, c.max, 99), c.result)
            << "'" << shown << "' in " << c.min << ".." << c.max;
        EXPECT_EQ(result, c.expected) << "'" << shown << "' in " << c.min << ".." << c.max;
    }
}

// Bounds are 0.5..1.5 and the default is 7.0 throughout; -inf clamps to 0.5, and a value that
// fails to convert is not clamped.
TEST_F(FormAccessors, DoubleBoundedClampsOnlyAConvertedValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char *value; // null: field absent
        double expected;
        cgiFormResultType result;
    } cases[] = {
        {"0.25", 0.5, cgiFormConstrained},
        {"2", 1.5, cgiFormConstrained},
        {"-inf", 0.5, cgiFormConstrained},
        {"0.5", 0.5, cgiFormSuccess},
        {"1.5", 1.5, cgiFormSuccess},
        {"1", 1.0, cgiFormSuccess},
        // Not-a-number passes both strict comparisons.
        {"+nan", nan, cgiFormSuccess},
        {nullptr, 7.0, cgiFormNotFound},
        {"x", 7.0, cgiFormBadType},
    };
    for (const auto &c : cases) {
        useValues("d", c.value ? std::vector<const char *>{c.value} : std::vector<const char *>{});
        double result = -1.0;
        const char *shown = c.value ? c.value : "(absent)";
        EXPECT_EQ(cgiFormDoubleBounded("d", &result, 0.5, 1.5, 7.0), c.result)
            << "'" << shown << "'";
        EXPECT_PRED2(sameDouble, result, c.expected) << "'" << shown << "'";
    }
}

// Only the first submitted value is matched, exactly and case-sensitively, against the first 3
// choices. A miss gives the default 7 with cgiFormNoSuchChoice, an absent field 7 with
// cgiFormNotFound. In `repeated` the first "b" wins, and "" is a real choice at index 0.
TEST_F(FormAccessors, SelectSingleAndRadioGiveTheIndexOfTheExactChoice)
{
    using SingleChoice = cgiFormResultType (*)(const char *, const char **, int, int *, int);
    const char *parity[] = {"None", "Odd", "Even"};
    const char *repeated[] = {"", "b", "b"};
    // clang-format off
    const struct {
        const char **choices;
        std::vector<const char *> values; // every value submitted for "sel"
        int expected;
        cgiFormResultType result;
    } cases[] = {
        {parity, {"Odd"}, 1, cgiFormSuccess},
        {parity, {"None"}, 0, cgiFormSuccess},
        {parity, {"Even"}, 2, cgiFormSuccess},
        {parity, {"Even", "x"}, 2, cgiFormSuccess},
        {parity, {"odd"}, 7, cgiFormNoSuchChoice},
        {parity, {"Odd "}, 7, cgiFormNoSuchChoice},
        {parity, {""}, 7, cgiFormNoSuchChoice},
        {parity, {"x", "Even"}, 7, cgiFormNoSuchChoice},
        {parity, {}, 7, cgiFormNotFound},
        {repeated, {"b"}, 1, cgiFormSuccess},
        {repeated, {""}, 0, cgiFormSuccess},
    };
    // clang-format on
    for (const SingleChoice accessor : {cgiFormSelectSingle, cgiFormRadio}) {
        for (const auto &c : cases) {
            useValues("sel", c.values);
            int result = -1;
            const std::string first = c.values.empty() ? "(absent)" : c.values[0];
            // Both accessors get the same rows and must give the same answers.
            EXPECT_EQ(accessor("sel", c.choices, 3, &result, 7), c.result) << "'" << first << "'";
            EXPECT_EQ(result, c.expected) << "'" << first << "'";
        }
    }
}

// Each submitted value sets the flag of the choice it equals, and the flags of unmatched choices
// are cleared to 0. `invalid` counts values that match no choice. If no value matches, the result
// is cgiFormNotFound even though values were sent, as with "pink" and "grey", where invalid is 2.
TEST_F(FormAccessors, SelectMultipleAndCheckboxMultipleFlagEveryChosenValue)
{
    using MultipleChoice = cgiFormResultType (*)(const char *, const char **, int, int *, int *);
    const char *colours[] = {"red", "green", "blue"};
    const struct {
        std::vector<const char *> values; // every value submitted for "c"
        int flags[3];
        int invalid;
        cgiFormResultType result;
    } cases[] = {
        {{"green", "pink", "green"}, {0, 1, 0}, 1, cgiFormSuccess},
        {{"red", "blue", "blue"}, {1, 0, 1}, 0, cgiFormSuccess},
        {{"pink", "grey"}, {0, 0, 0}, 2, cgiFormNotFound},
        {{"Red"}, {0, 0, 0}, 1, cgiFormNotFound},
        {{""}, {0, 0, 0}, 1, cgiFormNotFound},
        {{}, {0, 0, 0}, 0, cgiFormNotFound},
    };
    for (const MultipleChoice accessor : {cgiFormSelectMultiple, cgiFormCheckboxMultiple}) {
        for (const auto &c : cases) {
            useValues("c", c.values);
            // One flag more than there are choices: it must stay untouched.
            int flags[4] = {7, 7, 7, 7};
            int invalid = 7;
            const std::string first = c.values.empty() ? "(absent)" : c.values[0];
            EXPECT_EQ(accessor("c", colours, 3, flags, &invalid), c.result) << first;
            for (int i = 0; i < 3; i++) EXPECT_EQ(flags[i], c.flags[i]) << first << " flag " << i;
            EXPECT_EQ(flags[3], 7) << first;
            // With nothing submitted, invalid is 0.
            EXPECT_EQ(invalid, c.invalid) << first;
        }
    }
}

// Any value, even empty or "0", counts as submitted. The name must match exactly and wholly, so
// "Box" and "boxes" are not found.
TEST_F(FormAccessors, CheckboxSingleTellsWhetherTheFieldWasSubmitted)
{
    // clang-format off
    static const struct {
        const char *form;
        cgiFormResultType result;
    } cases[] = {
        {"box=", cgiFormSuccess},
        {"box=on", cgiFormSuccess},
        {"x=1&box=0", cgiFormSuccess},
        {"Box=on", cgiFormNotFound},
        {"boxes=on", cgiFormNotFound},
        {"", cgiFormNotFound},
    };
    // clang-format on
    for (const auto &c : cases) {
        useForm(c.form);
        EXPECT_EQ(cgiFormCheckboxSingle("box"), c.result) << c.form;
    }
}

// Each name is listed once, in order of first occurrence; names are case-sensitive, "" is kept as
// a name, and an empty form gives an empty, non-null array.
TEST_F(FormAccessors, EntriesListsTheDistinctNamesInOrderOfFirstOccurrence)
{
    static const struct {
        const char *form;
        const char *expected;
    } cases[] = {
        {"b=1&a=2&b=3", "b;a;"},
        {"x=1&x=2&x=3", "x;"},
        {"=1&a=2&=3&A=4", ";a;A;"},
        {"", ""},
    };
    for (const auto &c : cases) {
        useForm(c.form);
        char **names = nullptr;
        EXPECT_EQ(cgiFormEntries(&names), cgiFormSuccess) << c.form;
        ASSERT_NE(names, nullptr) << c.form;
        EXPECT_EQ(joined(names), c.expected) << c.form;
        cgiStringArrayFree(names);
    }
}

// Returns the first character that is not a space, tab, CR or LF, and 0 when there is none; \v and
// \f count as characters, not space.
TEST_F(FormAccessors, FirstNonspaceCharSkipsOnlySpaceTabCrAndLf)
{
    static const struct {
        const char *text;
        int expected;
    } cases[] = {
        {"x", 'x'}, {" \t\r\nx", 'x'}, {"   ", 0}, {"", 0}, {"\vx", '\v'}, {"\fx", '\f'},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cgiFirstNonspaceChar(c.text), c.expected) << "'" << c.text << "'";
}

TEST_F(FormAccessors, EntriesKeepsFirstOccurrenceOrderAcrossManyDuplicates)
{
    // 3,000 fields over 1,000 names ("" and names that begin others
    // among them) in a scrambled order: each name comes back once, where
    // it first appeared.
    std::string form;
    std::string expected;
    std::set<std::string> seen;
    for (int i = 0; i < 3000; i++) {
        // 7919 shares no factor with 1000, so i from 0 to 999 visits every n once, and the next
        // 2,000 fields repeat that order twice. n 0 gives the empty name, and names such as f1,
        // f10 and f100 begin one another.
        const int n = (i * 7919) % 1000;
        std::string name;
        if (n != 0) name.append("f").append(std::to_string(n));
        form += name + "=x&";
        // insert().second is true only the first time a name is seen, so `expected` lists each
        // name once, where it first appeared.
        if (seen.insert(name).second) expected += name + ";";
    }
    useForm(form);
    char **names = nullptr;
    ASSERT_EQ(cgiFormEntries(&names), cgiFormSuccess);
    EXPECT_EQ(joined(names), expected);
    cgiStringArrayFree(names);
}

// Processor time of this thread: on a busy machine the wall time of the
// longer run would also count the time others had the processor.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Adds the nanoseconds as a fraction to the whole seconds.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string fieldName(int i)
{
    std::string name = "field";
    name += std::to_string(i);
    return name;
}

// The time of one cgiFormEntries over a form of `count` distinct names
// (the best of five), after checking its first and last names.
double entriesSeconds(int count)
{
    // The form is built once per size, and all five rounds time the same form.
    cgiFreeResources();
    for (int i = 0; i < count; i++)
        if (!test_support::addFormEntry(fieldName(i), "v")) return -1;
    double best = -1;
    // 64 MiB, written one byte every 64 bytes before each round.
    std::vector<char> other(64 << 20);
    for (int round = 0; round < 5; round++) {
        // Both sizes start from cold caches, so that the ratio shows the
        // work and not which form fits in the cache.
        for (size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<char>(round + i);
        char **names = nullptr;
        const double start = cpuSeconds();
        const cgiFormResultType r = cgiFormEntries(&names);
        const double s = cpuSeconds() - start;
        if (r != cgiFormSuccess) return -1;
        // Checks the first and last names and the null terminator, so a fast but wrong answer is
        // not counted as a timing.
        const bool whole = names[0] == fieldName(0) && names[count - 1] == fieldName(count - 1) &&
                           names[count] == nullptr;
        cgiStringArrayFree(names);
        if (!whole) return -1;
        // Keeps the fastest of the five rounds.
        if (best < 0 || s < best) best = s;
    }
    return best;
}

TEST_F(FormAccessors, EntriesTimeGrowsWithTheFormNotWithItsSquare)
{
    // The allocator keeps what a round freed, so that the later rounds
    // time the work and not the kernel handing out fresh pages (on a
    // virtual machine a page fault can cost more than the work on it).
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // Freed heap memory up to 256 MiB is kept rather than returned to the kernel.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const double small = entriesSeconds(10000);
    const double large = entriesSeconds(100000);
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    // Ten times the names: a walk per name is 100 times the time; one
    // walk is 10 times, up to 25 once the larger form no longer fits in
    // the processor's caches.
    EXPECT_LT(large / small, 40.0)
        << large / small << ": " << small << " s for 10,000 names, " << large << " s for 100,000";
}
