/*
 * Runs the runtime's parseMultipart on a body held in memory and turns the global form list
 * starting at cgiFormEntryFirst into reference::Entry values, so tests can compare it with the
 * reference scanner by describe() text. The body reaches the parser through a temporary file's
 * descriptor or through a pipe that a writer thread fills in uneven pieces. parseWithRuntime
 * releases any earlier form, parses, checks each entry against the upload folder, copies the list
 * out, releases it again and then expects the folder to be empty. parseIntoForm instead leaves the
 * form live for the test to read. multipartBody, field and upload build bodies in the shape a
 * browser writes.
 */
#include "multipart_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "cgic/multipart.h"

using namespace cgic::detail;

namespace fixture {

std::vector<reference::Entry> formEntries()
{
    std::vector<reference::Entry> entries;
    // Walks the list in its own order, so the vector keeps the order that describe() comparisons
    // depend on.
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next) {
        reference::Entry r;
        r.attr = e->attr;
        r.fileName = entryFileName(e);
        r.contentType = entryContentType(e);
        // An entry with a non-empty temporary file name is an upload, and its bytes come from that
        // file. A field's bytes come from value with valueLength, so zero bytes inside a value
        // survive.
        r.upload = entryTempFile(e)[0] != '\0';
        r.value = r.upload ? test_support::readFile(entryTempFile(e))
                           : std::string(e->value, static_cast<size_t>(e->valueLength));
        entries.push_back(r);
    }
    return entries;
}

namespace {

// What every entry the parser made must satisfy.
void checkEntries(const test_support::TempDir &dir)
{
    size_t uploads = 0;
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next) {
        SCOPED_TRACE(std::string("entry ") + e->attr);
        if (entryTempFile(e)[0] == '\0') {
            // A field must keep a terminator just past its stored length, even when the value
            // itself holds zero bytes.
            EXPECT_EQ(e->value[e->valueLength], '\0') << "a value ends in a terminator";
            continue;
        }
        uploads++;
        EXPECT_STREQ(e->value, "");
        // Each upload file must be named from the folder's template, so its path starts with the
        // folder followed by /cgic.
        EXPECT_EQ(std::string(entryTempFile(e)).rfind(dir.path() + "/cgic", 0), 0u) << entryTempFile(e);
        struct stat st {};
        ASSERT_EQ(stat(entryTempFile(e), &st), 0) << entryTempFile(e);
        // Only the owner may read and write the file, and its size must equal the entry's
        // valueLength.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, e->valueLength);
    }
    // Equal counts mean no stray file remains in the folder beside the listed uploads.
    EXPECT_EQ(dir.names().size(), uploads) << "only the uploads of the list have files";
}

} // namespace

namespace {

// A thread that writes `input` into a pipe in pieces of 1 to 97 bytes.
class PipeWriter {
public:
    // If pipe() fails, fd_ stays -1 and no thread starts, so the parse reads from an invalid
    // descriptor and the destructor has nothing to join or close.
    explicit PipeWriter(const std::string &input)
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        fd_ = fds[0];
        // The thread owns the write end and holds input by reference; the destructor joins it, so
        // input must outlive this object.
        thread_ = std::thread([fd = fds[1], &input] {
            // The seed depends only on the input's size, so a given input is always split the same
            // way. Each step draws a piece of 1 + (x >> 16) % 97 bytes, at most what is left.
            unsigned x = static_cast<unsigned>(input.size()) * 2654435761u + 1;
            for (size_t at = 0; at < input.size();) {
                x = x * 1103515245u + 12345u;
                const size_t n = std::min<size_t>(1 + (x >> 16) % 97, input.size() - at);
                if (write(fd, input.data() + at, n) != static_cast<ssize_t>(n)) break;
                at += n;
            }
            // Closing the write end is what gives the reader end of file after the last piece.
            close(fd);
        });
    }
    ~PipeWriter()
    {
        if (thread_.joinable()) {
            // If the parser stopped early, the writer may be blocked on a full pipe; draining the
            // pipe lets that write finish, otherwise join would wait forever.
            rest(); // lets the writer finish
            thread_.join();
        }
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }
    // Everything the pipe still brings.
    std::string rest()
    {
        std::string bytes;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
        return bytes;
    }

private:
    int fd_ = -1;
    std::thread thread_;
};

} // namespace

cgiParseResultType parseIntoForm(const std::string &body, const std::string &tmpl,
                                 const char *boundary)
{
    // The form list is global, so any earlier form is released before this parse appends to it.
    cgiFreeResources();
    std::FILE *in = std::tmpfile();
    if (!in) {
        ADD_FAILURE() << "tmpfile";
        return cgiParseIO;
    }
    std::fwrite(body.data(), 1, body.size(), in);
    std::rewind(in);
    // Declares the whole body as the length and reads in the runtime's normal block size.
    const cgiParseResultType r = parseMultipart(fileno(in), static_cast<int>(body.size()),
                                                   boundary, multipartChunkSize, tmpl.c_str());
    std::fclose(in);
    return r;
}

Parsed parseWithRuntime(const std::string &input, int contentLength, const std::string &boundary,
                        size_t chunkSize, const test_support::TempDir &dir, Source source)
{
    Parsed parsed;
    cgiFreeResources();
    if (source == Source::Pipe) {
        PipeWriter writer(input);
        parsed.result.code = parseMultipart(writer.fd(), contentLength, boundary.c_str(),
                                               chunkSize, dir.fileTemplate().c_str());
        // Draining here both records the bytes the parser did not read and lets the writer thread
        // end before the destructor joins it.
        parsed.unread = writer.rest();
    } else {
        std::FILE *in = std::tmpfile();
        if (!in) {
            ADD_FAILURE() << "tmpfile";
            return parsed;
        }
        std::fwrite(input.data(), 1, input.size(), in);
        std::rewind(in);
        parsed.result.code = parseMultipart(fileno(in), contentLength, boundary.c_str(),
                                               chunkSize, dir.fileTemplate().c_str());
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) parsed.unread.append(buf, n);
        std::fclose(in);
    }
    // Entries are checked while they and their files still exist, before being copied and
    // released.
    checkEntries(dir);
    parsed.result.entries = formEntries();
    cgiFreeResources();
    EXPECT_TRUE(dir.names().empty()) << "releasing the form removes every upload";
    return parsed;
}

std::string printable(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        // The backslash is escaped too, so a literal \x41 in the input cannot be mistaken for an
        // escaped byte; a CR becomes \x0d.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        }
    }
    return out;
}

std::string describe(const reference::Result &r)
{
    // The code comes first, then one line per entry in list order, so a mismatch in gtest output
    // points at the entry that differs.
    std::string out = "code " + std::to_string(r.code) + "\n";
    for (const reference::Entry &e : r.entries) {
        out += (e.upload ? "upload " : "field ") + printable(e.attr) + " = [" + printable(e.value) +
               "] file [" + printable(e.fileName) + "] type [" + printable(e.contentType) + "]\n";
    }
    return out;
}

std::string multipartBody(const std::string &boundary, const std::vector<Part> &parts)
{
    std::string body;
    for (const Part &p : parts)
        body += "--" + boundary + "\r\n" + p.headers + "\r\n" + p.body + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

Part field(const std::string &name, const std::string &value)
{
    return {"Content-Disposition: form-data; name=\"" + name + "\"\r\n", value};
}

Part upload(const std::string &name, const std::string &fileName, const std::string &type,
            const std::string &contents)
{
    // The file name is always quoted, and a Content-Type line follows the disposition, each header
    // ending in CR LF.
    return {"Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
                "\"\r\nContent-Type: " + type + "\r\n",
            contents};
}

} // namespace fixture
