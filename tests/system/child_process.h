// child_process.h - a program started in the background by a test: its
// standard output collected as it comes, the whole process group ended
// and reaped when the owner goes.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace sandbox {

// How a child starts, beyond its command and environment.
struct ChildOptions {
    // Standard input is a pipe the test writes through writeInput (else
    // /dev/null).
    bool pipeInput = false;
    // Every signal starts with its default action and none is blocked, and
    // no core file is written; else the child inherits the test's actions
    // (SIGPIPE ignored).
    bool defaultSignals = false;
};

class ChildProcess {
public:
    // Starts argv[0] (a path) with exactly `env` (NAME=value strings, plus
    // the sanitizer settings of the test run) in a process group of its
    // own. Standard error stays the test's.
    ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                 ChildOptions options = {});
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

    // The signal that ended the program (after waitExit), or 0.
    int termSignal() const { return signal_; }

    // Writes all of `bytes` to the program's standard input; false when
    // the input is not a pipe or the program stopped reading.
    bool writeInput(std::string_view bytes);
    void closeInput();
    // Stops reading the program's output: its next write finds no reader.
    void closeOutput();
    // Sends `sig` to the program itself.
    bool sendSignal(int sig);

private:
    // Reads what arrives within `seconds`; true when something did.
    bool collect(double seconds);
    void endGroup();

    pid_t pid_ = -1;
    int outFd_ = -1;
    int inFd_ = -1;
    int status_ = -1;
    int signal_ = 0;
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
