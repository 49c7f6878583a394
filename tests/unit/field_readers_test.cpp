// field_readers_test.cpp - the strict readers take a field only when its
// whole text is a value of the kind, report the reason of each failure,
// and the field table checks a whole form and yields the error reply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

#include "cgic/runtime.h"
#include "temp_dir.h"
#include "cgic/multipart.h"
#include "runtime_state.h"

using namespace cgic::detail;
using namespace std::string_literals;

namespace {

// A field holding every byte of `value` (NUL included), as a multipart
// part leaves it.
void addField(std::string_view name, std::string_view value)
{
    // The length passed is the byte count of the view, so a value with an embedded NUL is stored
    // whole. An ASSERT_TRUE that fails here returns from this helper only, not from the calling
    // test.
    ASSERT_TRUE(test_support::addPartEntry(name, value, "", "", "", static_cast<int>(value.size())));
}

// Every test here works on the library's global form, so the fixture empties it before and after
// each test so that no entry carries over to the next.
class FieldReaders : public ::testing::Test {
protected:
    void SetUp() override { cgiFreeResources(); }
    void TearDown() override { cgiFreeResources(); }
    // A form of the one field "f" (none when `value` is null).
    void form(const char *value, size_t length)
    {
        // Emptying the form first means each table case sees only its own field, never one left by
        // the previous row.
        cgiFreeResources();
        // A null value adds nothing, which is how a table asks for a field that was never
        // submitted. Passing `length` rather than using strlen lets a caller keep NUL bytes in the
        // value.
        if (value) addField("f", std::string_view(value, length));
    }
};

// One row of the integer table: the submitted text, the two bounds, the expected result and the
// value the reader must write. On every failing row that value is 0.
struct IntegerCase {
    const char *value; // null: not submitted
    // Both bounds are inclusive: "16" and "86400" both pass with 16..86400.
    int min, max;
    cgiFieldResultType result;
    int expected;
};

} // namespace

// The rows cover both bounds, the edges of int, overflow well past them, and texts that only begin
// like a number. The int minimum is written as -2147483647 - 1 because the literal 2147483648 is
// not an int, so negating it would not give an int expression.
TEST_F(FieldReaders, Integer)
{
    // clang-format off
    static const IntegerCase cases[] = {
        {"80",          16, 86400, cgiFieldValid,     80},
        {"16",          16, 86400, cgiFieldValid,     16},
        {"86400",       16, 86400, cgiFieldValid,     86400},
        {"-7",          -10, 10,   cgiFieldValid,     -7},
        {"+7",          -10, 10,   cgiFieldValid,     7},
        {"007",         0, 10,     cgiFieldValid,     7},
        {"-0",          0, 0,      cgiFieldValid,     0},
        {"5",           16, 86400, cgiFieldTooSmall,  0},  // not clamped to 16
        {"86401",       16, 86400, cgiFieldTooLarge,  0},
        {"2147483647",  0, 2147483647, cgiFieldValid, 2147483647},
        {"-2147483648", -2147483647 - 1, 0, cgiFieldValid, -2147483647 - 1},
        {"2147483648",  0, 2147483647, cgiFieldTooLarge, 0},
        {"-2147483649", -2147483647 - 1, 0, cgiFieldTooSmall, 0},
        {"99999999999999999999999", 0, 10, cgiFieldTooLarge, 0},
        {"-99999999999999999999999", 0, 10, cgiFieldTooSmall, 0},
        {"80a0",        0, 100,    cgiFieldMalformed, 0},  // cgiFormInteger reads 80
        {" 80",         0, 100,    cgiFieldMalformed, 0},
        {"80 ",         0, 100,    cgiFieldMalformed, 0},
        {"8 0",         0, 100,    cgiFieldMalformed, 0},
        {"+",           0, 100,    cgiFieldMalformed, 0},
        {"-",           0, 100,    cgiFieldMalformed, 0},
        {"--1",         -5, 100,   cgiFieldMalformed, 0},
        {"1.0",         0, 100,    cgiFieldMalformed, 0},
        {"1e2",         0, 1000,   cgiFieldMalformed, 0},
        {"0x10",        0, 100,    cgiFieldMalformed, 0},
        {"\xd9\xa1",    0, 100,    cgiFieldMalformed, 0},  // an Arabic-Indic digit
        {"",            0, 100,    cgiFieldEmpty,     0},
        {nullptr,       0, 100,    cgiFieldMissing,   0},
    };
    // clang-format on
    for (const IntegerCase &c : cases) {
        // Labels each failure with the row's text, since every row fails at the same source line.
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        // strlen stops at the first NUL, so the table cannot hold NUL bytes; the case after the
        // loop covers them.
        form(c.value, c.value ? std::strlen(c.value) : 0);
        // Starting from -1 shows that the reader writes its output on every path. On the failing
        // rows the table expects 0 there.
        int v = -1;
        EXPECT_EQ(cgiFieldInteger("f", c.min, c.max, &v), c.result);
        EXPECT_EQ(v, c.expected);
    }
    // A NUL inside a multipart value is not the end of the number.
    form("12\0"
         "3",
         4);
    int v = -1;
    // The literal is split so that "3" is not read into the octal escape \03. All four bytes reach
    // the reader, and the NUL and trailing digit make the whole text malformed rather than 12.
    EXPECT_EQ(cgiFieldInteger("f", 0, 100, &v), cgiFieldMalformed);
    EXPECT_EQ(v, 0);
}

// Doubles are compared exactly here, which holds because every expected value (1.5, 0.5, -25, 100,
// 0) is exact in binary. Overflow such as 1e999 counts as out of range rather than malformed,
// while infinities, NaN, hexadecimal floats and decimal commas are refused outright.
TEST_F(FieldReaders, Number)
{
    static const struct {
        const char *value;
        double min, max;
        cgiFieldResultType result;
        double expected;
    } cases[] = {
        // clang-format off
        {"1.5",     0, 10,   cgiFieldValid,     1.5},
        {".5",      0, 10,   cgiFieldValid,     0.5},
        {"5.",      0, 10,   cgiFieldValid,     5.0},
        {"-2.5e1",  -30, 0,  cgiFieldValid,     -25.0},
        {"1E+2",    0, 1000, cgiFieldValid,     100.0},
        {"+0",      0, 0,    cgiFieldValid,     0.0},
        {"10.0001", 0, 10,   cgiFieldTooLarge,  0.0},
        {"-0.1",    0, 10,   cgiFieldTooSmall,  0.0},
        {"1e999",   0, 1e308, cgiFieldTooLarge, 0.0},
        {"-1e999",  -1e308, 0, cgiFieldTooSmall, 0.0},
        {".",       0, 10,   cgiFieldMalformed, 0.0},
        {"e5",      0, 10,   cgiFieldMalformed, 0.0},
        {"1e",      0, 10,   cgiFieldMalformed, 0.0},
        {"1e+",     0, 10,   cgiFieldMalformed, 0.0},
        {"1.5kg",   0, 10,   cgiFieldMalformed, 0.0},
        {" 1",      0, 10,   cgiFieldMalformed, 0.0},
        {"inf",     0, 10,   cgiFieldMalformed, 0.0},
        {"+nan",    0, 10,   cgiFieldMalformed, 0.0},  // cgiFormDouble takes it
        {"0x1p3",   0, 10,   cgiFieldMalformed, 0.0},
        {"1,5",     0, 10,   cgiFieldMalformed, 0.0},
        {"",        0, 10,   cgiFieldEmpty,     0.0},
        {nullptr,   0, 10,   cgiFieldMissing,   0.0},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        form(c.value, c.value ? std::strlen(c.value) : 0);
        // -1 is not the 0.0 written on failure, so a reader that left the output alone would be
        // caught.
        double v = -1;
        EXPECT_EQ(cgiFieldNumber("f", c.min, c.max, &v), c.result);
        EXPECT_EQ(v, c.expected);
    }
}

TEST_F(FieldReaders, Choice)
{
    // "UTC" appears at index 0 and again at 3, and "" is last, so `total` decides how much of the
    // list is searched. With 4, "" is out of reach and reads as cgiFieldEmpty; with 5 it matches
    // index 4; with 0 nothing can match.
    static const char *const zones[] = {"UTC", "Europe/Berlin", "Asia/Tokyo", "UTC", ""};
    static const struct {
        const char *value;
        int total;
        cgiFieldResultType result;
        int expected;
    } cases[] = {
        // clang-format off
        {"UTC",           4, cgiFieldValid,        0},  // the lower of two equal choices
        {"Asia/Tokyo",    4, cgiFieldValid,        2},
        {"utc",           4, cgiFieldNoSuchChoice, 0},
        {"UTC ",          4, cgiFieldNoSuchChoice, 0},
        {"Asia",          4, cgiFieldNoSuchChoice, 0},
        {"",              4, cgiFieldEmpty,        0},
        {"",              5, cgiFieldValid,        4},  // "" is a choice
        {nullptr,         4, cgiFieldMissing,      0},
        {"UTC",           0, cgiFieldNoSuchChoice, 0},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        form(c.value, c.value ? std::strlen(c.value) : 0);
        int v = -1;
        // Matching is exact and case-sensitive: "utc", "UTC " and the prefix "Asia" all miss.
        EXPECT_EQ(cgiFieldChoice("f", zones, c.total, &v), c.result);
        EXPECT_EQ(v, c.expected);
    }
    // These are five bytes. The NUL and 'x' belong to the value, so it does not equal "UTC",
    // although a C-string comparison would stop at the NUL.
    form("UTC\0x", 5); // a value that only begins like a choice
    int v = -1;
    EXPECT_EQ(cgiFieldChoice("f", zones, 4, &v), cgiFieldNoSuchChoice);
}

// min and max count bytes, not characters: 63 'a' fit and 64 do not, and the text of 2- to 4-byte
// characters passes within 63. Any control character, including tab, DEL, NUL and the C1 range, is
// rejected, as is any byte run that is not well-formed UTF-8.
TEST_F(FieldReaders, Text)
{
    static const struct {
        std::string value;
        bool submitted;
        int min, max;
        cgiFieldResultType result;
    } cases[] = {
        // clang-format off
        {"pool.ntp.org",        true,  1, 63, cgiFieldValid},
        {std::string(63, 'a'),  true,  1, 63, cgiFieldValid},
        {std::string(64, 'a'),  true,  1, 63, cgiFieldTooLong},
        {"",                    true,  1, 63, cgiFieldTooShort},
        {"",                    true,  0, 63, cgiFieldValid},
        {"ab",                  true,  3, 63, cgiFieldTooShort},
        {"Zürich ☃ 𝄞",          true,  0, 63, cgiFieldValid},     // UTF-8, 2 to 4 bytes
        {"a\nb",                true,  0, 63, cgiFieldBadCharacters},
        {"a\rb",                true,  0, 63, cgiFieldBadCharacters},
        {"a\tb",                true,  0, 63, cgiFieldBadCharacters},
        {"a\x7f",               true,  0, 63, cgiFieldBadCharacters},
        {"a\0b"s,               true,  0, 63, cgiFieldBadCharacters},
        {"a\xc2\x85",           true,  0, 63, cgiFieldBadCharacters},  // C1 NEL
        {"a\xc2\xa0",           true,  0, 63, cgiFieldValid},          // no-break space
        {"\xff",                true,  0, 63, cgiFieldBadCharacters},
        {"\xc3",                true,  0, 63, cgiFieldBadCharacters},  // cut sequence
        {"\xc0\xaf",            true,  0, 63, cgiFieldBadCharacters},  // overlong '/'
        {"\xed\xa0\x80",        true,  0, 63, cgiFieldBadCharacters},  // surrogate
        {"\xf4\x90\x80\x80",    true,  0, 63, cgiFieldBadCharacters},  // above U+10FFFF
        {"",                    false, 0, 63, cgiFieldMissing},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        // A row that was not submitted passes null, so no field is added. data() with size() keeps
        // the NUL of "a\0b"s, which the s suffix makes a three-byte string.
        form(c.submitted ? c.value.data() : nullptr, c.value.size());
        const char *text = nullptr;
        int length = -1;
        EXPECT_EQ(cgiFieldText("f", c.min, c.max, &text, &length), c.result);
        // The reader never leaves the text null, even on failure, so a caller can print it without
        // checking.
        ASSERT_NE(text, nullptr);
        if (c.result == cgiFieldValid) {
            EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.value);
            // The text handed out is NUL-terminated right after `length` bytes.
            EXPECT_EQ(text[length], '\0');
        } else {
            // A failed field yields "" with length 0, never a partial value.
            EXPECT_STREQ(text, "");
            EXPECT_EQ(length, 0);
        }
    }
}

// A null `on` means the on-value "on". The comparison is exact and case-sensitive. An absent field
// is valid and unticked, while any submitted value other than the on-value gives
// cgiFieldNoSuchChoice. That includes empty text, unless "" is itself the on-value.
TEST_F(FieldReaders, Checkbox)
{
    static const struct {
        const char *value;
        const char *on;
        cgiFieldResultType result;
        int checked;
    } cases[] = {
        // clang-format off
        {"on",    nullptr, cgiFieldValid,        1},
        {nullptr, nullptr, cgiFieldValid,        0},  // an unticked box sends nothing
        {"off",   nullptr, cgiFieldNoSuchChoice, 0},
        {"",      nullptr, cgiFieldNoSuchChoice, 0},
        {"ON",    nullptr, cgiFieldNoSuchChoice, 0},
        {"1",     "1",     cgiFieldValid,        1},
        {"on",    "1",     cgiFieldNoSuchChoice, 0},
        {"",      "",      cgiFieldValid,        1},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        form(c.value, c.value ? std::strlen(c.value) : 0);
        int checked = -1;
        EXPECT_EQ(cgiFieldCheckbox("f", c.on, &checked), c.result);
        EXPECT_EQ(checked, c.checked);
    }
}

// There are two entries named "n". The first, 5, is read; the second, 500, would be out of range
// but is never looked at.
TEST_F(FieldReaders, FirstOccurrenceIsRead)
{
    addField("n", "5");
    addField("n", "500");
    int v = 0;
    EXPECT_EQ(cgiFieldInteger("n", 0, 10, &v), cgiFieldValid);
    EXPECT_EQ(v, 5);
    // Name lookup is case-sensitive, so "N" finds nothing.
    EXPECT_EQ(cgiFieldInteger("N", 0, 10, &v), cgiFieldMissing);
}

// Each result maps to a fixed lowercase word, the same word problemsText and the JSON error reply
// print. Numbers cast into the enum that match none of the listed results give "unknown".
TEST(FieldReasons, EveryResultHasItsWord)
{
    static const struct {
        cgiFieldResultType result;
        const char *word;
    } cases[] = {
        {cgiFieldValid, "valid"},
        {cgiFieldMissing, "missing"},
        {cgiFieldEmpty, "empty"},
        {cgiFieldMalformed, "malformed"},
        {cgiFieldTooSmall, "too-small"},
        {cgiFieldTooLarge, "too-large"},
        {cgiFieldTooShort, "too-short"},
        {cgiFieldTooLong, "too-long"},
        {cgiFieldNoSuchChoice, "no-such-choice"},
        {cgiFieldBadCharacters, "bad-characters"},
        {static_cast<cgiFieldResultType>(10), "unknown"},
        {static_cast<cgiFieldResultType>(15), "unknown"},
    };
    for (const auto &c : cases) EXPECT_STREQ(cgiFieldReason(c.result), c.word);
}

namespace {

// Index order matters: the table test expects "Asia/Tokyo" to come back as 3.
const char *const zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Asia/Tokyo",
                             "Australia/Sydney"};
// Used as a checkbox's choice list, its single entry is the on-value, so "confirm" is ticked only
// by "yes".
const char *const yes[] = {"yes"};

// The network time page's form.
const cgiFieldRule ntpRules[] = {
    {"host", cgiFieldKindText, 1, 1, 63, nullptr, 0, 0, nullptr},
    {"interval", cgiFieldKindInteger, 0, 16, 86400, nullptr, 0, 64, nullptr},
    {"zone", cgiFieldKindChoice, 1, 0, 0, zones, 5, 0, nullptr},
    {"sync", cgiFieldKindCheckbox, 0, 0, 0, nullptr, 0, 1, nullptr},
    {"label", cgiFieldKindText, 0, 1, 8, nullptr, 0, 0, "clock"},
    {"confirm", cgiFieldKindCheckbox, 0, 0, 0, yes, 1, 0, nullptr},
    {"drift", cgiFieldKindNumber, 0, -0.5, 0.5, nullptr, 0, 0.25, nullptr},
};
// This comes to seven rules, and it sizes CheckedForm's arrays. As the tests bear out, each rule
// gives a name, a kind, a flag that makes the field required (only host and zone are reported
// missing from an empty form), min, max, choices with their count, a default number and a default
// text.
constexpr int ntpFields = sizeof ntpRules / sizeof ntpRules[0];

// Holds one cgiFormCheck run. `values` has one slot per rule, in rule order; `problems` is filled
// from the front, and `failed` says how many of its slots are used.
struct CheckedForm {
    int failed;
    cgiFieldValue values[ntpFields];
    cgiFieldProblem problems[ntpFields];
};

// Replaces the form with the given fields in the given order, then checks it against ntpRules.
// `out{}` zeroes every slot before the check runs.
CheckedForm checkForm(std::initializer_list<std::pair<const char *, const char *>> fields)
{
    cgiFreeResources();
    for (const auto &[name, value] : fields) addField(name, value);
    CheckedForm out{};
    out.failed = cgiFormCheck(ntpRules, ntpFields, out.values, out.problems);
    return out;
}

// Renders one "field:reason " per problem. The order follows the rule table, not the order of
// submission: a zone sent before interval still comes out after it.
std::string problemsText(const CheckedForm &f)
{
    std::string s;
    for (int i = 0; i < f.failed; i++)
        s += std::string(f.problems[i].field) + ":" + cgiFieldReason(f.problems[i].reason) + " ";
    return s;
}

} // namespace

// An optional field sent empty, such as interval or label, counts as not given and raises no
// problem. A required field sent empty still fails: host as too-short by its length rule, zone as
// empty. "1" is refused for sync because its on-value is "on", and "on" is refused for confirm
// because its on-value is "yes".
TEST_F(FieldReaders, TableChecksTheWholeForm)
{
    static const struct {
        std::initializer_list<std::pair<const char *, const char *>> fields;
        const char *problems;
    } cases[] = {
        // clang-format off
        {{{"host", "pool.ntp.org"}, {"interval", "64"}, {"zone", "UTC"}}, ""},
        {{{"host", "pool.ntp.org"}, {"zone", "UTC"}, {"interval", ""}, {"label", ""}}, ""},
        {{}, "host:missing zone:missing "},
        {{{"host", ""}, {"zone", ""}}, "host:too-short zone:empty "},
        {{{"host", "h"}, {"zone", "Mars"}, {"interval", "5"}}, "interval:too-small zone:no-such-choice "},
        {{{"host", "h"}, {"zone", "UTC"}, {"interval", "80a0"}, {"sync", "1"}},
         "interval:malformed sync:no-such-choice "},
        {{{"host", "h\r\n"}, {"zone", "UTC"}, {"label", "123456789"}, {"confirm", "on"}},
         "host:bad-characters label:too-long confirm:no-such-choice "},
        {{{"host", "h"}, {"zone", "UTC"}, {"drift", "0.6"}}, "drift:too-large "},
        // clang-format on
    };
    for (const auto &c : cases) {
        const CheckedForm f = checkForm(c.fields);
        SCOPED_TRACE(c.problems);
        EXPECT_EQ(problemsText(f), c.problems);
        // No failed slot may carry cgiFieldValid.
        for (int i = 0; i < f.failed; i++) EXPECT_NE(f.problems[i].reason, cgiFieldValid);
    }
}

TEST_F(FieldReaders, TableValuesAndDefaults)
{
    CheckedForm f = checkForm({{"host", "time.example"},
                               {"zone", "Asia/Tokyo"},
                               {"sync", "on"},
                               {"interval", "1024"},
                               {"confirm", "yes"},
                               {"drift", "-0.125"}});
    // The streamed problems are printed only if the assertion fails.
    ASSERT_EQ(f.failed, 0) << problemsText(f);
    EXPECT_STREQ(f.values[0].text, "time.example");
    EXPECT_EQ(f.values[0].length, 12);
    // `given` is 1 because interval was actually sent.
    EXPECT_EQ(f.values[1].integer, 1024);
    EXPECT_EQ(f.values[1].given, 1);
    // A choice yields both its index in the file-level zones and its text.
    EXPECT_EQ(f.values[2].integer, 3);
    EXPECT_STREQ(f.values[2].text, "Asia/Tokyo");
    EXPECT_EQ(f.values[3].integer, 1);
    // "clock" fits within label's 1..8 bytes.
    EXPECT_STREQ(f.values[4].text, "clock"); // not given: the default text
    EXPECT_EQ(f.values[4].given, 0);
    // confirm is ticked by "yes", its only choice.
    EXPECT_EQ(f.values[5].integer, 1);
    // -0.125 is exact in binary, so exact equality holds.
    EXPECT_EQ(f.values[6].number, -0.125);

    // Not given: the defaults; a checkbox not submitted is unticked,
    // whatever its default says.
    f = checkForm({{"host", "h"}, {"zone", "UTC"}, {"interval", ""}});
    ASSERT_EQ(f.failed, 0) << problemsText(f);
    // interval sent as "" falls back to its default 64, with given 0 and the result still valid.
    EXPECT_EQ(f.values[1].integer, 64);
    EXPECT_EQ(f.values[1].given, 0);
    EXPECT_EQ(f.values[1].result, cgiFieldValid);
    // sync's rule default is 1, yet it reads 0.
    EXPECT_EQ(f.values[3].integer, 0);
    // drift was not sent, so it reads its default 0.25.
    EXPECT_EQ(f.values[6].number, 0.25);

    // A failed field keeps its default and says why.
    f = checkForm({{"host", "h"}, {"zone", "UTC"}, {"interval", "100000"}});
    // Only interval fails, because 100000 is above 86400.
    ASSERT_EQ(f.failed, 1);
    EXPECT_EQ(f.values[1].result, cgiFieldTooLarge);
    // It reads its default, not the submitted or a clamped number, and `given` stays 0.
    EXPECT_EQ(f.values[1].integer, 64);
    EXPECT_EQ(f.values[1].given, 0);
}

// Integer bounds are doubles. a's 1.5..3.5 admits only 2 and 3; b's ±1e12 is wider than int, so
// every int passes; c's 5..4 admits no whole number. c therefore fails on every row and, as the
// last rule, is always the last problem. For the row {"1","0"}: a fails since 1 < 1.5, b passes, c
// fails, giving 2.
TEST_F(FieldReaders, IntegerBoundsThatAreNotWhole)
{
    static const cgiFieldRule rule[] = {
        {"a", cgiFieldKindInteger, 1, 1.5, 3.5, nullptr, 0, 0, nullptr},
        {"b", cgiFieldKindInteger, 1, -1e12, 1e12, nullptr, 0, 0, nullptr},
        {"c", cgiFieldKindInteger, 1, 5, 4, nullptr, 0, 0, nullptr},
    };
    static const struct {
        const char *a, *b;
        int failed;
    } cases[] = {{"2", "-2147483648", 1}, {"1", "0", 2}, {"4", "2147483647", 2}, {"3", "7", 1}};
    for (const auto &c : cases) {
        // Each row starts from an empty form.
        cgiFreeResources();
        addField("a", c.a);
        addField("b", c.b);
        addField("c", "5");
        cgiFieldValue values[3];
        cgiFieldProblem problems[3];
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(cgiFormCheck(rule, 3, values, problems), c.failed);
        // problems[failed - 1] is the last problem written, which follows the rule order.
        EXPECT_STREQ(problems[c.failed - 1].field, "c"); // no whole number fits [5, 4]
    }
}

// An upload reads as "" whatever value its entry holds (a replayed capture
// may give it one): the text handed out ends at the length said.
TEST_F(FieldReaders, UploadReadsAsEmptyWhateverItsEntryHolds)
{
    // TempDir gives a directory whose contents the test can list after the form is freed.
    test_support::TempDir dir;
    char path[256];
    // createTempFile writes the created name into `path`. The descriptor is only needed to create
    // the file, so it is closed at once.
    const int fd = createTempFile(dir.file("cgicXXXXXX").c_str(), path, sizeof path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The entry holds the text "not empty" but a length of 0, and names the temporary file.
    ASSERT_TRUE(test_support::addPartEntry("f", "not empty", "f.pem", "", path, 0));
    const char *text = nullptr;
    int length = -1;
    // The reader goes by the length, so the text is "" and valid within 0..9 bytes.
    EXPECT_EQ(cgiFieldText("f", 0, 9, &text, &length), cgiFieldValid);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0);
    int n = 7;
    // The integer reader sees the same empty value and reports cgiFieldEmpty, not a number.
    EXPECT_EQ(cgiFieldInteger("f", 0, 9, &n), cgiFieldEmpty);
    cgiFreeResources();
    // Freeing the form is expected to remove the upload's file, leaving the directory empty.
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(FieldReaders, ErrorReplyListsTheProblems)
{
    // All three fields fail: host is too short, zone is not a choice, interval is below 16.
    const CheckedForm f = checkForm({{"host", ""}, {"zone", "Mars"}, {"interval", "5"}});
    // CapturedOutput collects what the reply writes, so the exact header and body can be compared.
    test_support::CapturedOutput out;
    ASSERT_TRUE(out.ok());
    // The errors array keeps the order of `problems`, which is rule order, and the status line
    // carries both the code and the message.
    EXPECT_EQ(cgiJsonErrorReply(400, "Bad Request", f.problems, f.failed), cgiJsonSuccess);
    EXPECT_EQ(out.text(), "Status: 400 Bad Request\r\n"
                          "Content-type: application/json\r\n\r\n"
                          "{\"success\":false,\"message\":\"Bad Request\",\"errors\":["
                          "{\"field\":\"host\",\"reason\":\"too-short\"},"
                          "{\"field\":\"interval\",\"reason\":\"too-small\"},"
                          "{\"field\":\"zone\",\"reason\":\"no-such-choice\"}]}");
}

// Covers three edge cases. With no problems the errors array is empty. A null message is written
// as "". CR and LF are dropped from the status line, so it stays one line, while the JSON strings
// escape them along with the quote.
TEST(JsonErrorReply, NoProblemsAndOddTexts)
{
    // A field name holding a quote and a newline, to show how JSON escapes them.
    static const cgiFieldProblem odd[] = {{"a\"b\n", cgiFieldMissing}};
    static const struct {
        int status;
        const char *message;
        const cgiFieldProblem *problems;
        int count;
        const char *expected;
    } cases[] = {
        {500, "Internal Server Error", nullptr, 0,
         "Status: 500 Internal Server Error\r\nContent-type: application/json\r\n\r\n"
         "{\"success\":false,\"message\":\"Internal Server Error\",\"errors\":[]}"},
        {400, "Bad\r\nX: y", odd, 1,
         "Status: 400 BadX: y\r\nContent-type: application/json\r\n\r\n"
         "{\"success\":false,\"message\":\"Bad\\r\\nX: y\",\"errors\":["
         "{\"field\":\"a\\\"b\\n\",\"reason\":\"missing\"}]}"},
        {403, nullptr, nullptr, 0,
         "Status: 403 \r\nContent-type: application/json\r\n\r\n"
         "{\"success\":false,\"message\":\"\",\"errors\":[]}"},
    };
    for (const auto &c : cases) {
        test_support::CapturedOutput out;
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(cgiJsonErrorReply(c.status, c.message, c.problems, c.count), cgiJsonSuccess);
        // The comparison covers the whole output, headers included, byte for byte.
        EXPECT_EQ(out.text(), c.expected);
    }
}
