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
    {"ctrl_type", "1"},
    {"check_bit", "2"},
    {"data_bit", "1"},
    {"stop_bit", "2"},
    {"baud_rate", "11"},
    {"udp_ip", "192.168.1.100"},
    {"udp_port", "8000"},
    {"input_vol_up_cmd", "a1B2c3"},
    {"input_vol_down_cmd", "123"},
    {"input_mute_cmd", "120"},
    {"input_unmute_cmd", "0x12"},
    {"linein_vol_up_cmd", "12 34"},
    {"linein_vol_down_cmd", ""},
    {"linein_mute_cmd", "FF"},
    {"linein_unmute_cmd", "0102030405"},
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

// A small binary file part (every byte value), sent along with a save as a
// browser may: written by the fixtures that post it.
const char *const binaryPart = "/tmp/e2e-part.bin";

bool writeBinaryPart()
{
    std::string bytes;
    for (int i = 0; i < 1024; i++) bytes += static_cast<char>(i * 7 % 256);
    return test_support::writeFile(binaryPart, bytes);
}

// How a form reaches audrelay through the server: curl options.
struct Submission {
    const char *name;
    std::vector<std::string> curlOptions;
};

// One line per way of sending the form. (A GET query string is refused by
// the server: Server.WriterTakesPostOnly.)
const Submission submissions[] = {
    {"UrlEncodedPost", curlFields({}, "--data-urlencode", fullForm)},
    // multipart/form-data with a binary file part among the fields.
    {"MultipartPost",
     curlFields({"--form", std::string("attachment=@") + binaryPart}, "--form-string", fullForm)},
};

void PrintTo(const Submission &s, std::ostream *os)
{
    *os << s.name;
}

class ThroughServer : public ServedPage, public ::testing::WithParamInterface<Submission> {
protected:
    void SetUp() override
    {
        ServedPage::SetUp();
        ASSERT_TRUE(writeBinaryPart());
    }
};

TEST_P(ThroughServer, SavesAsTheProgramAlone)
{
    // The program alone, started as the server would with a GET.
    const test_support::ProgramRun alone = test_support::runProgram(
        AUDRELAY, {"REQUEST_METHOD=GET", "QUERY_STRING=" + urlEncoded(fullForm)});
    ASSERT_EQ(alone.status, 0) << alone.out;
    const std::string aloneRecord = test_support::readFile(settingsFile);
    const auto aloneDatagrams = daemon.drain();
    ASSERT_EQ(aloneRecord.size(), 267u);
    ASSERT_EQ(aloneDatagrams.size(), 1u);
    ASSERT_EQ(unlink(settingsFile.c_str()), 0);

    const HttpReply reply = http(GetParam().curlOptions, "/cgi-bin/audrelay");
    EXPECT_EQ(reply.status, 200) << reply.raw;
    EXPECT_EQ(reply.body, "{\"success\":\"true\"}");
    EXPECT_EQ(asCgiOutput(reply), alone.out);
    EXPECT_EQ(test_support::readFile(settingsFile), aloneRecord);
    EXPECT_EQ(daemon.drain(), aloneDatagrams);

    const HttpReply shown = http({}, "/cgi-bin/getaudrelay");
    EXPECT_EQ(shown.status, 200);
    EXPECT_EQ(shown.contentType, "text/plain");
    EXPECT_EQ(shown.body, fullFormShown);
}

INSTANTIATE_TEST_SUITE_P(Forms, ThroughServer, ::testing::ValuesIn(submissions),
                         [](const ::testing::TestParamInfo<Submission> &row) {
                             return std::string(row.param.name);
                         });

using Server = ServedPage;

TEST_F(Server, ReaderAnswersAsTheProgramAlone)
{
    const HttpReply reply = http({}, "/cgi-bin/getaudrelay");
    EXPECT_EQ(reply.status, 200) << reply.raw;
    EXPECT_EQ(reply.body, defaultsShown);
    EXPECT_EQ(asCgiOutput(reply),
              test_support::runProgram(GETAUDRELAY, {"REQUEST_METHOD=GET"}).out);
}

TEST_F(Server, FailedSaveReachesTheBrowser)
{
    const std::string old(267, '\x01');
    ASSERT_TRUE(test_support::writeFile(settingsFile, old));
    ASSERT_TRUE(test_support::remountReadOnly(settingsDir));
    const HttpReply reply = http({"--data", "ctrl_type=1"}, "/cgi-bin/audrelay");
    EXPECT_EQ(reply.status, 200) << reply.raw;
    EXPECT_EQ(reply.contentType, "text/plain");
    EXPECT_EQ(reply.body, "{\"success\":\"false\"}");
    EXPECT_TRUE(daemon.drain().empty());
    EXPECT_EQ(test_support::readFile(settingsFile), old);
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

// The password example of the shipped configuration, uncommented as its
// comment says, asks for the password on every path.
TEST_F(Server, PasswordExampleAsksForAPassword)
{
    std::string config;
    size_t start = 0;
    const std::string shipped = test_support::readFile(SOURCE_DIR "/web/lighttpd.conf");
    int uncommented = 0;
    while (start < shipped.size()) {
        size_t end = shipped.find('\n', start);
        end = end == std::string::npos ? shipped.size() : end + 1;
        std::string line = shipped.substr(start, end - start);
        if (line.rfind("#server.modules", 0) == 0 || line.rfind("#auth.", 0) == 0) {
            line.erase(0, 1);
            uncommented++;
        }
        config += line;
        start = end;
    }
    ASSERT_EQ(uncommented, 4) << "the modules line and the three auth lines";
    ASSERT_TRUE(test_support::writeFile("/tmp/lighttpd-auth.conf", config));

    // htdigest's line for user admin, realm controller, password secret.
    ASSERT_TRUE(test_support::mountTmpfs("/etc/lighttpd"));
    const test_support::ProgramRun md5 = test_support::runCommand(
        {"/bin/sh", "-c", "printf %s admin:controller:secret | md5sum"}, {"PATH=/usr/bin:/bin"});
    ASSERT_EQ(md5.status, 0);
    ASSERT_TRUE(test_support::writeFile("/etc/lighttpd/audrelay.htdigest",
                                        "admin:controller:" + md5.out.substr(0, 32) + "\n"));

    server.reset();
    server = std::make_unique<WebServer>("/tmp/lighttpd-auth.conf");
    ASSERT_TRUE(server->ready()) << server->errorLog();
    const std::vector<std::string> right = {"--digest", "-u", "admin:secret"};
    const std::vector<std::string> wrong = {"--digest", "-u", "admin:guess"};
    EXPECT_EQ(http({}, "/").status, 401);
    EXPECT_EQ(http({}, "/cgi-bin/getaudrelay").status, 401);
    EXPECT_EQ(http(wrong, "/cgi-bin/getaudrelay").status, 401);
    EXPECT_EQ(http({"--data", "udp_port=4444"}, "/cgi-bin/audrelay").status, 401);
    EXPECT_TRUE(daemon.drain().empty());
    EXPECT_EQ(http(right, "/").status, 200);
    EXPECT_EQ(http(right, "/cgi-bin/getaudrelay").body, defaultsShown);
    std::vector<std::string> save = right;
    save.insert(save.end(), {"--data", "udp_port=4444"});
    EXPECT_EQ(http(save, "/cgi-bin/audrelay").body, "{\"success\":\"true\"}");
    EXPECT_EQ(daemon.drain().size(), 1u);
    EXPECT_EQ(server->errorLog().find("Warning"), std::string::npos) << server->errorLog();
    server.reset();
    test_support::unmount("/etc/lighttpd");
}

// A record stored before each attempt, so that a change shows.
const std::string oldRecord(267, '\x01');

class Refusals : public ServedPage {
protected:
    void SetUp() override
    {
        ServedPage::SetUp();
        ASSERT_TRUE(test_support::writeFile(settingsFile, oldRecord));
        ASSERT_TRUE(writeBinaryPart());
    }
    // A refused write leaves the old record, no datagram, no upload file
    // of the program and no request body kept by the server.
    void expectRefusedWithoutTrace(const HttpReply &reply, int status)
    {
        EXPECT_EQ(reply.status, status) << reply.raw.substr(0, 400);
        EXPECT_TRUE(daemon.drain().empty()) << "the daemon is not told";
        EXPECT_EQ(test_support::readFile(settingsFile), oldRecord) << "the record is unchanged";
        EXPECT_TRUE(server->bodyFiles().empty()) << "the server keeps no request body";
        EXPECT_TRUE(test_support::uploadFiles().empty()) << "no upload file is left behind";
    }
};

// The marks a browser puts on a request that another site's page made it
// send, as curl options; and the same-origin or unmarked requests that
// still save.
TEST_F(Refusals, CrossSiteWritesAreRefusedByTheProgram)
{
    struct Case {
        const char *what;
        std::vector<std::string> headers;
        int status; // 403 refused, 200 saved
    };
    const Case cases[] = {
        {"cross-site fetch", {"-H", "Sec-Fetch-Site: cross-site"}, 403},
        {"same-site fetch", {"-H", "Sec-Fetch-Site: same-site"}, 403},
        {"foreign origin", {"-H", "Origin: http://evil.example"}, 403},
        {"null origin", {"-H", "Origin: null"}, 403},
        {"origin on the default port", {"-H", "Origin: http://127.0.0.1"}, 403},
        {"origin over TLS", {"-H", "Origin: https://127.0.0.1:8080"}, 403},
        {"neither header", {}, 200},
        {"same origin",
         {"-H", "Origin: http://127.0.0.1:8080", "-H", "Sec-Fetch-Site: same-origin"},
         200},
        {"same origin by host name",
         {"-H", "Origin: http://Controller.local:8080", "-H", "Host: controller.local:8080"},
         200},
    };
    // URL-encoded, and multipart with a file part.
    const std::vector<std::string> bodies[] = {
        {"--data", "udp_port=4444"},
        {"--form-string", "udp_port=4444", "--form", std::string("f=@") + binaryPart},
    };
    for (const Case &c : cases) {
        for (const auto &body : bodies) {
            SCOPED_TRACE(std::string(c.what) + " " + body[0]);
            std::vector<std::string> options = c.headers;
            options.insert(options.end(), body.begin(), body.end());
            const HttpReply reply = http(options, "/cgi-bin/audrelay");
            if (c.status == 403) {
                EXPECT_EQ(reply.contentType, "text/plain");
                EXPECT_EQ(reply.body, "{\"success\":\"false\"}");
                expectRefusedWithoutTrace(reply, 403);
            } else {
                EXPECT_EQ(reply.status, 200) << reply.raw;
                EXPECT_EQ(reply.body, "{\"success\":\"true\"}");
                EXPECT_EQ(daemon.drain().size(), 1u);
                EXPECT_NE(test_support::readFile(settingsFile), oldRecord);
                ASSERT_TRUE(test_support::writeFile(settingsFile, oldRecord));
            }
        }
    }
}

TEST_F(Refusals, WriterTakesPostOnly)
{
    struct Case {
        const char *what;
        std::vector<std::string> options;
        const char *path;
    };
    const Case cases[] = {
        {"GET save", curlFields({"--get"}, "--data-urlencode", fullForm), "/cgi-bin/audrelay"},
        {"HEAD", {"--head"}, "/cgi-bin/audrelay?udp_port=4444"},
        {"PUT", {"-X", "PUT", "--data", "udp_port=4444"}, "/cgi-bin/audrelay"},
        {"OPTIONS", {"-X", "OPTIONS"}, "/cgi-bin/audrelay?udp_port=4444"},
        // The same program by other spellings of its path.
        {"trailing path", {}, "/cgi-bin/audrelay/x?udp_port=4444"},
        {"double slash", {"--path-as-is"}, "/cgi-bin//audrelay?udp_port=4444"},
        {"dot segment", {"--path-as-is"}, "/cgi-bin/./audrelay?udp_port=4444"},
        {"escaped letter", {"--path-as-is"}, "/cgi-bin/%61udrelay?udp_port=4444"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectRefusedWithoutTrace(http(c.options, c.path), 403);
    }
    // The reader stays open.
    EXPECT_EQ(http({}, "/cgi-bin/getaudrelay").status, 200);
}

// The server's limits on a request body, in bytes (server.max-request-size):
// that of every program, and the writer's own.
constexpr size_t bodyLimit = 128 * 1024;
constexpr size_t writerBodyLimit = 8 * 1024;

TEST_F(Refusals, OversizedBodyIsRefusedBeforeTheProgramRuns)
{
    const std::string bodyFile = "/tmp/body-8MiB";
    ASSERT_TRUE(test_support::writeFile(bodyFile, "udp_port=4444&x=" + std::string(8 << 20, 'a')));
    const std::string data = "@" + bodyFile;
    struct Case {
        const char *what;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"Content-Length", {"-H", "Expect:", "--data-binary", data}},
        {"Expect: 100-continue", {"-H", "Expect: 100-continue", "--data-binary", data}},
        {"chunked", {"-H", "Transfer-Encoding: chunked", "--data-binary", data}},
        {"multipart", {"--form-string", "udp_port=4444", "--form", "f=" + data}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectRefusedWithoutTrace(http(c.options, "/cgi-bin/audrelay"), 413);
        // The reader runs for any method, under the general limit.
        EXPECT_EQ(http(c.options, "/cgi-bin/getaudrelay").status, 413);
    }
    unlink(bodyFile.c_str());

    // The writer's limit itself: a body of exactly the limit is saved, one
    // byte more is refused; a file part of 120 KiB along with a save too.
    const std::string form = "udp_port=4444&x=";
    const std::string atLimit = form + std::string(writerBodyLimit - form.size(), 'a');
    ASSERT_TRUE(test_support::writeFile(bodyFile, atLimit + "a"));
    expectRefusedWithoutTrace(http({"--data-binary", data}, "/cgi-bin/audrelay"), 413);
    ASSERT_TRUE(test_support::writeFile(bodyFile, std::string(120 * 1024, 'f')));
    expectRefusedWithoutTrace(http(curlFields({"--form", "f=" + data}, "--form-string", fullForm),
                                   "/cgi-bin/audrelay"),
                              413);
    ASSERT_TRUE(test_support::writeFile(bodyFile, atLimit));
    const HttpReply saved = http({"--data-binary", data}, "/cgi-bin/audrelay");
    EXPECT_EQ(saved.status, 200) << saved.raw;
    EXPECT_EQ(daemon.drain().size(), 1u);
    EXPECT_NE(test_support::readFile(settingsFile), oldRecord);

    // The general limit still holds for the reader.
    const std::string readerForm = "x=";
    const std::string atReaderLimit = readerForm + std::string(bodyLimit - readerForm.size(), 'a');
    ASSERT_TRUE(test_support::writeFile(bodyFile, atReaderLimit));
    EXPECT_EQ(http({"--data-binary", data}, "/cgi-bin/getaudrelay").status, 200);
    ASSERT_TRUE(test_support::writeFile(bodyFile, atReaderLimit + "a"));
    EXPECT_EQ(http({"--data-binary", data}, "/cgi-bin/getaudrelay").status, 413);
    unlink(bodyFile.c_str());
}

// Whatever a save can need passes the writer's limit: every field with the
// longest value the controller reads, every byte escaped when URL-encoded,
// or as a browser's multipart form.
TEST_F(Refusals, LongestSaveFitsTheWritersLimit)
{
    Form longest = fullForm;
    for (auto &field : longest) {
        const std::string name = field.first;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "_cmd") == 0)
            field.second = std::string(63, '%'); // escaped as %25: three bytes each
        else if (name == "udp_ip")
            field.second = "255.255.255.255";
        else if (name == "udp_port")
            field.second = "65535";
    }
    const std::vector<std::string> ways[] = {
        curlFields({}, "--data-urlencode", longest),
        // curl's boundary is 40 characters, a browser's about as long.
        curlFields({}, "--form-string", longest),
    };
    for (const auto &options : ways) {
        const HttpReply reply = http(options, "/cgi-bin/audrelay");
        EXPECT_EQ(reply.status, 200) << reply.raw.substr(0, 400);
        EXPECT_EQ(reply.body, "{\"success\":\"true\"}");
        EXPECT_EQ(daemon.drain().size(), 1u);
    }
}

} // namespace
} // namespace e2e
