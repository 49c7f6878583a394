// multipart_parser_test.cpp - the multipart parser on bodies that show
// each rule and quirk, at several block sizes so that every boundary also
// falls across block edges; the same bodies through the byte-at-a-time
// reference scanner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cgic/multipart.h"
#include "multipart_fixture.h"
#include "multipart_reference.h"

using namespace cgic::detail;

using namespace std::string_literals;
using fixture::describe;
using reference::Entry;
using reference::Result;

namespace {

// Blocks of 1, 2, 3 and 7 bytes make every boundary and CR LF fall across reads at many offsets;
// 64 and the runtime's own size cover the usual case.
const size_t chunkSizes[] = {1, 2, 3, 7, 64, multipartChunkSize};

// Builds a plain field. The braces fill reference::Entry in the order name, value, file name,
// content type, upload flag, so they must follow its member order.
Entry F(const std::string &name, const std::string &value, const std::string &type = "")
{
    return {name, value, "", type, false};
}

// An upload entry: its value is the file's contents, and the flag makes describe() print it as an
// upload.
Entry U(const std::string &name, const std::string &fileName, const std::string &type,
        const std::string &contents)
{
    return {name, contents, fileName, type, true};
}

std::string CD(const std::string &params)
{
    return "Content-Disposition: form-data; " + params + "\r\n";
}

std::string nameIs(const std::string &name)
{
    return CD("name=\"" + name + "\"");
}

struct Case {
    const char *what;
    std::string input;
    Result expected;
    std::string boundary = "AB";
    // -2 marks the whole input because 0 and -1 are lengths the cases test.
    int contentLength = -2; // -2: the whole input
};

Result ok(std::vector<Entry> entries)
{
    return {cgiParseSuccess, std::move(entries)};
}

Result failed(cgiParseResultType code, std::vector<Entry> entries)
{
    return {code, std::move(entries)};
}

std::vector<Case> cases()
{
    // One complete field part, a = 1, without a closing boundary. At 53 bytes it is the prefix of
    // cases that need an earlier entry.
    const std::string a1 = "--AB\r\n" + nameIs("a") + "\r\n1\r\n";
    // Longer than the 1023-byte header value limit. The value line starts with form-data; name="
    // (17 bytes), so 1023 - 17 = 1006 bytes of the name survive, and the cut also drops the
    // closing quote.
    const std::string longName(1500, 'n');
    // The s suffix keeps the zero byte. The bytes hold a CR LF, a near boundary --A, a CR before
    // CR LF, dashes and a high byte, all of which an upload must keep unchanged.
    const std::string binary = "\r\n--A\r\r\n-\r\n--\x00\xff\r\n"s;
    // Where contentLength differs from the input it is counted from the 53-byte a1. 53 + 51 ends
    // the declared body right after the 2 of the second part, before its CR LF and closing
    // boundary, so the parse fails and keeps only a. 53 + 6 ends just after --AB--, so the second
    // part after it is never read.
    std::vector<Case> c = {
        {"zero length reads nothing", a1 + "--AB--", ok({}), "AB", 0},
        {"negative length reads nothing", a1 + "--AB--", ok({}), "AB", -1},
        {"no boundary: empty form", "just text\r\n--A\r\n", ok({})},
        {"closing boundary only", "--AB--", ok({})},
        {"first boundary need not start a line",
         "preamble xyz--AB\r\n" + nameIs("a") + "\r\n1\r\n--AB--\r\n", ok({F("a", "1")})},
        {"empty boundary splits at every CR LF --",
         "--\r\n" + nameIs("a") + "\r\nv\r\n--\r\n" + nameIs("b") + "\r\nw\r\n----",
         ok({F("a", "v"), F("b", "w")}), ""},
        {"near boundaries stay in the value",
         "--AB\r\n" + nameIs("a") + "\r\nx\r\n--A\r\n-\r\n--\r\nA B\r\n\r\n--AB--",
         ok({F("a", "x\r\n--A\r\n-\r\n--\r\nA B\r\n")})},
        {"pair after a boundary other than CR LF is dropped",
         "--AB\r\n" + nameIs("a") + "\r\nv\r\n--ABCD" + nameIs("b") + "\r\nw\r\n--AB--",
         ok({F("a", "v"), F("b", "w")})},
        {"zero bytes in a value",
         "--AB\r\n" + nameIs("z") + "\r\n" + std::string("a\0b\0", 4) + "\r\n--AB--",
         ok({F("z", std::string("a\0b\0", 4))})},
        {"uploads, one of them empty",
         "--AB\r\n" + CD("name=\"f\"; filename=\"a.txt\"") +
             "Content-Type: text/plain\r\n\r\nhello\r\nworld\r\n"
             "--AB\r\n" +
             CD("name=\"g\"; filename=\"e.bin\"") +
             "Content-Type: application/octet-stream\r\n\r\n\r\n--AB--\r\n",
         ok({U("f", "a.txt", "text/plain", "hello\r\nworld"),
             U("g", "e.bin", "application/octet-stream", "")})},
        {"upload keeps CRs, near boundaries and high bytes",
         "--AB\r\n" + CD("name=f; filename=x") + "\r\n" + binary + "\r\n--AB--",
         ok({U("f", "x", "", binary)})},
        {"empty file name is a plain field",
         "--AB\r\n" + CD("name=\"f\"; filename=\"\"") + "\r\nv\r\n--AB--", ok({F("f", "v")})},
        {"same name twice", a1 + "--AB\r\n" + nameIs("a") + "\r\n2\r\n--AB--",
         ok({F("a", "1"), F("a", "2")})},
        {"content type of a plain field",
         "--AB\r\n" + nameIs("a") + "Content-Type: text/html; charset=utf-8\r\n\r\n<p>\r\n--AB--",
         ok({F("a", "<p>", "text/html")})},
        {"part without disposition: its body ends the form at the next boundary",
         "--AB\r\nContent-Type: text/plain\r\n\r\nbody\r\n--AB\r\n" + nameIs("b") +
             "\r\n2\r\n--AB--",
         ok({})},
        {"boundary met inside a pass of header lines",
         "--AB\r\nContent-Type: x\r\n\r\nk: v\r\n--AB\r\n" + nameIs("b") + "\r\n2\r\n--AB--",
         ok({F("b", "2")})},
        {"disposition compared whole",
         "--AB\r\nContent-Disposition: form-data-x; name=\"a\"\r\n\r\n1\r\n--AB\r\n" + nameIs("b") +
             "\r\n2\r\n--AB--",
         ok({})},
        // Clients that write blanks or tabs around ';' and '='.
        {"blanks around ';' and '=' in the disposition",
         "--AB\r\nContent-Disposition: form-data ; name = \"x\"\r\n\r\n1\r\n--AB\r\n"
         "Content-Disposition: form-data\t;\tNAME\t=\ty ;  filename = up.txt \t\r\n\r\n2\r\n--AB--",
         ok({F("x", "1"), U("y", "up.txt", "", "2")})},
        {"blanks inside a quoted value stay, around a bare one go",
         "--AB\r\n" + CD("name = \" a b \" ") +
             "Content-Type: text/plain ; charset=utf-8\r\n\r\nv\r\n--AB--",
         ok({F(" a b ", "v", "text/plain")})},
        // An empty part whose blank line runs straight into the next
        // boundary, without a CR LF for its body (Go's App Engine post).
        {"App Engine post: empty parts without their CR LF",
         "--00151757727e9583fd04bfbca4c6\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nContent-Disposition: form-data; "
         "name=foo\r\n\r\n"
         "bar\r\n--00151757727e9583fd04bfbca4c6\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nContent-Disposition: form-data; "
         "name=empty\r\n\r\n"
         "--00151757727e9583fd04bfbca4c6\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Content-Disposition: form-data; name=blob; filename=blob.bin\r\n\r\n"
         "--00151757727e9583fd04bfbca4c6\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nContent-Disposition: form-data; "
         "name=last\r\n\r\n"
         "--00151757727e9583fd04bfbca4c6--",
         ok({F("foo", "bar", "text/plain"), F("empty", "", "text/plain"),
             U("blob", "blob.bin", "application/octet-stream", ""), F("last", "", "text/plain")}),
         "00151757727e9583fd04bfbca4c6"},
        {"a value that only begins like the boundary keeps it",
         "--AB\r\n" + nameIs("a") + "\r\n--A-\r\n--AB\r\n" + nameIs("b") + "\r\n--AB--",
         ok({F("a", "--A-"), F("b", "")})},
        {"boundary with blanks, as a quoted parameter gives it",
         "--Aa B03x\r\n" + nameIs("a") + "\r\n1 2\r\n--Aa B03x\r\n" + nameIs("b") +
             "\r\n--Aa B03x--",
         ok({F("a", "1 2"), F("b", "")}), "Aa B03x"},
        {"LF line ends lose the first header",
         "--AB\nContent-Disposition: form-data; name=\"a\"\n\nv\n--AB--\n", ok({})},
        {"blanks inside a header name",
         "--AB\r\nContent - Disposition : form-data; name=\"a\"\r\n\r\n1\r\n--AB--",
         ok({F("a", "1")})},
        {"':' inside a value goes with the blanks after it",
         "--AB\r\n" + nameIs("a: b:c") + "\r\n1\r\n--AB--", ok({F("abc", "1")})},
        {"empty header value continues on the next line",
         "--AB\r\nContent-Disposition:\r\n  form-data; name=\"a\"\r\n\r\n1\r\n--AB--",
         ok({F("a", "1")})},
        {"header ending at its ':' swallows the empty line",
         "--AB\r\n" + nameIs("a") + "Content-Type:\r\n\r\nbody\r\n--AB--\r\n",
         failed(cgiParseIO, {})},
        {"long header value cut at 1023 bytes", "--AB\r\n" + nameIs(longName) + "\r\n1\r\n--AB--",
         ok({F(std::string(1006, 'n'), "1")})},
        {"quoted value without its closing quote",
         "--AB\r\n" + CD("name=\"abc") + "\r\n1\r\n--AB--", ok({F("abc", "1")})},
        {"';' inside quotes", "--AB\r\n" + CD("name=\"a;b\"; filename=\"x\"") + "\r\n1\r\n--AB--",
         ok({U("a;b", "x", "", "1")})},
        {"parameter names without case, unknown skipped, last wins",
         "--AB\r\n" + CD("foo=1; NAME=\"a\"; Name=b") + "\r\n1\r\n--AB--", ok({F("b", "1")})},
        {"a parameter name with another character ends the parameters",
         "--AB\r\n" + CD("name=\"a\"; filename*=utf-8''x; filename=\"f\"") + "\r\n1\r\n--AB--",
         ok({F("a", "1")})},
        {"body ends inside an upload", a1 + "--AB\r\n" + CD("name=f; filename=x") + "\r\npartial",
         failed(cgiParseIO, {F("a", "1")})},
        {"one byte after a part's boundary", a1 + "--AB-", failed(cgiParseIO, {})},
        {"body ends after a part's boundary", a1 + "--AB\r\n", ok({F("a", "1")})},
        {"one byte after the first boundary", "--AB-", ok({})},
        {"declared length ends inside a part: the rest of the input is not read",
         a1 + "--AB\r\n" + nameIs("b") + "\r\n2\r\n--AB--\r\n", failed(cgiParseIO, {F("a", "1")}),
         "AB", static_cast<int>(a1.size()) + 51},
        {"bytes past the declared length are not read",
         a1 + "--AB--" + "--AB\r\n" + nameIs("b") + "\r\n2\r\n--AB--", ok({F("a", "1")}), "AB",
         static_cast<int>(a1.size()) + 6},
        {"near boundary in the preamble does not hide the first boundary",
         "--x--x-y\r\n" + nameIs("a") + "\r\n1\r\n--x-y--", ok({F("a", "1")}), "x-y"},
        {"browser boundary",
         fixture::multipartBody(
             "----WebKitFormBoundary7MA4YWxkTrZu0gW",
             {fixture::field("a", "1"), fixture::upload("f", "b.bin", "image/png", "\x89PNG\r\n")}),
         ok({F("a", "1"), U("f", "b.bin", "image/png", "\x89PNG\r\n")}),
         "----WebKitFormBoundary7MA4YWxkTrZu0gW"},
    };
    return c;
}

// Turns the -2 marker into the input's size; any other value, zero or negative included, is passed
// on as given.
int declaredLength(const Case &c)
{
    return c.contentLength == -2 ? static_cast<int>(c.input.size()) : c.contentLength;
}

// Each case is checked once against the reference scanner. It is then run through the runtime at
// every block size, from both a file and a pipe. All results are compared by describe() text, so a
// failure prints both sides.
TEST(MultipartParser, RulesAndQuirks)
{
    test_support::TempDir dir;
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        const int length = declaredLength(c);
        // Checking the reference against the same expectation shows which of the two parsers
        // departs when they disagree.
        EXPECT_EQ(describe(reference::parse(c.input, length, c.boundary)), describe(c.expected))
            << "reference scanner";
        for (size_t chunk : chunkSizes)
            for (fixture::Source source : {fixture::Source::Stream, fixture::Source::Pipe}) {
                SCOPED_TRACE("block size " + std::to_string(chunk) +
                             (source == fixture::Source::Pipe ? " from a pipe" : " from a stream"));
                const fixture::Parsed p =
                    fixture::parseWithRuntime(c.input, length, c.boundary, chunk, dir, source);
                EXPECT_EQ(describe(p.result), describe(c.expected));
                // Never a byte past the declared length.
                const size_t consumed = c.input.size() - p.unread.size();
                EXPECT_LE(consumed, static_cast<size_t>(length > 0 ? length : 0));
                // The unread bytes must be exactly the input's tail, which shows that no byte was
                // read ahead and lost.
                EXPECT_EQ(p.unread, c.input.substr(consumed));
            }
    }
}

// A body that arrives shorter than its declared length fails wherever it
// ends, the parts before the cut being no whole form; only the body that
// arrived whole is read.
TEST(MultipartParser, ShortBodyFailsWhereverItEnds)
{
    test_support::TempDir dir;
    // A preamble, three parts and an epilogue, so the cuts can fall in every region of a body.
    const std::string whole =
        "preamble\r\n" +
        fixture::multipartBody("AB", {fixture::field("a", "first"),
                                      fixture::upload("f", "x.bin", "text/plain", "file bytes"),
                                      fixture::field("b", "second")}) +
        "\r\nepilogue";
    // Returns the offset of text in whole, plus plus. With the 10-byte preamble, at("--AB", 2) is
    // 12: the cut falls between -- and AB of the first boundary.
    const auto at = [&](const std::string &text, size_t plus = 0) {
        const size_t found = whole.find(text);
        EXPECT_NE(found, std::string::npos) << text;
        return found + plus;
    };
    const struct {
        const char *where;
        size_t arrived; // bytes of the declared body that arrived
    } cuts[] = {
        {"nothing at all", 0},
        {"before any boundary", 4},
        {"inside the first boundary", at("--AB", 2)},
        {"right after a boundary line", at("--AB\r\n", 6)},
        {"inside a part's headers", at("Content-Disposition", 10)},
        {"after a part's headers", at("name=\"a\"\r\n\r\n", 12)},
        {"inside a value", at("first", 2)},
        {"right after a value's line", at("first\r\n", 7)},
        {"inside an upload", at("file bytes", 4)},
        {"after the last part, before the end marker", at("second\r\n--AB", 12)},
        {"right after the end marker", at("--AB--", 6)},
        {"inside the bytes after the end", at("epilogue", 3)},
        {"one byte short", whole.size() - 1},
    };
    // Every cut declares the whole length while only a prefix arrives, so even the cuts after the
    // end marker must fail.
    for (const auto &cut : cuts) {
        SCOPED_TRACE(std::string(cut.where) + ", " + std::to_string(cut.arrived) + " of " +
                     std::to_string(whole.size()) + " bytes");
        // A small block and the runtime's own size.
        for (size_t chunk : {size_t{3}, multipartChunkSize}) {
            // Through a pipe the writer closes its end after the prefix, so the parser meets end
            // of file before the declared length.
            const fixture::Parsed p = fixture::parseWithRuntime(
                whole.substr(0, cut.arrived), static_cast<int>(whole.size()), "AB", chunk, dir,
                fixture::Source::Pipe);
            EXPECT_EQ(p.result.code, cgiParseIO) << "block size " << chunk;
            // No upload file may survive a failed parse, even one cut inside the upload's bytes.
            EXPECT_TRUE(dir.names().empty());
        }
    }
    // The same body arriving whole parses to all three parts, so the failures above come from the
    // cuts alone.
    const fixture::Parsed p = fixture::parseWithRuntime(whole, static_cast<int>(whole.size()), "AB",
                                                        multipartChunkSize, dir);
    EXPECT_EQ(describe(p.result), describe(ok({F("a", "first"),
                                               U("f", "x.bin", "text/plain", "file bytes"),
                                               F("b", "second")})))
        << "the whole body reads as before";
}

TEST(MultipartParser, UnreadableTemplateFailsWithoutFiles)
{
    // The upload file cannot be made: the parse stops with IO, the field
    // before it stays.
    test_support::TempDir dir;
    const std::string input = fixture::multipartBody(
        "AB", {fixture::field("a", "1"), fixture::upload("f", "x", "text/plain", "data")});
    // The template names a folder that is never created inside dir, so making the upload's file
    // fails.
    EXPECT_EQ(fixture::parseIntoForm(input, dir.path() + "/missing/cgicXXXXXX"), cgiParseIO);
    // The form stays live after parseIntoForm, so its entries are read directly: only the field
    // before the upload.
    EXPECT_EQ(describe({cgiParseIO, fixture::formEntries()}),
              describe(failed(cgiParseIO, {F("a", "1")})));
    cgiFreeResources();
    // After the form is released, nothing may be left in dir.
    EXPECT_TRUE(dir.names().empty());
}

} // namespace
