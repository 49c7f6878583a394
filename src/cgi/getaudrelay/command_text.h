// command_text.h - a stored command field shown as hexadecimal text.
#pragma once

#include "../device_defs.h"

// The field's number of command bytes: its length byte, but at most the
// 31 bytes a field holds (a damaged or foreign file may say more).
int command_length(const uint8 *cmd);

// Writes the command bytes to cgiOut as "%02X" each, no separators, no
// quotes; nothing for an empty command.
void covert_cmd_to_string(const uint8 *cmd);
