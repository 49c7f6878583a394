// decimal_text.h - integers as decimal text without the printf family:
// a static program then carries no formatted-output code (about 14 KiB
// of a musl build).
#pragma once

#include <cstddef>

namespace cgic::detail {

// Room for a sign, the ten digits of a 32-bit magnitude and the NUL.
constexpr size_t decimalTextSize = 12;

// Writes the number of sign `negative` and size `magnitude` into `text`
// as "%0<width>d" does (zeros after the sign up to `width` characters in
// all, width at most 11) and returns the text's length. A magnitude of
// 32 bits covers every int and every int year plus 1900.
// Inline: the device helpers use it too, also as a shared library of
// their own, and the runtime's shared library exports nothing of its
// internals.
// Out of line and not unrolled: it has several callers, and the programs
// have a size budget.
[[gnu::noinline]] inline size_t decimalText(char (&text)[decimalTextSize], bool negative,
                                            unsigned magnitude, int width = 0)
{
    char digits[decimalTextSize];
    size_t count = 0;
#pragma GCC unroll 1
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t length = 0;
    if (negative) text[length++] = '-';
    while (length + count < static_cast<size_t>(width) && length + count < decimalTextSize - 1)
        text[length++] = '0';
#pragma GCC unroll 1
    while (count > 0) text[length++] = digits[--count];
    text[length] = '\0';
    return length;
}

inline size_t decimalText(char (&text)[decimalTextSize], int value, int width = 0)
{
    const unsigned magnitude = static_cast<unsigned>(value);
    return decimalText(text, value < 0, value < 0 ? 0U - magnitude : magnitude, width);
}

} // namespace cgic::detail
