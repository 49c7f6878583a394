// multipart_stream.cpp - the request body of a multipart form as one
// stream read in blocks, never past the declared length.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "multipart.h"

namespace cgic::detail {

MultipartStream::MultipartStream(int in, int contentLength, size_t chunkSize)
    : in_(in), unread_(contentLength > 0 ? contentLength : 0), chunk_(chunkSize ? chunkSize : 1)
{
    // A short body needs no more than itself; the look-ahead kept at the
    // front of the buffer never exceeds maxLookahead bytes.
    if (static_cast<long long>(chunk_) > unread_) chunk_ = static_cast<size_t>(unread_) + 1;
    capacity_ = chunk_ + maxLookahead;
    buf_ = static_cast<char *>(std::malloc(capacity_));
}

MultipartStream::~MultipartStream()
{
    std::free(buf_);
}

bool MultipartStream::want(size_t n)
{
    // More would not fit behind a block read into the buffer.
    if (n > maxLookahead) return false;
    while (available() < n) {
        if (ended_ || unread_ == 0) {
            ended_ = true;
            return false;
        }
        // Fewer than n <= maxLookahead bytes wait: moved to the front they
        // leave room for a whole block.
        const size_t waiting = available();
        if (start_ > 0) {
            std::memmove(buf_, buf_ + start_, waiting);
            start_ = 0;
            end_ = waiting;
        }
        size_t ask = chunk_;
        if (static_cast<long long>(ask) > unread_) ask = static_cast<size_t>(unread_);
        const size_t got = readMore(ask);
        end_ += got;
        unread_ -= static_cast<long long>(got);
        // The end of the input, or a read error, is final.
        if (got == 0) ended_ = true;
    }
    return true;
}

bool MultipartStream::arrivedWhole()
{
    start_ = end_ = 0;
    while (unread_ > 0 && !ended_) {
        size_t ask = chunk_;
        if (static_cast<long long>(ask) > unread_) ask = static_cast<size_t>(unread_);
        const size_t got = readMore(ask);
        unread_ -= static_cast<long long>(got);
        if (got == 0) ended_ = true;
    }
    return unread_ == 0;
}

size_t MultipartStream::readMore(size_t n)
{
    for (;;) {
        const ssize_t got = ::read(in_, buf_ + end_, n);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return 0;
    }
}

} // namespace cgic::detail
