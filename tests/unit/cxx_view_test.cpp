// cxx_view_test.cpp - the C++ view of the request (cgic.hpp) and the walk
// beneath it (cgiFormFieldNext, cgiFormFieldFile): one form read through
// both interfaces must say the same, and a walk and the C lookup never
// move each other.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "cgic.hpp"
#include "cgic/multipart.h"
#include "files.h"
#include "multipart_fixture.h"
#include "runtime_state.h"

using namespace cgic::detail;

// Both ranges must model forward_range so standard range algorithms such as std::ranges::distance,
// used below, accept them. An upload cannot be copied and moves without throwing, so each open
// file has exactly one owner.
static_assert(std::ranges::forward_range<cgic::entry_range>);
static_assert(std::ranges::forward_range<cgic::value_range>);
static_assert(!std::is_copy_constructible_v<cgic::upload>);
static_assert(std::is_nothrow_move_constructible_v<cgic::upload>);

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// 3000 bytes whose values follow i * 7 + 3 wrapped to a byte, so a short, skipped or shifted read
// shows as a mismatch; the pattern includes NUL, for example at i = 219, where 219 * 7 + 3 = 1536
// = 6 * 256.
std::string photo()
{
    std::string bytes(3000, '\0');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

// A multipart form with uploads, line breaks and NULs in values and
// duplicate names, then URL-encoded fields appended to the same list.
class CxxView : public ::testing::Test {
protected:
    // The multipart body is parsed first and the query string's fields are appended after it, so
    // every URL-encoded entry comes after every multipart entry in the list, as the walk test
    // expects.
    void SetUp() override
    {
        using fixture::field;
        using fixture::upload;
        cgiSetupConstants();
        fixture::Part typed = field("typed", "<b>x</b>");
        // The extra part header gives "typed" a content type without a file name, so it stays a
        // plain field rather than an upload.
        typed.headers += "Content-Type: text/html; charset=utf-8\r\n";
        const std::string body = fixture::multipartBody(
            "AB", {field("plain", "hello"), upload("up", "photo.png", "image/png", photo()),
                   field("crlf", "one\r\ntwo\r\r\nthree\n"), field("nul", "a\0b\0"s), typed,
                   field("dup", "first"), upload("empty", "e.txt", "text/plain", ""),
                   field("dup", "second"), field("blank", ""), field("dup", "third"),
                   upload("twice", "one.txt", "text/plain", "first file"),
                   upload("twice", "two.txt", "text/plain", "second file")});
        // Uploads are spooled into files made from the test folder's template; TearDown checks
        // that all of them are gone.
        ASSERT_EQ(fixture::parseIntoForm(body, dir.fileTemplate()), cgiParseSuccess);
        // %0D%0A decodes to CR LF, %00 cuts "cut" to "x", "+" becomes a space so n is " 12", and d
        // keeps its "kg" suffix for the number readers. sizeof - 1 leaves out the literal's
        // closing NUL.
        const char query[] = "url=a%0D%0Ab&cut=x%00y&dup=fourth&n=+12&d=-2.5e1kg";
        ASSERT_EQ(cgiParseFormInput(query, sizeof query - 1), cgiParseSuccess);
    }
    void TearDown() override
    {
        // Freeing the form must also delete every upload file the parse made, which leaves the
        // folder empty.
        cgiFreeResources();
        EXPECT_TRUE(dir.names().empty());
    }

    test_support::TempDir dir;
};

// What cgiFormString delivers, and its code.
std::pair<std::string, cgiFormResultType> cString(const char *name)
{
    // The buffer fits every value used here. The std::string made from it stops at its first NUL,
    // which is exactly what a C caller would see.
    char buffer[4096];
    const cgiFormResultType r = cgiFormString(name, buffer, sizeof buffer);
    return {buffer, r};
}

std::vector<std::string> cMultiple(const char *name)
{
    // Any result other than cgiFormMemory is taken to leave a NULL-terminated array, even for a
    // name with no entries, since the test expects an empty list there; the array is released with
    // cgiStringArrayFree.
    char **array = nullptr;
    std::vector<std::string> out;
    if (cgiFormStringMultiple(name, &array) == cgiFormMemory) return out;
    for (char **s = array; *s; s++) out.emplace_back(*s);
    cgiStringArrayFree(array);
    return out;
}

} // namespace

TEST_F(CxxView, FieldIsTheRawFirstValue)
{
    struct Case {
        const char *name;
        std::optional<std::string> raw; // what cgic::field gives
        const char *cText;              // what cgiFormString gives
        cgiFormResultType cCode;
    };
    // Names are matched case-sensitively: "Plain" is not found, though "plain" is.
    const Case cases[] = {
        {"plain", "hello", "hello", cgiFormSuccess},
        {"dup", "first", "first", cgiFormSuccess},
        {"blank", "", "", cgiFormEmpty},
        {"typed", "<b>x</b>", "<b>x</b>", cgiFormSuccess},
        // Line breaks: raw here, one LF per CR/LF run's larger count there.
        {"crlf", "one\r\ntwo\r\r\nthree\n", "one\ntwo\n\nthree\n", cgiFormSuccess},
        {"url", "a\r\nb", "a\nb", cgiFormSuccess},
        // A multipart value keeps its NULs; the C copy stops at the first.
        {"nul", "a\0b\0"s, "a", cgiFormSuccess},
        // A URL-encoded value ends at its first NUL in both.
        {"cut", "x", "x", cgiFormSuccess},
        // An upload's value is empty; its contents are read as a file.
        {"up", "", "", cgiFormEmpty},
        {"missing", std::nullopt, "", cgiFormNotFound},
        {"Plain", std::nullopt, "", cgiFormNotFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string_view> got = cgic::field(c.name);
        ASSERT_EQ(got.has_value(), c.raw.has_value());
        if (got) {
            EXPECT_EQ(std::string(*got), *c.raw);
        }
        const auto [text, code] = cString(c.name);
        EXPECT_EQ(text, c.cText);
        EXPECT_EQ(code, c.cCode);
        // Without CR, LF and NUL the two agree byte for byte.
        if (got && got->find_first_of("\r\n\0"sv) == std::string_view::npos) {
            // Only values without CR, LF or NUL are compared directly, since those are the bytes
            // the C copy rewrites or stops at.
            EXPECT_EQ(std::string(*got), text);
        }
    }
}

// The walk yields every entry in parse order, uploads with an empty value, and keeps raw line
// breaks and NULs; "n= 12" shows the "+" already decoded to a space.
TEST_F(CxxView, FieldsWalkEveryEntryInRequestOrder)
{
    std::vector<std::string> walked;
    for (const cgic::entry &e : cgic::fields())
        walked.push_back(std::string(e.name()) + "=" + std::string(e.value()));
    const std::vector<std::string> expected = {"plain=hello",
                                               "up=",
                                               "crlf=one\r\ntwo\r\r\nthree\n",
                                               "nul=a\0b\0"s,
                                               "typed=<b>x</b>",
                                               "dup=first",
                                               "empty=",
                                               "dup=second",
                                               "blank=",
                                               "dup=third",
                                               "twice=",
                                               "twice=",
                                               "url=a\r\nb",
                                               "cut=x",
                                               "dup=fourth",
                                               "n= 12",
                                               "d=-2.5e1kg"};
    EXPECT_EQ(walked, expected);
    // The same list as the runtime holds it (uploads aside).
    std::vector<std::string> held;
    // The runtime's own list gives the same sequence once each upload's value is shown as empty,
    // as the view shows it.
    for (const reference::Entry &e : fixture::formEntries())
        held.push_back(e.attr + "=" + (e.upload ? "" : e.value));
    EXPECT_EQ(walked, held);
}

TEST_F(CxxView, ValuesAgreeWithFormStringMultiple)
{
    const char *names[] = {"dup", "twice", "plain", "blank", "missing", "up"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        std::vector<std::string> view;
        for (std::string_view v : cgic::values(name)) view.emplace_back(v);
        EXPECT_EQ(view, cMultiple(name));
        EXPECT_EQ(cgic::values(name).empty(), view.empty());
    }
    std::vector<std::string> dups;
    for (std::string_view v : cgic::values("dup")) dups.emplace_back(v);
    // The URL-encoded "fourth" comes last, after the three multipart values.
    EXPECT_EQ(dups, (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

// The lookup behind the C accessors keeps one cursor; a walk over the
// view neither moves it nor follows it.
TEST_F(CxxView, WalkAndLookupCursorAreIndependent)
{
    // A walk in the middle of a lookup leaves the lookup where it was.
    const cgiFormEntry *first = cgiFormEntryFindFirst("dup");
    // The lookup is opened with FindFirst; the walk and the distance count in between must not
    // disturb it, so FindNext still gives "second".
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->value, "first");
    int entries = 0;
    // Counting the non-empty names walks all 17 entries; distance then walks the four "dup"
    // values.
    for (const cgic::entry &e : cgic::fields()) entries += !e.name().empty();
    EXPECT_EQ(entries, 17);
    EXPECT_EQ(std::ranges::distance(cgic::values("dup")), 4);
    const cgiFormEntry *second = cgiFormEntryFindNext();
    ASSERT_TRUE(second);
    EXPECT_STREQ(second->value, "second");

    // C accessors inside a walk, each restarting the lookup, leave the
    // walk where it was.
    std::vector<std::string> seen;
    // Every C accessor inside the loop restarts the shared lookup; the view keeps its own place,
    // so seen still lists all four values once each.
    for (std::string_view v : cgic::values("dup")) {
        seen.emplace_back(v);
        EXPECT_EQ(cMultiple("twice").size(), 2u);
        int n = 0;
        EXPECT_EQ(cgiFormInteger("n", &n, 0), cgiFormSuccess);
        // The leading blank of " 12" is skipped, giving 12.
        EXPECT_EQ(cgic::integer("n"), 12);
        EXPECT_EQ(cgic::field("dup"), "first");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

TEST_F(CxxView, CWalkStoresADefinedResultOnEveryPath)
{
    // The outputs start as "untouched" and -1, so any path that leaves one unwritten is caught by
    // the checks.
    const char *name = "untouched";
    const char *value = "untouched";
    int length = -1;
    const cgiFormField *f = cgiFormFieldNext(nullptr, &name, &value, &length);
    ASSERT_TRUE(f);
    EXPECT_STREQ(name, "plain");
    EXPECT_EQ(std::string(value, static_cast<size_t>(length)), "hello");
    // Any output may be left out.
    EXPECT_EQ(cgiFormFieldNext(nullptr, nullptr, nullptr, nullptr), f);
    // The count starts at 1 because the first field was already fetched with a null start.
    int count = 1;
    const cgiFormField *last = f;
    while ((f = cgiFormFieldNext(f, &name, &value, &length))) {
        // Every value is NUL-terminated at its length, even one that holds inner NULs.
        EXPECT_EQ(value[length], '\0') << name;
        last = f;
        count++;
    }
    // The last call, which returns null, still stores "", "" and 0 rather than leaving the last
    // field's values.
    EXPECT_EQ(count, 17);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(value, "");
    EXPECT_EQ(length, 0);
    // Continuing from the last field gives null, so the walk cannot wrap around.
    EXPECT_EQ(cgiFormFieldNext(last, nullptr, nullptr, nullptr), nullptr);

    struct Case {
        const char *field;
        cgiFormResultType code;
        const char *fileName;
        const char *contentType;
        int size;
    };
    // A non-upload gives cgiFormNotAFile with no file name and size 0, though "typed" still
    // reports its part's content type; a null field gives cgiFormNotFound; "twice" reports the
    // first of its two uploads.
    const Case cases[] = {
        {"up", cgiFormSuccess, "photo.png", "image/png", 3000},
        {"empty", cgiFormSuccess, "e.txt", "text/plain", 0},
        {"twice", cgiFormSuccess, "one.txt", "text/plain", 10},
        {"typed", cgiFormNotAFile, "", "text/html", 0},
        {"nul", cgiFormNotAFile, "", "", 0},
        {"url", cgiFormNotAFile, "", "", 0},
        {nullptr, cgiFormNotFound, "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field ? c.field : "(null field)");
        // entry_iterator(name).field() gives the first field with that name.
        const cgiFormField *at = c.field ? cgic::entry_iterator(c.field).field() : nullptr;
        ASSERT_EQ(at == nullptr, c.field == nullptr);
        const char *fileName = "untouched";
        const char *contentType = "untouched";
        int size = -1;
        EXPECT_EQ(cgiFormFieldFile(at, &fileName, &contentType, &size), c.code);
        EXPECT_STREQ(fileName, c.fileName);
        EXPECT_STREQ(contentType, c.contentType);
        EXPECT_EQ(size, c.size);
        // Leaving out every output changes nothing about the code returned.
        EXPECT_EQ(cgiFormFieldFile(at, nullptr, nullptr, nullptr), c.code);
    }
}

TEST_F(CxxView, UploadReadsWhatTheCAccessorsRead)
{
    struct Case {
        const char *name;
        bool opens;
        std::string contents;
    };
    const Case cases[] = {
        {"up", true, photo()}, {"empty", true, ""}, {"twice", true, "first file"},
        {"typed", false, ""},  {"url", false, ""},  {"missing", false, ""},
    };
    for (const Case &c : cases) {
        // Reading in pieces of 1, 7 and 4096 bytes takes 3000, 429 and one read for the photo, so
        // a piece boundary falls both inside and at the end of the data.
        for (size_t piece : {1u, 7u, 4096u}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            std::optional<cgic::upload> file = cgic::upload::open(c.name);
            cgiFilePtr handle = nullptr;
            // The C open is checked too, and its handle closed at once, so both interfaces agree
            // on which names are uploads: "typed" and "url" are plain fields and "missing" has no
            // entry.
            const cgiFormResultType opened = cgiFormFileOpen(c.name, &handle);
            EXPECT_EQ(opened == cgiFormSuccess, c.opens);
            if (handle) cgiFormFileClose(handle);
            ASSERT_EQ(file.has_value(), c.opens);
            if (!file) continue;
            char name[64];
            char type[64];
            int size = -1;
            EXPECT_EQ(cgiFormFileName(c.name, name, sizeof name), cgiFormSuccess);
            EXPECT_EQ(cgiFormFileContentType(c.name, type, sizeof type), cgiFormSuccess);
            EXPECT_EQ(cgiFormFileSize(c.name, &size), cgiFormSuccess);
            EXPECT_EQ(file->file_name(), name);
            EXPECT_EQ(file->content_type(), type);
            EXPECT_EQ(file->size(), size);
            std::string read;
            std::vector<char> buffer(piece);
            // read returns how many bytes it filled, never more than the buffer holds, and 0 at
            // the end of the file.
            for (size_t got; (got = file->read(buffer)) > 0;) {
                EXPECT_LE(got, piece);
                read.append(buffer.data(), got);
            }
            EXPECT_EQ(read, c.contents);
            // Past the end, a further read and a read into an empty span both return 0.
            EXPECT_EQ(file->read(buffer), 0u);
            EXPECT_EQ(file->read(std::span<char>()), 0u);
        }
    }
}

TEST_F(CxxView, UploadOwnsItsHandle)
{
    // Each open upload adds one entry under /proc/self/fd, so counting that folder shows when a
    // file is opened or closed.
    const int before = static_cast<int>(test_support::listDir("/proc/self/fd").size());
    const auto openCount = [] {
        return static_cast<int>(test_support::listDir("/proc/self/fd").size());
    };
    {
        std::optional<cgic::upload> a = cgic::upload::open("up");
        ASSERT_TRUE(a);
        EXPECT_EQ(openCount(), before + 1);
        char head[10];
        // These 10 bytes advance the file position that the move below must carry along.
        EXPECT_EQ(a->read(head), sizeof head);
        // Moving hands over the open file and its position; nothing is
        // closed twice (the sanitizer build would say).
        cgic::upload b = std::move(*a);
        // Resetting the moved-from optional must not close the file that b now owns.
        a.reset();
        EXPECT_EQ(openCount(), before + 1);
        char next[10];
        ASSERT_EQ(b.read(next), sizeof next);
        // b continues from offset 10, so it reads bytes 10 through 19 of the photo.
        EXPECT_EQ(std::string(next, sizeof next), photo().substr(10, 10));
        std::optional<cgic::upload> c = cgic::upload::open("twice");
        ASSERT_TRUE(c);
        EXPECT_EQ(openCount(), before + 2);
        // The count drops from before + 2 to before + 1 after this assignment.
        b = std::move(*c); // closes what b held
        EXPECT_EQ(openCount(), before + 1);
        EXPECT_EQ(b.file_name(), "one.txt");
    }
    // Leaving the scope closes b's file, which returns the count to where it started.
    EXPECT_EQ(openCount(), before);
}

// A captured request keeps each value up to its first NUL but its full
// length; after the replay the view gives what the value holds.
TEST_F(CxxView, ReplayedValuesEndAtTheirFirstNul)
{
    // No upload: a replay would make its file from the runtime's own
    // template, outside this test's folder.
    const std::string body = fixture::multipartBody(
        "AB", {fixture::field("nul", "a\0b\0"s), fixture::field("crlf", "one\r\ntwo\n")});
    // Only plain fields are parsed here; before the replay the value still holds both NULs.
    ASSERT_EQ(fixture::parseIntoForm(body, dir.fileTemplate()), cgiParseSuccess);
    EXPECT_EQ(cgic::field("nul"), "a\0b\0"sv);

    const std::string capture = dir.path() + "/capture";
    // The environment and form are written to a file and read back in; the file is removed at
    // once.
    ASSERT_EQ(cgiWriteEnvironment(capture.c_str()), cgiEnvironmentSuccess);
    ASSERT_EQ(cgiReadEnvironment(capture.c_str()), cgiEnvironmentSuccess);
    std::remove(capture.c_str());
    // After the replay "nul" ends at its first NUL, while "crlf" keeps its raw CR LF.
    EXPECT_EQ(cgic::field("nul"), "a");
    EXPECT_EQ(cgic::field("crlf"), "one\r\ntwo\n");
    int length = -1;
    // The walk's first field after the replay is "nul", and its length is 1, not the 4 bytes
    // parsed.
    cgiFormFieldNext(nullptr, nullptr, nullptr, &length);
    EXPECT_EQ(length, 1);
}

// Numbers are read as cgiFormInteger and cgiFormDouble read them.
TEST(CxxViewNumbers, AgreeWithTheCAccessors)
{
    struct Case {
        const char *value; // null: the field is missing
        std::optional<int> integer;
        std::optional<double> number;
    };
    // "1e3" shows the integer reader stopping at "e" while the double reader takes the exponent;
    // 11-digit values clamp to INT_MAX and INT_MIN as integers but stay whole as doubles.
    const Case cases[] = {
        {"42", 42, 42.0},
        {" \t\r\n-7", -7, -7.0}, // blanks before the sign
        {"+8", 8, 8.0},
        {"12abc", 12, 12.0}, // trailing text ignored
        {"3.75 kg", 3, 3.75},
        {"1e3", 1, 1000.0},
        {".5", std::nullopt, 0.5}, // '.' begins a number, not an integer
        {"-.5", 0, -0.5},
        {"+", 0, 0.0}, // a sign alone reads as 0
        {"99999999999", INT_MAX, 99999999999.0},
        {"-99999999999", INT_MIN, -99999999999.0},
        {"abc", std::nullopt, std::nullopt},
        {"\v5", std::nullopt, std::nullopt}, // only space, tab, CR, LF are blanks
        {"x1", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {nullptr, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? fixture::printable(c.value) : "(missing)");
        // Each case starts from an empty list holding an unrelated "other" entry, so a missing "v"
        // is looked for among other fields.
        cgiFreeResources();
        ASSERT_TRUE(test_support::addFormEntry("other", "5"));
        // The second value "77" is added after the tested one and must be ignored.
        if (c.value) { // the first of two values counts
            ASSERT_TRUE(test_support::addFormEntry("v", c.value));
            ASSERT_TRUE(test_support::addFormEntry("v", "77"));
        }
        EXPECT_EQ(cgic::integer("v"), c.integer);
        EXPECT_EQ(cgic::number("v"), c.number);
        int i = -1;
        double d = -1;
        // Only whether the C accessor succeeds is compared with the view; its value is checked
        // when the view gives one.
        EXPECT_EQ(cgiFormInteger("v", &i, -1) == cgiFormSuccess, c.integer.has_value());
        EXPECT_EQ(cgiFormDouble("v", &d, -1) == cgiFormSuccess, c.number.has_value());
        if (c.integer) {
            EXPECT_EQ(i, *c.integer);
        }
        if (c.number) {
            EXPECT_EQ(d, *c.number);
        }
    }
    cgiFreeResources();
}

TEST(CxxViewNumbers, BoundsClampAsTheCAccessorsDo)
{
    struct Case {
        const char *value;
        int imin, imax;
        std::optional<int> integer;
        double dmin, dmax;
        std::optional<double> number;
    };
    // Values outside the bounds clamp: "-3" becomes 0, "12.5" reads 12 as an integer and clamps to
    // 10 while the double clamps to 12.25, and "  7x" reads 7, raised to 8 as an integer and to
    // 7.5 as a double.
    const Case cases[] = {
        {"5", 0, 10, 5, 0, 10, 5.0},
        {"-3", 0, 10, 0, 0, 10, 0.0},
        {"12.5", 0, 10, 10, 0, 12.25, 12.25},
        {"0", 0, 0, 0, -1, 1, 0.0},
        {"  7x", 8, 9, 8, 7.5, 9, 7.5},
        {"-nan", 0, 10, 0, 0, 10, -std::nan("")}, // a NaN passes the bounds
        {"abc", 0, 10, std::nullopt, 0, 10, std::nullopt},
        {"", 0, 10, std::nullopt, 0, 10, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        cgiFreeResources();
        ASSERT_TRUE(test_support::addFormEntry("v", c.value));
        EXPECT_EQ(cgic::integer("v", c.imin, c.imax), c.integer);
        const std::optional<double> number = cgic::number("v", c.dmin, c.dmax);
        ASSERT_EQ(number.has_value(), c.number.has_value());
        // EXPECT_EQ never holds between two NaNs, so a NaN case is checked with isnan instead.
        if (number && std::isnan(*c.number)) {
            EXPECT_TRUE(std::isnan(*number));
        } else if (number) {
            EXPECT_EQ(*number, *c.number);
        }
        int i = -1;
        double d = -1;
        const cgiFormResultType ir = cgiFormIntegerBounded("v", &i, c.imin, c.imax, -1);
        const cgiFormResultType dr = cgiFormDoubleBounded("v", &d, c.dmin, c.dmax, -1);
        // cgiFormConstrained is the C code for a clamped value; it counts as a value just as
        // success does.
        EXPECT_EQ(ir == cgiFormSuccess || ir == cgiFormConstrained, c.integer.has_value());
        EXPECT_EQ(dr == cgiFormSuccess || dr == cgiFormConstrained, c.number.has_value());
        if (c.integer) {
            EXPECT_EQ(i, *c.integer);
        }
    }
    cgiFreeResources();
}
