// utf8.h - telling well-formed UTF-8 from bytes that are not, the way the
// WHATWG Encoding Standard's decoder does. Private to the runtime.
#pragma once

#include <cstddef>

namespace cgic::detail {

// Looks at the bytes s[0, n) (n >= 1). Returns the length (1 to 4) of the
// well-formed sequence they begin with; or 0 when they begin with none,
// and then *skip is the number of bytes (1 to 3) that make up one
// ill-formed stretch: the lead byte and the continuation bytes that still
// fitted it. Overlong forms, surrogates and values above U+10FFFF are
// ill-formed.
constexpr size_t utf8Sequence(const unsigned char *s, size_t n, size_t *skip)
{
    const unsigned char b = s[0];
    if (b < 0x80) return 1;
    size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF)
        need = 1;
    else if (b == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
        need = 2;
    else if (b == 0xED) {
        need = 2;
        hi = 0x9F;
    } else if (b == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3)
        need = 3;
    else if (b == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else {
        *skip = 1;
        return 0;
    }
    for (size_t i = 1; i <= need; i++) {
        if (i >= n || s[i] < lo || s[i] > hi) {
            *skip = i;
            return 0;
        }
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

} // namespace cgic::detail
