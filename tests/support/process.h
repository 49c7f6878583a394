// process.h - programs started by a test: in the background with their
// output collected as it comes (ChildProcess), or run to their end
// (runCommand, runProgram). Every child gets the sanitizer settings of
// the test run besides the environment it is given, runs in a process
// group of its own, and the whole group is ended and reaped when its
// owner goes.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace test_support {

// What a run may do besides its work.
enum class Pause {
    Allowed,  // the program may sleep
    Forbidden // any sleep ends the program with SIGSYS (a seccomp filter)
};

// Whether a run can forbid sleeping: not where the programs run under a
// user-mode emulator, which refuses the guest's seccomp filters.
bool canForbidPause();

// The programs a test starts are its own build's, unless the environment
// names others, which then run through a launcher:
//   CGIC_TEST_PROGRAM_DIR       folder of the programs of another build
//                               (those of the same names are run instead)
//   CGIC_TEST_PROGRAM_LAUNCHER  program that starts each one (qemu-user
//                               for a static build of another
//                               architecture, or the old-kernel launcher)
//   CGIC_TEST_LAUNCHER_KEEPS_SECCOMP  set when the launcher passes a
//                               seccomp filter on to the program
// Whether the programs are this build's and start without a launcher
// (what a fault shim preloaded into them expects: another build's do
// not load it, and the old kernel takes another save route).
bool programsStartDirectly();

// Whether the programs are those of another build (CGIC_TEST_PROGRAM_DIR).
bool programsOfAnotherBuild();

// How a child starts, beyond its command and environment.
struct ChildOptions {
    // Standard input is a pipe the test writes through writeInput (else
    // /dev/null).
    bool pipeInput = false;
    // Every signal starts with its default action and none is blocked, and
    // no core file is written; else the child inherits the test's actions
    // (SIGPIPE ignored).
    bool defaultSignals = false;
    Pause pause = Pause::Allowed;
};

class ChildProcess {
public:
    // Starts argv[0] (a path) with exactly `env` (NAME=value strings, plus
    // the sanitizer settings of the test run that `env` does not set).
    // Standard error stays the test's.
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

// A program run to its end.
struct ProgramRun {
    std::string out; // everything the program wrote to standard output
    int status = -1; // exit status, or -1 when it did not exit normally
    int signal = 0;  // the signal that ended it, or 0
    double seconds = 0;
};

// Runs argv[0] (a path) with `input` on standard input and waits for its
// end (killed after `seconds`, as a hang).
ProgramRun runCommand(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                      double seconds = 600, std::string_view input = {},
                      Pause pause = Pause::Allowed);

// The command that starts a program as built: through the emulator that
// runs the tests in a cross build, or as the environment says (above).
std::vector<std::string> programCommand(const std::string &program);

// Runs a program as built with exactly `env` and `body` on standard input.
ProgramRun runProgram(const std::string &program, const std::vector<std::string> &env,
                      std::string_view body = {}, Pause pause = Pause::Allowed);

} // namespace test_support
