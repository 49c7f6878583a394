// cntmon_test.cpp - the daemon monitor, started with --count 1 where the
// management daemon listens, decodes what arrives: a save of audrelay as
// built for the device, and datagrams of other shapes sent by the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <string>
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

const char *const savedRecordDecoded =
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

struct Case {
    const char *what;
    void (*send)();
    const char *decoded;
};

const Case cases[] = {
    {"a save of audrelay",
     [] {
         saveWithAudrelay("ctrl_type=1&check_bit=2&data_bit=1&stop_bit=2&baud_rate=11"
                          "&udp_ip=192.168.1.100&udp_port=8000&input_vol_up_cmd=a1b2c3"
                          "&input_mute_cmd=0D&linein_unmute_cmd=0102030405");
     },
     savedRecordDecoded},
    {"another message type", [] { sendDatagram(std::string("\x02\x01\x02\x03", 4)); },
     "datagram of 4 bytes: type 2 (CNT_CGI_MSG_TYPE_SET_DSP_AUD), payload 3 bytes\n"
     "  payload: 01 02 03\n"},
    {"an audio record of the wrong size", [] { sendDatagram("\x0c\xaa\xbb"); },
     "datagram of 3 bytes: type 12 (CNT_CGI_MSG_TYPE_TRD_AUD_CFG), payload 2 bytes\n"
     "  not a 267-byte record\n"
     "  payload: AA BB\n"},
    {"an unknown type", [] { sendDatagram("\xc8\x01"); },
     "datagram of 2 bytes: type 200 (unknown), payload 1 byte\n"
     "  payload: 01\n"},
    {"the type byte alone", [] { sendDatagram(std::string(1, '\0')); },
     "datagram of 1 byte: type 0 (CNT_CGI_MSG_TYPE_SET_SYS_CFG), payload 0 bytes\n"},
    {"an empty datagram", [] { sendDatagram(""); }, "empty datagram\n"},
};

TEST(DaemonMonitor, DecodesWhatArrives)
{
    ASSERT_TRUE(
        test_support::mountTmpfs(test_support::dirName(cgic::detail::config::settings_file)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test_support::ChildProcess monitor({CNTMON, "--count", "1"}, {});
        ASSERT_TRUE(monitor.started());
        ASSERT_TRUE(waitUntilListening());
        c.send();
        EXPECT_EQ(monitor.waitExit(10), 0) << "--count 1 ends after one datagram";
        EXPECT_EQ(monitor.output(), c.decoded);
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
