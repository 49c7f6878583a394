// runtime_state.h - the runtime's request state as a test sets and reads
// it: the reply stream, the CGI environment and the form entry list.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace test_support {

// Points cgiOut at a private temporary file for the lifetime of the object
// and gives back everything written to it.
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    bool ok() const { return file_ != nullptr; }

    // Every byte written so far.
    std::string text();

private:
    std::FILE *saved_;
    std::FILE *file_;
};

// Every variable the runtime reads at the start of a request.
inline constexpr const char *cgiVariableNames[] = {
    "SERVER_SOFTWARE", "SERVER_NAME",  "GATEWAY_INTERFACE", "SERVER_PROTOCOL", "SERVER_PORT",
    "REQUEST_METHOD",  "PATH_INFO",    "PATH_TRANSLATED",   "SCRIPT_NAME",     "QUERY_STRING",
    "REMOTE_HOST",     "REMOTE_ADDR",  "AUTH_TYPE",         "REMOTE_USER",     "REMOTE_IDENT",
    "CONTENT_TYPE",    "CONTENT_LENGTH", "HTTP_ACCEPT",     "HTTP_USER_AGENT", "HTTP_REFERER",
    "HTTP_COOKIE",
};

// Unsets every one of cgiVariableNames.
void clearCgiEnvironment();

// Appends a form entry with the given name and value, as a parser would.
bool addFormEntry(std::string_view name, std::string_view value);

// The form entry list as one "name=value;" per entry, in list order (values
// read up to their first zero byte).
std::string formText();

} // namespace test_support
