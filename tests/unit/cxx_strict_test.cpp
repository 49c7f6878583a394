// cxx_strict_test.cpp - the C++ side of strict fields, the field table,
// the JSON writer, cookies and header lines: each says what the C call
// beneath says; and ranges that outlive the name they were made with.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cgic.hpp"
#include "cgic/runtime.h"
#include "runtime_state.h"

using namespace cgic::detail;
using test_support::addFormEntry;
using test_support::outputOf;

namespace {

// Each test starts from an empty form list filled with nine entries in a fixed order, three of
// them named "dup"; TearDown frees the list again so no entry reaches the next test.
class CxxStrict : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The form list is shared runtime state, so whatever an earlier test left behind is
        // cleared before the entries are added.
        cgiFreeResources();
        // The order is relied on below: the "dup" values must come back as first, second and
        // third, "host" carries a tab, "n" has trailing letters, and "d" is 2.5.
        for (auto [name, value] : {std::pair{"dup", "first"},
                                   {"n", "80a0"},
                                   {"dup", "second"},
                                   {"port", "8080"},
                                   {"zone", "CET"},
                                   {"host", "ntp\tx"},
                                   {"dup", "third"},
                                   {"sync", "on"},
                                   {"d", "2.5"}})
            ASSERT_TRUE(addFormEntry(name, value));
    }
    void TearDown() override { cgiFreeResources(); }
};

} // namespace

TEST_F(CxxStrict, RangesOutliveTheNameTheyWereMadeWith)
{
    char name[8] = "dup";
    // Both ranges are built from a buffer that is then overwritten with "port", yet they still
    // yield the three "dup" values, so each must keep its own copy of the name rather than point
    // into the caller's text.
    const cgic::value_range values = cgic::values(name);
    const cgic::entry_range entries(name);
    std::memcpy(name, "port", 5); // the caller's text changes, or dies
    std::vector<std::string_view> seen;
    for (std::string_view v : values) seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<std::string_view>{"first", "second", "third"}));
    seen.clear();
    for (const cgic::entry &e : entries) seen.push_back(e.value());
    EXPECT_EQ(seen, (std::vector<std::string_view>{"first", "second", "third"}));
    // A temporary's text in a range-for (ASan sees a view of it used late).
    seen.clear();
    // The std::string dies once the range expression is evaluated, yet the loop still finds all
    // three "dup" values.
    for (std::string_view v : cgic::values(std::string("dup").c_str())) seen.push_back(v);
    EXPECT_EQ(seen.size(), 3u);
    // An entry taken from an iterator outlives the iterator.
    const cgic::entry first = *cgic::fields().begin();
    // The entry was copied out of a begin() iterator that no longer exists, and still reads the
    // first entry's name and value.
    EXPECT_EQ(first.name(), "dup");
    EXPECT_EQ(first.value(), "first");
    EXPECT_TRUE(cgic::values("none").empty());
}

TEST_F(CxxStrict, ReadersSayWhatTheCReadersSay)
{
    static const char *const zones[] = {"UTC", "CET", "EET"};
    // Each strict reader returns a checked value that tests false on failure and then reports
    // why(), a reason() string and value_or()'s fallback.
    const cgic::checked<int> port = cgic::strict::integer("port", 1, 65535);
    EXPECT_TRUE(port);
    EXPECT_EQ(port.value(), 8080);
    // "80a0" has letters after its digits, so it is reported malformed rather than read as 80 and
    // judged against the 0..100 range.
    const cgic::checked<int> n = cgic::strict::integer("n", 0, 100);
    EXPECT_FALSE(n);
    EXPECT_EQ(n.why(), cgiFieldMalformed);
    EXPECT_STREQ(n.reason(), "malformed");
    EXPECT_EQ(n.value_or(7), 7);
    // 8080 is above the maximum of 80, so the failure is too-large; a name with no entry gives
    // cgiFieldMissing.
    EXPECT_EQ(cgic::strict::integer("port", 1, 80).why(), cgiFieldTooLarge);
    EXPECT_EQ(cgic::strict::integer("none", 1, 80).why(), cgiFieldMissing);
    EXPECT_EQ(cgic::strict::number("d", 0, 3).value(), 2.5);
    // choice gives the index into the list: "CET" sits at position 1 in {"UTC", "CET", "EET"}.
    EXPECT_EQ(cgic::strict::choice("zone", zones).value(), 1);
    EXPECT_EQ(cgic::strict::choice("host", zones).why(), cgiFieldNoSuchChoice);
    // The length of "ntp\tx" fits 1..63, but the tab makes it bad-characters; the same value is
    // also no valid choice above.
    EXPECT_EQ(cgic::strict::text("host", 1, 63).why(), cgiFieldBadCharacters);
    // With three "dup" values, text reads the first.
    EXPECT_EQ(cgic::strict::text("dup", 1, 63).value(), "first");
    EXPECT_EQ(cgic::strict::text("none", 0, 9).value_or("fallback"), "fallback");
    // A present checkbox is true and a missing one false; when only "yes" counts as checked, the
    // stored "on" is no such choice.
    EXPECT_TRUE(cgic::strict::checkbox("sync").value());
    EXPECT_FALSE(cgic::strict::checkbox("none").value());
    EXPECT_EQ(cgic::strict::checkbox("sync", "yes").why(), cgiFieldNoSuchChoice);
    EXPECT_EQ(cgic::field("none").value_or("x"), "x");
}

namespace {
// The rules keep pointers to these arrays, so they sit at namespace scope and live as long as the
// rule table.
const char *const zoneChoices[] = {"UTC", "CET", "EET"};
const char *const yes[] = {"yes"};
// The table is constexpr, so every rule builder must work at compile time. The last argument of
// the interval, other and label rules is the result used when the field is missing: 64, index 2
// and "clock" below.
constexpr cgiFieldRule ntpRules[] = {
    cgic::text_field("host", 1, 63),
    cgic::integer_field("port", 1, 65535),
    cgic::integer_field("interval", 16, 86400, 64),
    cgic::choice_field("zone", zoneChoices),
    cgic::choice_field("other", zoneChoices, 2),
    cgic::checkbox_field("sync"),
    cgic::checkbox_field("confirm", yes),
    cgic::number_field("d", 0, 2),
    cgic::text_field("label", 1, 8, "clock"),
};
} // namespace

// check runs every rule against the fixture's form. Only host (a tab) and d (2.5 above a maximum
// of 2) fail; missing fields with a fallback and the unchecked "confirm" box are not problems.
TEST_F(CxxStrict, FormCheckByName)
{
    const auto form = cgic::check(ntpRules);
    EXPECT_FALSE(form.ok());
    std::string problems;
    for (const cgiFieldProblem &p : form.problems())
        problems += std::string(p.field) + ":" + cgiFieldReason(p.reason) + " ";
    EXPECT_EQ(problems, "host:bad-characters d:too-large ");
    // Looking up by name gives the rule's result: integer holds the number, the chosen index for a
    // choice or 1/0 for a checkbox, and text gives the chosen string.
    EXPECT_EQ(form["port"].integer, 8080);
    EXPECT_EQ(form["interval"].integer, 64);
    EXPECT_EQ(form["zone"].integer, 1);
    EXPECT_EQ(form.text("zone"), "CET");
    EXPECT_EQ(form["other"].integer, 2);
    EXPECT_EQ(form.text("other"), "EET");
    EXPECT_EQ(form["sync"].integer, 1);
    EXPECT_EQ(form["confirm"].integer, 0);
    EXPECT_EQ(form.text("label"), "clock");
    // An unknown name yields a result of cgiFieldMissing instead of failing.
    EXPECT_EQ(form["nonesuch"].result, cgiFieldMissing);
    // Index 1 and the name "port" reach the same stored result, so results stay in the order of
    // the rules.
    EXPECT_EQ(&form[1], &form["port"]);

    // field_errors writes the status line, a JSON content type, and one object per problem in the
    // order check found them.
    const std::string reply = outputOf(
        [&] { EXPECT_TRUE(cgic::reply::field_errors(400, "Bad Request", form.problems())); });
    EXPECT_EQ(reply, "Status: 400 Bad Request\r\nContent-type: application/json\r\n\r\n"
                     "{\"success\":false,\"message\":\"Bad Request\",\"errors\":["
                     "{\"field\":\"host\",\"reason\":\"bad-characters\"},"
                     "{\"field\":\"d\",\"reason\":\"too-large\"}]}");
}

// One object holds a member of each supported type plus an array with an empty object inside it;
// each end() closes the innermost open container, so the three ends close the inner object, the
// array and the outer object.
TEST(CxxReplyJson, MembersAndItemsOfEveryType)
{
    const std::string text = outputOf([] {
        cgic::reply::json out;
        const std::string owned = "o\"wned";
        out.object()
            .member("s", "text")
            .member("v", std::string_view("a\0b", 3))
            .member("o", owned)
            .member("b", false)
            .member("i", -5)
            .member("u", 7u)
            .member("l", 1234567890123LL)
            .member("n", nullptr)
            .array("a")
            .item(1)
            .item("x")
            .object()
            .end()
            .end()
            .end();
        EXPECT_TRUE(out.finish());
        EXPECT_EQ(out.why(), cgiJsonSuccess);
    });
    EXPECT_EQ(text, "Content-type: application/json\r\n\r\n"
                    "{\"s\":\"text\",\"v\":\"a\\u0000b\",\"o\":\"o\\\"wned\",\"b\":false,\"i\":-5,"
                    "\"u\":7,\"l\":1234567890123,\"n\":null,\"a\":[1,\"x\",{}]}");
    // The destructor finishes what was left open.
    EXPECT_EQ(outputOf([] { cgic::reply::json(cgiOut).array().item(true); }), "[true]");
    // A misuse is reported, not hidden.
    std::FILE *f = std::tmpfile();
    // Output goes to a temporary file, so nothing reaches cgiOut, and no header appears when a
    // stream is given.
    ASSERT_TRUE(f);
    cgic::reply::json bad(f);
    // An item placed directly in an object breaks the nesting, so finish returns false and why()
    // names the misuse.
    bad.object().item(1);
    EXPECT_FALSE(bad.finish());
    EXPECT_EQ(bad.why(), cgiJsonMisuse);
    std::fclose(f);
}

TEST(CxxReplyHeaders, AsTheCCalls)
{
    // status must match cgiHeaderStatusLine; header writes the name, a colon, a space and the
    // value, ended by CR LF.
    EXPECT_EQ(outputOf([] { cgic::reply::status(404, "Not Found"); }),
              outputOf([] { cgiHeaderStatusLine(404, "Not Found"); }));
    EXPECT_EQ(outputOf([] { cgic::reply::header("X-A", "b"); }), "X-A: b\r\n");
    // Each option that is set adds one attribute after id=7, in the order the lines show; an empty
    // options block adds none.
    static const struct {
        cgic::reply::cookie_options options;
        const char *line;
    } cases[] = {
        {{}, "Set-Cookie: id=7\r\n"},
        {{.path = "/", .http_only = true, .same_site = cgiSameSiteStrict},
         "Set-Cookie: id=7; Path=/; HttpOnly; SameSite=Strict\r\n"},
        {{.domain = "dev.local", .secure = true, .same_site = cgiSameSiteNone},
         "Set-Cookie: id=7; Domain=dev.local; Secure; SameSite=None\r\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(
            outputOf([&] { EXPECT_EQ(cgic::reply::cookie("id", "7", c.options), cgiFormSuccess); }),
            c.line);
    }
    // A lifetime writes Max-Age (and the date after it).
    const std::string lived = outputOf([] { cgic::reply::cookie("id", "7", {.max_age = 60}); });
    // Only the prefix is compared, since the Expires date after Max-Age depends on the clock.
    EXPECT_EQ(lived.rfind("Set-Cookie: id=7; Max-Age=60; Expires=", 0), 0u) << lived;
    // A value containing ';' is refused with cgiFormNotAllowed and nothing at all is written.
    EXPECT_EQ(outputOf([] { EXPECT_EQ(cgic::reply::cookie("id", "a;b"), cgiFormNotAllowed); }), "");
}
