// private_file.h - a new file that no one else has open, with the
// permissions its maker chooses.
#pragma once

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "unique_fd.h"

namespace cgic::detail::posix {

// Creates a new file exclusively from `path`, a mkstemp template whose
// trailing "XXXXXX" becomes the name made, and sets its permissions to
// exactly `mode` (the umask does not apply). Returns the owner of its
// descriptor; on failure an empty owner, with no file left behind.
inline UniqueFd createExclusive(char *path, mode_t mode) noexcept
{
    UniqueFd fd(mkstemp(path));
    if (fd && fchmod(fd.get(), mode) != 0) {
        unlink(path);
        fd.reset();
    }
    return fd;
}

} // namespace cgic::detail::posix
