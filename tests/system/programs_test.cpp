// programs_test.cpp - audrelay and getaudrelay as they ship: the fixed
// settings file, the daemon's loopback port, the exact reply, record,
// datagram and exit status.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "build_config.h"
#include "namespace_sandbox.h"
#include "process.h"

using test_support::ProgramRun;
using test_support::settingsDir;
using test_support::settingsFile;

namespace {

// Every reply starts with this CGI header; the blank line ends the header.
const std::string header = "Content-type: text/plain\r\n\r\n";
const std::string successReply = header + "{\"success\":\"true\"}";
const std::string failureReply = header + "{\"success\":\"false\"}";

// The 267-byte record, built here from offsets so that the layout itself
// is under test.
struct Record {
    // A record starts as 267 zero bytes, so every field that is not set is zero.
    std::string bytes = std::string(267, '\0');

    Record &u8(size_t off, unsigned v)
    {
        bytes[off] = static_cast<char>(v);
        return *this;
    }
    // Low byte first: le16(5, 8000) writes 0x40 at 5 and 0x1F at 6.
    Record &le16(size_t off, unsigned v) { return u8(off, v & 0xFF).u8(off + 1, (v >> 8) & 0xFF); }
    // Low byte first: 0xC0A80164 becomes 0x64, 0x01, 0xA8, 0xC0 at off..off+3.
    Record &le32(size_t off, unsigned long v)
    {
        for (int i = 0; i < 4; i++) u8(off + i, (v >> (8 * i)) & 0xFF);
        return *this;
    }
    // Command field `index` (0..7) holding `cmd` bytes.
    Record &command(int index, const std::vector<unsigned> &cmd)
    {
        // Eight 32-byte command fields follow the 11 bytes of settings: field 7 starts at 11 + 224
        // = 235 and ends at 267, the record's size. Each field is one length byte followed by at
        // most 31 bytes.
        const size_t off = 11 + 32 * static_cast<size_t>(index);
        u8(off, static_cast<unsigned>(cmd.size()));
        for (size_t i = 0; i < cmd.size(); i++) u8(off + 1 + i, cmd[i]);
        return *this;
    }
};

// Byte offsets in the record: five one-byte settings at 0..4, then a 16-bit port at 5..6 and a
// 32-bit address at 7..10.
enum Field { CtrlType = 0, CheckBit = 1, StopBit = 2, DataBit = 3, BaudRate = 4 };
constexpr size_t UdpPort = 5, UdpIp = 7;

std::vector<std::string> getEnv(const std::string &query)
{
    // A GET carries the form in QUERY_STRING; no body is sent.
    return {"REQUEST_METHOD=GET", "QUERY_STRING=" + query, "GATEWAY_INTERFACE=CGI/1.1"};
}

std::vector<std::string> postEnv(size_t length,
                                 const char *type = "application/x-www-form-urlencoded")
{
    // A POST carries the form as a body whose length is declared here; the caller supplies the
    // body separately.
    return {"REQUEST_METHOD=POST", std::string("CONTENT_TYPE=") + type,
            "CONTENT_LENGTH=" + std::to_string(length)};
}

// Records and datagrams are compared as hex text, so a failure prints readable bytes.
std::string hex(const std::string &bytes)
{
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}

class Programs : public test_support::DeviceTest {
protected:
    ProgramRun save(const std::string &query)
    {
        return test_support::runProgram(AUDRELAY, getEnv(query));
    }
    // A save that must fail answers without the pause: where the harness
    // can, any sleep kills the program (SIGSYS) instead of timing it.
    ProgramRun failingSave(const std::string &query)
    {
        // Pause::Forbidden is used only where the harness can install the filter; elsewhere the
        // run is timed as usual.
        return test_support::runProgram(AUDRELAY, getEnv(query), "",
                                        test_support::canForbidPause()
                                            ? test_support::Pause::Forbidden
                                            : test_support::Pause::Allowed);
    }
    ProgramRun read() { return test_support::runProgram(GETAUDRELAY, {"REQUEST_METHOD=GET"}); }

    // A stored save: reply, exit status, record and the one datagram.
    void expectSaved(const ProgramRun &run, const Record &expected)
    {
        EXPECT_EQ(run.out, successReply);
        EXPECT_EQ(run.status, 0);
        // The lower bound on seconds is how the pause is seen from outside.
        EXPECT_GE(run.seconds, 1.0) << "the reply follows a one-second pause";
        EXPECT_EQ(hex(test_support::readFile(settingsFile)), hex(expected.bytes));
        const auto datagrams = daemon.drain();
        ASSERT_EQ(datagrams.size(), 1u);
        // 268 bytes: one type byte followed by the 267-byte record.
        EXPECT_EQ(datagrams[0].size(), 268u);
        EXPECT_EQ(hex(datagrams[0]), hex(std::string(1, '\x0c') + expected.bytes));
    }

    // A request whose form could not be read: no reply, exit status 255,
    // nothing stored, nobody told, no upload left behind.
    void expectEndedWithoutTrace(const ProgramRun &run)
    {
        EXPECT_EQ(run.out, "");
        // A form that could not be read gives exit status 255 and no output at all, not even a
        // header.
        EXPECT_EQ(run.status, 255);
        bool exists = true;
        test_support::readFile(settingsFile, &exists);
        EXPECT_FALSE(exists);
        EXPECT_TRUE(daemon.drain().empty());
        EXPECT_TRUE(test_support::uploadFiles().empty()) << "no upload file is left behind";
    }
};

// Every field is set. The commands cover mixed-case hex, odd digit counts, an 0x prefix, a plus
// sign and an empty value.
const char *fullForm = "ctrl_type=1&check_bit=2&data_bit=1&stop_bit=2&baud_rate=11"
                       "&udp_ip=192.168.1.100&udp_port=8000"
                       "&input_vol_up_cmd=a1B2c3&input_vol_down_cmd=123&input_mute_cmd=120"
                       "&input_unmute_cmd=0x12&linein_vol_up_cmd=12+34&linein_vol_down_cmd="
                       "&linein_mute_cmd=FF&linein_unmute_cmd=0102030405";

Record fullRecord()
{
    Record r;
    r.u8(CtrlType, 1).u8(CheckBit, 2).u8(DataBit, 1).u8(StopBit, 2).u8(BaudRate, 11);
    r.le16(UdpPort, 8000).le32(UdpIp, 0xC0A80164);
    // Each pair of hex digits becomes one byte: a1B2c3 gives A1 B2 C3, and 0102030405 gives 1 to
    // 5.
    r.command(0, {0xA1, 0xB2, 0xC3}).command(1, {0x12, 0x03}).command(2, {0x12});
    r.command(3, {0x00, 0x12}).command(4, {0x12, 0x03, 0x04}).command(5, {});
    r.command(6, {0xFF}).command(7, {1, 2, 3, 4, 5});
    return r;
}

TEST_F(Programs, SaveFromQueryStringStoresRecordAndNotifiesDaemon)
{
    // The old file is 40 bytes longer and holds another address, so a save that only overwrote the
    // start would leave a tail or an old field that expectSaved catches.
    const std::string stored = Record().le32(UdpIp, 0x01020304).bytes + std::string(40, 'x');
    ASSERT_TRUE(test_support::writeFile(settingsFile, stored)); // longer old file
    expectSaved(save(fullForm), fullRecord());
    // Only the record is left in the folder, so no temporary file remains after a save.
    EXPECT_EQ(test_support::listDir(settingsDir), std::vector<std::string>{"thirdAudcfg"});
}

TEST_F(Programs, SaveFromUrlEncodedPostMatchesQueryString)
{
    const std::string body = fullForm;
    // Bytes past CONTENT_LENGTH are not part of the form.
    const ProgramRun run =
        test_support::runProgram(AUDRELAY, postEnv(body.size()), body + "&ctrl_type=0");
    expectSaved(run, fullRecord());
}

TEST_F(Programs, FieldConversions)
{
    struct Case {
        std::string query;
        Record expected;
    };
    std::string seventy(70, '0');
    // 70 hex digits cycling 0 to f, longer than the 62 a command field can use.
    for (size_t i = 0; i < seventy.size(); i++) seventy[i] = "0123456789abcdef"[i % 16];
    std::vector<unsigned> first31;
    // The bytes the first 62 digits give: 0x01, 0x23, ..., 31 in all.
    for (size_t i = 0; i < 31; i++)
        first31.push_back(static_cast<unsigned>(std::stoul(seventy.substr(2 * i, 2), nullptr, 16)));

    // A save of the empty form stores the all-ones address (what inet_addr returns for text it
    // cannot parse) and zeros elsewhere.
    const Record emptyForm = Record().le32(UdpIp, 0xFFFFFFFF);
    const Case cases[] = {
        {"", emptyForm},
        // Selections must equal an option text exactly.
        {"ctrl_type=5&check_bit=01&data_bit=+1&stop_bit=%201&baud_rate=12", emptyForm},
        {"ctrl_type=1&ctrl_type=0&baud_rate=10",
         Record(emptyForm).u8(CtrlType, 1).u8(BaudRate, 10)},
        // Addresses: cut to 15 characters, then inet_addr.
        {"udp_ip=192.168.001.0011", Record().le32(UdpIp, 0xC0A80101)},
        {"udp_ip=10.1", Record().le32(UdpIp, 0x0A000001)},
        {"udp_ip=256.1.1.1", emptyForm},
        {"udp_ip=0.0.0.0", Record()},
        // Ports keep their low 16 bits; text that is not a number is 0.
        {"udp_port=70000", Record(emptyForm).le16(UdpPort, 4464)},
        {"udp_port=-1", Record(emptyForm).le16(UdpPort, 65535)},
        {"udp_port=%20%2042abc", Record(emptyForm).le16(UdpPort, 42)},
        {"udp_port=abc", emptyForm},
        // Commands: line breaks dropped, at most 62 digits used.
        {"input_mute_cmd=A1%0D%0AB2", Record(emptyForm).command(2, {0xA1, 0xB2})},
        {"linein_unmute_cmd=" + seventy, Record(emptyForm).command(7, first31)},
    };
    // Each case is its own save, and expectSaved drains that save's one datagram, so no case sees
    // the datagram of another.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        expectSaved(save(c.query), c.expected);
    }
}

// The check behind failingSave can fail: a stored save pauses, and the
// pause kills it.
TEST_F(Programs, ForbiddenPauseEndsAStoredSave)
{
    if (!test_support::canForbidPause()) GTEST_SKIP() << "the emulator refuses seccomp filters";
    const ProgramRun run = failingSave("ctrl_type=1");
    EXPECT_EQ(run.signal, SIGSYS);
    // A pause that comes only after the notification shows the datagram is sent before the reply's
    // wait.
    EXPECT_EQ(daemon.drain().size(), 1u) << "the datagram goes out before the pause";
}

TEST_F(Programs, ReadOnlySettingsFolderFailsWithoutNotifying)
{
    const std::string old = fullRecord().bytes;
    ASSERT_TRUE(test_support::writeFile(settingsFile, old));
    // With the folder read-only the new file cannot be created; failingSave turns any pause into
    // SIGSYS, so signal 0 shows that no pause happened.
    ASSERT_TRUE(test_support::remountReadOnly(settingsDir));
    const ProgramRun run = failingSave("ctrl_type=0&udp_ip=1.2.3.4");
    EXPECT_EQ(run.signal, 0) << "a failed save answers without the pause";
    EXPECT_EQ(run.out, failureReply);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(daemon.drain().empty());
    // The old record is left as it was, byte for byte.
    EXPECT_EQ(test_support::readFile(settingsFile), old);
}

TEST_F(Programs, FullDiskKeepsTheStoredRecord)
{
    // A tmpfs of one page, taken by the old record: the new file can be
    // created but not written.
    test_support::unmount(settingsDir);
    // Remounted with a one-page limit, so the old record fills the space and the new record's
    // bytes cannot be written.
    ASSERT_TRUE(test_support::mountTmpfs(settingsDir, "size=4k"));
    const std::string old = fullRecord().bytes;
    ASSERT_TRUE(test_support::writeFile(settingsFile, old));
    const ProgramRun run = failingSave("ctrl_type=0");
    EXPECT_EQ(run.signal, 0) << "a failed save answers without the pause";
    EXPECT_EQ(run.out, failureReply);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(daemon.drain().empty());
    EXPECT_EQ(test_support::readFile(settingsFile), old);
    // The file that could be created but not written is removed, not left beside the record.
    EXPECT_EQ(test_support::listDir(settingsDir), std::vector<std::string>{"thirdAudcfg"})
        << "no partial file is left behind";
}

TEST_F(Programs, MissingSettingsFolderFails)
{
    test_support::unmount(settingsDir);
    // The parent is covered by an empty tmpfs, so the settings folder does not exist at all.
    ASSERT_TRUE(test_support::mountTmpfs(test_support::dirName(settingsDir))); // an empty parent
    const ProgramRun run = save("ctrl_type=1");
    EXPECT_EQ(run.out, failureReply);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(daemon.drain().empty());
    EXPECT_TRUE(test_support::listDir(test_support::dirName(settingsDir)).empty())
        << "nothing is created";
    test_support::unmount(test_support::dirName(settingsDir));
    ASSERT_TRUE(test_support::mountTmpfs(settingsDir)); // for TearDown
}

TEST_F(Programs, BodyShorterThanDeclaredEndsWithoutReply)
{
    // CONTENT_LENGTH declares 10 bytes but only 4 arrive, so the form cannot be read whole.
    expectEndedWithoutTrace(test_support::runProgram(AUDRELAY, postEnv(10), "a=1&"));
}

// The fields of a URL-encoded form (without % escapes) as a browser posts
// them in a multipart body, with an upload among them.
std::string multipartForm(const std::string &form, const std::string &boundary)
{
    std::string body;
    size_t pos = 0;
    // The loop runs while pos <= size, so the last pair is included; pos = amp + 1 then passes the
    // end and ends the loop.
    while (pos <= form.size()) {
        size_t amp = form.find('&', pos);
        if (amp == std::string::npos) amp = form.size();
        const std::string pair = form.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        // Every pair here has an '='; without one, eq + 1 would wrap to 0 and the whole pair would
        // become the value.
        std::string value = pair.substr(eq + 1);
        // Only '+' is decoded, to a space, so the forms passed here must have no % escapes.
        for (char &c : value)
            if (c == '+') c = ' ';
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                pair.substr(0, eq) + "\"\r\n\r\n" + value + "\r\n";
        // The upload goes right after the first field, so every later field comes after 70000
        // bytes of file, including a line that begins like the boundary but is too short.
        if (pos == 0) {
            // A file among the fields, its contents full of near-boundaries.
            body +=
                "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"attachment\"; filename=\"cmds.bin\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n" +
                "\r\n--" + boundary.substr(0, 10) + "\r\n" + std::string(70000, '\xA5') + "\r\n";
        }
        pos = amp + 1;
    }
    // The closing marker, boundary followed by "--", ends the body.
    return body + "--" + boundary + "--\r\n";
}

const char *multipartType = "multipart/form-data; boundary=----WebKitFormBoundaryq2Zq8YtXkGvB3nLd";
const std::string browserBoundary = "----WebKitFormBoundaryq2Zq8YtXkGvB3nLd";

TEST_F(Programs, SaveFromMultipartPostMatchesUrlEncoded)
{
    const std::string body = multipartForm(fullForm, browserBoundary);
    const ProgramRun run =
        test_support::runProgram(AUDRELAY, postEnv(body.size(), multipartType), body);
    expectSaved(run, fullRecord());
    EXPECT_TRUE(test_support::uploadFiles().empty()) << "the upload's file is removed";
}

TEST_F(Programs, MultipartBodyCutShortEndsWithoutReply)
{
    const std::string body = multipartForm(fullForm, browserBoundary);
    // The body ends inside the upload, inside a later field, right after
    // a boundary line (the parts before it a whole form of their own), or
    // in the end marker: nothing is stored or sent.
    const size_t afterBoundaryLine =
        body.find("--" + browserBoundary + "\r\n", body.find("name=\"udp_ip\"")) +
        browserBoundary.size() + 4;
    // 2000 falls inside the upload's 70000 bytes; the other three cuts fall near the end of the
    // body. CONTENT_LENGTH always declares the full size.
    for (size_t sent : {size_t{2000}, body.size() - 30, afterBoundaryLine, body.size() - 3}) {
        SCOPED_TRACE(sent);
        expectEndedWithoutTrace(test_support::runProgram(
            AUDRELAY, postEnv(body.size(), multipartType), body.substr(0, sent)));
    }
}

// A request that the browser marked as sent for another site's page:
// refused before anything is read into the record, whatever the method.
TEST_F(Programs, CrossSiteRequestIsRefused)
{
    const std::string old = fullRecord().bytes;
    ASSERT_TRUE(test_support::writeFile(settingsFile, old));
    // A refusal adds a Status line before the usual header and exits with status 1.
    const std::string refusal = "Status: 403 Forbidden\r\n" + header + "{\"success\":\"false\"}";
    const std::string body = multipartForm(fullForm, browserBoundary);
    // Each mark pairs a Sec-Fetch-Site or Origin header that differs from the host with a Host
    // header.
    const std::vector<std::string> marks[] = {
        {"HTTP_SEC_FETCH_SITE=cross-site", "HTTP_HOST=device"},
        {"HTTP_ORIGIN=http://evil.example", "HTTP_HOST=device"},
        {"HTTP_ORIGIN=null", "HTTP_HOST=device"},
    };
    for (const auto &mark : marks) {
        SCOPED_TRACE(mark[0]);
        std::vector<std::string> get = getEnv(fullForm), post = postEnv(body.size(), multipartType);
        get.insert(get.end(), mark.begin(), mark.end());
        post.insert(post.end(), mark.begin(), mark.end());
        // Each mark is tried both as a GET and as a multipart POST with an upload, which must also
        // leave no upload file behind.
        for (const ProgramRun &run : {test_support::runProgram(AUDRELAY, get),
                                      test_support::runProgram(AUDRELAY, post, body)}) {
            EXPECT_EQ(run.out, refusal);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(test_support::readFile(settingsFile), old);
            EXPECT_TRUE(daemon.drain().empty());
            EXPECT_TRUE(test_support::uploadFiles().empty()) << "the upload's file is removed";
        }
    }
    // The same request from the device's own page is stored.
    std::vector<std::string> sameOrigin = getEnv(fullForm);
    sameOrigin.insert(sameOrigin.end(),
                      {"HTTP_SEC_FETCH_SITE=same-origin", "HTTP_ORIGIN=http://device:8080",
                       "HTTP_HOST=device:8080"});
    // The record is reset first, so the same-origin save visibly replaces it.
    ASSERT_TRUE(test_support::writeFile(settingsFile, Record().bytes));
    expectSaved(test_support::runProgram(AUDRELAY, sameOrigin), fullRecord());
}

// With no commands, every command is shown empty with length 0; otherwise each length is the
// number of hex characters divided by 2.
std::string readerReply(const std::string &fields, const std::vector<std::string> &commands)
{
    static const char *names[] = {"input_vol_up_cmd", "input_vol_down_cmd", "input_mute_cmd",
                                  "input_unmute_cmd", "linein_vol_up_cmd",  "linein_vol_down_cmd",
                                  "linein_mute_cmd",  "linein_unmute_cmd"};
    std::string body = header + "{\"success\":\"true\"" + fields;
    for (int i = 0; i < 8; i++) {
        const std::string &hexText = commands.empty() ? std::string() : commands[i];
        body += ",\"" + std::string(names[i]) + "_len\":\"" + std::to_string(hexText.size() / 2) +
                "\",\"" + names[i] + "\":\"" + hexText + "\"";
    }
    return body + "}";
}

// The reply when no record can be read: baud_rate shows 5, and every other number shows 0.
const std::string defaultFields =
    ",\"ctrl_type\":\"0\",\"check_bit\":\"0\",\"data_bit\":\"0\",\"stop_bit\":\"0\","
    "\"baud_rate\":\"5\",\"udp_port\":\"0\",\"udp_ip\":\"0\"";

TEST_F(Programs, ReaderAnswersDefaultsForMissingOrShortFile)
{
    const std::string defaults = readerReply(defaultFields, {});
    ProgramRun run = read();
    EXPECT_EQ(run.out, defaults);
    EXPECT_EQ(run.status, 0);

    // 266 bytes is one short of a record, which is enough to get the defaults.
    ASSERT_TRUE(test_support::writeFile(settingsFile, fullRecord().bytes.substr(0, 266)));
    run = read();
    EXPECT_EQ(run.out, defaults);
    EXPECT_EQ(run.status, 0);
}

TEST_F(Programs, ReaderAnswersDefaultsAtOnceForWhatIsNotAFile)
{
    const std::string defaults = readerReply(defaultFields, {});
    enum class Kind { fifo, folder, socket, device };
    for (const Kind kind : {Kind::fifo, Kind::folder, Kind::socket, Kind::device}) {
        SCOPED_TRACE(static_cast<int>(kind));
        int listener = -1;
        switch (kind) {
        case Kind::fifo: // with no writer: opening it for reading would wait
            ASSERT_EQ(mkfifo(settingsFile.c_str(), 0600), 0);
            break;
        case Kind::folder: ASSERT_EQ(mkdir(settingsFile.c_str(), 0700), 0); break;
        case Kind::socket: {
            struct sockaddr_un a {};
            a.sun_family = AF_UNIX;
            ASSERT_LT(settingsFile.size(), sizeof a.sun_path);
            std::memcpy(a.sun_path, settingsFile.c_str(), settingsFile.size() + 1);
            listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(listener, 0);
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
            ASSERT_EQ(listen(listener, 1), 0);
            break;
        }
        // A link to a character device: its contents never end, so a reader that read it as a file
        // would not stop.
        case Kind::device: ASSERT_EQ(symlink("/dev/urandom", settingsFile.c_str()), 0); break;
        }
        const ProgramRun run = read();
        EXPECT_EQ(run.out, defaults);
        EXPECT_EQ(run.status, 0);
        if (listener >= 0) close(listener);
        // The folder and the other kinds are removed in different ways, so the next kind can be
        // created at the same path.
        if (kind == Kind::folder)
            rmdir(settingsFile.c_str());
        else
            unlink(settingsFile.c_str());
    }
}

TEST_F(Programs, ReaderReportsEveryField)
{
    std::vector<unsigned> lenBytes31;
    std::string hex31;
    for (unsigned i = 0; i < 31; i++) {
        // The bytes 0, 8, ..., 240, written as upper-case hex in hex31: "00", "08", "10", and so
        // on.
        lenBytes31.push_back(i * 8);
        char b[3];
        std::snprintf(b, sizeof b, "%02X", i * 8);
        hex31 += b;
    }
    struct Case {
        const char *what;
        std::string file;
        std::string reply;
    };
    Record full = fullRecord();
    // A zero baud rate is shown as 5; the all-ones port and address are shown as 65535 and
    // 255.255.255.255.
    Record zeroBaud = Record().u8(BaudRate, 0).le16(UdpPort, 65535).le32(UdpIp, 0xFFFFFFFF);
    // A damaged length byte shows the 31 bytes a field holds.
    Record damaged = Record().command(0, lenBytes31);
    // The length byte of command 0 is set to 200, above 31; the reply shows the 31 bytes the field
    // holds.
    damaged.u8(11, 200);
    // The longest reply: every number at its widest, every command full.
    Record widest = Record().u8(CtrlType, 255).u8(CheckBit, 255).u8(StopBit, 255);
    // The widest values every field can hold, to test the longest reply the reader builds.
    widest.u8(DataBit, 255).u8(BaudRate, 255).le16(UdpPort, 65535).le32(UdpIp, 0xFFFFFFFF);
    for (int i = 0; i < 8; i++) widest.command(i, lenBytes31);
    const Case cases[] = {
        {"written by the writer", full.bytes,
         readerReply(
             ",\"ctrl_type\":\"1\",\"check_bit\":\"2\",\"data_bit\":\"1\",\"stop_bit\":\"2\","
             "\"baud_rate\":\"11\",\"udp_port\":\"8000\",\"udp_ip\":\"192.168.1.100\"",
             {"A1B2C3", "1203", "12", "0012", "120304", "", "FF", "0102030405"})},
        {"trailing bytes ignored", full.bytes + std::string(33, '\x7f'),
         readerReply(
             ",\"ctrl_type\":\"1\",\"check_bit\":\"2\",\"data_bit\":\"1\",\"stop_bit\":\"2\","
             "\"baud_rate\":\"11\",\"udp_port\":\"8000\",\"udp_ip\":\"192.168.1.100\"",
             {"A1B2C3", "1203", "12", "0012", "120304", "", "FF", "0102030405"})},
        {"baud 0 shown as 5, all-ones address", zeroBaud.bytes,
         readerReply(
             ",\"ctrl_type\":\"0\",\"check_bit\":\"0\",\"data_bit\":\"0\",\"stop_bit\":\"0\","
             "\"baud_rate\":\"5\",\"udp_port\":\"65535\",\"udp_ip\":\"255.255.255.255\"",
             {})},
        {"length byte above 31", damaged.bytes,
         readerReply(defaultFields, {hex31, "", "", "", "", "", "", ""})},
        {"every field at its widest", widest.bytes,
         readerReply(",\"ctrl_type\":\"255\",\"check_bit\":\"255\",\"data_bit\":\"255\","
                     "\"stop_bit\":\"255\",\"baud_rate\":\"255\",\"udp_port\":\"65535\","
                     "\"udp_ip\":\"255.255.255.255\"",
                     std::vector<std::string>(8, hex31))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the whole file, so nothing from the case before remains.
        ASSERT_TRUE(test_support::writeFile(settingsFile, c.file));
        const ProgramRun run = read();
        EXPECT_EQ(run.out, c.reply);
        EXPECT_EQ(run.status, 0);
    }
}

TEST_F(Programs, ReaderShowsWhatWriterStored)
{
    // The writer's record, read back, gives the same reply as the record fullRecord builds.
    expectSaved(save(fullForm), fullRecord());
    const ProgramRun run = read();
    EXPECT_EQ(run.out,
              readerReply(
                  ",\"ctrl_type\":\"1\",\"check_bit\":\"2\",\"data_bit\":\"1\",\"stop_bit\":\"2\","
                  "\"baud_rate\":\"11\",\"udp_port\":\"8000\",\"udp_ip\":\"192.168.1.100\"",
                  {"A1B2C3", "1203", "12", "0012", "120304", "", "FF", "0102030405"}));
}

#ifdef SAVE_FAULT_SHIM
// Saves interrupted the hard way: the fault shim preloaded into audrelay
// kills it inside its save, holds it there, or makes the filesystem's
// unnamed files unavailable.

// The request environment of a save with the shim and its settings.
std::vector<std::string> faultEnv(const std::string &query, const std::vector<std::string> &faults)
{
    std::vector<std::string> env = getEnv(query);
    // The shim is loaded first by LD_PRELOAD, ahead of the program's libraries.
    env.push_back(std::string("LD_PRELOAD=") + SAVE_FAULT_SHIM);
    // A sanitizer runtime asks to be the first library; the shim is.
    const char *asan = std::getenv("ASAN_OPTIONS");
    // verify_asan_link_order=0 is appended, keeping any options the test run already sets.
    env.push_back("ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : std::string()) +
                  "verify_asan_link_order=0");
    env.insert(env.end(), faults.begin(), faults.end());
    return env;
}

const std::string noUnnamedFiles = "SAVE_FAULT_NO_TMPFILE=1";

// The record of a save of "udp_port=<port>".
Record portRecord(unsigned port)
{
    // The form sets only udp_port, so the address is the all-ones value an empty udp_ip stores.
    return Record().le32(UdpIp, 0xFFFFFFFF).le16(UdpPort, port);
}

// Everything in the settings folder but the record itself.
std::vector<std::string> siblings()
{
    std::vector<std::string> out;
    for (const std::string &name : test_support::listDir(settingsDir))
        if (name != "thirdAudcfg") out.push_back(name);
    return out;
}

void emptySettingsFolder()
{
    // Only plain files are expected here, so unlink is enough to empty the folder.
    for (const std::string &name : test_support::listDir(settingsDir))
        unlink((settingsDir + "/" + name).c_str());
}

TEST_F(Programs, KilledSaveKeepsTheRecordAndTheNextSaveRemovesWhatItLeft)
{
    if (!test_support::programsStartDirectly())
        GTEST_SKIP() << "the fault shim expects this build's programs, started directly";
    const struct {
        const char *what;
        std::vector<std::string> faults;
        // How many names besides the record each killed save leaves in the folder.
        size_t siblingsLeft; // by each killed save
    } cases[] = {
        {"unnamed file, killed in fsync", {"SAVE_FAULT_KILL_AT=fsync"}, 0},
        {"unnamed file, killed between link and rename", {"SAVE_FAULT_KILL_AT=rename"}, 1},
        {"named sibling, killed in fsync", {"SAVE_FAULT_KILL_AT=fsync", noUnnamedFiles}, 1},
        {"named sibling, killed before rename", {"SAVE_FAULT_KILL_AT=rename", noUnnamedFiles}, 1},
    };
    for (const auto &c : cases) {
        for (const bool withOld : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (withOld ? ", over a record" : ", no record yet"));
            emptySettingsFolder();
            const std::string old = fullRecord().bytes;
            if (withOld) {
                ASSERT_TRUE(test_support::writeFile(settingsFile, old));
            }
            // Each killed save removes what the one before left.
            for (unsigned round = 1; round <= 3; round++) {
                const ProgramRun run = test_support::runProgram(
                    AUDRELAY, faultEnv("udp_port=" + std::to_string(round), c.faults));
                // A kill is seen as status -1; the program writes no reply.
                EXPECT_EQ(run.status, -1) << "killed";
                EXPECT_EQ(run.out, "");
                bool exists = false;
                const std::string stored = test_support::readFile(settingsFile, &exists);
                EXPECT_EQ(exists, withOld);
                EXPECT_EQ(hex(stored), hex(withOld ? old : ""));
                EXPECT_EQ(siblings().size(), c.siblingsLeft) << "round " << round;
            }
            EXPECT_TRUE(daemon.drain().empty()) << "nobody is told of a killed save";
            // An unhindered save stores its record, sends its datagram and leaves only the record.
            expectSaved(save("udp_port=9"), portRecord(9));
            EXPECT_EQ(test_support::listDir(settingsDir), std::vector<std::string>{"thirdAudcfg"});
        }
    }
}

TEST_F(Programs, SaveKeepsTheSiblingOfASaveStillRunning)
{
    if (!test_support::programsStartDirectly())
        GTEST_SKIP() << "the fault shim expects this build's programs, started directly";
    // A save held in the sync of its named sibling until the gate opens.
    const std::string gate = "/tmp/save-gate";
    // A fifo serves as the gate: the held save blocks on it until the writer end is closed.
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    test_support::ChildProcess held(
        {AUDRELAY}, faultEnv("udp_port=1", {noUnnamedFiles, "SAVE_FAULT_HOLD_AT=" + gate}));
    ASSERT_TRUE(held.started());
    int gateFd = -1;
    // A non-blocking open of a fifo for writing fails until a reader has it open, which happens
    // when the held save reaches the gate. There are 3000 tries of 10 ms each, about 30 seconds.
    for (int tries = 0; tries < 3000 && gateFd < 0; tries++) {
        gateFd = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // once it waits there
        if (gateFd < 0) usleep(10000);
    }
    ASSERT_GE(gateFd, 0) << "the held save reached its sync";
    // The held save's named sibling, which a later save must not remove.
    const std::vector<std::string> live = siblings();
    ASSERT_EQ(live.size(), 1u);

    // A killed save beside it leaves a sibling of its own and keeps the live one.
    const ProgramRun killed = test_support::runProgram(
        AUDRELAY, faultEnv("udp_port=2", {noUnnamedFiles, "SAVE_FAULT_KILL_AT=fsync"}));
    EXPECT_EQ(killed.status, -1);
    EXPECT_EQ(siblings().size(), 2u);

    // The next save removes the killed one's only.
    expectSaved(save("udp_port=3"), portRecord(3));
    // Only the killed save's sibling was removed; the live one is still there.
    EXPECT_EQ(siblings(), live);

    close(gateFd);
    // Closing the gate lets the held save finish. Its rename happens after save 3, so its record
    // is the one stored.
    EXPECT_EQ(held.waitExit(60), 0);
    EXPECT_EQ(held.output(), successReply);
    EXPECT_EQ(hex(test_support::readFile(settingsFile)), hex(portRecord(1).bytes))
        << "renamed last";
    EXPECT_EQ(test_support::listDir(settingsDir), std::vector<std::string>{"thirdAudcfg"});
    unlink(gate.c_str());
}

TEST_F(Programs, ConcurrentSavesAllSucceedAndLeaveOneWholeRecord)
{
    if (!test_support::programsStartDirectly())
        GTEST_SKIP() << "the fault shim expects this build's programs, started directly";
    // Twenty saves start before any is awaited, so they run at the same time.
    constexpr unsigned saves = 20;
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed files" : "named siblings only");
        emptySettingsFolder();
        std::vector<std::unique_ptr<test_support::ChildProcess>> running;
        for (unsigned i = 1; i <= saves; i++) {
            const std::string query = "udp_port=" + std::to_string(i);
            running.push_back(std::make_unique<test_support::ChildProcess>(
                std::vector<std::string>{AUDRELAY},
                unnamed ? getEnv(query) : faultEnv(query, {noUnnamedFiles})));
        }
        for (auto &child : running) {
            EXPECT_EQ(child->waitExit(60), 0);
            EXPECT_EQ(child->output(), successReply);
        }
        const std::string stored = test_support::readFile(settingsFile);
        bool whole = false;
        // The file must equal one save's record exactly, never a mix of two.
        for (unsigned i = 1; i <= saves; i++) whole = whole || stored == portRecord(i).bytes;
        EXPECT_TRUE(whole) << hex(stored);
        EXPECT_EQ(test_support::listDir(settingsDir), std::vector<std::string>{"thirdAudcfg"});
        // Every save succeeds, so every save sends its datagram: twenty in all.
        EXPECT_EQ(daemon.drain().size(), saves);
    }
}
#endif

} // namespace
