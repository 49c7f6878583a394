// cntmon - listens where the management daemon listens and prints every
// notification datagram decoded: the local time it arrived, its type and,
// for the audio-device control record, every field, each selection with
// the option it stands for. A bench tool for watching what the settings
// pages send.
//
// usage: cntmon [--raw] [--address A] [--port P] [--count N]
//   --raw      no time and selections as bare numbers, for scripts
//   --count N  exit after N datagrams (default: run until interrupted)
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "build_config.h"
#include "command_fields.h"
#include "device_defs.h"
#include "posix/unique_fd.h"
#include "selections.h"

using audio_record::CommandField;
using audio_record::commandFields;
using cgic::detail::posix::UniqueFd;

namespace {

// The name of a message type, from the daemon's own list of them.
const char *typeName(unsigned type)
{
    switch (type) {
#define CNTMON_TYPE_NAME(name, value) \
    case value: return #name;
        CNT_CGI_MSG_TYPES(CNTMON_TYPE_NAME)
#undef CNTMON_TYPE_NAME
    }
    return "unknown";
}

const char *plural(size_t n)
{
    return n == 1 ? "" : "s";
}

void printHex(const uint8 *p, size_t n)
{
    for (size_t i = 0; i < n; i++) std::printf(i ? " %02X" : "%02X", p[i]);
}

void printCommand(const char *name, const uint8 *field)
{
    std::printf("  %-20s %2u byte%s", name, field[0], plural(field[0]));
    if (field[0] > CNT_AUD_CMD_MAX_BYTES) std::printf(" (damaged length)");
    const size_t n = field[0] > CNT_AUD_CMD_MAX_BYTES ? CNT_AUD_CMD_MAX_BYTES : field[0];
    if (n) std::printf(": ");
    printHex(field + 1, n);
    std::printf("\n");
}

// A selection's position, with the option it stands for unless raw.
void printSelection(const cntmon::Selection &s, unsigned position, bool raw)
{
    std::printf("  %-20s %u", s.name, position);
    if (!raw) {
        const char *meaning = cntmon::meaning(s, position);
        std::printf(" (%s)", meaning ? meaning : "no such option");
    }
    std::printf("\n");
}

void printRecord(const uint8 *p, bool raw)
{
    cnt_aud_dev_cfg_t r;
    std::memcpy(&r, p, sizeof r);
    const uint32 ip = cnt_get_le32(r.udp_ip);
    for (const cntmon::Selection &s : cntmon::selections) printSelection(s, r.*s.field, raw);
    std::printf("  %-20s %u\n", "udp_port", cnt_get_le16(r.udp_port));
    std::printf("  %-20s %u.%u.%u.%u (0x%08X)\n", "udp_ip", ip >> 24, (ip >> 16) & 0xFF,
                (ip >> 8) & 0xFF, ip & 0xFF, ip);
    for (const CommandField &c : commandFields) printCommand(c.name, r.*c.field);
}

// The local time now, to the millisecond: 2024-05-17 14:03:27.512.
void printTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::printf("%s.%03ld ", text, now.tv_nsec / 1000000);
}

void printDatagram(const uint8 *d, size_t n, bool raw)
{
    if (!raw) printTime();
    if (n == 0) {
        std::printf("empty datagram\n");
        std::fflush(stdout);
        return;
    }
    const unsigned type = d[0];
    std::printf("datagram of %zu byte%s: type %u (%s), payload %zu byte%s\n", n, plural(n), type,
                typeName(type), n - 1, plural(n - 1));
    if (type == CNT_CGI_MSG_TYPE_TRD_AUD_CFG && n - 1 == CNT_AUD_DEV_CFG_SIZE) {
        printRecord(d + 1, raw);
    } else {
        if (type == CNT_CGI_MSG_TYPE_TRD_AUD_CFG)
            std::printf("  not a %d-byte record\n", CNT_AUD_DEV_CFG_SIZE);
        if (n > 1) {
            std::printf("  payload: ");
            printHex(d + 1, n - 1);
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

// What the command line asks for.
struct Options {
    const char *address = cgic::detail::config::daemon_address;
    long port = cgic::detail::config::daemon_port;
    long count = -1; // datagrams to show before ending; -1: no end
    bool raw = false;
};

// The number in `text` when it is wholly one in [min, max].
bool readNumber(const char *text, long min, long max, long *value)
{
    char *end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < min || n > max) return false;
    *value = n;
    return true;
}

// Reads the command line; false after a message on stderr.
bool readOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; i++) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--raw")) {
            o.raw = true;
        } else if (!std::strcmp(argv[i], "--address") && hasValue) {
            o.address = argv[++i];
        } else if (!std::strcmp(argv[i], "--port") && hasValue) {
            if (!readNumber(argv[++i], 1, 65535, &o.port)) {
                std::fprintf(stderr, "cntmon: not a port: %s\n", argv[i]);
                return false;
            }
        } else if (!std::strcmp(argv[i], "--count") && hasValue) {
            if (!readNumber(argv[++i], 0, LONG_MAX, &o.count)) {
                std::fprintf(stderr, "cntmon: not a count: %s\n", argv[i]);
                return false;
            }
        } else {
            std::fprintf(stderr, "usage: %s [--raw] [--address A] [--port P] [--count N]\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

// A UDP socket bound where the daemon listens; empty after a message.
UniqueFd listenAt(const Options &o)
{
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM, 0));
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(o.port));
    a.sin_addr.s_addr = inet_addr(o.address);
    if (!fd || bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        std::fprintf(stderr, "cntmon: cannot listen on %s:%ld: %s\n", o.address, o.port,
                     std::strerror(errno));
        return UniqueFd();
    }
    std::fprintf(stderr, "cntmon: listening on %s:%ld\n", o.address, o.port);
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!readOptions(argc, argv, o)) return 2;
    const UniqueFd fd = listenAt(o);
    if (!fd) return 1;
    static uint8 buf[65536];
    for (long seen = 0; o.count < 0 || seen < o.count; seen++) {
        const ssize_t n = recv(fd.get(), buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::perror("cntmon: recv");
            return 1;
        }
        printDatagram(buf, static_cast<size_t>(n), o.raw);
    }
    return 0;
}
