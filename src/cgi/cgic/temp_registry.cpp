// temp_registry.cpp - the table of the request's temporary files and the
// handlers that remove them when a signal ends the process.
#include "temp_registry.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "../cgic.h"

namespace cgic::detail {

namespace {

// A file on record and the process that made it: only that process ever
// removes it (a worker the page forks inherits the table, not the files).
// An empty path marks a free slot. Changed only with signals held back;
// read by the handlers, which only unlink and clear.
struct RecordedFile {
    pid_t maker;
    char path[tempPathSpace];
};
RecordedFile recorded[tempSlots];

// Whether the slot holds a file that this process made.
bool madeHere(const RecordedFile &slot, pid_t self)
{
    return slot.path[0] && slot.maker == self;
}

// Signals whose default action ends the process and that report something
// from outside (a server, a terminal, a peer, a limit), not a fault of the
// program itself. SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS and
// SIGABRT keep their default: memory may be damaged, this table with it,
// and the core dump should show the state as it was.
constexpr int fixedSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1,
    SIGUSR2,   SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

extern "C" {
static void removeTempFilesAndDie(int sig)
{
    cgiRemoveTempFiles();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // The signal is held back while its handler runs: raised now, it ends
    // the process as soon as it is let through.
    raise(sig);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
}
} // extern "C"

void installFor(int sig)
{
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) return; // not a signal here
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return;
    struct sigaction act {};
    act.sa_handler = removeTempFilesAndDie;
    sigfillset(&act.sa_mask); // nothing interrupts the removal
    sigaction(sig, &act, nullptr);
}

// Set by wantTempCleanup; the handlers go in with the first file.
bool cleanupWanted = false;
bool cleanupInstalled = false;

// Set once a file was recorded: only then has the exit anything to do.
bool anyRecorded = false;

// A page that ends the process with exit() from its handler: its files go
// as they would at the end of the request. Run by exit() (and by the
// return from main) as a destructor of the program or library rather than
// through atexit, which costs a static build about a kilobyte.
[[gnu::destructor]] void removeTempFilesAtExit()
{
    if (anyRecorded) cgiRemoveTempFiles();
}

// The slot that holds `path` as a file of this process, or null.
RecordedFile *slotOf(const char *path)
{
    const pid_t self = getpid();
    for (RecordedFile &slot : recorded)
        if (madeHere(slot, self) && std::strcmp(slot.path, path) == 0) return &slot;
    return nullptr;
}

} // namespace

SignalBlock::SignalBlock()
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved_);
}

SignalBlock::~SignalBlock()
{
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

bool tempRecord(const char *path)
{
    const size_t n = std::strlen(path);
    if (n == 0 || n >= tempPathSpace) return false;
    if (cleanupWanted && !cleanupInstalled) {
        cleanupInstalled = true;
        installTempCleanup();
    }
    anyRecorded = true;
    const pid_t self = getpid();
    for (RecordedFile &slot : recorded) {
        // A slot of another process's file (this one is a fork of it) is
        // free here: that file is not this process's to keep or remove.
        if (madeHere(slot, self)) continue;
        slot.maker = self;
        std::memcpy(slot.path, path, n + 1);
        return true;
    }
    return false;
}

void tempForget(const char *path)
{
    if (RecordedFile *slot = slotOf(path)) slot->path[0] = '\0';
}

void tempRemove(const char *path)
{
    SignalBlock held;
    if (RecordedFile *slot = slotOf(path)) {
        unlink(slot->path);
        slot->path[0] = '\0';
    }
}

void installTempCleanup()
{
    for (int sig : fixedSignals) installFor(sig);
    // Real-time signals end the process by default too.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) installFor(sig);
}

void wantTempCleanup()
{
    cleanupWanted = true;
}

} // namespace cgic::detail

// Public (cgic.h), hence outside the namespace. Only async-signal-safe
// calls, and errno as it was: a page's own handler may call it.
void cgiRemoveTempFiles(void)
{
    const int savedErrno = errno;
    {
        cgic::detail::SignalBlock held; // sigprocmask is safe in a handler
        const pid_t self = getpid();
        for (cgic::detail::RecordedFile &slot : cgic::detail::recorded) {
            if (!cgic::detail::madeHere(slot, self)) continue;
            unlink(slot.path);
            slot.path[0] = '\0';
        }
    }
    errno = savedErrno;
}
