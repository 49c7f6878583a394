// multipart_boundary.cpp - finding the next boundary of a multipart body
// and delivering the bytes before it to the part's file or buffer.
//
// The scan looks for the boundary's first byte with memchr and compares
// the rest only there; body bytes between candidates are handed on in
// large runs. The result is the leftmost occurrence of the boundary, the
// same as comparing at every byte.
#include <cstdlib>
#include <cstring>

#include "../posix/unique_fd.h"
#include "multipart.h"

namespace {

constexpr size_t initialBodySpace = 256;

} // namespace

PartBody::~PartBody()
{
    std::free(buf_);
}

bool PartBody::grow(size_t needed, size_t bound)
{
    // Doubling, but never past what the rest of the request can bring.
    size_t space = space_ ? space_ * 2 : initialBodySpace;
    if (space < needed) space = needed;
    if (space > length_ + bound + 1) space = length_ + bound + 1;
    char *grown = static_cast<char *>(std::realloc(buf_, space));
    if (!grown) return false;
    buf_ = grown;
    space_ = space;
    return true;
}

bool PartBody::append(const char *p, size_t n, size_t bound)
{
    if (fd_ >= 0) {
        if (!cgi_posix::writeAll(fd_, p, n)) return false;
    } else if (collect_) {
        // One byte always stays free for the terminator.
        if (length_ + n + 1 > space_ && !grow(length_ + n + 1, bound)) return false;
        std::memcpy(buf_ + length_, p, n);
    }
    length_ += n;
    return true;
}

char *PartBody::takeBuffer()
{
    if (!collect_) return nullptr;
    if (!buf_ && !grow(1, 0)) return nullptr;
    buf_[length_] = '\0';
    if (char *shrunk = static_cast<char *>(std::realloc(buf_, length_ + 1))) buf_ = shrunk;
    char *taken = buf_;
    buf_ = nullptr;
    space_ = 0;
    return taken;
}

namespace {

// Hands the first `n` buffered bytes to the body and consumes them.
bool deliver(MultipartStream &stream, PartBody &body, size_t n)
{
    if (n == 0) return true;
    if (!body.append(stream.data(), n, stream.bytesLeft())) return false;
    stream.skip(n);
    return true;
}

BoundaryScan deliveryFailure(const PartBody &body)
{
    return body.writesFile() ? BoundaryScan::WriteFailed : BoundaryScan::Memory;
}

// After a boundary: CR LF is consumed, a pair that starts with '-' stays
// for the caller, any other pair is dropped.
BoundaryScan afterBoundaryPair(MultipartStream &stream)
{
    if (!stream.want(2)) return BoundaryScan::Ended;
    if (stream.data()[0] != '-') stream.skip(2);
    return BoundaryScan::Found;
}

} // namespace

BoundaryScan afterNextBoundary(MultipartStream &stream, std::string_view workingBoundary,
                               PartBody &body)
{
    const char *const boundary = workingBoundary.data();
    const size_t length = workingBoundary.size();
    // Bytes at the front of the stream known to lie before the boundary,
    // handed on only when the buffer must move or the boundary is found.
    size_t bodyBytes = 0;
    for (;;) {
        const char *data = stream.data();
        const size_t available = stream.available();
        const void *hit = bodyBytes < available
                              ? std::memchr(data + bodyBytes, boundary[0], available - bodyBytes)
                              : nullptr;
        if (!hit) {
            if (!deliver(stream, body, available)) return deliveryFailure(body);
            bodyBytes = 0;
            if (!stream.want(1)) return BoundaryScan::Ended;
            continue;
        }
        const size_t at = static_cast<size_t>(static_cast<const char *>(hit) - data);
        const size_t compared = available - at < length ? available - at : length;
        if (std::memcmp(data + at, boundary, compared) != 0) {
            bodyBytes = at + 1;
            continue;
        }
        if (!deliver(stream, body, at)) return deliveryFailure(body);
        bodyBytes = 0;
        if (compared == length) {
            stream.skip(length);
            return afterBoundaryPair(stream);
        }
        // A beginning of the boundary runs into the end of the buffer.
        if (!stream.want(length)) return BoundaryScan::Ended;
    }
}
