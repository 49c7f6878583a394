// reply_text.h - the reader's reply built in one buffer and written with
// one call: each stdio call costs about as much as the few bytes it
// writes, and the reply is some fifty pieces.
//
// Every piece is copied with a size fixed at compile time (a text is read
// for its whole span and the reply keeps the part that counts), so the
// copies are a few moves each rather than calls into the C library.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace getaudrelay {

class ReplyText {
public:
    // The longest reply (every command 31 bytes) is under 1.2 KB. A piece
    // that does not fit is dropped: nothing is written out of bounds.
    static constexpr size_t capacity = 2048;

    // The first `size` bytes of `text`, which holds at least `Span` bytes.
    template <size_t Span>
    void appendSpan(const char *text, size_t size)
    {
        if (Span > capacity - used_ || size > Span) return;
        std::memcpy(text_ + used_, text, Span);
        used_ += size;
    }

    // A string literal.
    template <size_t N>
    void append(const char (&literal)[N])
    {
        appendSpan<N - 1>(literal, N - 1);
    }

    // The decimal digits of `value`, as printf's "%u" writes them.
    void appendDecimal(unsigned value)
    {
        size_t digits = 1;
        for (unsigned rest = value / 10; rest != 0; rest /= 10) digits++;
        if (digits > capacity - used_) return;
        for (size_t i = digits; i-- > 0; value /= 10)
            text_[used_ + i] = static_cast<char>('0' + value % 10);
        used_ += digits;
    }

    void writeTo(std::FILE *out) const { std::fwrite(text_, 1, used_, out); }

private:
    char text_[capacity];
    size_t used_ = 0;
};

} // namespace getaudrelay
