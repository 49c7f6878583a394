// cookies_test.cpp - cookie lookup by name, as an integer, and the list of
// cookie names, read from the raw cookie text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgic/runtime.h"

using namespace cgic::detail;

namespace {

// Points cgiCookie at a copy of `text` for the life of the object.
class CookieText {
public:
    // Saves the current cgiCookie and points it at the owned copy; the destructor puts the old
    // pointer back, so each case leaves the global as it found it.
    explicit CookieText(std::string text) : text_(std::move(text)), saved_(cgiCookie)
    {
        cgiCookie = text_.data();
    }
    ~CookieText() { cgiCookie = saved_; }

private:
    std::string text_;
    char *saved_;
};

// Copied to the start of each buffer; a case that expects it back shows that no byte, not even a
// terminator, was written.
constexpr char untouched[] = "#untouched#";

} // namespace

TEST(Cookies, LookupByName)
{
    const std::string longValue(300, '7');
    // The name must match exactly and with case right before '=', and the first match wins. The
    // value runs to ';' with nothing decoded. space counts the terminator ("12345" in 4 gives
    // "123", Truncated). A missing name leaves an empty buffer except where noted.
    const struct {
        std::string cookies;
        const char *name;
        int space;
        cgiFormResultType result;
        std::string value; // what the buffer holds afterwards
    } cases[] = {
        {"", "a", 16, cgiFormNotFound, ""},
        {"a=1; b=2", "a", 16, cgiFormSuccess, "1"},
        {"a=1; b=2", "b", 16, cgiFormSuccess, "2"},
        {"a=1;b=2", "b", 16, cgiFormSuccess, "2"},
        {"a=1;\t\n b=2", "b", 16, cgiFormSuccess, "2"},
        {"ab=1", "a", 16, cgiFormNotFound, ""},
        {"ab=1", "abc", 16, cgiFormNotFound, ""},
        {" a=1", "a", 16, cgiFormNotFound, ""}, // no skip at the very start
        {"a =1", "a", 16, cgiFormNotFound, ""}, // blanks before '=' are name
        {"a=1 ; b", "a", 16, cgiFormSuccess, "1 "},
        {"a=1; a=2", "a", 16, cgiFormSuccess, "1"},
        {"a=x=y", "a", 16, cgiFormSuccess, "x=y"},
        {"a=%41+", "a", 16, cgiFormSuccess, "%41+"}, // nothing is decoded
        {"A=1", "a", 16, cgiFormNotFound, ""},
        {"x=1; ab", "ab", 16, cgiFormNotFound, untouched},
        {"x=1; ab", "a", 16, cgiFormNotFound, ""},
        {"k=12345", "k", 4, cgiFormTruncated, "123"},
        {"k=123; j=1", "k", 4, cgiFormSuccess, "123"},
        {"k=12345", "k", 1, cgiFormTruncated, ""},
        {"k=; j=1", "k", 1, cgiFormSuccess, ""},
        {"flag; a=1", "flag; a", 16, cgiFormSuccess, "1"},
        {"a=1", "a", 0, cgiFormTruncated, untouched},
        {"n=" + longValue, "n", 301, cgiFormSuccess, longValue},
    };
    for (const auto &c : cases) {
        CookieText cookie(c.cookies);
        // 512 'z' bytes with the marker in front let the loop below find any write past the space
        // given.
        std::vector<char> buf(512, 'z');
        std::memcpy(buf.data(), untouched, sizeof untouched);
        EXPECT_EQ(cgiCookieString(c.name, buf.data(), c.space), c.result)
            << "'" << c.cookies << "' name '" << c.name << "' space " << c.space;
        EXPECT_STREQ(buf.data(), c.value.c_str())
            << "'" << c.cookies << "' name '" << c.name << "' space " << c.space;
        // Nothing beyond the space given is touched.
        for (size_t i = std::max<size_t>(c.space, sizeof untouched); i < buf.size(); i++)
            ASSERT_EQ(buf[i], 'z') << "byte " << i;
    }
}

TEST(Cookies, Integer)
{
    // The value is parsed like the atoi helper, so " -7px" gives -7 and "abc" gives 0, both with
    // Success; only a missing cookie stores the default 99.
    const struct {
        const char *cookies;
        int expected;
        cgiFormResultType result;
    } cases[] = {
        {"n=42", 42, cgiFormSuccess},
        {"n= -7px", -7, cgiFormSuccess},
        {"n=abc", 0, cgiFormSuccess},
        {"m=1", 99, cgiFormNotFound},
    };
    for (const auto &c : cases) {
        CookieText cookie(c.cookies);
        int v = 12345;
        EXPECT_EQ(cgiCookieInteger("n", &v, 99), c.result) << c.cookies;
        EXPECT_EQ(v, c.expected) << c.cookies;
    }
    // A value over 255 bytes gives Truncated and stores the default 99, not a number parsed from
    // its first bytes.
    CookieText cookie("n=" + std::string(300, '1')); // over 255 bytes
    int v = 0;
    EXPECT_EQ(cgiCookieInteger("n", &v, 99), cgiFormTruncated);
    EXPECT_EQ(v, 99);
}

TEST(Cookies, NameList)
{
    // A name is the text before '=' in each segment, after leading whitespace. A segment with no
    // '=' is taken into the next name ("flag; a"), and an empty name before '=' is left out.
    const struct {
        const char *cookies;
        std::vector<std::string> names;
    } cases[] = {
        {"", {}},
        {"a=1; b=2", {"a", "b"}},
        {"  a=1;b=2", {"a", "b"}},
        {"a=1; a=2", {"a", "a"}},
        {"a=1; flag", {"a"}},
        {"flag; a=1", {"flag; a"}},
        {"=1; b=x=y", {"b"}},
        {"a=1;;  ;c=3", {"a", ";  ;c"}}, // the name scan runs over the empty segments
    };
    for (const auto &c : cases) {
        CookieText cookie(c.cookies);
        char **names = nullptr;
        // cgiCookies fills names with an array ended by a null pointer; the loop walks it, and
        // cgiStringArrayFree releases it.
        ASSERT_EQ(cgiCookies(&names), cgiFormSuccess) << c.cookies;
        ASSERT_NE(names, nullptr);
        std::vector<std::string> got;
        for (char **n = names; *n; n++) got.emplace_back(*n);
        EXPECT_EQ(got, c.names) << c.cookies;
        cgiStringArrayFree(names);
    }
}
