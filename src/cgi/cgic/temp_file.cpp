// temp_file.cpp - private temporary files: created exclusively from the
// template, readable and writable by the owner only. Those of uploads are
// on record (temp_registry.h) for as long as they exist; those that
// getTempFileName hands out belong to the caller alone.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../posix/private_file.h"
#include "build_config.h"
#include "multipart.h"
#include "temp_registry.h"

using namespace cgic::detail;

static_assert(sizeof config::temp_template <= 1024,
              "an upload's file name must fit the parser's 1024-byte store");

namespace {

// A new private file from `tmpl`, its path in `path` (room for `pathSize`
// bytes). The open descriptor, or -1 with no file left and `path` empty.
int makePrivateFile(const char *tmpl, char *path, size_t pathSize)
{
    if (pathSize == 0) return -1;
    const size_t length = std::strlen(tmpl);
    if (length + 1 > pathSize) {
        path[0] = '\0';
        return -1;
    }
    std::memcpy(path, tmpl, length + 1);
    posix::UniqueFd fd =
        posix::createExclusive(AT_FDCWD, path, S_IRUSR | S_IWUSR, posix::ModeRule::exact);
    if (!fd) path[0] = '\0';
    return fd.release();
}

} // namespace

namespace cgic::detail {

int createTempFile(const char *tmpl, char *path, size_t pathSize)
{
    // A signal sees the file on record from the moment it exists.
    SignalBlock held;
    posix::UniqueFd fd(makePrivateFile(tmpl, path, pathSize));
    if (!fd) return -1;
    if (!tempRecord(path)) {
        unlink(path);
        path[0] = '\0';
        return -1;
    }
    return fd.release();
}

} // namespace cgic::detail

// The caller's file: not on record, so neither a signal nor the end of the
// request ever removes it.
cgiParseResultType getTempFileName(char *tfileName)
{
    posix::UniqueFd fd(
        makePrivateFile(config::temp_template, tfileName, sizeof config::temp_template));
    return fd ? cgiParseSuccess : cgiParseIO;
}
