// command_text.h - a stored command field shown as hexadecimal text.
#pragma once

#include "../device_defs.h"

namespace getaudrelay {

// The field's number of command bytes: its length byte, but at most the
// 31 bytes a field holds (a damaged or foreign file may say more).
int command_length(const uint8 *cmd);

// Longest text of one field: two digits for each of its 31 bytes.
inline constexpr int command_text_max = 2 * CNT_AUD_CMD_MAX_BYTES;

// Puts the command bytes into `text` as "%02X" each, no separators, no
// terminator; returns the number of characters (0 for an empty command).
int command_text(const uint8 *cmd, char (&text)[command_text_max]);

// Writes the same text to cgiOut; nothing for an empty command.
// No program calls it (getaudrelay builds its reply first): kept for pages printing a field as is.
void covert_cmd_to_string(const uint8 *cmd);

} // namespace getaudrelay
