// getaudrelay.cpp - the settings reader page: the stored audio-device
// control record as one JSON object of strings. An unreadable file is
// answered with defaults; "success" is always "true".
#include <cstdio>
#include <cstring>
#include <string_view>

#include "../cgic.h"
#include "../cgidef.h"
#include "../command_fields.h"
#include "build_config.h"
#include "command_text.h"
#include "reply_text.h"

using namespace cgic::detail;

namespace {

constexpr uint8 defaultBaudRate = 5;

// ,"name":"value"
void appendMember(ReplyText &reply, std::string_view name, unsigned value)
{
    reply.append(",\"");
    reply.append(name);
    reply.append("\":\"");
    reply.appendDecimal(value);
    reply.append("\"");
}

// ,"name_len":"n","name":"HEX"
void appendCommand(ReplyText &reply, std::string_view name, const uint8 *field)
{
    char text[command_text_max];
    const int digits = command_text(field, text);
    reply.append(",\"");
    reply.append(name);
    reply.append("_len\":\"");
    reply.appendDecimal(static_cast<unsigned>(command_length(field)));
    reply.append("\",\"");
    reply.append(name);
    reply.append("\":\"");
    reply.append(std::string_view(text, static_cast<size_t>(digits)));
    reply.append("\"");
}

// The address in dotted decimal, first octet the most significant.
void appendAddress(ReplyText &reply, uint32 address)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        reply.appendDecimal((address >> shift) & 0xffu);
        if (shift) reply.append(".");
    }
}

} // namespace

int cgiMain(void)
{
    cnt_aud_dev_cfg param;
    const auto res =
        static_cast<cgi_result_t>(cgi_read_file(config::settings_file, &param, sizeof param));
    cgiHeaderContentType("text/plain");
    if (res != CGI_SUCCESS) {
        std::memset(&param, 0, sizeof param);
        param.baud_rate = defaultBaudRate;
    }
    if (param.baud_rate == 0) param.baud_rate = defaultBaudRate;

    const uint32 udp_ip = cnt_get_le32(param.udp_ip);

    ReplyText reply;
    reply.append("{\"success\":\"true\"");
    appendMember(reply, "ctrl_type", param.ctrl_type);
    appendMember(reply, "check_bit", param.check_bit);
    appendMember(reply, "data_bit", param.data_bit);
    appendMember(reply, "stop_bit", param.stop_bit);
    appendMember(reply, "baud_rate", param.baud_rate);
    appendMember(reply, "udp_port", cnt_get_le16(param.udp_port));
    reply.append(",\"udp_ip\":\"");
    if (udp_ip == 0)
        reply.append("0");
    else
        appendAddress(reply, udp_ip);
    reply.append("\"");

    for (const CommandField &c : commandFields) appendCommand(reply, c.name, param.*c.field);
    reply.append("}");
    reply.writeTo(cgiOut);
    return 0;
}
