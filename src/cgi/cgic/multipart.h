// multipart.h - what the files of the multipart/form-data parser share:
// the body source and stream, the boundary scanner with its body sinks, the
// part-header reader and the temporary files of uploads. Private to the
// runtime (and its tests).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "runtime.h"

namespace cgic::detail {

// Bytes read from the request body per block. Uploads are copied to their
// temporary files in blocks of about this size.
inline constexpr size_t multipartChunkSize = size_t{128} * 1024;

// Longest working boundary ("\r\n--" and the boundary) the parser looks
// for; a longer boundary is cut, as its 1024-byte store would cut it.
inline constexpr size_t maxWorkingBoundary = 1023;

// Uploads are written to their files in whole runs of this many bytes, at
// offsets that are multiples of it (only the last write of a file is
// shorter): the page cache takes such writes at a fraction of the cost of
// writes that are merely page-aligned.
inline constexpr size_t multipartFilePage = size_t{64} * 1024;

// The size the request body's pipe is given before a long body is read
// from it (when the body comes through a pipe and the system allows it):
// fewer, fuller reads.
inline constexpr int multipartPipeSize = 1024 * 1024;

// Parses a multipart/form-data body of `contentLength` bytes read from the
// descriptor `in` (nothing of it read through stdio before),
// split at `boundary`, reading at most `chunkSize` bytes at a time, and
// appends one entry per form-data part to the form entry list. Uploads go
// to private files named from `tempTemplate` ("...XXXXXX", see
// posix/private_file.h). On failure the current part leaves no file and
// no buffer behind; the entries of earlier parts stay in the list.
// The whole declared body is read, the bytes after the closing boundary
// included: a body that ends short of `contentLength`, wherever it ends,
// fails the parse, for the parts that did arrive may be missing fields.
// Results: cgiParseSuccess, cgiParseMemory, cgiParseIO (body ended short
// of its declared length, or a temporary file could not be made or
// written).
cgiParseResultType parseMultipart(int in, int contentLength, const char *boundary,
                                     size_t chunkSize, const char *tempTemplate);

// ---- The body stream (multipart_stream.cpp) ----

// The request body as the parser sees it: at most the declared number of
// bytes of the descriptor `in`, read in blocks into one buffer as they
// arrive, never past the declared length. Once the input ends (short of
// the declared length, or at it) nothing more is read.
class MultipartStream {
public:
    // Longest look-ahead want() can be asked for: a whole working boundary
    // behind the part of a file page that an upload holds back.
    static constexpr size_t maxLookahead = size_t{72} * 1024;

    MultipartStream(int in, int contentLength, size_t chunkSize);
    ~MultipartStream();
    MultipartStream(const MultipartStream &) = delete;
    MultipartStream &operator=(const MultipartStream &) = delete;

    // False when the buffer could not be allocated.
    bool ok() const { return buf_ != nullptr; }

    // Bytes that may still be delivered: those buffered and those of the
    // declared length not yet read.
    size_t bytesLeft() const { return available() + static_cast<size_t>(unread_); }

    // The next byte (0..255), or -1 when the body has ended.
    int get()
    {
        if (start_ == end_ && !want(1)) return -1;
        return static_cast<unsigned char>(buf_[start_++]);
    }
    // Hands back the byte the last get() returned.
    void unget() { start_--; }

    // Makes at least `n` (at most maxLookahead) bytes available at data();
    // false when the body ends first, or when more is asked. Bytes not yet consumed stay.
    bool want(size_t n);
    const char *data() const { return buf_ + start_; }
    size_t available() const { return end_ - start_; }
    void skip(size_t n) { start_ += n; }

    // Reads and drops the rest of the declared body. True when every
    // declared byte arrived; false when the input ended short or failed.
    bool arrivedWhole();

private:
    // Reads up to `n` bytes at the end of the buffer; 0 at the end of the
    // input or on an error.
    size_t readMore(size_t n);

    int in_;           // not owned
    long long unread_; // declared bytes not yet read from in_
    size_t chunk_;
    size_t capacity_;
    char *buf_;
    size_t start_ = 0; // next byte to deliver
    size_t end_ = 0;   // end of the bytes read so far
    bool ended_ = false;
};

// What an upload holds back (less than a file page) and a working
// boundary behind it must fit in the look-ahead; a whole block must still
// be read at once behind the look-ahead.
static_assert(multipartFilePage + maxWorkingBoundary < MultipartStream::maxLookahead,
              "the look-ahead must hold a partial file page and a boundary");
static_assert(multipartChunkSize >= multipartFilePage,
              "a block must fill at least one file page");

// ---- The boundary scanner (multipart_boundary.cpp) ----

// Where a part's body goes: a temporary file, a growing heap buffer, or
// nowhere (the preamble).
class PartBody {
public:
    enum Kind { Dropped, ToFile, InMemory };
    explicit PartBody(Kind kind, int fd = -1) : fd_(fd), collect_(kind == InMemory) {}
    ~PartBody();
    PartBody(const PartBody &) = delete;
    PartBody &operator=(const PartBody &) = delete;

    // Adds body bytes; `bound` (at least n) is the most bytes the body can
    // still grow by, so that the heap buffer never grows past what the
    // request can hold. False when the file write or the buffer growth
    // failed.
    bool append(const char *p, size_t n, size_t bound);
    // The collected body, terminated by a 0 byte and shrunk to fit, handed
    // over to the caller (null when not in memory or on failure).
    char *takeBuffer();
    size_t length() const { return length_; }
    bool writesFile() const { return fd_ >= 0; }
    // How many of `n` body bytes to hand on before the part ends: all, or
    // for a file only what fills whole file pages of it, so that writes
    // start and end at multiples of multipartFilePage (fewer than
    // multipartFilePage bytes are held back).
    size_t runToHandOn(size_t n) const
    {
        if (fd_ < 0) return n;
        const size_t partialPage = (length_ + n) % multipartFilePage;
        return n > partialPage ? n - partialPage : 0;
    }

private:
    bool grow(size_t needed, size_t bound);

    int fd_; // not owned; -1 unless ToFile
    bool collect_;
    char *buf_ = nullptr;
    size_t space_ = 0;
    size_t length_ = 0;
};

// A working boundary and what finds it fast: a short one by its first
// byte (memchr); a longer one by looking at only every (length - 1)th pair
// of bytes, which must be a pair of the boundary wherever one begins
// within the window behind it, and comparing only there.
class BoundaryPattern {
public:
    explicit BoundaryPattern(std::string_view text);

    size_t length() const { return text_.size(); }
    // Whether the data begins with the whole boundary.
    bool startsWith(const char *data, size_t n) const;
    // Offset of the leftmost occurrence in data[0, n) (found), or else the
    // offset from which an occurrence may still begin once more bytes
    // follow: everything before it lies before the boundary.
    size_t find(const char *data, size_t n, bool *found) const;

private:
    size_t findShort(const char *data, size_t n, bool *found) const;
    size_t findLong(const char *data, size_t n, bool *found) const;
    static unsigned pairAt(const char *p)
    {
        return static_cast<unsigned char>(p[0]) |
               static_cast<unsigned>(static_cast<unsigned char>(p[1])) << 8;
    }
    bool hasPair(unsigned pair) const { return pairs_[pair >> 3] & (1u << (pair & 7)); }

    std::string_view text_;
    bool byPairs_;
    unsigned char pairs_[65536 / 8]; // which byte pairs occur in the boundary
};

enum class BoundaryScan {
    Found,      // the boundary and the two bytes after it were read
    Ended,      // the body ended before the boundary, or right after it
    Memory,     // the body buffer could not grow
    WriteFailed // the temporary file could not be written
};

// Reads the body up to the leftmost occurrence of `boundary`, handing
// every byte before it to `body`, then the two bytes after it: CR LF is
// consumed, a pair starting with '-' is left for the caller (a possible
// end marker), any other pair is dropped. When `orAtStart` is given and
// the stream begins with it, that is the boundary and the body is empty:
// a part's body may be left out together with its CR LF, the blank line
// after the headers then running straight into the next "--" boundary.
BoundaryScan afterNextBoundary(MultipartStream &stream, const BoundaryPattern &boundary,
                               PartBody &body, const BoundaryPattern *orAtStart = nullptr);

// ---- Part headers (multipart_headers.cpp) ----

// Reads one header line into attr and value (both terminated unless the
// body ended). 1 when both a name and a value were found, else 0.
int readHeaderLine(MultipartStream &stream, char *attr, int attrSpace, char *value, int valueSpace);

// Splits a header value into its main value and the parameters named in
// the null-terminated `argNames`, each stored into the parallel buffer of
// `argValues` (cleared first).
void decomposeValue(const char *value, char *mvalue, int mvalueSpace, const char **argNames,
                    char **argValues, int argValueSpace);

// ---- Temporary files (temp_file.cpp) ----

// Creates a new private file (permissions 0600) from `tmpl`, writing its
// path into `path` (room for `pathSize` bytes). Returns the open
// descriptor, or -1 with no file left behind and `path` empty.
int createTempFile(const char *tmpl, char *path, size_t pathSize);

} // namespace cgic::detail
