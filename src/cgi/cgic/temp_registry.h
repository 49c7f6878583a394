// temp_registry.h - the request's temporary files on record, so that a
// signal that ends the process removes them first. Private to the runtime.
//
// Every file the runtime makes for the request (uploads, and uploads
// restored by a replay) is recorded, in fixed storage, with the process
// that made it, from the moment it exists until the moment it is removed.
// Creating and recording, and removing and forgetting, each happen with
// every catchable signal held back (SignalBlock), so a handler sees either
// both or neither and never removes a path that is not the runtime's.
// Only the process that made a file removes it: a worker the page forks
// inherits the record but leaves the files alone. Files that
// getTempFileName hands out are the caller's and never on record.
#pragma once

#include <csignal>
#include <cstddef>

#include "build_config.h"

namespace cgic::detail {

// Files on record at once, and the longest path (terminator included)
// that can be recorded. Making a file beyond either fails.
inline constexpr size_t tempSlots = 64;
inline constexpr size_t tempPathSpace = 256;
static_assert(sizeof config::temp_template <= tempPathSpace,
              "the temporary-file template must fit a slot of the record");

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

// Both only while a SignalBlock is alive. tempRecord returns false
// (recording nothing) when the table is full or the path too long;
// tempForget ignores a path that is not on record as this process's.
bool tempRecord(const char *path);
void tempForget(const char *path);

// Removes the file and takes it off the record, signals held back in
// between, when it is on record as this process's; any other path is left
// alone (a name given up earlier may since lead to someone else's file).
void tempRemove(const char *path);

// Installs the runtime's handler for every signal in its table whose
// action is still the default; an ignored signal stays ignored and a
// handler already in place stays. The handler removes the files on record,
// restores the default action and raises the signal again.
void installTempCleanup();

// Asks for installTempCleanup before the first file is recorded, and
// for the removal of the files when the process calls exit(): a request
// that makes no temporary file spends nothing on handlers (some seventy
// sigaction calls).
void wantTempCleanup();

} // namespace cgic::detail
