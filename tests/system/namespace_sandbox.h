// namespace_sandbox.h - runs the programs as they are built, fixed paths
// included, inside a private mount and network namespace: a tmpfs over
// the settings folder, the namespace's own loopback for the daemon port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sandbox {

// Enters fresh mount and network namespaces and brings up their loopback.
// Returns false (with a message on stderr) when that is not permitted.
bool enterPrivateNamespaces();

// Mounts a tmpfs at `dir`, creating the folder first (inside an outer
// tmpfs over its nearest existing ancestor when it does not exist).
// `options` are tmpfs mount data such as "size=4k".
bool mountTmpfs(const std::string &dir, const char *options = nullptr);
bool unmount(const std::string &dir);
bool remountReadOnly(const std::string &dir);

std::string dirName(const std::string &path);
std::string readFile(const std::string &path, bool *exists = nullptr);
bool writeFile(const std::string &path, const std::string &bytes);
std::vector<std::string> listDir(const std::string &dir);
// The files named from the runtime's temporary-file template that exist.
std::vector<std::string> uploadFiles();

// The command that starts a program as built: through the emulator that
// runs the tests in a cross build.
std::vector<std::string> programCommand(const std::string &program);

struct ProgramRun {
    std::string out;  // everything the program wrote to standard output
    int status = -1;  // exit status, or -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, or 0
    double seconds = 0;
};

// What a run may do besides its work.
enum class Pause {
    Allowed,  // the program may sleep
    Forbidden // any sleep ends the program with SIGSYS (a seccomp filter)
};

// Whether a run can forbid sleeping: not where the programs run under a
// user-mode emulator, which refuses the guest's seccomp filters.
bool canForbidPause();

// Starts `program` with exactly `env` (NAME=value strings) and `body` on
// standard input, and waits for it.
ProgramRun runProgram(const std::string &program, const std::vector<std::string> &env,
               const std::string &body = "", Pause pause = Pause::Allowed);

// A UDP socket bound where the management daemon listens.
class DaemonPort {
public:
    DaemonPort(const char *address, uint16_t port);
    ~DaemonPort();
    DaemonPort(const DaemonPort &) = delete;
    DaemonPort &operator=(const DaemonPort &) = delete;
    bool ok() const { return fd_ >= 0; }
    // Every datagram that has arrived so far.
    std::vector<std::string> drain();

private:
    int fd_ = -1;
};

} // namespace sandbox
