// html_escape_test.cpp - escaping for element content and for attribute
// values, and the end of the escape at the first failed write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cgic.h"
#include "runtime_state.h"

using namespace std::literals;
using test_support::CapturedOutput;

TEST(HtmlEscape, ReplacesOnlyItsCharacters)
{
    const struct {
        std::string in;
        std::string html;
        std::string value;
    } cases[] = {
        {"x<y&z>w", "x&lt;y&amp;z&gt;w", "x<y&z>w"},
        {"x\"<y>", "x\"&lt;y&gt;", "x&#34;<y>"},
        {"", "", ""},
        {"a\0b\xff'"s, "a\0b\xff'"s, "a\0b\xff'"s},
        {"&amp;", "&amp;amp;", "&amp;"},
    };
    for (const auto &c : cases) {
        {
            CapturedOutput out;
            EXPECT_EQ(cgiHtmlEscapeData(c.in.data(), static_cast<int>(c.in.size())),
                      cgiFormSuccess);
            EXPECT_EQ(out.text(), c.html);
        }
        {
            CapturedOutput out;
            EXPECT_EQ(cgiValueEscapeData(c.in.data(), static_cast<int>(c.in.size())),
                      cgiFormSuccess);
            EXPECT_EQ(out.text(), c.value);
        }
    }
    CapturedOutput out;
    EXPECT_EQ(cgiHtmlEscape("a<b\0c"), cgiFormSuccess); // stops at the terminator
    EXPECT_EQ(cgiValueEscape("\"q\""), cgiFormSuccess);
    EXPECT_EQ(out.text(), "a&lt;b&#34;q&#34;");
}

TEST(HtmlEscape, FailedWriteEndsWithIO)
{
    // A stream opened for reading only: every write fails.
    FILE *readOnly = std::fopen("/dev/null", "r");
    ASSERT_NE(readOnly, nullptr);
    FILE *saved = cgiOut;
    cgiOut = readOnly;
    EXPECT_EQ(cgiHtmlEscape("plain"), cgiFormIO);
    EXPECT_EQ(cgiHtmlEscape("<"), cgiFormIO);
    EXPECT_EQ(cgiValueEscape("\""), cgiFormIO);
    EXPECT_EQ(cgiValueEscapeData("x", 0), cgiFormSuccess); // nothing to write
    cgiOut = saved;
    std::fclose(readOnly);
}
