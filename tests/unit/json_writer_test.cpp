// json_writer_test.cpp - the JSON writer: structure and separators,
// escapes of every control character, bytes that are not UTF-8 replaced
// as a WHATWG decoder reads them, misuse and failed writes reported.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>

#include "cgic.h"
#include "runtime_state.h"

using namespace std::string_literals;

namespace {

// What `build` writes through a writer on a fresh stream, and the result
// of cgiJsonFinish.
std::pair<std::string, cgiJsonResultType> written(const std::function<void(cgiJson *)> &build)
{
    // A fresh temporary stream for each call keeps cases apart; if none can be made, the
    // expectation fails and empty text with cgiJsonIO is returned before build runs.
    std::FILE *f = std::tmpfile();
    EXPECT_TRUE(f);
    if (!f) return {"", cgiJsonIO};
    cgiJson json;
    cgiJsonInit(&json, f);
    build(&json);
    // Finish runs before the stream is read back, so whatever it writes, such as brackets of
    // containers still open, is part of the compared text.
    const cgiJsonResultType r = cgiJsonFinish(&json);
    std::string text;
    // The writer leaves the position at the end; reading byte by byte after the rewind returns
    // every byte written, NULs and bytes above 0x7f included.
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return {text, r};
}

// A top-level string of `bytes`, as written.
std::string stringOf(const std::string &bytes)
{
    // The explicit length lets embedded NULs and bytes that are not UTF-8 reach the writer instead
    // of ending the text at the first NUL.
    return written([&](cgiJson *j) {
               cgiJsonStringData(j, nullptr, bytes.data(), static_cast<int>(bytes.size()));
           })
        .first;
}

} // namespace

// Each case must match the compact text exactly, with no blanks between tokens, and Finish must
// report success.
TEST(JsonWriter, Structures)
{
    static const struct {
        const char *name;
        std::function<void(cgiJson *)> build;
        const char *expected;
    } cases[] = {
        {"empty object",
         [](cgiJson *j) {
             cgiJsonObject(j, nullptr);
             cgiJsonEnd(j);
         },
         "{}"},
        {"empty array",
         [](cgiJson *j) {
             cgiJsonArray(j, nullptr);
             cgiJsonEnd(j);
         },
         "[]"},
        {"scalars at the top", [](cgiJson *j) { cgiJsonNull(j, nullptr); }, "null"},
        {"members",
         [](cgiJson *j) {
             cgiJsonObject(j, nullptr);
             cgiJsonString(j, "host", "pool.ntp.org");
             cgiJsonInteger(j, "interval", 64);
             cgiJsonBoolean(j, "sync", 1);
             cgiJsonBoolean(j, "dst", 0);
             cgiJsonNull(j, "cert");
             // A null string pointer comes out as JSON null, the same as cgiJsonNull.
             cgiJsonString(j, "none", nullptr);
             cgiJsonEnd(j);
         },
         "{\"host\":\"pool.ntp.org\",\"interval\":64,\"sync\":true,\"dst\":false,"
         "\"cert\":null,\"none\":null}"},
        {"nesting",
         [](cgiJson *j) {
             cgiJsonObject(j, nullptr);
             cgiJsonArray(j, "a");
             // Both ends of the 64-bit range must come out in full, LLONG_MIN included, whose
             // magnitude does not fit in long long.
             cgiJsonInteger(j, nullptr, LLONG_MIN);
             cgiJsonInteger(j, nullptr, LLONG_MAX);
             cgiJsonObject(j, nullptr);
             cgiJsonEnd(j);
             cgiJsonArray(j, nullptr);
             cgiJsonEnd(j);
             cgiJsonEnd(j);
             cgiJsonObject(j, "o");
             cgiJsonInteger(j, "k", -1);
             cgiJsonEnd(j);
             cgiJsonEnd(j);
         },
         "{\"a\":[-9223372036854775808,9223372036854775807,{},[]],\"o\":{\"k\":-1}}"},
        {"finish closes what is open",
         [](cgiJson *j) {
             // No cgiJsonEnd here: Finish closes the inner object, the array and the outer object,
             // innermost first, giving {"a":[{}]} and still success.
             cgiJsonObject(j, nullptr);
             cgiJsonArray(j, "a");
             cgiJsonObject(j, nullptr);
         },
         "{\"a\":[{}]}"},
        {"keys are escaped",
         [](cgiJson *j) {
             cgiJsonObject(j, nullptr);
             cgiJsonInteger(j, "a\"\\\n\xff", 1);
             cgiJsonEnd(j);
         },
         "{\"a\\\"\\\\\\n\\ufffd\":1}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [text, result] = written(c.build);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(result, cgiJsonSuccess);
    }
}

TEST(JsonWriter, DeepestNesting)
{
    // Exactly CGIC_JSON_DEPTH nested arrays are accepted and Finish closes each one; the "too
    // deep" misuse case opens one more.
    const auto [text, result] = written([](cgiJson *j) {
        for (int i = 0; i < CGIC_JSON_DEPTH; i++) cgiJsonArray(j, nullptr);
    });
    EXPECT_EQ(result, cgiJsonSuccess);
    EXPECT_EQ(text, std::string(CGIC_JSON_DEPTH, '[') + std::string(CGIC_JSON_DEPTH, ']'));
}

TEST(JsonWriter, Escapes)
{
    // Every control character, with the short forms where JSON has them.
    static const char *const expected[32] = {
        "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
        "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
        "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
        "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
    };
    for (int c = 0; c < 32; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(stringOf("a"s + static_cast<char>(c) + "b"), "\"a"s + expected[c] + "b\"");
    }
    static const struct {
        std::string in;
        const char *out;
    } cases[] = {
        {"", "\"\""},
        {"\"", "\"\\\"\""},
        {"\\", "\"\\\\\""},
        {"/ < > & ' \x7f", "\"/ < > & ' \x7f\""}, // need no escape
        {"C:\\path\\\"x\"", "\"C:\\\\path\\\\\\\"x\\\"\""},
    };
    // Among printable bytes only quote and backslash are escaped; slash, angle brackets,
    // ampersand, apostrophe and DEL pass as they are.
    for (const auto &c : cases) EXPECT_EQ(stringOf(c.in), c.out) << c.in;
    // A terminated text stops at its NUL; bytes with a length keep it.
    EXPECT_EQ(written([](cgiJson *j) { cgiJsonString(j, nullptr, "a\0b"); }).first, "\"a\"");
    EXPECT_EQ(stringOf("a\0b"s), "\"a\\u0000b\"");
}

TEST(JsonWriter, BytesThatAreNotUtf8)
{
    // One U+FFFD for each stretch a WHATWG decoder replaces; well-formed
    // sequences pass as they are.
    static const struct {
        const char *name;
        std::string in;
        const char *out;
    } cases[] = {
        // clang-format off
        {"two-byte",           "\xc3\xa9",              "\xc3\xa9"},
        {"three-byte",         "\xe2\x98\x83",          "\xe2\x98\x83"},
        {"four-byte",          "\xf0\x9d\x84\x9e",      "\xf0\x9d\x84\x9e"},
        {"highest",            "\xf4\x8f\xbf\xbf",      "\xf4\x8f\xbf\xbf"},
        {"stray continuation", "a\x80z",                "a\\ufffdz"},
        {"two strays",         "\x80\xbf",              "\\ufffd\\ufffd"},
        {"lead never used",    "\xc0\xc1\xf5\xff",      "\\ufffd\\ufffd\\ufffd\\ufffd"},
        {"overlong two-byte",  "\xc0\xaf",              "\\ufffd\\ufffd"},
        {"overlong three",     "\xe0\x80\xaf",          "\\ufffd\\ufffd\\ufffd"},
        {"overlong four",      "\xf0\x80\x80\xaf",      "\\ufffd\\ufffd\\ufffd\\ufffd"},
        {"surrogate",          "\xed\xa0\x80",          "\\ufffd\\ufffd\\ufffd"},
        {"above U+10FFFF",     "\xf4\x90\x80\x80",      "\\ufffd\\ufffd\\ufffd\\ufffd"},
        {"cut at the end",     "a\xe2\x98",             "a\\ufffd"},
        {"cut before ASCII",   "\xe2\x98z",             "\\ufffdz"},
        {"cut four-byte",      "\xf0\x9d\x84z",         "\\ufffdz"},
        {"cut then whole",     "\xe2\xe2\x98\x83",      "\\ufffd\xe2\x98\x83"},
        {"lone lead at end",   "\xf0",                  "\\ufffd"},
        {"latin-1",            "caf\xe9!",              "caf\\ufffd!"},
        {"control after bad",  "\xff\n",                "\\ufffd\\n"},
        // clang-format on
    };
    // In "\xe2\xe2\x98\x83" only the first, cut lead is replaced and the whole three-byte sequence
    // after it passes; "\xe0\x80\xaf" gives three replacements because 0x80 cannot follow 0xe0, so
    // the lead and each continuation are replaced alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stringOf(c.in), "\""s + c.out + "\"");
    }
}

// After a misuse nothing more is written and Finish adds no closing brackets, so "{" and "[1" stay
// open; finishing with no value at all is misuse too.
TEST(JsonWriter, MisuseStopsTheWriter)
{
    static const struct {
        const char *name;
        std::function<void(cgiJson *)> build;
        const char *written; // up to the misuse
    } cases[] = {
        {"nothing written", [](cgiJson *) {}, ""},
        {"a key at the top", [](cgiJson *j) { cgiJsonInteger(j, "k", 1); }, ""},
        {"a second top value",
         [](cgiJson *j) {
             // A complete top-level value ends the document, so the second integer is refused and
             // only "1" remains.
             cgiJsonInteger(j, nullptr, 1);
             cgiJsonInteger(j, nullptr, 2);
         },
         "1"},
        {"a member without its key",
         [](cgiJson *j) {
             cgiJsonObject(j, nullptr);
             // Inside an object a value needs a key; once the keyless integer is refused, the
             // later keyed member is not written either.
             cgiJsonInteger(j, nullptr, 1);
             cgiJsonInteger(j, "k", 2);
         },
         "{"},
        {"a key in an array",
         [](cgiJson *j) {
             cgiJsonArray(j, nullptr);
             cgiJsonInteger(j, nullptr, 1);
             cgiJsonObject(j, "k");
         },
         "[1"},
        {"an end with nothing open",
         [](cgiJson *j) {
             cgiJsonNull(j, nullptr);
             cgiJsonEnd(j);
         },
         "null"},
        {"too deep",
         [](cgiJson *j) {
             // The <= opens CGIC_JSON_DEPTH + 1 arrays and the last is refused, so the expected
             // literal holds exactly CGIC_JSON_DEPTH brackets and must follow that constant.
             for (int i = 0; i <= CGIC_JSON_DEPTH; i++) cgiJsonArray(j, nullptr);
         },
         "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["},
        {"a negative length",
         [](cgiJson *j) {
             cgiJsonArray(j, nullptr);
             // A negative length is refused even where a value is allowed, leaving the array open
             // as "[".
             cgiJsonStringData(j, nullptr, "x", -1);
         },
         "["},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [text, result] = written(c.build);
        EXPECT_EQ(result, cgiJsonMisuse);
        EXPECT_EQ(text, c.written);
    }
}

TEST(JsonWriter, FailedWriteIsReported)
{
    // Writes to /dev/full fail for lack of space; where the device is absent the test is skipped,
    // not failed.
    std::FILE *full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full";
    cgiJson json;
    cgiJsonInit(&json, full);
    cgiJsonObject(&json, nullptr);
    cgiJsonString(&json, "k", "v");
    // The small writes can sit in the stdio buffer until Finish flushes them, so Finish is where
    // cgiJsonIO is expected.
    EXPECT_EQ(cgiJsonFinish(&json), cgiJsonIO);
    std::fclose(full);
}

TEST(JsonWriter, StartWritesTheContentType)
{
    // cgiJsonStart is given no stream; the text read back from out shows the header, a blank line
    // with CR LF ends, then the JSON with nothing after it.
    test_support::CapturedOutput out;
    ASSERT_TRUE(out.ok());
    cgiJson json;
    cgiJsonStart(&json);
    cgiJsonObject(&json, nullptr);
    cgiJsonBoolean(&json, "ok", 1);
    EXPECT_EQ(cgiJsonFinish(&json), cgiJsonSuccess);
    EXPECT_EQ(out.text(), "Content-type: application/json\r\n\r\n{\"ok\":true}");
}
