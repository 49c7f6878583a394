// fuzz_support.h - what the fuzz targets share: a whole request fed to the
// runtime in process, the checks every form must pass, and the watch over
// temporary files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Stops the run with a message when a property of the runtime does not
// hold; libFuzzer then saves the input.
#define FUZZ_CHECK(cond) \
    do { \
        if (!(cond)) fuzz::fail(#cond, __FILE__, __LINE__); \
    } while (0)

namespace fuzz {

[[noreturn]] void fail(const char *what, const char *file, int line);

// A request as a file: CGI variable lines "NAME=value" (SERVER_SOFTWARE
// ... HTTP_COOKIE, CONTENT_LENGTH; anything else is ignored), a blank line,
// then the body. Without a blank line the whole input is variable lines.
struct Request {
    std::vector<std::pair<std::string, std::string>> variables;
    std::string_view body;
    // The value of a variable line, or null when the request has none.
    const std::string *variable(std::string_view name) const;
};
Request splitRequest(const uint8_t *data, size_t size);

// Runs the request through the runtime's own start-up (environment,
// dispatch on method and media type, form parsing), the body on standard
// input. `page` runs as the page's cgiMain (its result is cgiMain's);
// returns the start-up's result (-1 when the form could not be parsed,
// page not run).
int runRequest(const Request &request, int (*page)());

// Calls every form accessor over every name of the form and `extraName`,
// checking what each promises.
void checkForm(std::string_view extraName);

// Opens, reads and closes every upload of the form, checking names, types
// and sizes; returns each entry's contents in list order (value or upload).
std::vector<std::string> checkUploads();

// The form list as plain values, uploads read from their files.
struct Entry {
    std::string attr, value, fileName, contentType;
    int valueLength;
    bool upload;
    bool operator==(const Entry &) const = default;
};
std::vector<Entry> formEntries();

// Every file created exclusively since the last call must be gone.
void checkTempFilesRemoved();

// A private folder for the run's own files (created once).
const std::string &privateDir();

// A stream over bytes held in memory (closed by the caller); null when
// none can be made.
std::FILE *memoryStream(std::string_view bytes);

} // namespace fuzz
