/*
 * Starts lighttpd as a child process and lets tests make requests to it through curl. The server's
 * environment names the web root, the program folder, the port and a server folder under /tmp. The
 * server is ready once its loopback port accepts a connection. Each request runs curl with
 * --include, and parseReply splits curl's output into status, Content-Type and body, skipping
 * earlier answers that curl went past. When a launcher is set in the environment, the
 * configuration's empty CGI handler is swapped for that launcher in a copy of the configuration
 * under /tmp.
 */
#include "web_server.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "namespace_sandbox.h"

namespace e2e {

namespace {

std::string serverDir()
{
    // mkdir's failure, such as EEXIST when the folder is already there, is ignored, and the path
    // is returned either way.
    const std::string dir = "/tmp/lighttpd";
    mkdir(dir.c_str(), 0700);
    return dir;
}

bool accepts()
{
    // A failed socket() gives -1, on which connect fails too, so the probe then just reports
    // false.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(httpPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

bool equalsNoCase(const std::string &a, const char *b)
{
    // Compares lower-cased bytes side by side and is equal only when both strings end at the same
    // index: "Content-Type" matches "content-type" with i reaching 12 and b[12] being the
    // terminator, while "Content-Types" fails.
    size_t i = 0;
    for (; i < a.size() && b[i]; i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

// The Content-Length of a header block, 0 when it has none.
size_t contentLength(const std::string &head)
{
    std::string lower = head;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Searching with the leading CRLF skips the status line and matches the name only at the start
    // of a line; strtoul reads from the original text, whose offsets match the lower-cased copy.
    const size_t at = lower.find("\r\ncontent-length:");
    // 17 is the length of "\r\ncontent-length:", and strtoul skips the spaces after it, so
    // "Content-Length: 42" gives 42.
    return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

// Splits what `curl -i` printed into status, headers and body.
HttpReply parseReply(const std::string &printed)
{
    HttpReply reply;
    reply.raw = printed;
    std::string raw = printed;
    // Answers that curl went past (an interim "100 Continue", a password
    // challenge it then answered, whose body it may leave out) come
    // before the last one.
    for (;;) {
        // Each pass drops one earlier answer: "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK..."
        // already has "HTTP/" right after the blank line, while a 401 with Content-Length 10 has
        // its next answer 10 bytes further on.
        const size_t headEnd = raw.find("\r\n\r\n");
        if (headEnd == std::string::npos) break;
        const auto answerAt = [&raw](size_t at) { return raw.compare(at, 5, "HTTP/") == 0; };
        size_t next = headEnd + 4;
        if (!answerAt(next)) next += contentLength(raw.substr(0, headEnd));
        // The loop stops at the last answer: either nothing follows it, or what follows is body
        // rather than another status line.
        if (next >= raw.size() || !answerAt(next)) break;
        raw.erase(0, next);
    }
    const size_t end = raw.find("\r\n\r\n");
    // Without a header end or a status number, status stays at its default and body and
    // contentType stay empty; only raw is filled.
    if (end == std::string::npos || std::sscanf(raw.c_str(), "HTTP/%*s %d", &reply.status) != 1)
        return reply;
    reply.body = raw.substr(end + 4);
    // Header lines start after the status line's CRLF and run up to end, one line per pass.
    size_t line = raw.find("\r\n") + 2;
    while (line < end) {
        const size_t next = raw.find("\r\n", line);
        const std::string header = raw.substr(line, next - line);
        const size_t colon = header.find(':');
        // Only Content-Type is kept, with the spaces after the colon dropped; when the header
        // appears twice, the later one wins.
        if (colon != std::string::npos && equalsNoCase(header.substr(0, colon), "content-type"))
            reply.contentType = header.substr(header.find_first_not_of(' ', colon + 1));
        line = next + 2;
    }
    return reply;
}

} // namespace

std::string url(const std::string &path)
{
    return "http://127.0.0.1:" + std::to_string(httpPort) + path;
}

namespace {

// The configuration as given; programs of another build (see process.h)
// start through their launcher, named as the CGI handler in a copy.
std::string configToServe(const std::string &config)
{
    // Without a non-empty launcher the configuration is served unchanged; otherwise only the exact
    // empty-handler text is replaced, and the copy goes to a fixed /tmp path, falling back to the
    // original when the write fails.
    const char *launcher = std::getenv("CGIC_TEST_PROGRAM_LAUNCHER");
    if (!launcher || !*launcher) return config;
    std::string text = test_support::readFile(config);
    const std::string direct = "cgi.assign = ( \"\" => \"\" )";
    const size_t at = text.find(direct);
    if (at == std::string::npos) return config; // then the programs fail to start, visibly
    text.replace(at, direct.size(), "cgi.assign = ( \"\" => \"" + std::string(launcher) + "\" )");
    const std::string copy = "/tmp/lighttpd-launcher.conf";
    return test_support::writeFile(copy, text) ? copy : config;
}

std::string programDir()
{
    const char *dir = std::getenv("CGIC_TEST_PROGRAM_DIR");
    // An empty CGIC_TEST_PROGRAM_DIR counts as unset and falls back to the compiled-in
    // PROGRAM_DIR.
    return dir && *dir ? dir : PROGRAM_DIR;
}

} // namespace

// dir_ is declared before process_, so serverDir has created the folder before lighttpd starts and
// receives it as AUDRELAY_SERVER_DIR.
WebServer::WebServer(const std::string &config)
    : dir_(serverDir()),
      process_({"/usr/sbin/lighttpd", "-D", "-f", configToServe(config)},
               {"AUDRELAY_WEB_ROOT=" SOURCE_DIR "/web", "AUDRELAY_PROGRAM_DIR=" + programDir(),
                "AUDRELAY_HTTP_PORT=" + std::to_string(httpPort), "AUDRELAY_SERVER_DIR=" + dir_})
{
}

bool WebServer::ready()
{
    // Up to 500 probes 10 ms apart, about 5 seconds, and none while process_.started() is false.
    for (int i = 0; i < 500 && process_.started(); i++) {
        if (accepts()) return true;
        usleep(10000);
    }
    return false;
}

std::string WebServer::errorLog() const
{
    return test_support::readFile(dir_ + "/error.log");
}

std::vector<std::string> WebServer::bodyFiles() const
{
    // Everything in the server folder except the log counts, in listDir's sorted order.
    std::vector<std::string> names;
    for (const std::string &n : test_support::listDir(dir_))
        if (n != "error.log") names.push_back(n);
    return names;
}

HttpReply http(const std::vector<std::string> &curlOptions, const std::string &path)
{
    // --include puts the headers into the output that parseReply splits, and --max-time caps each
    // request at 20 seconds; the caller's options come next and the URL always comes last.
    std::vector<std::string> argv = {"/usr/bin/curl", "--silent",   "--show-error",
                                     "--include",     "--max-time", "20"};
    argv.insert(argv.end(), curlOptions.begin(), curlOptions.end());
    argv.push_back(url(path));
    // With the empty environment, curl gets only the sanitizer settings that addSanitizerSettings
    // copies in; only its standard output is parsed.
    return parseReply(test_support::runCommand(argv, {}).out);
}

std::string urlEncoded(const Form &form)
{
    std::string out;
    // Names are appended as given, and only values are encoded.
    for (const auto &[name, value] : form) {
        if (!out.empty()) out += '&';
        out += name + '=';
        for (unsigned char c : value) {
            // Unreserved characters stay as they are, a space becomes '+', and every other byte
            // becomes %XX in upper-case hex, so "a&b c" becomes "a%26b+c".
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                char hex[4];
                // hex holds the '%', two digits and the terminator.
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
    }
    return out;
}

std::vector<std::string> curlFields(std::vector<std::string> first, const char *option,
                                    const Form &form)
{
    // Each field adds two arguments, so {"q","x y"} with "--data-urlencode" appends
    // "--data-urlencode" and "q=x y".
    for (const auto &[name, value] : form) {
        first.push_back(option);
        first.push_back(name + "=" + value);
    }
    return first;
}

} // namespace e2e
