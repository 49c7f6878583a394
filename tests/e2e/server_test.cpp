// server_test.cpp - the programs behind the real web server: a form sent
// by curl in each of the ways a browser sends it gives the same reply,
// record and datagram as the program started alone with that form, and
// the reader shows it back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "served_page.h"

namespace e2e {
namespace {

// Every field, with values that exercise each conversion.
const Form fullForm = {
    {"ctrl_type", "1"},         {"check_bit", "2"},           {"data_bit", "1"},
    {"stop_bit", "2"},          {"baud_rate", "11"},          {"udp_ip", "192.168.1.100"},
    {"udp_port", "8000"},       {"input_vol_up_cmd", "a1B2c3"}, {"input_vol_down_cmd", "123"},
    {"input_mute_cmd", "120"},  {"input_unmute_cmd", "0x12"}, {"linein_vol_up_cmd", "12 34"},
    {"linein_vol_down_cmd", ""}, {"linein_mute_cmd", "FF"},   {"linein_unmute_cmd", "0102030405"},
};

// What getaudrelay shows after fullForm was saved.
const std::string fullFormShown =
    "{\"success\":\"true\",\"ctrl_type\":\"1\",\"check_bit\":\"2\",\"data_bit\":\"1\","
    "\"stop_bit\":\"2\",\"baud_rate\":\"11\",\"udp_port\":\"8000\",\"udp_ip\":\"192.168.1.100\","
    "\"input_vol_up_cmd_len\":\"3\",\"input_vol_up_cmd\":\"A1B2C3\","
    "\"input_vol_down_cmd_len\":\"2\",\"input_vol_down_cmd\":\"1203\","
    "\"input_mute_cmd_len\":\"1\",\"input_mute_cmd\":\"12\","
    "\"input_unmute_cmd_len\":\"2\",\"input_unmute_cmd\":\"0012\","
    "\"linein_vol_up_cmd_len\":\"3\",\"linein_vol_up_cmd\":\"120304\","
    "\"linein_vol_down_cmd_len\":\"0\",\"linein_vol_down_cmd\":\"\","
    "\"linein_mute_cmd_len\":\"1\",\"linein_mute_cmd\":\"FF\","
    "\"linein_unmute_cmd_len\":\"5\",\"linein_unmute_cmd\":\"0102030405\"}";

const std::string defaultsShown =
    "{\"success\":\"true\",\"ctrl_type\":\"0\",\"check_bit\":\"0\",\"data_bit\":\"0\","
    "\"stop_bit\":\"0\",\"baud_rate\":\"5\",\"udp_port\":\"0\",\"udp_ip\":\"0\","
    "\"input_vol_up_cmd_len\":\"0\",\"input_vol_up_cmd\":\"\","
    "\"input_vol_down_cmd_len\":\"0\",\"input_vol_down_cmd\":\"\","
    "\"input_mute_cmd_len\":\"0\",\"input_mute_cmd\":\"\","
    "\"input_unmute_cmd_len\":\"0\",\"input_unmute_cmd\":\"\","
    "\"linein_vol_up_cmd_len\":\"0\",\"linein_vol_up_cmd\":\"\","
    "\"linein_vol_down_cmd_len\":\"0\",\"linein_vol_down_cmd\":\"\","
    "\"linein_mute_cmd_len\":\"0\",\"linein_mute_cmd\":\"\","
    "\"linein_unmute_cmd_len\":\"0\",\"linein_unmute_cmd\":\"\"}";

// A reply of the programs as the server passes it on: the CGI header
// becomes the HTTP Content-Type, the body stays as written.
std::string asCgiOutput(const HttpReply &reply)
{
    return "Content-type: " + reply.contentType + "\r\n\r\n" + reply.body;
}

// How a form reaches audrelay through the server: curl options.
struct Submission {
    const char *name;
    std::vector<std::string> curlOptions;
};

// One line per way of sending the form.
const Submission submissions[] = {
    {"GetQueryString", curlFields({"--get"}, "--data-urlencode", fullForm)},
    {"UrlEncodedPost", curlFields({}, "--data-urlencode", fullForm)},
    // multipart/form-data with a binary file part among the fields.
    {"MultipartPost", curlFields({"--form", "screenshot=@" SOURCE_DIR "/docs/settings-page.png"},
                                 "--form-string", fullForm)},
};

void PrintTo(const Submission &s, std::ostream *os) { *os << s.name; }

class ThroughServer : public ServedPage, public ::testing::WithParamInterface<Submission> {};

TEST_P(ThroughServer, SavesAsTheProgramAlone)
{
    // The program alone, started as the server would with a GET.
    const sandbox::ProgramRun alone = sandbox::runProgram(
        AUDRELAY, {"REQUEST_METHOD=GET", "QUERY_STRING=" + urlEncoded(fullForm)});
    ASSERT_EQ(alone.status, 0) << alone.out;
    const std::string aloneRecord = sandbox::readFile(settingsFile);
    const auto aloneDatagrams = daemon.drain();
    ASSERT_EQ(aloneRecord.size(), 267u);
    ASSERT_EQ(aloneDatagrams.size(), 1u);
    ASSERT_EQ(unlink(settingsFile.c_str()), 0);

    const HttpReply reply = http(GetParam().curlOptions, "/cgi-bin/audrelay");
    EXPECT_EQ(reply.status, 200) << reply.raw;
    EXPECT_EQ(reply.body, "{\"success\":\"true\"}");
    EXPECT_EQ(asCgiOutput(reply), alone.out);
    EXPECT_EQ(sandbox::readFile(settingsFile), aloneRecord);
    EXPECT_EQ(daemon.drain(), aloneDatagrams);

    const HttpReply shown = http({}, "/cgi-bin/getaudrelay");
    EXPECT_EQ(shown.status, 200);
    EXPECT_EQ(shown.contentType, "text/plain");
    EXPECT_EQ(shown.body, fullFormShown);
}

INSTANTIATE_TEST_SUITE_P(Forms, ThroughServer, ::testing::ValuesIn(submissions),
                         [](const auto &info) { return std::string(info.param.name); });

using Server = ServedPage;

TEST_F(Server, ReaderAnswersAsTheProgramAlone)
{
    const HttpReply reply = http({}, "/cgi-bin/getaudrelay");
    EXPECT_EQ(reply.status, 200) << reply.raw;
    EXPECT_EQ(reply.body, defaultsShown);
    EXPECT_EQ(asCgiOutput(reply), sandbox::runProgram(GETAUDRELAY, {"REQUEST_METHOD=GET"}).out);
}

TEST_F(Server, FailedSaveReachesTheBrowser)
{
    const std::string old(267, '\x01');
    ASSERT_TRUE(sandbox::writeFile(settingsFile, old));
    ASSERT_TRUE(sandbox::remountReadOnly(settingsDir));
    const HttpReply reply = http({"--data", "ctrl_type=1"}, "/cgi-bin/audrelay");
    EXPECT_EQ(reply.status, 200) << reply.raw;
    EXPECT_EQ(reply.contentType, "text/plain");
    EXPECT_EQ(reply.body, "{\"success\":\"false\"}");
    EXPECT_TRUE(daemon.drain().empty());
    EXPECT_EQ(sandbox::readFile(settingsFile), old);
}

TEST_F(Server, ServesThePageAndOnlyThePrograms)
{
    struct Case {
        const char *path;
        int status;
        const char *contentType;
    };
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/settings.mjs", 200, "text/javascript; charset=utf-8"}, // modules need a script type
        {"/checks.mjs", 200, "text/javascript; charset=utf-8"},
        {"/settings.css", 200, "text/css; charset=utf-8"},
        {"/lighttpd.conf", 403, nullptr},
        {"/cgi-bin/", 404, nullptr},
        {"/cgi-bin/cntmon", 404, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const HttpReply reply = http({}, c.path);
        EXPECT_EQ(reply.status, c.status) << reply.raw;
        if (c.contentType) {
            EXPECT_EQ(reply.contentType, c.contentType);
        }
    }
    EXPECT_NE(http({}, "/").body.find("<title>Audio device control</title>"), std::string::npos);
}

} // namespace
} // namespace e2e
