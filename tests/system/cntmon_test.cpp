// cntmon_test.cpp - the daemon monitor, started with --count 1 where the
// management daemon listens, decodes what arrives: a save of audrelay as
// built for the device, and datagrams of other shapes sent by the test;
// each with the time it arrived and the selections' meanings, and with
// --raw as bare numbers without a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "build_config.h"
#include "namespace_sandbox.h"
#include "process.h"

namespace {

sockaddr_in daemonAddress()
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(cgic::detail::config::daemon_port);
    a.sin_addr.s_addr = inet_addr(cgic::detail::config::daemon_address);
    return a;
}

// True once a socket is bound where the daemon listens, read from the
// namespace's socket table (a probe bind would steal the port for a
// moment and could make the monitor fail to bind).
bool daemonPortTaken()
{
    const sockaddr_in a = daemonAddress();
    char local[32];
    std::snprintf(local, sizeof local, " %08X:%04X ", a.sin_addr.s_addr, ntohs(a.sin_port));
    return test_support::readFile("/proc/net/udp").find(local) != std::string::npos;
}

bool waitUntilListening()
{
    for (int i = 0; i < 500; i++) {
        if (daemonPortTaken()) return true;
        usleep(10000);
    }
    return false;
}

void sendDatagram(const std::string &bytes)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in a = daemonAddress();
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    close(fd);
}

void saveWithAudrelay(const std::string &query)
{
    const test_support::ProgramRun run =
        test_support::runProgram(AUDRELAY, {"REQUEST_METHOD=GET", "QUERY_STRING=" + query});
    EXPECT_EQ(run.status, 0) << run.out;
}

// A record whose first command field claims 40 bytes; the field holds
// the bytes 00 08 10 ... F0.
std::string damagedRecord()
{
    std::string record(267, '\0');
    record[11] = 40;
    for (int i = 0; i < 31; i++) record[12 + i] = static_cast<char>(i * 8);
    return "\x0c" + record;
}

// The rest of the first line and every line after it, with and without
// --raw.
const char *const savedRecordRaw =
    "datagram of 268 bytes: type 12 (CNT_CGI_MSG_TYPE_TRD_AUD_CFG), payload 267 bytes\n"
    "  ctrl_type            1\n"
    "  check_bit            2\n"
    "  stop_bit             2\n"
    "  data_bit             1\n"
    "  baud_rate            11\n"
    "  udp_port             8000\n"
    "  udp_ip               192.168.1.100 (0xC0A80164)\n"
    "  input_vol_up_cmd      3 bytes: A1 B2 C3\n"
    "  input_vol_down_cmd    0 bytes\n"
    "  input_mute_cmd        1 byte: 0D\n"
    "  input_unmute_cmd      0 bytes\n"
    "  linein_vol_up_cmd     0 bytes\n"
    "  linein_vol_down_cmd   0 bytes\n"
    "  linein_mute_cmd       0 bytes\n"
    "  linein_unmute_cmd     5 bytes: 01 02 03 04 05\n";

const char *const savedRecordDecoded =
    "datagram of 268 bytes: type 12 (CNT_CGI_MSG_TYPE_TRD_AUD_CFG), payload 267 bytes\n"
    "  ctrl_type            1 (network, UDP)\n"
    "  check_bit            2 (even parity)\n"
    "  stop_bit             2 (2 bits)\n"
    "  data_bit             1 (7 bits)\n"
    "  baud_rate            11 (460800)\n"
    "  udp_port             8000\n"
    "  udp_ip               192.168.1.100 (0xC0A80164)\n"
    "  input_vol_up_cmd      3 bytes: A1 B2 C3\n"
    "  input_vol_down_cmd    0 bytes\n"
    "  input_mute_cmd        1 byte: 0D\n"
    "  input_unmute_cmd      0 bytes\n"
    "  linein_vol_up_cmd     0 bytes\n"
    "  linein_vol_down_cmd   0 bytes\n"
    "  linein_mute_cmd       0 bytes\n"
    "  linein_unmute_cmd     5 bytes: 01 02 03 04 05\n";

struct Case {
    const char *what;
    void (*send)();
    const char *raw;
    const char *decoded; // after the time; null: as raw
};

const Case cases[] = {
    {"a save of audrelay",
     [] {
         saveWithAudrelay("ctrl_type=1&check_bit=2&data_bit=1&stop_bit=2&baud_rate=11"
                          "&udp_ip=192.168.1.100&udp_port=8000&input_vol_up_cmd=a1b2c3"
                          "&input_mute_cmd=0D&linein_unmute_cmd=0102030405");
     },
     savedRecordRaw, savedRecordDecoded},
    {"another message type", [] { sendDatagram(std::string("\x02\x01\x02\x03", 4)); },
     "datagram of 4 bytes: type 2 (CNT_CGI_MSG_TYPE_SET_DSP_AUD), payload 3 bytes\n"
     "  payload: 01 02 03\n",
     nullptr},
    {"an audio record of the wrong size", [] { sendDatagram("\x0c\xaa\xbb"); },
     "datagram of 3 bytes: type 12 (CNT_CGI_MSG_TYPE_TRD_AUD_CFG), payload 2 bytes\n"
     "  not a 267-byte record\n"
     "  payload: AA BB\n",
     nullptr},
    {"an unknown type", [] { sendDatagram("\xc8\x01"); },
     "datagram of 2 bytes: type 200 (unknown), payload 1 byte\n"
     "  payload: 01\n",
     nullptr},
    {"the type byte alone", [] { sendDatagram(std::string(1, '\0')); },
     "datagram of 1 byte: type 0 (CNT_CGI_MSG_TYPE_SET_SYS_CFG), payload 0 bytes\n", nullptr},
    {"an empty datagram", [] { sendDatagram(""); }, "empty datagram\n", nullptr},
};

// The monitor's clock is read in UTC, as the test reads its own.
const std::vector<std::string> monitorEnv = {"TZ=UTC"};

// Seconds since the epoch of a time stamp "2024-05-17 14:03:27.512 " in
// UTC at the start of `line`, or -1 when it is not one.
time_t stampSeconds(const std::string &line)
{
    tm t{};
    const char *rest = strptime(line.c_str(), "%Y-%m-%d %H:%M:%S", &t);
    if (!rest || std::string_view(rest).size() < 5 || rest[0] != '.') return -1;
    for (int i = 1; i <= 3; i++)
        if (rest[i] < '0' || rest[i] > '9') return -1;
    if (rest[4] != ' ') return -1;
    return timegm(&t);
}

constexpr size_t stampLength = sizeof "2024-05-17 14:03:27.512 " - 1;

TEST(DaemonMonitor, DecodesWhatArrives)
{
    ASSERT_TRUE(
        test_support::mountTmpfs(test_support::dirName(cgic::detail::config::settings_file)));
    for (const Case &c : cases) {
        for (const bool raw : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (raw ? ", --raw" : ""));
            std::vector<std::string> argv = {CNTMON, "--count", "1"};
            if (raw) argv.push_back("--raw");
            test_support::ChildProcess monitor(argv, monitorEnv);
            ASSERT_TRUE(monitor.started());
            ASSERT_TRUE(waitUntilListening());
            const time_t before = time(nullptr);
            c.send();
            EXPECT_EQ(monitor.waitExit(10), 0) << "--count 1 ends after one datagram";
            const time_t after = time(nullptr);
            const std::string &out = monitor.output();
            if (raw) {
                EXPECT_EQ(out, c.raw);
                continue;
            }
            const time_t stamp = stampSeconds(out);
            EXPECT_TRUE(stamp >= before && stamp <= after)
                << "the time it arrived, to the millisecond: " << out;
            EXPECT_EQ(out.substr(std::min(stampLength, out.size())), c.decoded ? c.decoded : c.raw);
        }
    }
}

// A record holding the given five selections, in record order (ctrl_type,
// check_bit, stop_bit, data_bit, baud_rate), as the daemon receives it.
std::string recordWithSelections(const char (&selections)[6])
{
    std::string record(267, '\0');
    record.replace(0, 5, selections, 5);
    return "\x0c" + record;
}

TEST(DaemonMonitor, NamesEachSelectionsOption)
{
    const struct {
        char selections[6];
        const char *shown;
    } table[] = {
        {"\0\0\0\0\0",
         "  ctrl_type            0 (serial port)\n  check_bit            0 (no parity)\n"
         "  stop_bit             0 (1 bit)\n  data_bit             0 (8 bits)\n"
         "  baud_rate            0 (300)\n"},
        {"\x01\x01\x01\x01\x05",
         "  ctrl_type            1 (network, UDP)\n  check_bit            1 (odd parity)\n"
         "  stop_bit             1 (1.5 bits)\n  data_bit             1 (7 bits)\n"
         "  baud_rate            5 (9600)\n"},
        // One past each last option, and the largest byte.
        {"\x02\x03\x03\x02\x0c",
         "  ctrl_type            2 (no such option)\n  check_bit            3 (no such option)\n"
         "  stop_bit             3 (no such option)\n  data_bit             2 (no such option)\n"
         "  baud_rate            12 (no such option)\n"},
        {"\xff\x00\x00\x00\x0a",
         "  ctrl_type            255 (no such option)\n  check_bit            0 (no parity)\n"
         "  stop_bit             0 (1 bit)\n  data_bit             0 (8 bits)\n"
         "  baud_rate            10 (230400)\n"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.shown);
        test_support::ChildProcess monitor({CNTMON, "--count", "1"}, monitorEnv);
        ASSERT_TRUE(waitUntilListening());
        sendDatagram(recordWithSelections(row.selections));
        EXPECT_EQ(monitor.waitExit(10), 0);
        const std::string &out = monitor.output();
        const size_t firstLineEnd = out.find('\n');
        ASSERT_NE(firstLineEnd, std::string::npos) << out;
        EXPECT_EQ(out.substr(firstLineEnd + 1, std::string(row.shown).size()), row.shown);
    }
}

TEST(DaemonMonitor, ShowsDamagedCommandLengthAndOnlyTheFieldsBytes)
{
    test_support::ChildProcess monitor({CNTMON, "--count", "1"}, {});
    ASSERT_TRUE(waitUntilListening());
    sendDatagram(damagedRecord());
    EXPECT_EQ(monitor.waitExit(10), 0);
    std::string bytes;
    for (int i = 0; i < 31; i++) {
        char b[4];
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", i * 8);
        bytes += b;
    }
    EXPECT_NE(monitor.output().find("  input_vol_up_cmd     40 bytes (damaged length): " + bytes +
                                    "\n  input_vol_down_cmd    0 bytes\n"),
              std::string::npos)
        << monitor.output();
}

} // namespace
