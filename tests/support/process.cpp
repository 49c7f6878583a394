/*
 * Runs programs as child processes, each in its own process group. The constructor forks and
 * connects the child's stdout, and optionally its stdin, to close-on-exec pipes. In the child it
 * can reset signals and install a seccomp filter that kills on sleep before calling execve. The
 * parent collects output through poll, against deadlines on a monotonic clock. waitExit reaps the
 * child and drains its remaining output, and destruction ends the whole group with SIGTERM, then
 * SIGKILL. runCommand wraps this into one call that feeds input, closes stdin and waits;
 * programCommand builds the command from the emulator, the launcher and the program folder.
 */
#include "process.h"

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

double now()
{
    // The steady clock in seconds as a double, unaffected by changes to the wall clock.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sanitizer settings of the test run reach the programs too, unless the
// test gives its own.
void addSanitizerSettings(std::vector<std::string> &env)
{
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const std::string prefix = std::string(name) + "=";
        bool given = false;
        // A variable the caller already put in env wins; the inherited value is added only when no
        // entry starts with NAME=.
        for (const std::string &e : env) given = given || e.rfind(prefix, 0) == 0;
        if (const char *value = std::getenv(name); value && !given) env.push_back(prefix + value);
    }
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> p;
    // The pointers point into strings, which must stay alive and unchanged until execve; the
    // trailing null ends the array as execve requires.
    for (std::string &s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// In the child before exec: what a freshly started process would have.
void startFresh()
{
    // Undoes dispositions inherited from the harness, such as the SIGPIPE ignore set in the
    // constructor; the calls for SIGKILL and SIGSTOP simply fail.
    for (int sig = 1; sig < NSIG; sig++) std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const struct rlimit noCore {
        0, 0
    };
    // A core limit of zero means a crashing program leaves no core file.
    setrlimit(RLIMIT_CORE, &noCore);
}

// From here on, every sleeping call of this process and what it executes
// kills it with SIGSYS: a pause shows as a death, whatever the machine's
// load does to the clock.
bool forbidSleeping()
{
    // Loads the syscall number; nanosleep jumps two ahead and clock_nanosleep one ahead, both
    // landing on the kill, while every other call falls through to allow.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_nanosleep, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clock_nanosleep, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                 filter};
    // No-new-privileges lets an unprivileged process install the filter; both it and the filter
    // stay in force across execve.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

bool canForbidPause()
{
#ifdef PROGRAM_EMULATOR
    return false;
#else
    // A launcher may be an emulator too; the old-kernel launcher is not.
    const char *launcher = std::getenv("CGIC_TEST_PROGRAM_LAUNCHER");
    // An empty launcher counts as none; with a launcher, CGIC_TEST_LAUNCHER_KEEPS_SECCOMP set to
    // any value permits the filter.
    return !launcher || !*launcher || std::getenv("CGIC_TEST_LAUNCHER_KEEPS_SECCOMP");
#endif
}

bool programsOfAnotherBuild()
{
    const char *dir = std::getenv("CGIC_TEST_PROGRAM_DIR");
    return dir && *dir;
}

bool programsStartDirectly()
{
    const char *launcher = std::getenv("CGIC_TEST_PROGRAM_LAUNCHER");
    // The programs start directly only when neither a program folder nor a launcher is set to a
    // non-empty value.
    return !programsOfAnotherBuild() && !(launcher && *launcher);
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv,
                           const std::vector<std::string> &env, ChildOptions options)
{
    // With SIGPIPE ignored, writing to a child that stopped reading fails with EPIPE instead of
    // killing the harness.
    std::signal(SIGPIPE, SIG_IGN);
    // The local copies keep argp and envp pointing at strings that live through fork and execve.
    std::vector<std::string> args = argv, environment = env;
    addSanitizerSettings(environment);
    std::vector<char *> argp = pointers(args), envp = pointers(environment);
    // Close-on-exec: other children started meanwhile do not hold this
    // child's pipes open.
    int out[2];
    int in[2] = {-1, -1};
    // An empty argv or a failed pipe leaves the object with no child and no pipes.
    if (argv.empty() || pipe2(out, O_CLOEXEC) != 0) return;
    if (options.pipeInput && pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Its own process group lets endGroup's kill(-pid) reach the program and whatever it
        // forks, without touching the harness.
        setpgid(0, 0);
        // dup2 clears close-on-exec on the new descriptor, so stdout survives execve while the
        // original pipe ends close.
        dup2(out[1], 1);
        if (options.pipeInput) {
            dup2(in[0], 0);
        } else {
            // Without piped input, stdin is /dev/null, so a program that reads it sees end of file
            // at once.
            const int devNull = open("/dev/null", O_RDONLY);
            if (devNull >= 0) dup2(devNull, 0);
        }
        if (options.defaultSignals) startFresh();
        // Exit 126 marks a filter that could not be installed and 127 a failed execve; _exit skips
        // the atexit handlers and stdio flushes inherited from the harness.
        if (options.pause == Pause::Forbidden && !forbidSleeping()) _exit(126);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    // The parent drops its copies of the child's ends, so reading out reaches end of file once the
    // child side closes.
    close(out[1]);
    if (options.pipeInput) close(in[0]);
    if (pid < 0) {
        close(out[0]);
        if (options.pipeInput) close(in[1]);
        return;
    }
    inFd_ = options.pipeInput ? in[1] : -1;
    setpgid(pid, pid); // also here, so that the group exists before any kill
    pid_ = pid;
    outFd_ = out[0];
}

ChildProcess::~ChildProcess()
{
    // Input is closed first so that a child waiting for end of file can finish; then the group is
    // ended, and only then is the output closed.
    closeInput();
    if (pid_ > 0) endGroup();
    if (outFd_ >= 0) close(outFd_);
}

bool ChildProcess::writeInput(std::string_view bytes)
{
    while (inFd_ >= 0 && !bytes.empty()) {
        const ssize_t n = write(inFd_, bytes.data(), bytes.size());
        // With SIGPIPE ignored, a child that closed its stdin makes write fail here, and the rest
        // is dropped.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    // The result is also false when there is no input pipe at all.
    return inFd_ >= 0;
}

void ChildProcess::closeInput()
{
    if (inFd_ >= 0) close(inFd_);
    inFd_ = -1;
}

void ChildProcess::closeOutput()
{
    if (outFd_ >= 0) close(outFd_);
    outFd_ = -1;
}

bool ChildProcess::sendSignal(int sig)
{
    // After the child is reaped its pid may belong to another process, so no signal is sent once
    // exited_ is set.
    return pid_ > 0 && !exited_ && kill(pid_, sig) == 0;
}

void ChildProcess::endGroup()
{
    // SIGTERM goes to the whole group, and the leader gets up to 5 seconds to exit; kill(-pid_, 0)
    // then checks whether any member is left for SIGKILL. A leader still running is reaped by a
    // blocking waitpid, which leaves status_ and signal_ unchanged.
    if (!exited_) {
        kill(-pid_, SIGTERM);
        waitExit(5);
    }
    // Whatever the program left running in its group goes too.
    if (kill(-pid_, 0) == 0) kill(-pid_, SIGKILL);
    if (!exited_) {
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
    }
}

bool ChildProcess::collect(double seconds)
{
    if (outFd_ < 0) return false;
    struct pollfd p {
        outFd_, POLLIN, 0
    };
    // A timeout or poll error returns false but keeps the pipe open; zero seconds polls without
    // waiting.
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(outFd_, buf, sizeof buf);
    // End of file or a read error closes the pipe, which tells waitForOutput and waitExit that
    // nothing more will come.
    if (n <= 0) {
        close(outFd_);
        outFd_ = -1;
        return false;
    }
    out_.append(buf, static_cast<size_t>(n));
    return true;
}

bool ChildProcess::waitForOutput(std::string_view text, double seconds)
{
    const double deadline = now() + seconds;
    // Searches all output so far, so text already seen returns true at once; otherwise chunks are
    // read until it appears, the deadline passes or the pipe closes.
    while (out_.find(text) == std::string::npos) {
        const double left = deadline - now();
        if (left <= 0 || outFd_ < 0) return false;
        collect(left);
    }
    return true;
}

int ChildProcess::waitExit(double seconds)
{
    const double deadline = now() + seconds;
    while (!exited_ && pid_ > 0) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            // A normal exit gives its code and a signal of 0; a death by signal gives status -1
            // and the signal number.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            break;
        }
        const double left = deadline - now();
        // On a timeout the result is -1 while the child keeps running and exited_ stays false, so
        // endGroup still ends it later.
        if (left <= 0) return -1;
        // Reading while waiting keeps a child that writes a lot from blocking on a full pipe; the
        // steps are at most 50 ms, or 10 ms sleeps once the pipe is gone.
        if (outFd_ >= 0)
            collect(left < 0.05 ? left : 0.05);
        else
            usleep(10000);
    }
    // What the program wrote just before it ended.
    while (outFd_ >= 0 && collect(0.05)) {
    }
    return status_;
}

ProgramRun runCommand(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                      double seconds, std::string_view input, Pause pause)
{
    ProgramRun run;
    const double start = now();
    // Input is always piped here, so the program's stdin holds exactly input and then end of file.
    ChildProcess child(argv, env, {.pipeInput = true, .pause = pause});
    if (!child.started()) return run;
    // The program may stop reading early: a failed write is not an error.
    child.writeInput(input);
    // Closing stdin right after the write gives the program end of file; a write the program cut
    // short is not reported.
    child.closeInput();
    run.status = child.waitExit(seconds);
    // The measured time covers starting the child and writing its input, not just the wait.
    run.seconds = now() - start;
    run.signal = child.termSignal();
    run.out = child.output();
    return run;
}

std::vector<std::string> programCommand(const std::string &program)
{
    std::vector<std::string> argv;
#ifdef PROGRAM_EMULATOR
    // A cross build: the programs start through the same user-mode
    // emulator that runs this harness.
    for (const char *word : {PROGRAM_EMULATOR}) argv.push_back(word);
#endif
    // The order is the emulator's words, then the launcher, then the program.
    if (const char *launcher = std::getenv("CGIC_TEST_PROGRAM_LAUNCHER"); launcher && *launcher)
        argv.push_back(launcher);
    if (programsOfAnotherBuild()) {
        // Only the file name is kept, so "/build/page" with CGIC_TEST_PROGRAM_DIR=/other becomes
        // "/other/page"; a name without a slash is used whole.
        const size_t slash = program.rfind('/');
        argv.push_back(std::string(std::getenv("CGIC_TEST_PROGRAM_DIR")) + "/" +
                       program.substr(slash == std::string::npos ? 0 : slash + 1));
    } else {
        argv.push_back(program);
    }
    return argv;
}

ProgramRun runProgram(const std::string &program, const std::vector<std::string> &env,
                      std::string_view body, Pause pause)
{
    // A program gets up to 600 seconds before waitExit gives up.
    return runCommand(programCommand(program), env, 600, body, pause);
}

} // namespace test_support
