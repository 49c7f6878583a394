// piped_run.h - starts a program under the memory shim with a body fed
// into its standard input through a pipe, as a web server does, and
// measures it. Shared by the benchmark drivers.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace piped_run {

struct Run {
    double seconds = 0;
    long maxRssKiB = 0;
    int status = -1;
};

inline std::string shim; // path of rss_shim

// A driver's command line: SHIM PROGRAM [RUNS]. Sets `shim`, ignores
// SIGPIPE (a program may stop reading its body) and gives the program and
// the number of runs (default 7); false, after the usage line, when the
// line is short.
inline bool readCommandLine(int argc, char **argv, std::string *program, int *runs)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SHIM PROGRAM [RUNS]\n", argv[0]);
        return false;
    }
    std::signal(SIGPIPE, SIG_IGN);
    shim = argv[1];
    *program = argv[2];
    *runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
    return true;
}

// Starts `argv` under the shim with `env`, standard output to `outFd`,
// feeds `body` into its standard input through a pipe and waits for it.
inline Run runWithBody(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                       int outFd, const std::string &body)
{
    Run run;
    int in[2], report[2];
    if (pipe(in) != 0) return run;
    if (pipe(report) != 0) return run;
    // Spawned without copying the driver (a fork of a process holding the
    // body costs tens of milliseconds here, and would count as the child's
    // memory): only the small shim forks.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, report[1], 3);
    for (int fd : {in[0], in[1], report[0], report[1]})
        if (fd > 3) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char *> a{const_cast<char *>(shim.c_str())}, e;
    for (const std::string &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    for (const std::string &s : env) e.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    e.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    close(in[0]);
    close(report[1]);
    const char *p = body.data();
    size_t left = body.size();
    while (left > 0) {
        const ssize_t n = write(in[1], p, std::min<size_t>(left, 1 << 20));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the program stopped reading
        p += n;
        left -= static_cast<size_t>(n);
    }
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    char text[32] = "";
    const ssize_t n = read(report[0], text, sizeof text - 1);
    if (n > 0) run.maxRssKiB = std::atol(text);
    close(report[0]);
    return run;
}

template <typename T>
T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace piped_run
