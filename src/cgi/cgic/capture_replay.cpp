// capture_replay.cpp - a whole request saved to a capture file and loaded
// back in place of the live one, uploads included.
//
// The file is a run of items in the host's byte order: integers of 4
// bytes and strings (a 4-byte length, then the bytes, no terminator):
// "CGIC2.0", the twenty request strings, the content length, then one
// record per form entry (attr, value, fileName, contentType, valueLength,
// has-file flag, and with the flag the upload's bytes) up to the end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../posix/unique_fd.h"
#include "../posix/unique_file.h"
#include "build_config.h"
#include "multipart.h"
#include "runtime.h"
#include "temp_registry.h"

using namespace cgic::detail;

using cgic::detail::posix::UniqueFile;

namespace {

constexpr char captureVersion[] = "CGIC2.0";
constexpr size_t chunkSize = 1024;

// ---- Writing ----

int cgiWriteInt(FILE *out, int i)
{
    const int32_t v = i;
    return std::fwrite(&v, sizeof v, 1, out) == 1;
}

int cgiWriteString(FILE *out, const char *s)
{
    const size_t len = std::strlen(s);
    if (!cgiWriteInt(out, static_cast<int>(len))) return 0;
    return std::fwrite(s, 1, len, out) == len;
}

// Appends the flag and, when the upload can be opened, its whole content.
bool writeUpload(FILE *out, const cgiFormEntry *e)
{
    UniqueFile in(isUpload(e) ? std::fopen(entryTempFile(e), "rb") : nullptr);
    if (!in) return cgiWriteInt(out, 0);
    if (!cgiWriteInt(out, 1)) return false;
    char buf[chunkSize];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, in.get())) > 0)
        if (std::fwrite(buf, 1, got, out) != got) return false;
    return true;
}

bool writeRequest(FILE *out)
{
    if (!cgiWriteString(out, captureVersion)) return false;
    for (const RequestVariable &v : std::span(requestVariables, requestStringCount))
        if (!cgiWriteString(out, *v.value)) return false;
    if (!cgiWriteInt(out, cgiContentLength)) return false;
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next) {
        if (!cgiWriteString(out, e->attr) || !cgiWriteString(out, e->value) ||
            !cgiWriteString(out, entryFileName(e)) || !cgiWriteString(out, entryContentType(e)) ||
            !cgiWriteInt(out, e->valueLength) || !writeUpload(out, e))
            return false;
    }
    return true;
}

// ---- Reading ----

// The capture file and how many of its bytes are still unread, so that a
// damaged length is refused before anything is allocated for it.
struct CaptureReader {
    FILE *in;
    long long remaining;
};

int cgiReadInt(CaptureReader &r, int *i)
{
    int32_t v;
    if (std::fread(&v, sizeof v, 1, r.in) != 1) return 0;
    r.remaining -= static_cast<long long>(sizeof v);
    *i = v;
    return 1;
}

// The length of the next string, refused when more than what is left.
bool readLength(CaptureReader &r, size_t *len)
{
    int n;
    if (!cgiReadInt(r, &n) || n < 0 || n > r.remaining) return false;
    *len = static_cast<size_t>(n);
    return true;
}

// The `len` bytes of a string into text[0, len), then a terminator.
bool readBytes(CaptureReader &r, char *text, size_t len)
{
    if (std::fread(text, 1, len, r.in) != len) return false;
    r.remaining -= static_cast<long long>(len);
    text[len] = '\0';
    return true;
}

// A request string, as a malloc'd block.
int cgiReadString(CaptureReader &r, char **s)
{
    size_t len;
    if (!readLength(r, &len)) return 0;
    char *text = static_cast<char *>(std::malloc(len + 1));
    if (!text) return 0;
    if (!readBytes(r, text, len)) {
        std::free(text);
        return 0;
    }
    *s = text;
    return 1;
}

// A string of a form entry, in the form store.
bool readStoredString(CaptureReader &r, char **s)
{
    size_t len;
    if (!readLength(r, &len)) return false;
    char *text = formStoreText(len + 1);
    if (!text || !readBytes(r, text, len)) return false;
    *s = text;
    return true;
}

// Copies `length` bytes of the capture into a new private temporary file,
// on record as the request's, and stores its path (a form store text) in
// `path`. Success, or the failure's code after removing what it made.
cgiEnvironmentResultType restoreUpload(CaptureReader &r, int length, char **path)
{
    // Written through the descriptor that made the file: the name is not
    // opened a second time.
    char name[1024];
    posix::UniqueFd fd(createTempFile(config::temp_template, name, sizeof name));
    if (!fd) return cgiEnvironmentIO;
    UniqueFile out(fdopen(fd.get(), "w+b"));
    if (out) fd.release(); // the stream owns it now
    bool copied = static_cast<bool>(out);
    char buf[chunkSize];
    for (long long left = length; copied && left > 0;) {
        const size_t want =
            left < static_cast<long long>(sizeof buf) ? static_cast<size_t>(left) : sizeof buf;
        const size_t got = std::fread(buf, 1, want, r.in);
        copied = got > 0 && std::fwrite(buf, 1, got, out.get()) == got;
        r.remaining -= static_cast<long long>(got);
        left -= static_cast<long long>(got);
    }
    copied = copied && std::fclose(out.release()) == 0;
    if (!copied) {
        tempRemove(name);
        return cgiEnvironmentIO;
    }
    *path = formStoreCopy(name);
    if (!*path) {
        tempRemove(name);
        return cgiEnvironmentMemory;
    }
    return cgiEnvironmentSuccess;
}

// Reads the rest of one record after its attr into `e`, an entry of a
// detailed form. Success, or the code of the error path; `e` keeps what
// was read for the caller to release.
cgiEnvironmentResultType readRecordBody(CaptureReader &r, cgiFormEntry *e)
{
    DetailedEntry *d = detailsOf(e);
    char *value;
    int valueLength;
    int hasFile;
    if (!readStoredString(r, &value)) return cgiEnvironmentMemory;
    e->value = value;
    if (!readStoredString(r, &d->fileName) || !readStoredString(r, &d->contentType) ||
        !cgiReadInt(r, &valueLength) || !cgiReadInt(r, &hasFile))
        return cgiEnvironmentMemory;
    e->valueLength = valueLength;
    if (hasFile) return restoreUpload(r, valueLength, &d->tfileName);
    // A plain entry's length never falls short of the text it kept (a
    // damaged or hand-made file): the walk and cgiFormString then agree.
    const size_t kept = std::strlen(value);
    if (valueLength < 0 || static_cast<size_t>(valueLength) < kept)
        e->valueLength = static_cast<int>(kept);
    return cgiEnvironmentSuccess;
}

// Records and their strings go to the form store, as the parsers' do.
cgiEnvironmentResultType readEntries(CaptureReader &r)
{
    startDetailedForm();
    for (;;) {
        char *attr;
        if (!readStoredString(r, &attr)) // the end of the file ends the list
            return cgiEnvironmentSuccess;
        cgiFormEntry *e = formStoreEntry(attr, formStoreCopy(""), 0);
        if (!e) return cgiEnvironmentMemory;
        const cgiEnvironmentResultType result = readRecordBody(r, e);
        if (result != cgiEnvironmentSuccess) {
            formEntryRelease(e); // removes a restored upload
            return result;
        }
        formEntryAppend(e);
    }
}

// Reads the twenty request strings and the content length; installs them
// only when all were read, so the variables never hold a partial set.
bool readRequestVariables(CaptureReader &r)
{
    char *values[requestStringCount] = {};
    int contentLength = 0;
    size_t n = 0;
    while (n < requestStringCount && cgiReadString(r, &values[n])) n++;
    if (n < requestStringCount || !cgiReadInt(r, &contentLength)) {
        for (size_t i = 0; i < n; i++) std::free(values[i]);
        return false;
    }
    for (size_t i = 0; i < requestStringCount; i++) *requestVariables[i].value = values[i];
    cgiContentLength = contentLength;
    cgiRestored = 1; // from here on the strings are the runtime's to free
    return true;
}

// Opens the capture file at `filename` as a plain file and never through
// a symbolic link: a link at the path makes the open fail, so the file it
// points at is left as it is. O_NONBLOCK keeps a FIFO at the path from
// blocking the open (it then fails the plain-file check); it changes
// nothing for a plain file. Returns the descriptor, or -1 (nothing
// created, nothing changed).
int openCaptureFile(const char *filename, int access)
{
    posix::UniqueFd fd(open(filename, access | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return fd.release();
}

} // namespace

cgiEnvironmentResultType cgiWriteEnvironment(const char *filename)
{
    // The capture holds cookies and form values: created readable by the
    // owner only, and an older file at the path is made so before it is
    // cut to zero length and written.
    posix::UniqueFd fd(openCaptureFile(filename, O_WRONLY | O_CREAT));
    if (!fd) return cgiEnvironmentIO;
    if (fchmod(fd.get(), 0600) != 0 || ftruncate(fd.get(), 0) != 0) {
        unlink(filename);
        return cgiEnvironmentIO;
    }
    UniqueFile out(fdopen(fd.get(), "wb"));
    if (!out) {
        unlink(filename);
        return cgiEnvironmentIO;
    }
    fd.release(); // the stream owns it now
    const bool written = writeRequest(out.get()) && std::fclose(out.release()) == 0;
    if (!written) {
        out.reset();
        unlink(filename);
        return cgiEnvironmentIO;
    }
    return cgiEnvironmentSuccess;
}

cgiEnvironmentResultType cgiReadEnvironment(const char *filename)
{
    cgiFreeResources();
    posix::UniqueFd fd(openCaptureFile(filename, O_RDONLY));
    if (!fd) return cgiEnvironmentIO;
    UniqueFile in(fdopen(fd.get(), "rb"));
    if (!in) return cgiEnvironmentIO;
    fd.release(); // the stream owns it now
    struct stat st {};
    if (fstat(fileno(in.get()), &st) != 0) return cgiEnvironmentIO;
    CaptureReader r{in.get(), static_cast<long long>(st.st_size)};

    char *version = nullptr;
    if (!cgiReadString(r, &version)) return cgiEnvironmentIO;
    const bool known = std::strcmp(version, captureVersion) == 0;
    std::free(version);
    if (!known) return cgiEnvironmentWrongVersion;

    if (!readRequestVariables(r)) return cgiEnvironmentIO;
    const cgiEnvironmentResultType result = readEntries(r);
    if (result != cgiEnvironmentSuccess) cgiFreeResources();
    return result;
}
