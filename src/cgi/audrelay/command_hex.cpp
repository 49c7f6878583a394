// command_hex.cpp - hexadecimal command text to command field.
#include "command_hex.h"

#include <cstring>

namespace audrelay {

int hex2int(char str)
{
    const auto c = static_cast<unsigned char>(str);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

int covert_cmd(uint8 len, uint8 *pro_cmd, const char *cmd)
{
    constexpr size_t maxDigits = 2 * CNT_AUD_CMD_MAX_BYTES; // 62
    len = 0;
    size_t digits = std::strlen(cmd);
    if (digits > maxDigits) digits = maxDigits;
    unsigned t = 0;
    // Writing starts at byte 1 because byte 0 is kept for the byte count set at the end.
    size_t j = 1;
    for (size_t i = 0; i < digits; i++) {
        t = t * 16 + static_cast<unsigned>(hex2int(cmd[i]));
        // An odd index completes a pair: for "A5", t becomes 10 and then 10*16+5 = 165.
        if (i % 2 == 1) {
            pro_cmd[j++] = static_cast<uint8>(t & 0xFF);
            t = 0;
            len++;
        }
    }
    // A lone final digit of 0 adds no byte, so "A50" packs one byte, like "A5".
    if (t != 0) {
        pro_cmd[j] = static_cast<uint8>(t);
        len++;
    }
    // Clears every byte after the packed ones, so a shorter command leaves nothing from earlier
    // contents.
    std::memset(pro_cmd + 1 + len, 0, CNT_AUD_CMD_FIELD_SIZE - 1 - len);
    pro_cmd[0] = len;
    return 0;
}

} // namespace audrelay
