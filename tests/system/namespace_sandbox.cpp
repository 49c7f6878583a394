/*
 * Gives the system tests a private world and the tools to work in it. enterPrivateNamespaces moves
 * the process into its own mount and network namespaces, brings up their loopback and lays a fresh
 * tmpfs over /tmp, bind-mounting back the tree the tests run from. After that, mountTmpfs, unmount
 * and remountReadOnly change only what this process and its children see, so they belong after
 * that call. runProgram forks and executes a program with a fixed environment and a body on
 * standard input, optionally under a seccomp filter that kills it on any sleep, and collects its
 * output, exit status, signal and elapsed time. DaemonPort binds a UDP socket at the daemon's
 * address, so the datagrams the programs send can be drained without blocking.
 */
#include "namespace_sandbox.h"

#include "build_config.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <cstddef>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sandbox {

namespace {

// A new network namespace starts with its loopback interface down, so no datagram could reach a
// loopback address until it is raised.
bool bringUpLoopback()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    struct ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first, so that setting them adds UP and RUNNING without clearing
    // the other flags.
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

// Creates the parents first by recursion, down to an existing folder or an empty string. EEXIST is
// accepted, so a folder that appears between the check and mkdir still counts as made.
bool makeDirs(const std::string &dir)
{
    if (dir.empty() || isDir(dir)) return true;
    if (!makeDirs(dirName(dir))) return false;
    return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

} // namespace

namespace {

// The entry right below /tmp that holds `path` ("" when it is elsewhere).
std::string topEntryUnderTmp(const std::string &path)
{
    // Example: "/tmp/build/x" has its next slash at 10, giving "build"; "/tmp/file" gives "file";
    // "/var/x" gives "".
    if (path.rfind("/tmp/", 0) != 0) return "";
    const size_t end = path.find('/', 5);
    return path.substr(5, end == std::string::npos ? std::string::npos : end - 5);
}

// A fresh tmpfs over /tmp, so that the programs' temporary files can be
// counted exactly; the tree the tests run from (the working folder and
// this executable) stays reachable under it when it lives in /tmp.
bool privateTmpKeepingTheTree()
{
    // Either entry may be empty; empty entries are skipped below. Both may also name the same
    // entry, in which case mkdir's EEXIST is accepted.
    std::vector<std::string> keep;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) keep.push_back(topEntryUnderTmp(cwd));
    char exe[4096];
    // readlink does not add a terminating NUL, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) keep.push_back(topEntryUnderTmp(std::string(exe, static_cast<size_t>(n))));

    // Opened before the tmpfs covers /tmp; paths through /proc/self/fd on this descriptor still
    // reach the covered entries, which serve as the bind sources.
    const int oldTmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (oldTmp < 0) return false;
    bool ok = mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
    for (const std::string &entry : keep) {
        // Once a step fails, the remaining entries are skipped and false is returned.
        if (!ok || entry.empty()) continue;
        const std::string target = "/tmp/" + entry;
        const std::string source = "/proc/self/fd/" + std::to_string(oldTmp) + "/" + entry;
        if (mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) ok = false;
        else ok = mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
    }
    close(oldTmp);
    return ok;
}

} // namespace

bool enterPrivateNamespaces()
{
    // unshare of these namespaces needs CAP_SYS_ADMIN, hence the hint to run as root.
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "cannot enter private namespaces (%s); run as root\n",
                     std::strerror(errno));
        return false;
    }
    // Marks every mount as private, recursively, so the mounts made later do not propagate back to
    // the parent namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (!bringUpLoopback()) {
        std::fprintf(stderr, "cannot bring up the namespace's loopback\n");
        return false;
    }
    return privateTmpKeepingTheTree();
}

// Examples: "a/b" gives "a", "/a" gives "/", "name" gives ".", and "/a/b/" gives "/a/b".
std::string dirName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool mountTmpfs(const std::string &dir, const char *options)
{
    // For a missing folder, walks up to the nearest existing ancestor and covers it with a tmpfs,
    // so that the folders are created in memory rather than on the real filesystem underneath.
    if (!isDir(dir)) {
        std::string ancestor = dirName(dir);
        while (!isDir(ancestor)) ancestor = dirName(ancestor);
        if (ancestor == "/") return false; // never shadow the whole root
        if (mount("tmpfs", ancestor.c_str(), "tmpfs", 0, "mode=0755") != 0) return false;
        if (!makeDirs(dir)) return false;
    }
    // The tmpfs is mounted over the folder whether or not it already existed; null options mean
    // tmpfs defaults.
    return mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
}

bool unmount(const std::string &dir)
{
    // MNT_DETACH unmounts even while the mount is busy; it vanishes from view at once.
    return umount2(dir.c_str(), MNT_DETACH) == 0;
}

bool remountReadOnly(const std::string &dir)
{
    // Changes only the flags of the existing mount at dir, which must be a mount point.
    return mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

std::string readFile(const std::string &path, bool *exists)
{
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY);
    // exists reports only whether the open succeeded; a read error partway through still returns
    // the bytes read so far.
    if (exists) *exists = fd >= 0;
    if (fd < 0) return bytes;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

bool writeFile(const std::string &path, const std::string &bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    // A single write call: a short write counts as failure, and the close result is combined with
    // it.
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

std::vector<std::string> listDir(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            // Names come in readdir order, unsorted.
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

std::vector<std::string> uploadFiles()
{
    const std::string tmpl = cgic::detail::config::temp_template;
    const std::string dir = dirName(tmpl);
    // Drops the folder, its slash and the template's last six characters, so a template
    // "D/NAMEXXXXXX" gives the prefix "NAME".
    const std::string prefix = tmpl.substr(dir.size() + 1, tmpl.size() - dir.size() - 1 - 6);
    std::vector<std::string> names;
    for (const std::string &n : listDir(dir))
        if (n.rfind(prefix, 0) == 0) names.push_back(n);
    return names;
}

std::vector<std::string> programCommand(const std::string &program)
{
    std::vector<std::string> argv;
#ifdef PROGRAM_EMULATOR
    // A cross build: the programs start through the same user-mode
    // emulator that runs this harness.
    for (const char *word : {PROGRAM_EMULATOR}) argv.push_back(word);
#endif
    // The program path comes after any emulator words, so argv[0] is the emulator in a cross
    // build.
    argv.push_back(program);
    return argv;
}

bool canForbidPause()
{
#ifdef PROGRAM_EMULATOR
    return false;
#else
    return true;
#endif
}

namespace {

// From here on, every sleeping call of this process and what it executes
// kills it with SIGSYS: a pause shows as a death, whatever the machine's
// load does to the clock.
bool forbidSleeping()
{
    // Loads the system call number. nanosleep jumps 2 ahead and clock_nanosleep jumps 1 ahead,
    // both landing on KILL_PROCESS; every other call falls through to ALLOW.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_nanosleep, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clock_nanosleep, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                 filter};
    // NO_NEW_PRIVS lets a process without privileges install the filter, and the filter stays in
    // force across execve.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

ProgramRun runProgram(const std::string &program, const std::vector<std::string> &env,
               const std::string &body, Pause pause)
{
    ProgramRun run;
    int in[2], out[2];
    // On a pipe failure, the run comes back with empty output, status -1 and signal 0.
    if (pipe(in) != 0 || pipe(out) != 0) return run;
    // Without this, a write to a program that has already exited would kill the harness with
    // SIGPIPE instead of failing.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> command = programCommand(program);
    // The clock starts before fork, so seconds includes the program's startup.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, the pipe ends become stdin and stdout. All four originals are closed so
        // the program sees end of input once the parent closes its write end.
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        std::vector<char *> envp;
        // The environment strings point into the caller's vector; after fork the child has its own
        // copy of memory, so they stay valid until execve.
        for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
        // Sanitizer settings of the test run reach the programs too.
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            const std::string prefix = std::string(name) + "=";
            for (char **e = environ; *e; e++)
                if (std::strncmp(*e, prefix.c_str(), prefix.size()) == 0) envp.push_back(*e);
        }
        envp.push_back(nullptr);
        std::vector<char *> argv;
        for (std::string &word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        // The filter is installed last, right before execve, so only the program runs under it.
        // Status 126 means the filter could not be installed, 127 that execve failed.
        if (pause == Pause::Forbidden && !forbidSleeping()) _exit(126);
        // execve does no PATH search, so argv[0] must be a usable path.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // The program may stop reading early: a failed write is not an error.
    if (!body.empty()) (void)!write(in[1], body.data(), body.size());
    // Closing the write end gives the program end of input, even when the body was empty.
    close(in[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    // The wait follows the read, so seconds covers the whole run up to its exit.
    waitpid(pid, &status, 0);
    run.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A killed program reports status -1 and its signal.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

DaemonPort::DaemonPort(const char *address, uint16_t port)
{
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) return;
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(address);
    // On a failed bind, fd_ becomes -1 and ok() returns false.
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
    ssize_t n;
    // MSG_DONTWAIT ends the loop at the first empty queue instead of blocking. A 64 KiB buffer
    // holds any UDP payload whole. On a socket that is not open, recv fails at once and the result
    // is empty.
    while ((n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) >= 0)
        got.emplace_back(buf, static_cast<size_t>(n));
    return got;
}

} // namespace sandbox
