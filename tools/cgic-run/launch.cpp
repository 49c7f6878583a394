// launch.cpp - fork, exec, feed the body, wait.
#include "launch.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "posix/unique_fd.h"
#include "posix/write_all.h"

namespace cgic_run {

using cgic::detail::posix::UniqueFd;
using cgic::detail::posix::writeAll;

namespace {

std::vector<char *> pointers(const std::vector<std::string> &words)
{
    std::vector<char *> out;
    for (const std::string &word : words) out.push_back(const_cast<char *>(word.c_str()));
    out.push_back(nullptr);
    return out;
}

// A pipe whose two ends close on exec; both -1 when none could be made.
struct PipeFds {
    int read = -1, write = -1;
};

PipeFds openPipe()
{
    int fds[2];
    if (::pipe(fds) != 0) return {};
    if (::fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    return {fds[0], fds[1]};
}

struct Pipe {
    Pipe() : Pipe(openPipe()) {}
    explicit Pipe(PipeFds fds) : readEnd(fds.read), writeEnd(fds.write) {}
    bool ok() const { return readEnd && writeEnd; }
    UniqueFd readEnd, writeEnd;
};

// In the child: standard input from `input`, default signal actions for
// what cgic-run ignores, then the page. On failure, errno goes to
// `report` (closed on a successful exec).
[[noreturn]] void execPage(char *const *argv, char *const *envp, int input, int report)
{
    std::signal(SIGPIPE, SIG_DFL);
    environ = const_cast<char **>(envp);
    if (::dup2(input, STDIN_FILENO) >= 0) ::execvp(argv[0], argv);
    const int error = errno;
    writeAll(report, &error, sizeof error);
    ::_exit(127);
}

int waitPage(pid_t pid, const char *page)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "cgic-run: waiting for %s: %s\n", page, std::strerror(errno));
            return 125;
        }
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "cgic-run: %s ended by signal %d (%s)\n", page, WTERMSIG(status),
                     strsignal(WTERMSIG(status)));
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

} // namespace

int runPage(const std::vector<std::string> &command, const std::vector<std::string> &env,
            const std::string &body)
{
    const std::vector<char *> argv = pointers(command);
    const std::vector<char *> envp = pointers(env);
    Pipe input, report;
    if (!input.ok() || !report.ok()) {
        std::fprintf(stderr, "cgic-run: pipe: %s\n", std::strerror(errno));
        return 125;
    }
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "cgic-run: fork: %s\n", std::strerror(errno));
        return 125;
    }
    if (pid == 0) execPage(argv.data(), envp.data(), input.readEnd.get(), report.writeEnd.get());
    input.readEnd.reset();
    report.writeEnd.reset();

    // The body; a page that stops reading early is its own business, as
    // under a web server.
    std::signal(SIGPIPE, SIG_IGN);
    writeAll(input.writeEnd.get(), body.data(), body.size());
    input.writeEnd.reset();

    int error = 0;
    ssize_t got;
    while ((got = ::read(report.readEnd.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    const int result = waitPage(pid, command.back().c_str());
    if (got == static_cast<ssize_t>(sizeof error)) {
        std::fprintf(stderr, "cgic-run: cannot run %s: %s\n", command.front().c_str(),
                     std::strerror(error));
        return error == ENOENT ? 127 : 126;
    }
    return result;
}

} // namespace cgic_run
