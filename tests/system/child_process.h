// child_process.h - a program started in the background by a test: its
// standard output collected as it comes, the whole process group ended
// and reaped when the owner goes.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace sandbox {

class ChildProcess {
public:
    // Starts argv[0] (a path) with exactly `env` (NAME=value strings, plus
    // the sanitizer settings of the test run) in a process group of its
    // own. Standard error stays the test's.
    ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return pid_ > 0; }

    // Collects output until it holds `text` or `seconds` have passed;
    // true when the text arrived.
    bool waitForOutput(std::string_view text, double seconds);

    // Collects output until the program exits or `seconds` have passed.
    // Returns the exit status, or -1 when it was killed by a signal or is
    // still running.
    int waitExit(double seconds);

    const std::string &output() const { return out_; }

private:
    // Reads what arrives within `seconds`; true when something did.
    bool collect(double seconds);
    void endGroup();

    pid_t pid_ = -1;
    int outFd_ = -1;
    int status_ = -1;
    bool exited_ = false;
    std::string out_;
};

// Runs a program to its end (or until `seconds` have passed) and returns
// its output and exit status.
struct CommandRun {
    std::string out;
    int status = -1;
};
CommandRun runCommand(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                      double seconds = 30);

} // namespace sandbox
