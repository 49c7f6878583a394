// eeprom.cpp - record transfers at a byte offset of the I2C EEPROM
// character device. One open, seek, transfer and close per call; a
// partial transfer is reported, not retried.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "../cgidef.h"
#include "../posix/unique_fd.h"
#include "build_config.h"

using cgic::detail::posix::UniqueFd;

namespace {

UniqueFd openAt(int flags, int offset)
{
    UniqueFd fd(::open(cgic::detail::config::eeprom_device, flags | O_CLOEXEC));
    if (fd && ::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1))
        fd.reset();
    return fd;
}

} // namespace

int cgi_read_eeprom(int offset, void *buf, size_t length)
{
    UniqueFd fd = openAt(O_RDONLY, offset);
    if (!fd) return CGI_OPEN_FILE_FAILED;
    if (::read(fd.get(), buf, length) != static_cast<ssize_t>(length)) return CGI_READ_FILE_FAILED;
    return CGI_SUCCESS;
}

int cgi_write_eeprom(int offset, const void *buf, size_t length)
{
    UniqueFd fd = openAt(O_WRONLY, offset);
    if (!fd) return CGI_OPEN_FILE_FAILED;
    if (::write(fd.get(), buf, length) != static_cast<ssize_t>(length))
        return CGI_WRITE_FILE_FAILED;
    return CGI_SUCCESS;
}
