// daemon_notify.cpp - the notification datagram to the management daemon:
// one type byte and the payload, sent without waiting to the daemon's
// loopback port. Nothing is read back and nothing is reported.
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "../cgidef.h"
#include "../posix/unique_fd.h"
#include "build_config.h"

namespace {
constexpr uint32 sendBufferSize = 1024;
} // namespace

void SendDataToCntMgmt(uint8 cmd, const void *p_data, uint32 data_len)
{
    if (data_len > sendBufferSize - 1 || (data_len != 0 && p_data == nullptr)) return;
    cgic::detail::posix::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return;

    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(cgic::detail::config::daemon_port);
    to.sin_addr.s_addr = inet_addr(cgic::detail::config::daemon_address);

    unsigned char buffer[sendBufferSize];
    buffer[0] = cmd;
    if (data_len != 0) std::memcpy(buffer + 1, p_data, data_len);
    (void)::sendto(sock.get(), buffer, data_len + 1, MSG_DONTWAIT,
                   reinterpret_cast<const struct sockaddr *>(&to), sizeof to);
}
