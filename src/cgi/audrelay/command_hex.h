// command_hex.h - device commands typed as hexadecimal text, packed into
// the 32-byte command fields of the control record.
#pragma once

#include "../device_defs.h"

namespace audrelay {

// Value of one hexadecimal digit; any other character is 0.
int hex2int(char str);

// Packs the text `cmd` into the command field `pro_cmd`: each pair of
// characters makes one byte (first character high nibble), a lone last
// non-zero digit makes a byte of its own, at most the first 62 characters
// count, and every character counts (a non-digit is 0). Byte 0 receives
// the number of bytes, the rest of the field is zeroed. `len` is only the
// byte counter; its value on entry is ignored. Always returns 0.
int covert_cmd(uint8 len, uint8 *pro_cmd, const char *cmd);

} // namespace audrelay
