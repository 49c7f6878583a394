// getaudrelay.cpp - the settings reader page: the stored audio-device
// control record as one JSON object of strings. An unreadable file is
// answered with defaults; "success" is always "true".
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "../cgic.h"
#include "../cgidef.h"
#include "../command_fields.h"
#include "build_config.h"
#include "command_text.h"
#include "reply_text.h"

using namespace getaudrelay;
using audio_record::CommandField;
using audio_record::commandFields;
namespace config = cgic::detail::config;

namespace {

constexpr uint8 defaultBaudRate = 5;

// A key of the reply with the punctuation around it, beginning by
// closing the value before it: `","<name><after>`. Built at compile time
// (a key longer than keySpan stops the build) and copied whole.
constexpr size_t keySpan = 32;

struct Key {
    char text[keySpan];
    size_t size;
};

constexpr Key keyOf(std::string_view name, std::string_view after)
{
    Key key{};
    for (std::string_view part : {std::string_view("\",\""), name, after})
        for (char c : part) key.text[key.size++] = c;
    return key;
}

// Each command's two keys, `","<name>_len":"` and `","<name>":"`.
struct CommandKeys {
    Key length;
    Key text;
};

constexpr auto commandKeys = [] {
    std::array<CommandKeys, std::size(commandFields)> keys{};
    for (size_t i = 0; i < keys.size(); i++)
        keys[i] = {keyOf(commandFields[i].name, "_len\":\""),
                   keyOf(commandFields[i].name, "\":\"")};
    return keys;
}();

// `key` (closing the value before it) and `value`.
template <size_t N>
void appendMember(ReplyText &reply, const char (&key)[N], unsigned value)
{
    reply.append(key);
    reply.appendDecimal(value);
}

// `","name_len":"n","name":"HEX`
void appendCommand(ReplyText &reply, const CommandKeys &keys, const uint8 *field)
{
    char text[command_text_max];
    const int digits = command_text(field, text);
    reply.appendSpan<keySpan>(keys.length.text, keys.length.size);
    reply.appendDecimal(static_cast<unsigned>(command_length(field)));
    reply.appendSpan<keySpan>(keys.text.text, keys.text.size);
    reply.appendSpan<command_text_max>(text, static_cast<size_t>(digits));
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
    appendMember(reply, "{\"success\":\"true\",\"ctrl_type\":\"", param.ctrl_type);
    appendMember(reply, "\",\"check_bit\":\"", param.check_bit);
    appendMember(reply, "\",\"data_bit\":\"", param.data_bit);
    appendMember(reply, "\",\"stop_bit\":\"", param.stop_bit);
    appendMember(reply, "\",\"baud_rate\":\"", param.baud_rate);
    appendMember(reply, "\",\"udp_port\":\"", cnt_get_le16(param.udp_port));
    reply.append("\",\"udp_ip\":\"");
    if (udp_ip == 0)
        reply.append("0");
    else
        appendAddress(reply, udp_ip);
    for (size_t i = 0; i < std::size(commandFields); i++)
        appendCommand(reply, commandKeys[i], param.*commandFields[i].field);
    reply.append("\"}");
    reply.writeTo(cgiOut);
    return 0;
}
