// multipart.cpp - multipart/form-data forms: the loop over the parts of
// the body, one form entry per "form-data" part, uploads kept in private
// temporary files until the end of the request.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "../posix/unique_fd.h"
#include "build_config.h"
#include "multipart.h"
#include "temp_registry.h"

namespace cgic::detail {

namespace {

constexpr size_t fieldSpace = 1024;

// What the headers of one part declare.
struct PartHeaders {
    char disposition[fieldSpace] = ""; // main value, normally "form-data"
    char name[fieldSpace] = "";
    char fileName[fieldSpace] = "";
    char contentType[fieldSpace] = "";
};

// Reads header lines up to the first one without a name and a value.
// Content-Disposition and Content-Type are kept; a repeated header
// replaces what the earlier one declared.
void readPartHeaders(MultipartStream &stream, PartHeaders &h)
{
    char attr[fieldSpace];
    char value[fieldSpace];
    while (readHeaderLine(stream, attr, sizeof attr, value, sizeof value)) {
        if (cgiStrEqNc(attr, "Content-Disposition")) {
            const char *names[] = {"name", "filename", nullptr};
            char *values[] = {h.name, h.fileName};
            decomposeValue(value, h.disposition, sizeof h.disposition, names, values, fieldSpace);
        } else if (cgiStrEqNc(attr, "Content-Type")) {
            const char *names[] = {nullptr};
            decomposeValue(value, h.contentType, sizeof h.contentType, names, nullptr, 0);
        }
    }
}

// The temporary file of an upload part: removed when the owner goes out
// of scope unless kept.
class UploadFile {
public:
    explicit UploadFile(const char *tmpl) : fd_(createTempFile(tmpl, path_, sizeof path_)) {}
    ~UploadFile()
    {
        fd_.reset();
        if (path_[0]) tempRemove(path_);
    }
    UploadFile(const UploadFile &) = delete;
    UploadFile &operator=(const UploadFile &) = delete;

    bool created() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }
    const char *path() const { return path_; }
    // Closes the file; false when the close reports a failed write.
    bool close() { return fd_.close(); }
    // The file now belongs to a form entry.
    void keep() { path_[0] = '\0'; }

private:
    char path_[fieldSpace] = ""; // before fd_: filled while fd_ is made
    cgic::detail::posix::UniqueFd fd_;
};

// How a part's body ends: at CR LF and the "--" boundary, or, for an
// empty body written without its CR LF, at the "--" boundary right after
// the blank line that ends the headers.
struct PartBoundaries {
    const BoundaryPattern &afterBody;
    const BoundaryPattern &inPlaceOfBody;
};

// A new entry in the form store for the part, or null when memory ran
// out; `value` is a store text.
cgiFormEntry *newPartEntry(const PartHeaders &h, char *value, size_t valueLength,
                           const char *tempPath)
{
    char *attr = formStoreCopy(h.name);
    char *fileName = formStoreCopy(h.fileName);
    char *contentType = formStoreCopy(h.contentType);
    char *tfileName = formStoreCopy(tempPath);
    if (!attr || !fileName || !contentType || !tfileName) return nullptr;
    cgiFormEntry *e = formStoreEntry(attr, value, static_cast<int>(valueLength));
    if (!e) return nullptr;
    DetailedEntry *d = detailsOf(e);
    d->fileName = fileName;
    d->contentType = contentType;
    d->tfileName = tfileName;
    return e;
}

// A plain field: the body is held in memory and becomes the value.
cgiParseResultType parsePlainField(MultipartStream &stream, const PartBoundaries &boundaries,
                                   const PartHeaders &h)
{
    PartBody body(PartBody::InMemory);
    switch (afterNextBoundary(stream, boundaries.afterBody, body, &boundaries.inPlaceOfBody)) {
    case BoundaryScan::Found: break;
    case BoundaryScan::Memory: return cgiParseMemory;
    default: return cgiParseIO;
    }
    const size_t length = body.length();
    char *buffer = body.takeBuffer();
    if (!buffer) return cgiParseMemory;
    char *value = formStoreKeep(buffer, length);
    if (!value) return cgiParseMemory;
    cgiFormEntry *e = newPartEntry(h, value, length, "");
    if (!e) return cgiParseMemory;
    formEntryAppend(e);
    return cgiParseSuccess;
}

// An upload: the body goes to a new private file that the entry names.
cgiParseResultType parseUpload(MultipartStream &stream, const PartBoundaries &boundaries,
                               const PartHeaders &h, const char *tempTemplate)
{
    UploadFile file(tempTemplate);
    if (!file.created()) return cgiParseIO;
    PartBody body(PartBody::ToFile, file.fd());
    switch (afterNextBoundary(stream, boundaries.afterBody, body, &boundaries.inPlaceOfBody)) {
    case BoundaryScan::Found: break;
    case BoundaryScan::Memory: return cgiParseMemory;
    default: return cgiParseIO;
    }
    if (!file.close()) return cgiParseIO;
    // An upload's value is "".
    cgiFormEntry *e = newPartEntry(h, formStoreCopy(""), body.length(), file.path());
    if (!e) return cgiParseMemory;
    file.keep();
    formEntryAppend(e);
    return cgiParseSuccess;
}

// "\r\n--" and the boundary, cut to what its store holds.
struct WorkingBoundary {
    char data[maxWorkingBoundary + 1];
    size_t length;

    explicit WorkingBoundary(const char *boundary)
    {
        std::memcpy(data, "\r\n--", 4);
        length = 4 + strnlen(boundary, sizeof data - 1 - 4);
        std::memcpy(data + 4, boundary, length - 4);
        data[length] = '\0';
    }
    std::string_view betweenParts() const { return {data, length}; }
    // The first boundary need not start a line.
    std::string_view first() const { return {data + 2, length - 2}; }
};


// The parts of the body, up to the end marker after the closing boundary
// or the end of the body.
cgiParseResultType parseParts(MultipartStream &stream, const char *boundary,
                              const char *tempTemplate)
{
    const WorkingBoundary working(boundary);
    const BoundaryPattern first(working.first());
    const BoundaryPattern betweenParts(working.betweenParts());
    const PartBoundaries partEnd{betweenParts, first};

    // The preamble, the first boundary and the line end after it.
    PartBody preamble(PartBody::Dropped);
    if (afterNextBoundary(stream, first, preamble) != BoundaryScan::Found)
        return cgiParseSuccess; // no boundary at all: an empty form

    for (;;) {
        // The end marker "--" after the closing boundary, or the end.
        if (!stream.want(2)) return cgiParseSuccess;
        if (stream.data()[0] == '-' && stream.data()[1] == '-') return cgiParseSuccess;

        PartHeaders h;
        readPartHeaders(stream, h);
        // Any other part makes no entry; its body is read as the next
        // part's header lines.
        if (!cgiStrEqNc(h.disposition, "form-data")) continue;

        const cgiParseResultType r = h.fileName[0] ? parseUpload(stream, partEnd, h, tempTemplate)
                                                   : parsePlainField(stream, partEnd, h);
        if (r != cgiParseSuccess) return r;
    }
}

} // namespace

cgiParseResultType parseMultipart(int in, int contentLength, const char *boundary,
                                     size_t chunkSize, const char *tempTemplate)
{
    // The parts' entries carry file names and content types.
    startDetailedForm();
    if (contentLength == 0) return cgiParseSuccess;
    MultipartStream stream(in, contentLength, chunkSize);
    if (!stream.ok()) return cgiParseMemory;
    const cgiParseResultType r = parseParts(stream, boundary, tempTemplate);
    if (r != cgiParseSuccess) return r;
    // Whatever the parts read, a body cut short is not the form that was
    // sent.
    return stream.arrivedWhole() ? cgiParseSuccess : cgiParseIO;
}

cgiParseResultType cgiParsePostMultipartInput()
{
    // The live request's standard input is untouched until now: its
    // descriptor is read directly, taking the body as fast as it arrives.
    const int in = fileno(cgiIn);
    // A long body through a pipe: a larger pipe lets the server write
    // ahead and each read take a whole block. Not a pipe, a pipe that is
    // already as large, or a system that refuses: left as it is.
    if (cgiContentLength > static_cast<int>(multipartChunkSize)) {
        const int size = fcntl(in, F_GETPIPE_SZ);
        if (size > 0 && size < multipartPipeSize)
            (void)fcntl(in, F_SETPIPE_SZ, multipartPipeSize);
    }
    return parseMultipart(in, cgiContentLength, cgiMultipartBoundary, multipartChunkSize,
                             config::temp_template);
}

} // namespace cgic::detail
