// temp_file.cpp - private temporary files for uploads: created
// exclusively from the template, readable and writable by the owner only,
// and on record (temp_registry.h) for as long as they exist.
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

namespace cgic::detail {

int createTempFile(const char *tmpl, char *path, size_t pathSize)
{
    if (pathSize == 0) return -1;
    const size_t length = std::strlen(tmpl);
    if (length + 1 > pathSize) {
        path[0] = '\0';
        return -1;
    }
    std::memcpy(path, tmpl, length + 1);
    // A signal sees the file on record from the moment it exists.
    SignalBlock held;
    posix::UniqueFd fd =
        posix::createExclusive(AT_FDCWD, path, S_IRUSR | S_IWUSR, posix::ModeRule::exact);
    if (!fd) {
        path[0] = '\0';
        return -1;
    }
    if (!cgiTempRecord(path)) {
        unlink(path);
        path[0] = '\0';
        return -1;
    }
    return fd.release();
}

} // namespace cgic::detail

cgiParseResultType getTempFileName(char *tfileName)
{
    constexpr const char *tmpl = config::temp_template;
    posix::UniqueFd fd(createTempFile(tmpl, tfileName, sizeof config::temp_template));
    return fd ? cgiParseSuccess : cgiParseIO;
}
