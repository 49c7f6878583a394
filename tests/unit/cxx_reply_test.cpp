// cxx_reply_test.cpp - the reply side of cgic.hpp writes exactly what the
// C calls it stands for write.
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "cgic.hpp"
#include "cgidef.hpp"
#include "runtime_state.h"

using test_support::outputOf;

// Each case's reply from json_status must equal, byte for byte, what cgi_response_print writes for
// the matching result code, with and without a message; the messages include an empty one and one
// holding quotes and a line break.
TEST(CxxReply, JsonStatusIsTheDeviceHelpersReply)
{
    using namespace std::string_literals;
    static const struct {
        bool ok;
        const char *msg;
    } cases[] = {
        {true, nullptr}, {false, nullptr}, {true, ""}, {false, "disk full"}, {true, "say \"hi\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.msg ? c.msg : "(null)");
        const std::string view = outputOf([&] { cgicommon::json_status(c.ok, c.msg); });
        EXPECT_EQ(view,
                  outputOf([&] { cgi_response_print(c.ok ? CGI_SUCCESS : CGI_FAILED, c.msg); }));
        // rfind with a start position of 0 can only match at the beginning, so this checks a
        // prefix: the header block, then the success member whose text "true" or "false" follows
        // c.ok.
        EXPECT_EQ(view.rfind("Content-type: text/plain\r\n\r\n{\"success\":\""s +
                                 (c.ok ? "true" : "false"),
                             0),
                  0u);
    }
    // A failure code other than CGI_FAILED still reports "false". The message, when given, becomes
    // the msg member; the call with no message writes none.
    EXPECT_EQ(outputOf([] { cgicommon::json_status(CGI_WRITE_FILE_FAILED, "x"); }),
              "Content-type: text/plain\r\n\r\n{\"success\":\"false\",\"msg\":\"x\"}");
    EXPECT_EQ(outputOf([] { cgicommon::json_status(CGI_SUCCESS); }),
              "Content-type: text/plain\r\n\r\n{\"success\":\"true\"}");
}

// Each C++ call is compared with the C call it stands for. The last text carries an embedded NUL
// through the sv literal, so html and write must take the view's full length, while content_type
// gets a C string that ends at that NUL in both calls.
TEST(CxxReply, HeaderAndBodyAsTheCCalls)
{
    using namespace std::string_view_literals;
    static const std::string_view texts[] = {"", "plain", "<a href=\"x\">&</a>", "nul\0in\r\n"sv};
    for (std::string_view t : texts) {
        const std::string s(t);
        SCOPED_TRACE(s);
        EXPECT_EQ(outputOf([&] { cgic::reply::content_type(s.c_str()); }),
                  outputOf([&] { cgiHeaderContentType(s.c_str()); }));
        EXPECT_EQ(outputOf([&] { EXPECT_TRUE(cgic::reply::html(t)); }),
                  outputOf([&] { cgiHtmlEscapeData(t.data(), static_cast<int>(t.size())); }));
        EXPECT_EQ(outputOf([&] { EXPECT_TRUE(cgic::reply::write(t)); }), s);
    }
    EXPECT_EQ(outputOf([] { cgic::reply::content_type("text/html"); }),
              "Content-type: text/html\r\n\r\n");
    // A bare literal becomes a view of its characters, and "<" comes out as "&lt;".
    EXPECT_EQ(outputOf([] { cgic::reply::html("a<b"); }), "a&lt;b");
}
