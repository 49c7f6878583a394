/*
 * Wraps POSIX open, read, write and opendir to read or write a whole file, list a folder and take
 * a path's folder part; failures turn into empty results or false.
 */
#include "files.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace test_support {

std::string readFile(const std::string &path, bool *exists)
{
    std::string bytes;
    // A missing file and an empty one both give an empty string; only *exists tells them apart.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (exists) *exists = fd >= 0;
    if (fd < 0) return bytes;
    char buf[4096];
    // A read error ends the loop just as end of file does, and the bytes read so far are returned.
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

bool writeFile(const std::string &path, std::string_view bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        // After a short write the loop continues from where it stopped; a write of zero bytes or a
        // failed write ends with false.
        ok = n > 0;
        if (ok) bytes.remove_prefix(static_cast<size_t>(n));
    }
    // close runs even after a failed write, and a failing close also makes the result false.
    return close(fd) == 0 && ok;
}

std::vector<std::string> listDir(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    // Sorting makes the order independent of readdir's order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string dirName(const std::string &path)
{
    // "/a/b" gives "/a", "/a" gives "/", "a" gives "." and "a/" gives "a".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace test_support
