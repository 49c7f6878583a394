// json_reply_test.cpp - the JSON status reply: header block, the
// "success" member chosen by the result code, and the escaped "msg".
#include <gtest/gtest.h>
#include <string>

#include "cgidef.h"
#include "runtime_state.h"

using test_support::CapturedOutput;

TEST(JsonReply, WritesTheHeaderThenTheStatusObject)
{
    static const struct {
        cgi_result_t res;
        const char *msg;
        const char *body;
    } cases[] = {
        {CGI_SUCCESS, nullptr, "{\"success\":\"true\"}"},
        {CGI_FAILED, nullptr, "{\"success\":\"false\"}"},
        {CGI_OPEN_FILE_FAILED, nullptr, "{\"success\":\"false\"}"},
        {CGI_WRITE_FILE_FAILED, nullptr, "{\"success\":\"false\"}"},
        {CGI_READ_FILE_FAILED, nullptr, "{\"success\":\"false\"}"},
        {CGI_NET_ADDR_ERROR, nullptr, "{\"success\":\"false\"}"},
        {CGI_SUCCESS, "", "{\"success\":\"true\",\"msg\":\"\"}"},
        {CGI_WRITE_FILE_FAILED, "disk full", "{\"success\":\"false\",\"msg\":\"disk full\"}"},
        // The message is a JSON string: quote, backslash and control
        // characters are escaped, every other byte passes.
        {CGI_FAILED, "say \"hi\" \\ bye",
         "{\"success\":\"false\",\"msg\":\"say \\\"hi\\\" \\\\ bye\"}"},
        {CGI_FAILED, "\n\r\t\b\f", "{\"success\":\"false\",\"msg\":\"\\n\\r\\t\\b\\f\"}"},
        {CGI_FAILED, "a\x01z\x1f", "{\"success\":\"false\",\"msg\":\"a\\u0001z\\u001f\"}"},
        {CGI_SUCCESS, "/ ' \x7f \xc3\xa9", "{\"success\":\"true\",\"msg\":\"/ ' \x7f \xc3\xa9\"}"},
    };
    for (const auto &c : cases) {
        CapturedOutput out;
        ASSERT_TRUE(out.ok());
        cgi_response_print(c.res, c.msg);
        EXPECT_EQ(out.text(), std::string("Content-type: text/plain\r\n\r\n") + c.body)
            << "result " << c.res << ", msg " << (c.msg ? c.msg : "(null)");
    }
}
