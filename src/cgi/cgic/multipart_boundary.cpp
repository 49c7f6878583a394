// multipart_boundary.cpp - finding the next boundary of a multipart body
// and delivering the bytes before it to the part's file or buffer.
//
// The scan finds the boundary in whole blocks of the body: short
// boundaries by their first byte (memchr), longer ones by the byte pairs
// at fixed steps, comparing the whole boundary only where it can begin. Everything before it is
// handed on in one run per block. The result is the leftmost occurrence of the boundary, the same
// as comparing at every byte.
#include <cstdlib>
#include <cstring>

#include "../posix/write_all.h"
#include "multipart.h"

namespace cgic::detail {

namespace {

constexpr size_t initialBodySpace = 256;

// From this length on, looking at every (length-1)th pair of bytes beats
// looking for every first byte.
constexpr size_t minPairSearchLength = 16;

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
        if (!cgic::detail::posix::writeAll(fd_, p, n)) return false;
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

BoundaryScan afterNextBoundary(MultipartStream &stream, const BoundaryPattern &boundary,
                               PartBody &body, const BoundaryPattern *orAtStart)
{
    if (orAtStart && stream.want(orAtStart->length()) &&
        orAtStart->startsWith(stream.data(), stream.available())) {
        stream.skip(orAtStart->length());
        return afterBoundaryPair(stream);
    }
    // Bytes at the front of the stream already known to lie before the
    // boundary, held back to keep file writes whole pages.
    size_t known = 0;
    for (;;) {
        bool found = false;
        const size_t before =
            known + boundary.find(stream.data() + known, stream.available() - known, &found);
        if (found) {
            if (!deliver(stream, body, before)) return deliveryFailure(body);
            stream.skip(boundary.length());
            return afterBoundaryPair(stream);
        }
        const size_t run = body.runToHandOn(before);
        if (!deliver(stream, body, run)) return deliveryFailure(body);
        known = before - run;
        // What waits is shorter than a page and a boundary: read on.
        if (!stream.want(stream.available() + 1)) return BoundaryScan::Ended;
    }
}

BoundaryPattern::BoundaryPattern(std::string_view text)
    : text_(text), byPairs_(text.size() >= minPairSearchLength), pairs_()
{
    for (size_t i = 0; i + 1 < text_.size(); i++) {
        const unsigned pair = pairAt(text_.data() + i);
        pairs_[pair >> 3] = static_cast<unsigned char>(pairs_[pair >> 3] | (1u << (pair & 7)));
    }
}

bool BoundaryPattern::startsWith(const char *data, size_t n) const
{
    return n >= text_.size() && std::memcmp(data, text_.data(), text_.size()) == 0;
}

size_t BoundaryPattern::find(const char *data, size_t n, bool *found) const
{
    return byPairs_ ? findLong(data, n, found) : findShort(data, n, found);
}

size_t BoundaryPattern::findShort(const char *data, size_t n, bool *found) const
{
    const size_t length = text_.size();
    const char first = text_[0];
    size_t at = 0;
    while (const void *hit = at < n ? std::memchr(data + at, first, n - at) : nullptr) {
        at = static_cast<size_t>(static_cast<const char *>(hit) - data);
        const size_t compared = n - at < length ? n - at : length;
        if (std::memcmp(data + at, text_.data(), compared) == 0) {
            *found = compared == length;
            return at; // found, or a beginning of it at the end of the data
        }
        at++;
    }
    *found = false;
    return n;
}

// An occurrence starting at s holds the pairs ending at s+1 .. s+length-1,
// one of which is a multiple of length-1: only those pairs are looked at.
// Pairs looked at later only begin later occurrences, so the first match
// is the leftmost one.
size_t BoundaryPattern::findLong(const char *data, size_t n, bool *found) const
{
    const size_t length = text_.size();
    const size_t step = length - 1;
    for (size_t end = step; end < n; end += step) {
        if (!hasPair(pairAt(data + end - 1))) continue;
        // Each place of this pair in the boundary gives one start, the
        // earliest first.
        for (size_t j = step; j >= 1; j--) {
            if (text_[j - 1] != data[end - 1] || text_[j] != data[end]) continue;
            const size_t start = end - j;
            if (start + length > n) break; // later starts do not fit either
            if (std::memcmp(data + start, text_.data(), length) == 0) {
                *found = true;
                return start;
            }
        }
    }
    // Whatever was not found can only begin in the last length-1 bytes.
    *found = false;
    return n > step ? n - step : 0;
}

} // namespace cgic::detail
