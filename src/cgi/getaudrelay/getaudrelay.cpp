// getaudrelay.cpp - the settings reader page: the stored audio-device
// control record as one JSON object of strings. An unreadable file is
// answered with defaults; "success" is always "true".
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

#include "../cgic.h"
#include "../cgidef.h"
#include "build_config.h"
#include "command_text.h"

namespace {

constexpr uint8 defaultBaudRate = 5;

struct CommandMember {
    const char *name;
    const uint8 *field;
};

} // namespace

int cgiMain(void)
{
    cnt_aud_dev_cfg param;
    const auto res =
        static_cast<cgi_result_t>(cgi_read_file(cgi_config::settings_file, &param, sizeof param));
    cgiHeaderContentType("text/plain");
    if (res != CGI_SUCCESS) {
        std::memset(&param, 0, sizeof param);
        param.baud_rate = defaultBaudRate;
    }
    if (param.baud_rate == 0) param.baud_rate = defaultBaudRate;

    const uint32 udp_ip = cnt_get_le32(param.udp_ip);
    struct in_addr addr {};
    addr.s_addr = htonl(udp_ip);

    std::fputs("{\"success\":\"true\"", cgiOut);
    std::fprintf(cgiOut, ",\"ctrl_type\":\"%d\"", param.ctrl_type);
    std::fprintf(cgiOut, ",\"check_bit\":\"%d\"", param.check_bit);
    std::fprintf(cgiOut, ",\"data_bit\":\"%d\"", param.data_bit);
    std::fprintf(cgiOut, ",\"stop_bit\":\"%d\"", param.stop_bit);
    std::fprintf(cgiOut, ",\"baud_rate\":\"%d\"", param.baud_rate);
    std::fprintf(cgiOut, ",\"udp_port\":\"%d\"", cnt_get_le16(param.udp_port));
    std::fprintf(cgiOut, ",\"udp_ip\":\"%s\"", udp_ip == 0 ? "0" : inet_ntoa(addr));

    const CommandMember commands[] = {
        {"input_vol_up_cmd", param.input_vol_up_cmd},
        {"input_vol_down_cmd", param.input_vol_down_cmd},
        {"input_mute_cmd", param.input_mute_cmd},
        {"input_unmute_cmd", param.input_unmute_cmd},
        {"linein_vol_up_cmd", param.linein_vol_up_cmd},
        {"linein_vol_down_cmd", param.linein_vol_down_cmd},
        {"linein_mute_cmd", param.linein_mute_cmd},
        {"linein_unmute_cmd", param.linein_unmute_cmd},
    };
    for (const CommandMember &c : commands) {
        std::fprintf(cgiOut, ",\"%s_len\":\"%d\",\"%s\":\"", c.name, command_length(c.field),
                     c.name);
        covert_cmd_to_string(c.field);
        std::fputc('"', cgiOut);
    }
    std::fputc('}', cgiOut);
    return 0;
}
