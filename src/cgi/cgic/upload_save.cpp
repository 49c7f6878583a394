// upload_save.cpp - an upload saved to its final path in one step: linked
// beside it when the upload's file is on the same file system, copied
// beside it otherwise, then renamed over it. The file beside the path is
// on the runtime's record while it exists, so nothing is left behind.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../posix/private_file.h"
#include "../posix/unique_fd.h"
#include "../posix/write_all.h"
#include "runtime.h"
#include "temp_registry.h"

using namespace cgic::detail;

namespace {

// The suffix of the file made beside the final path.
constexpr char besideSuffix[] = ".XXXXXX";

// Links the upload's file `from` (open as `in`) beside the final path,
// under `beside` (a template), with permissions `mode`. False (nothing
// left) when it cannot, for instance on another file system.
bool linkBeside(const char *from, int in, char *beside, mode_t mode)
{
    const size_t length = std::strlen(beside);
    posix::FreshNames names;
    for (int attempt = 0; attempt < posix::freshNameAttempts; attempt++) {
        names.fill(beside, length);
        {
            SignalBlock held;
            if (::link(from, beside) != 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            if (!tempRecord(beside)) {
                ::unlink(beside);
                return false;
            }
        }
        if (::fchmod(in, mode) != 0 || ::fsync(in) != 0) {
            tempRemove(beside);
            return false;
        }
        return true;
    }
    return false;
}

// A new private file beside the final path, on record; empty when it
// cannot be made.
posix::UniqueFd createBeside(char *beside, mode_t mode)
{
    SignalBlock held;
    posix::UniqueFd out = posix::createExclusive(AT_FDCWD, beside, mode, posix::ModeRule::exact);
    if (out && !tempRecord(beside)) {
        ::unlink(beside);
        return posix::UniqueFd();
    }
    return out;
}

// Copies the `size` bytes of `in` into a new file beside the final path
// and puts them on disk. False (nothing left) on any failure.
bool copyBeside(int in, off_t size, char *beside, mode_t mode)
{
    posix::UniqueFd out = createBeside(beside, mode);
    if (!out) return false;
    char buffer[8192];
    off_t copied = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        copied += got;
        if (copied > size || !posix::writeAll(out.get(), buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    ok = ok && copied == size && ::fsync(out.get()) == 0;
    ok = out.close() && ok;
    if (!ok) tempRemove(beside);
    return ok;
}

} // namespace

cgiFormResultType cgiFormFileSave(const char *name, const char *path, int maxSize,
                                  unsigned int mode)
{
    const cgiFormEntry *e = cgiFormEntryFindFirst(name);
    if (!e) return cgiFormNotFound;
    if (!isUpload(e)) return cgiFormNotAFile;
    if (maxSize >= 0 && e->valueLength > maxSize) return cgiFormTooLarge;
    posix::UniqueFd in(::open(entryTempFile(e), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0) return cgiFormIO;
    if (maxSize >= 0 && st.st_size > maxSize) return cgiFormTooLarge;

    const size_t length = std::strlen(path);
    if (length == 0 || length + sizeof besideSuffix > tempPathSpace) return cgiFormIO;
    char beside[tempPathSpace];
    std::memcpy(beside, path, length);
    std::memcpy(beside + length, besideSuffix, sizeof besideSuffix);
    const auto exactMode = static_cast<mode_t>(mode & 07777);
    if (!linkBeside(entryTempFile(e), in.get(), beside, exactMode)) {
        std::memcpy(beside + length, besideSuffix, sizeof besideSuffix);
        if (!copyBeside(in.get(), st.st_size, beside, exactMode)) return cgiFormIO;
    }
    SignalBlock held;
    const bool moved = std::rename(beside, path) == 0;
    if (!moved) ::unlink(beside);
    tempForget(beside);
    return moved ? cgiFormSuccess : cgiFormIO;
}
