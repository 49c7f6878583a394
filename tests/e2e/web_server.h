// web_server.h - lighttpd with web/lighttpd.conf inside the test's
// namespaces: the settings page and the two programs as built for the
// device, on 127.0.0.1, and curl as the client.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "process.h"

namespace e2e {

constexpr unsigned short httpPort = 8080;

// http://127.0.0.1:8080 followed by `path`.
std::string url(const std::string &path);

class WebServer {
public:
    // The shipped configuration, or another one.
    explicit WebServer(const std::string &config = SOURCE_DIR "/web/lighttpd.conf");
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Waits until the server accepts connections.
    bool ready();
    std::string errorLog() const;
    // Request bodies the server keeps on disk right now (its log aside).
    std::vector<std::string> bodyFiles() const;

private:
    std::string dir_; // error log and request bodies, on the namespace's /tmp
    test_support::ChildProcess process_;
};

struct HttpReply {
    int status = 0;          // 0 when curl got no answer
    std::string contentType; // the Content-Type header as sent
    std::string body;
    std::string raw; // what curl printed: headers and body
};

// One request by curl with the given options, e.g. {"--data", "a=1"}.
HttpReply http(const std::vector<std::string> &curlOptions, const std::string &path);

// A form as name and value pairs, values as typed.
using Form = std::vector<std::pair<std::string, std::string>>;

// The form URL-encoded, as a browser sends it.
std::string urlEncoded(const Form &form);

// curl options that send every field with `option` (such as
// "--data-urlencode" or "--form-string"), after `first`.
std::vector<std::string> curlFields(std::vector<std::string> first, const char *option,
                                    const Form &form);

} // namespace e2e
