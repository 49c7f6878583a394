// command_text.cpp - command field to hexadecimal text.
#include "command_text.h"

#include <cstdio>

#include "../cgic.h"

int command_length(const uint8 *cmd)
{
    return cmd[0] > CNT_AUD_CMD_MAX_BYTES ? CNT_AUD_CMD_MAX_BYTES : cmd[0];
}

void covert_cmd_to_string(const uint8 *cmd)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    char text[2 * CNT_AUD_CMD_MAX_BYTES];
    const int n = command_length(cmd);
    for (int i = 0; i < n; i++) {
        text[2 * i] = digits[cmd[1 + i] >> 4];
        text[2 * i + 1] = digits[cmd[1 + i] & 0x0F];
    }
    std::fwrite(text, 1, static_cast<size_t>(2 * n), cgiOut);
}
