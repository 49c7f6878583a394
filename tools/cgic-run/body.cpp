// body.cpp - URL-encoded and multipart/form-data bodies.
#include "body.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "posix/unique_fd.h"

namespace cgic_run {

using cgic::detail::posix::UniqueFd;

namespace {

bool readFile(const std::string &path, std::string &content, std::string &error)
{
    // Close-on-exec keeps the descriptor out of the page started later; an open failure, like a
    // read failure, reports the path with the strerror text.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    // Appends 64 KiB at a time until read returns 0, retrying on EINTR; content is only appended
    // to, so the caller clears it first, as buildMultipart does.
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        content.append(buffer, static_cast<size_t>(n));
    }
}

// A name or file name inside the quotes of Content-Disposition, as
// browsers write it: quote, CR and LF percent-encoded.
std::string quotedParameter(const std::string &text)
{
    std::string out;
    // Example: a name of a"b becomes a%22b; every other byte passes through unchanged.
    for (const char c : text) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

// A boundary of 16 random hex digits after curl's dashes, drawn again
// while it occurs in the parts.
bool drawBoundary(const std::string &parts, std::string &boundary, std::string &error)
{
    UniqueFd random(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    // An unopened /dev/urandom skips the loop and lands on the error; a short read ends the tries
    // early, and so do eight boundaries that all occur in the parts.
    for (int attempt = 0; random && attempt < 8; attempt++) {
        unsigned char bytes[8];
        if (::read(random.get(), bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) break;
        boundary = "------------------------";
        for (const unsigned char b : bytes) {
            // High nibble, then low nibble, for each byte, so the 8 bytes give 16 hex digits after
            // the 24 dashes.
            boundary += "0123456789abcdef"[b >> 4];
            boundary += "0123456789abcdef"[b & 15];
        }
        // The search runs over every part's headers and content joined, so no part can contain the
        // delimiter.
        if (parts.find(boundary) == std::string::npos) return true;
    }
    error = "cannot draw a multipart boundary from /dev/urandom";
    return false;
}

bool buildMultipart(const Request &request, Body &body, std::string &error)
{
    // Each part with its headers, then the boundary lines around them.
    std::string all;
    // Parts are kept apart because the boundary can only be drawn once every part's bytes are
    // known.
    std::vector<std::string> texts;
    for (const FormPart &part : request.parts) {
        std::string text =
            "Content-Disposition: form-data; name=\"" + quotedParameter(part.name) + '"';
        std::string content = part.value;
        // A file part sends the file's bytes, read whole into memory, in place of the value.
        if (!part.file.empty()) {
            content.clear();
            if (!readFile(part.file, content, error)) return false;
            text += "; filename=\"" + quotedParameter(part.fileName) + '"';
            text += "\r\nContent-Type: " + part.type;
        }
        text += "\r\n\r\n" + content;
        all += text;
        texts.push_back(std::move(text));
    }
    std::string boundary;
    if (!drawBoundary(all, boundary, error)) return false;
    // Each part becomes --boundary CRLF, its headers, a blank line, its content and CRLF; the
    // closing delimiter adds -- after the boundary.
    for (const std::string &text : texts) body.bytes += "--" + boundary + "\r\n" + text + "\r\n";
    body.bytes += "--" + boundary + "--\r\n";
    body.contentType = "multipart/form-data; boundary=" + boundary;
    return true;
}

} // namespace

bool buildBody(const Request &request, Body &body, std::string &error)
{
    // present is set first, so it stays true even when building a multipart body fails; parts take
    // precedence, and parseArguments rejects mixing them with -d.
    body.present = !request.data.empty() || !request.parts.empty();
    if (!request.parts.empty()) return buildMultipart(request, body, error);
    if (request.data.empty()) return true;
    body.contentType = "application/x-www-form-urlencoded";
    // Example: data a=1 and b=2 give a=1&b=2; the strings are joined as given, with no encoding.
    for (size_t i = 0; i < request.data.size(); i++) {
        if (i > 0) body.bytes += '&';
        body.bytes += request.data[i];
    }
    return true;
}

} // namespace cgic_run
