/*
 * Writes a number, given as sign and magnitude, as decimal text zero-padded like "%0<width>d" and
 * returns its length.
 */
#include "decimal_text.h"

namespace cgic::detail {

size_t decimalText(char (&text)[decimalTextSize], bool negative, unsigned magnitude, int width)
{
    char digits[decimalTextSize];
    size_t count = 0;
    // Digits come out least significant first and are copied back reversed; the do-while makes
    // zero give "0".
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t length = 0;
    if (negative) text[length++] = '-';
    // The width counts the sign: -5 at width 4 gives "-005". The cap keeps room for the
    // terminator.
    while (length + count < static_cast<size_t>(width) && length + count < decimalTextSize - 1)
        text[length++] = '0';
    while (count > 0) text[length++] = digits[--count];
    text[length] = '\0';
    return length;
}

} // namespace cgic::detail
