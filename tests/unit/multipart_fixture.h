// multipart_fixture.h - running the runtime's multipart parser on a body
// held in memory, with uploads in a private folder, and reading back what
// it built in the same shape as the reference scanner's result.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "files.h"
#include "multipart_reference.h"
#include "temp_dir.h"

namespace fixture {

struct Parsed {
    reference::Result result;
    std::string unread; // what the input still held after the parse
};

// How the input reaches the parser: the descriptor of a file, or the read
// end of a pipe that another thread fills in pieces of varying size.
enum class Source { Stream, Pipe };

// Parses `input` (standard input holding a body of declared length
// `contentLength`) with the runtime, `chunkSize` bytes per read, uploads
// going to `dir` (named from its fileTemplate()). Checks what every entry must satisfy (terminated
// values, private upload files of the stated size, no stray file), reads the list back and releases
// it, checking that every upload file goes with it.
Parsed parseWithRuntime(const std::string &input, int contentLength, const std::string &boundary,
                        size_t chunkSize, const test_support::TempDir &dir,
                        Source source = Source::Stream);

// Parses `body`, held whole on standard input at its own length, into the
// live form (released first), uploads named from `tmpl`; the form stays
// for the test to read.
cgiParseResultType parseIntoForm(const std::string &body, const std::string &tmpl,
                                 const char *boundary = "AB");

// The entries of the runtime's form list, uploads read from their files.
std::vector<reference::Entry> formEntries();

// Bytes with everything but printable ASCII as \xNN.
std::string printable(const std::string &s);

// Printable form of a result, for comparisons that show what differs.
std::string describe(const reference::Result &r);

// A multipart body of `parts` as a browser writes it, with the closing
// boundary; each part is {headers, body}.
struct Part {
    std::string headers; // header lines, each ending in CR LF
    std::string body;
};
std::string multipartBody(const std::string &boundary, const std::vector<Part> &parts);
Part field(const std::string &name, const std::string &value);
Part upload(const std::string &name, const std::string &fileName, const std::string &type,
            const std::string &contents);

} // namespace fixture
