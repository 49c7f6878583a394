/*
 * Makes a private folder with mkdtemp below $TMPDIR, or /tmp when that is unset or empty, and
 * removes it with everything inside when the object goes; file and names resolve and list entries
 * inside it.
 */
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "files.h"

namespace test_support {

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/cgic-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so tmpl then holds the path it made.
    if (mkdtemp(tmpl.data()))
        path_ = tmpl;
    else
        ADD_FAILURE() << "cannot make a private folder from " << tmpl;
}

TempDir::~TempDir()
{
    if (path_.empty()) return;
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const
{
    return path_ + "/" + std::string(name);
}

std::set<std::string> TempDir::names() const
{
    const std::vector<std::string> list = listDir(path_);
    return {list.begin(), list.end()};
}

} // namespace test_support
