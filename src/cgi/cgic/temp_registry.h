// temp_registry.h - the request's temporary files on record, so that a
// signal that ends the process removes them first. Private to the runtime.
//
// Every file the runtime makes from its template (uploads, and uploads
// restored by a replay) is recorded, in fixed storage, from the moment it
// exists until the moment it is removed. Creating and recording, and
// removing and forgetting, each happen with every catchable signal held
// back (SignalBlock), so a handler sees either both or neither and never
// removes a path that is not the runtime's.
#pragma once

#include <csignal>
#include <cstddef>

namespace cgic::detail {

// Files on record at once, and the longest path (terminator included)
// that can be recorded. Making a file beyond either fails.
inline constexpr size_t cgiTempSlots = 64;
inline constexpr size_t cgiTempPathSpace = 256;

// Holds back every catchable signal for its lifetime; the previous mask
// comes back when it ends.
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock &) = delete;
    SignalBlock &operator=(const SignalBlock &) = delete;

private:
    sigset_t saved_;
};

// Both only while a SignalBlock is alive. cgiTempRecord returns false
// (recording nothing) when the table is full or the path too long;
// cgiTempForget ignores a path that is not on record.
bool cgiTempRecord(const char *path);
void cgiTempForget(const char *path);

// Removes the file and takes it off the record, signals held back in
// between. A path not on record is still removed (a failure is ignored).
void cgiTempRemove(const char *path);

// Installs the runtime's handler for every signal in its table whose
// action is still the default; an ignored signal stays ignored and a
// handler already in place stays. The handler removes the files on record,
// restores the default action and raises the signal again.
void cgiInstallTempCleanup();

// Asks for cgiInstallTempCleanup before the first file is recorded: a
// request that makes no temporary file spends nothing on handlers (some
// seventy sigaction calls).
void cgiWantTempCleanup();

} // namespace cgic::detail
