// reply_text.h - the reader's reply built in one buffer and written with
// one call: each stdio call costs about as much as the few bytes it
// writes, and the reply is some sixty pieces.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace cgic::detail {

class ReplyText {
public:
    // The longest reply (every command 31 bytes) is under 1.2 KB; text
    // past the capacity is dropped, never written out of bounds.
    static constexpr size_t capacity = 2048;

    void append(std::string_view text)
    {
        const size_t n = text.size() < capacity - used_ ? text.size() : capacity - used_;
        std::memcpy(text_ + used_, text.data(), n);
        used_ += n;
    }

    // The decimal digits of `value`, as printf's "%u" writes them.
    void appendDecimal(unsigned value)
    {
        char digits[10];
        size_t first = sizeof digits;
        do {
            digits[--first] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        append(std::string_view(digits + first, sizeof digits - first));
    }

    void writeTo(std::FILE *out) const { std::fwrite(text_, 1, used_, out); }

private:
    char text_[capacity];
    size_t used_ = 0;
};

} // namespace cgic::detail
