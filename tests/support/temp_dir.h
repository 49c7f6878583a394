// temp_dir.h - a private folder for a test's files, removed with
// everything in it.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace test_support {

// A fresh folder below $TMPDIR (or /tmp); a failure to make it is a test
// failure, and ok() is false.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    // The path of `name` inside the folder.
    std::string file(std::string_view name) const;
    // The runtime's kind of template ("...XXXXXX") for files inside the folder.
    std::string fileTemplate() const { return file("cgicXXXXXX"); }
    // Names of the folder's entries, "." and ".." left out.
    std::set<std::string> names() const;

private:
    std::string path_;
};

} // namespace test_support
