// files.h - whole files and folder listings, for checking what a test
// left on disk, and the file creation mask a test sets.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace test_support {

// The whole content of `path`; *exists tells whether it could be opened.
std::string readFile(const std::string &path, bool *exists = nullptr);

// Writes `bytes` as the whole content of `path` (created with mode 0644
// before the umask when new).
bool writeFile(const std::string &path, std::string_view bytes);

// Names in a folder, "." and ".." left out, sorted; empty when it cannot
// be read.
std::vector<std::string> listDir(const std::string &dir);

// Sets the process's file creation mask for its lifetime; the previous
// mask comes back when it ends.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : saved_(umask(mask)) {}
    UmaskScope(const UmaskScope &) = delete;
    UmaskScope &operator=(const UmaskScope &) = delete;
    ~UmaskScope() { umask(saved_); }

private:
    mode_t saved_;
};

// The folder part of `path` ("." without a slash, "/" at the root).
std::string dirName(const std::string &path);

} // namespace test_support
