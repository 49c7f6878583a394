// urlencoded_test.cpp - URL-encoded forms: splitting into name=value
// entries, percent and plus decoding, reading a POST body or the query
// string, and the lookup of entries by name.
#include <cstdio>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "cgic/runtime.h"
#include "guarded_memory.h"
#include "runtime_state.h"

using namespace cgic::detail;

using namespace std::literals;
using test_support::formText;
using test_support::GuardedMemory;

namespace {

class Urlencoded : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with the constants set up and an empty entry list.
        cgiSetupConstants();
        cgiFreeResources();
    }
    void TearDown() override { cgiFreeResources(); }
};

// One expected entry; `value` holds every decoded byte, zero bytes included.
struct Field {
    std::string_view name;
    std::string_view value;
    // In every case here, this counts the decoded bytes before the first zero byte. For example,
    // "%00ab" gives 0 and a raw "a\0" gives 1.
    int valueLength;
};

void expectEntries(const std::vector<Field> &expected, std::string_view input)
{
    const cgiFormEntry *e = cgiFormEntryFirst;
    // The ASSERT at the top of each step stops the walk before a missing entry is dereferenced.
    for (size_t i = 0; i < expected.size(); i++, e = e->next) {
        const Field &f = expected[i];
        ASSERT_NE(e, nullptr) << "'" << input << "': entry " << i << " missing";
        EXPECT_EQ(std::string_view(e->attr), f.name) << "'" << input << "' entry " << i;
        // The decoded bytes and the terminator after them.
        EXPECT_EQ(std::string_view(e->value, f.value.size() + 1), std::string(f.value) + '\0')
            << "'" << input << "' entry " << i;
        EXPECT_EQ(e->valueLength, f.valueLength) << "'" << input << "' entry " << i;
        // URL-encoded entries must carry non-null file name, content type and temporary file
        // fields, each empty.
        ASSERT_TRUE(entryFileName(e) && entryContentType(e) && entryTempFile(e));
        EXPECT_STREQ(entryFileName(e), "");
        EXPECT_STREQ(entryContentType(e), "");
        EXPECT_STREQ(entryTempFile(e), "");
    }
    EXPECT_EQ(e, nullptr) << "'" << input << "': more entries than expected";
}

} // namespace

// A piece is split at its first '='. A piece without '=' joins the next name together with its
// '&', so "a=1&b&x=3" gives the name "b&x", and a last piece without '=' makes no entry. In
// "%%41", the first '%' starts an escape whose digits are '%' (worth 0) and '4', giving byte 0x04
// and then '1'.
TEST_F(Urlencoded, ParsesPairsAndDecodesThem)
{
    const struct {
        std::string_view input;
        std::vector<Field> fields;
    } cases[] = {
        {"a=1&b=2", {{"a", "1", 1}, {"b", "2", 1}}},
        {"a=1&a=2", {{"a", "1", 1}, {"a", "2", 1}}},
        {"", {}},
        {"a", {}},
        {"a=1&b", {{"a", "1", 1}}},
        {"a=1&b&x=3", {{"a", "1", 1}, {"b&x", "3", 1}}},
        {"a=1&&b=2", {{"a", "1", 1}, {"&b", "2", 1}}},
        {"a=b=x", {{"a", "b=x", 3}}},
        {"=x", {{"", "x", 1}}},
        {"a=", {{"a", "", 0}}},
        {"=", {{"", "", 0}}},
        {"a=1&", {{"a", "1", 1}}},
        {"a=1&b=2&", {{"a", "1", 1}, {"b", "2", 1}}},
        {"x+y=1%2B1", {{"x y", "1+1", 3}}},
        {"+=+", {{" ", " ", 1}}},
        {"n%3D=%26", {{"n=", "&", 1}}},
        {"v=%41%4a%4A", {{"v", "AJJ", 3}}},
        {"v=%C3%a9", {{"v", "\xc3\xa9", 2}}},
        {"v=%zz", {{"v", "\0"sv, 0}}},
        {"v=%00ab", {{"v", "\0ab"sv, 0}}},
        {"v=%7zq", {{"v", "pq", 2}}},
        {"v=100%", {{"v", "100", 3}}},
        {"v=100%4", {{"v", "100", 3}}},
        {"v=%%41",
         {{"v",
           "\x04"
           "1",
           2}}},
        // Bytes above 127 inside an escape count as the digit 0.
        {"v=%\xff"
         "A%A\x80",
         {{"v", "\x0a\xa0", 2}}},
        // "&" ends the value before decoding, even inside an escape.
        {"a=%2&b=1", {{"a", "", 0}, {"b", "1", 1}}},
        {"a%=1", {{"a", "1", 1}}},
        // A '+' or '%' inside an escape is one of its digits (worth 0).
        {"v=%+1+", {{"v", "\x01 ", 2}}},
        {"v=%%+", {{"v", "\0"sv, 0}}},
        {"v=a+%2b+b%20%20c++", {{"v", "a + b  c  ", 10}}},
        {"v=plain+then%41%42%43", {{"v", "plain thenABC", 13}}},
    };
    // Each input is copied to end right at the inaccessible page, so any read past the given
    // length crashes the test.
    GuardedMemory memory;
    ASSERT_TRUE(memory.ok());
    for (const auto &c : cases) {
        // Parsing appends to the list, so each case starts from an empty one.
        cgiFreeResources();
        // No terminator: the input ends right before an inaccessible page.
        const char *data = memory.copy(c.input);
        EXPECT_EQ(cgiParseFormInput(data, static_cast<int>(c.input.size())), cgiParseSuccess)
            << "'" << c.input << "'";
        expectEntries(c.fields, c.input);
    }
}

TEST_F(Urlencoded, ParsingAppendsToTheEntriesAlreadyThere)
{
    // A hand-built entry comes first. Both parses must add after it, keeping list order.
    ASSERT_TRUE(test_support::addFormEntry("z", "0"));
    ASSERT_EQ(cgiParseFormInput("a=1&b=2", 7), cgiParseSuccess);
    ASSERT_EQ(cgiParseFormInput("c=3", 3), cgiParseSuccess);
    EXPECT_EQ(formText(), "z=0;a=1;b=2;c=3;");
}

TEST_F(Urlencoded, PostBodyIsReadForExactlyContentLengthBytes)
{
    const struct {
        const char *body;
        int contentLength;
        cgiParseResultType result;
        const char *form;
        long bytesRead; // -1: not looked at
    } cases[] = {
        {"a=1&b=2", 7, cgiParseSuccess, "a=1;b=2;", 7},
        {"a=1&b=2", 3, cgiParseSuccess, "a=1;", 3},
        {"a=1&", 10, cgiParseIO, "", -1},
        {"", 5, cgiParseIO, "", -1},
        {"a=1", 0, cgiParseSuccess, "", 0},
        {"a=1", -1, cgiParseMemory, "", 0},
    };
    FILE *const savedIn = cgiIn;
    for (const auto &c : cases) {
        cgiFreeResources();
        FILE *body = std::tmpfile();
        ASSERT_NE(body, nullptr);
        std::fputs(c.body, body);
        // Rewinding makes the parse read the body from its start, and ftell then shows how many
        // bytes it took.
        std::rewind(body);
        cgiIn = body;
        cgiContentLength = c.contentLength;
        EXPECT_EQ(cgiParsePostFormInput(), c.result) << c.body << " / " << c.contentLength;
        EXPECT_EQ(formText(), c.form) << c.body << " / " << c.contentLength;
        if (c.bytesRead >= 0) {
            EXPECT_EQ(std::ftell(body), c.bytesRead) << c.body << " / " << c.contentLength;
        }
        std::fclose(body);
    }
    cgiIn = savedIn;
}

TEST_F(Urlencoded, GetParsesContentLengthBytesOfTheQueryString)
{
    // The query string is pointed at a local array and restored at the end.
    char *const savedQuery = cgiQueryString;
    char query[] = "a=1&b=%41&c=3";
    cgiQueryString = query;
    cgiContentLength = static_cast<int>(std::strlen(query));
    EXPECT_EQ(cgiParseGetFormInput(), cgiParseSuccess);
    EXPECT_EQ(formText(), "a=1;b=A;c=3;");

    cgiFreeResources();
    // For GET, cgiContentLength is also the number of query bytes parsed: 9 bytes cover
    // "a=1&b=%41", so c=3 is left out.
    cgiContentLength = 9;
    EXPECT_EQ(cgiParseGetFormInput(), cgiParseSuccess);
    EXPECT_EQ(formText(), "a=1;b=A;");
    cgiQueryString = savedQuery;
}

TEST_F(Urlencoded, FindWalksTheEntriesOfOneNameInRequestOrder)
{
    // The query is 20 bytes long. "ab" must not match a search for "a", so the values found are 1,
    // 2 and 4 in order.
    ASSERT_EQ(cgiParseFormInput("a=1&a=2&b=3&ab=x&a=4", 20), cgiParseSuccess);
    EXPECT_EQ(cgiFormEntryFindNext(), nullptr) << "no search started yet";

    const cgiFormEntry *e = cgiFormEntryFindFirst("a");
    std::string values;
    for (; e; e = cgiFormEntryFindNext()) values += e->value;
    EXPECT_EQ(values, "124");
    EXPECT_EQ(cgiFormEntryFindNext(), nullptr) << "an exhausted search stays exhausted";

    // A new search, for any name, abandons the one before.
    ASSERT_NE(cgiFormEntryFindFirst("a"), nullptr);
    // Starting a search for "a" and then one for "b" leaves only b's single entry for FindNext.
    e = cgiFormEntryFindFirst("b");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->value, "3");
    EXPECT_EQ(cgiFormEntryFindNext(), nullptr);
}

TEST_F(Urlencoded, FindMatchesWholeNamesCaseSensitively)
{
    // 16 bytes, including "=3", an entry with an empty name that a search for "" must find.
    ASSERT_EQ(cgiParseFormInput("Volume=1&ab=2&=3", 16), cgiParseSuccess);
    static const struct {
        const char *name;
        const char *value; // null: no entry
    } cases[] = {
        {"Volume", "1"}, {"volume", nullptr}, {"VOLUME", nullptr}, {"ab", "2"},
        {"a", nullptr},  {"abc", nullptr},    {"", "3"},
    };
    for (const auto &c : cases) {
        const cgiFormEntry *e = cgiFormEntryFindFirst(c.name);
        if (!c.value) {
            EXPECT_EQ(e, nullptr) << "'" << c.name << "'";
            continue;
        }
        ASSERT_NE(e, nullptr) << "'" << c.name << "'";
        EXPECT_STREQ(e->value, c.value) << "'" << c.name << "'";
    }
}

// The pieces one after the other.
std::string cat(std::initializer_list<std::string_view> pieces)
{
    std::string s;
    // string_view pieces keep embedded zero bytes such as "\0"sv, which a C string would cut
    // short.
    for (std::string_view p : pieces) s.append(p);
    return s;
}

// A body of many fields of every awkward shape, posted with raw zero
// bytes in it, against the entries each shape must give.
TEST_F(Urlencoded, ManyFieldsOfEveryShapeKeepTheirNamesAndValues)
{
    struct Shape {
        std::string raw;
        std::vector<Field> fields;
    };
    std::string body;
    std::vector<Field> expected;
    // A deque never moves elements it already holds when pushing at the back, so the string_views
    // that keep returns stay valid. A vector could reallocate and leave them dangling.
    std::deque<std::string> texts; // the expected names and values
    const auto keep = [&texts](std::string s) -> std::string_view {
        texts.push_back(std::move(s));
        return texts.back();
    };
    // 5000 rounds of seven shapes, each shape giving one entry: 35000 entries in all.
    for (int i = 0; i < 5000; i++) {
        const std::string ns = std::to_string(i);
        const std::string_view n = ns;
        // Used for expected lengths. For example, i = 42 gives "value42", whose length is 5 + 2 =
        // 7.
        const int digits = static_cast<int>(n.size());
        // Both shapes with zero bytes end their counted length at the first zero: "%00" decodes to
        // one, giving 0, and "a\0" holds a raw one, giving 1. The "lone" shape relies on the '&'
        // after it being kept in the next field's name.
        const Shape shapes[] = {
            {cat({"name", n, "=value", n}),
             {{keep(cat({"name", n})), keep(cat({"value", n})), 5 + digits}}},
            {"=", {{"", "", 0}}},
            {cat({"dup=", n}), {{"dup", keep(ns), digits}}},
            {cat({"z=%00", n}), {{"z", keep(cat({"\0"sv, n})), 0}}},
            {cat({"nul=a\0"sv, n}), {{"nul", keep(cat({"a\0"sv, n})), 1}}},
            // A piece without '=' joins the name of the next field.
            {cat({"lone", n, "&x%3D+=%41+"}), {{keep(cat({"lone", n, "&x= "})), "A ", 2}}},
            {"e=", {{"e", "", 0}}},
        };
        for (const Shape &s : shapes) {
            // Every shape is followed by '&', which keeps it a separate piece.
            body.append(s.raw).append("&");
            expected.insert(expected.end(), s.fields.begin(), s.fields.end());
        }
    }
    body.append("tail"); // a last piece without '=' makes no entry

    FILE *const savedIn = cgiIn;
    FILE *in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    // fwrite, unlike fputs, copies the raw zero bytes into the body.
    ASSERT_EQ(std::fwrite(body.data(), 1, body.size(), in), body.size());
    std::rewind(in);
    cgiIn = in;
    cgiContentLength = static_cast<int>(body.size());
    EXPECT_EQ(cgiParsePostFormInput(), cgiParseSuccess);
    // cgiIn is restored and the body closed before the entries are checked, so a failed check
    // cannot skip them.
    cgiIn = savedIn;
    std::fclose(in);
    expectEntries(expected, "the posted body");
}
