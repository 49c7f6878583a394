// temp_file.cpp - private temporary files for uploads: created
// exclusively from the template, readable and writable by the owner only,
// and on record (temp_registry.h) for as long as they exist.
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "../posix/unique_fd.h"
#include "build_config.h"
#include "multipart.h"
#include "temp_registry.h"

using namespace cgic::detail;

static_assert(sizeof cgic::detail::config::temp_template <= 1024,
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
    cgic::detail::posix::UniqueFd fd(mkstemp(path));
    if (!fd) {
        path[0] = '\0';
        return -1;
    }
    // mkstemp's mode is subject to the umask; the owner must keep both.
    if (!cgiTempRecord(path) || fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) {
        unlink(path);
        cgiTempForget(path);
        path[0] = '\0';
        return -1;
    }
    return fd.release();
}

} // namespace cgic::detail

cgiParseResultType getTempFileName(char *tfileName)
{
    cgic::detail::posix::UniqueFd fd(
        createTempFile(cgic::detail::config::temp_template, tfileName, sizeof cgic::detail::config::temp_template));
    return fd ? cgiParseSuccess : cgiParseIO;
}
