// cxx_reply_test.cpp - the reply side of cgic.hpp writes exactly what the
// C calls it stands for write.
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "cgic.hpp"
#include "cgidef.hpp"
#include "runtime_state.h"

using test_support::CapturedOutput;

namespace {

// Everything `write` puts on cgiOut.
template <typename Write>
std::string output(Write write)
{
    CapturedOutput out;
    EXPECT_TRUE(out.ok());
    write();
    return out.text();
}

} // namespace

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
        const std::string view = output([&] { cgicommon::json_status(c.ok, c.msg); });
        EXPECT_EQ(view,
                  output([&] { cgi_response_print(c.ok ? CGI_SUCCESS : CGI_FAILED, c.msg); }));
        EXPECT_EQ(view.rfind("Content-type: text/plain\r\n\r\n{\"success\":\""s +
                                 (c.ok ? "true" : "false"),
                             0),
                  0u);
    }
    EXPECT_EQ(output([] { cgicommon::json_status(CGI_WRITE_FILE_FAILED, "x"); }),
              "Content-type: text/plain\r\n\r\n{\"success\":\"false\",\"msg\":\"x\"}");
    EXPECT_EQ(output([] { cgicommon::json_status(CGI_SUCCESS); }),
              "Content-type: text/plain\r\n\r\n{\"success\":\"true\"}");
}

TEST(CxxReply, HeaderAndBodyAsTheCCalls)
{
    using namespace std::string_view_literals;
    static const std::string_view texts[] = {"", "plain", "<a href=\"x\">&</a>", "nul\0in\r\n"sv};
    for (std::string_view t : texts) {
        const std::string s(t);
        SCOPED_TRACE(s);
        EXPECT_EQ(output([&] { cgic::reply::content_type(s.c_str()); }),
                  output([&] { cgiHeaderContentType(s.c_str()); }));
        EXPECT_EQ(output([&] { EXPECT_TRUE(cgic::reply::html(t)); }),
                  output([&] { cgiHtmlEscapeData(t.data(), static_cast<int>(t.size())); }));
        EXPECT_EQ(output([&] { EXPECT_TRUE(cgic::reply::write(t)); }), s);
    }
    EXPECT_EQ(output([] { cgic::reply::content_type("text/html"); }),
              "Content-type: text/html\r\n\r\n");
    EXPECT_EQ(output([] { cgic::reply::html("a<b"); }), "a&lt;b");
}
