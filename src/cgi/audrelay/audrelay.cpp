// audrelay.cpp - the settings writer page: the submitted form becomes the
// audio-device control record, which is stored in the settings file and
// announced to the management daemon; the reply says whether it was
// stored. A request that a browser sent for another site's page is
// refused first.
#include <arpa/inet.h>
#include <cstring>
#include <unistd.h>

#include "../cgic.h"
#include "../cgidef.h"
#include "../command_fields.h"
#include "build_config.h"
#include "command_hex.h"

using namespace audrelay;
using audio_record::CommandField;
using audio_record::commandFields;
namespace config = cgic::detail::config;

namespace {

const char *type_strs[] = {"0", "1"};
const char *check_strs[] = {"0", "1", "2"};
const char *data_strs[] = {"0", "1"};
const char *stop_strs[] = {"0", "1", "2"};
const char *baund_strs[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};

// Position of the submitted option text; 0 when absent or unknown.
template <int N>
uint8 readSelection(const char *field, const char *(&choices)[N])
{
    int bit_value = 0;
    cgiFormSelectSingle(field, choices, N, &bit_value, 0);
    return static_cast<uint8>(bit_value);
}

// Dotted IPv4 text as a host-order number; 0xFFFFFFFF for text that
// inet_addr rejects, the empty text included.
uint32 readAddress()
{
    ip_addr_t ip_addr;
    cgiFormStringNoNewlines("udp_ip", ip_addr, sizeof ip_addr);
    return ntohl(inet_addr(ip_addr));
}

// Low 16 bits of the decimal port; 0 when it does not begin like a number.
uint16 readPort()
{
    int bit_value = 0;
    cgiFormInteger("udp_port", &bit_value, 0);
    return static_cast<uint16>(bit_value);
}

void readCommand(const char *field, uint8 *pro_cmd)
{
    char cmd[64];
    const int cmd_len = sizeof cmd;
    cgiFormStringNoNewlines(field, cmd, cmd_len);
    covert_cmd(0, pro_cmd, cmd);
}

} // namespace

int cgiMain(void)
{
    // A page of another site cannot make a visitor's browser change the
    // device: nothing is stored and the daemon hears nothing.
    if (cgi_request_is_cross_site()) {
        cgi_response_print_status(403, "Forbidden", CGI_FAILED, nullptr);
        return 1;
    }

    cnt_aud_dev_cfg param;
    std::memset(&param, 0, sizeof param);

    param.ctrl_type = readSelection("ctrl_type", type_strs);
    param.check_bit = readSelection("check_bit", check_strs);
    param.data_bit = readSelection("data_bit", data_strs);
    param.stop_bit = readSelection("stop_bit", stop_strs);
    param.baud_rate = readSelection("baud_rate", baund_strs);
    cnt_put_le32(param.udp_ip, readAddress());
    cnt_put_le16(param.udp_port, readPort());
    for (const CommandField &c : commandFields) readCommand(c.name, param.*c.field);
    // The page reads no upload: a file part's copy on the RAM /tmp goes
    // now rather than after the pause.
    cgiRemoveTempFiles();

    const auto res =
        static_cast<cgi_result_t>(cgi_write_file(config::settings_file, &param, sizeof param));
    if (res != CGI_SUCCESS) {
        cgi_response_print(res, nullptr);
        return 1;
    }
    // The daemon hears only of a stored record; the browser is answered
    // after the daemon has had a moment to apply it.
    SendDataToCntMgmt(CNT_CGI_MSG_TYPE_TRD_AUD_CFG, &param, sizeof param);
    sleep(1);
    cgi_response_print(CGI_SUCCESS, nullptr);
    return 0;
}
