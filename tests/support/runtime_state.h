// runtime_state.h - the runtime's request state as a test sets and reads
// it: the reply stream, the CGI environment and the form entry list.
#pragma once

#include <cstdio>
#include <gtest/gtest.h>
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

// Everything `write` (a callable) puts on cgiOut; empty when the output
// could not be captured (the test then fails).
template <typename Write>
std::string outputOf(Write write)
{
    CapturedOutput out;
    if (!out.ok()) {
        ADD_FAILURE() << "cannot capture cgiOut";
        return {};
    }
    write();
    return out.text();
}

// Unsets every variable the runtime reads at the start of a request
// (its own table, and CONTENT_LENGTH).
void clearCgiEnvironment();

// Appends a form entry with the given name and value (each up to its first
// zero byte), as the URL-encoded parser would.
bool addFormEntry(std::string_view name, std::string_view value);

// Appends an entry of a multipart form, as its parser would (its value
// with every byte, NULs included; its other texts up to their first NUL):
// the form
// becomes one of such entries (false when it already holds plain ones).
// `tempFile` names an upload's file, made and recorded as the parser makes
// it (createTempFile), or is "" for a plain field; `valueLength` is the
// value's length, or the upload's size.
bool addPartEntry(std::string_view name, std::string_view value, std::string_view fileName,
                  std::string_view contentType, std::string_view tempFile, int valueLength);

// The form entry list as one "name=value;" per entry, in list order (values
// read up to their first zero byte).
std::string formText();

} // namespace test_support
