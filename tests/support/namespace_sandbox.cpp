/*
 * Moves the test process into new mount and network namespaces with private mount propagation,
 * brings up the new loopback and covers /tmp with a tmpfs. The /tmp entries holding the working
 * folder and the executable are bind-mounted back from the old /tmp. Further helpers mount,
 * unmount and remount tmpfs folders, list upload temporaries by the runtime's template prefix, and
 * bind a UDP socket at the daemon's address so a test can drain what the programs sent there.
 * namespace_main calls enterPrivateNamespaces before any test runs.
 */
#include "namespace_sandbox.h"

#include "build_config.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

namespace {

bool bringUpLoopback()
{
    // SIOCGIFFLAGS reads lo's flags first so that the SIOCSIFFLAGS write keeps them and only adds
    // UP and RUNNING; a new network namespace's loopback starts down.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    struct ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return ok;
}

bool isDir(const std::string &p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirs(const std::string &dir)
{
    // Recurses up to an existing ancestor and creates each missing level on the way back; EEXIST
    // counts as success, for a folder made in between.
    if (dir.empty() || isDir(dir)) return true;
    if (!makeDirs(dirName(dir))) return false;
    return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

} // namespace

namespace {

// The entry right below /tmp that holds `path` ("" when it is elsewhere).
std::string topEntryUnderTmp(const std::string &path)
{
    // "/tmp/build/x" gives "build", "/tmp/build" gives "build", and "/home/x" gives "".
    if (path.rfind("/tmp/", 0) != 0) return "";
    const size_t end = path.find('/', 5);
    return path.substr(5, end == std::string::npos ? std::string::npos : end - 5);
}

// A fresh tmpfs over /tmp, so that the programs' temporary files can be
// counted exactly; the tree the tests run from (the working folder and
// this executable) stays reachable under it when it lives in /tmp.
bool privateTmpKeepingTheTree()
{
    std::vector<std::string> keep;
    char cwd[4096];
    // The two entries may be the same or empty; empty ones are skipped below, and a repeat is just
    // bind-mounted again.
    if (getcwd(cwd, sizeof cwd)) keep.push_back(topEntryUnderTmp(cwd));
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) keep.push_back(topEntryUnderTmp(std::string(exe, static_cast<size_t>(n))));

    // The old /tmp is opened before the tmpfs covers it, so /proc/self/fd/N/entry still reaches
    // the hidden entries for the bind mounts.
    const int oldTmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (oldTmp < 0) return false;
    // mode=1777 makes the new /tmp world-writable with the sticky bit, like a usual /tmp.
    bool ok = mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
    for (const std::string &entry : keep) {
        if (!ok || entry.empty()) continue;
        const std::string target = "/tmp/" + entry;
        const std::string source = "/proc/self/fd/" + std::to_string(oldTmp) + "/" + entry;
        if (mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
            ok = false;
        else
            ok = mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
    }
    close(oldTmp);
    return ok;
}

} // namespace

bool enterPrivateNamespaces()
{
    // Creating these namespaces needs CAP_SYS_ADMIN, which is why the message asks for root.
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "cannot enter private namespaces (%s); run as root\n",
                     std::strerror(errno));
        return false;
    }
    // Recursive private propagation keeps every mount made after this from showing up in the
    // host's namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (!bringUpLoopback()) {
        std::fprintf(stderr, "cannot bring up the namespace's loopback\n");
        return false;
    }
    return privateTmpKeepingTheTree();
}

bool mountTmpfs(const std::string &dir, const char *options)
{
    if (!isDir(dir)) {
        // A missing dir gets a tmpfs over its nearest existing ancestor, hiding what that ancestor
        // held, so that the folders can be made without writing to the disk: for /etc/app/conf
        // with only /etc present, /etc is covered, then /etc/app/conf is created and mounted.
        std::string ancestor = dirName(dir);
        while (!isDir(ancestor)) ancestor = dirName(ancestor);
        if (ancestor == "/") return false; // never shadow the whole root
        if (mount("tmpfs", ancestor.c_str(), "tmpfs", 0, "mode=0755") != 0) return false;
        if (!makeDirs(dir)) return false;
    }
    return mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
}

bool unmount(const std::string &dir)
{
    // MNT_DETACH unmounts lazily, so the call succeeds even while files in dir are still open.
    return umount2(dir.c_str(), MNT_DETACH) == 0;
}

bool remountReadOnly(const std::string &dir)
{
    return mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

std::vector<std::string> uploadFiles()
{
    // Drops the folder, its slash and the template's last six characters, so "/tmp/upXXXXXX" gives
    // the folder "/tmp" and the prefix "up".
    const std::string tmpl = cgic::detail::config::temp_template;
    const std::string dir = dirName(tmpl);
    const std::string prefix = tmpl.substr(dir.size() + 1, tmpl.size() - dir.size() - 1 - 6);
    std::vector<std::string> names;
    for (const std::string &n : listDir(dir))
        if (n.rfind(prefix, 0) == 0) names.push_back(n);
    return names;
}

DaemonPort::DaemonPort(const char *address, uint16_t port)
{
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) return;
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // inet_addr takes a dotted IPv4 string; the port is converted to network byte order.
    a.sin_addr.s_addr = inet_addr(address);
    if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

DaemonPort::~DaemonPort()
{
    if (fd_ >= 0) close(fd_);
}

std::vector<std::string> DaemonPort::drain()
{
    std::vector<std::string> got;
    char buf[65536];
    // MSG_DONTWAIT makes recv return -1 once the queue is empty, which ends the loop; an empty
    // datagram gives 0 and is kept as an empty string.
    ssize_t n;
    while ((n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) >= 0)
        got.emplace_back(buf, static_cast<size_t>(n));
    return got;
}

} // namespace test_support
