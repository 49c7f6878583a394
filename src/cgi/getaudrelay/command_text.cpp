// command_text.cpp - command field to hexadecimal text.
#include "command_text.h"

#include <cstdio>

#include "../cgic.h"

namespace getaudrelay {

int command_length(const uint8 *cmd)
{
    // A length byte above 31 is read as 31. For example, 40 gives 31, so the loop never reads past
    // the 32-byte field.
    return cmd[0] > CNT_AUD_CMD_MAX_BYTES ? CNT_AUD_CMD_MAX_BYTES : cmd[0];
}

int command_text(const uint8 *cmd, char (&text)[command_text_max])
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const int n = command_length(cmd);
    for (int i = 0; i < n; i++) {
        // The high nibble picks the first digit and the low nibble the second. For example, byte
        // 0x3A becomes '3' then 'A'.
        text[2 * i] = digits[cmd[1 + i] >> 4];
        text[2 * i + 1] = digits[cmd[1 + i] & 0x0F];
    }
    return 2 * n;
}

void covert_cmd_to_string(const uint8 *cmd)
{
    char text[command_text_max];
    // The buffer is left uninitialised; only the count that command_text returns is written, so no
    // stray bytes reach cgiOut.
    std::fwrite(text, 1, static_cast<size_t>(command_text(cmd, text)), cgiOut);
}

} // namespace getaudrelay
