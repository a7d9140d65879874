// Signs that something is busy: the mailers' busy flags, and the lock that
// lets only one run at a time work on the message file.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace pel {

// True when no process `pid` exists on this machine (kill(pid, 0) fails
// with ESRCH). A process we may not signal (EPERM) exists. A pid below 1
// is never gone.
bool ProcessIsGone(long pid);

// True when the first line of the busy flag at `nativePath` is a decimal
// pid (blanks, tabs and a CR allowed around it) of a process that does not
// exist on this machine. A flag that cannot be read, holds no pid, a pid
// below 1 or the pid of a live process is not stale.
bool FlagIsStale(const std::string& nativePath);

// Takes an exclusive flock on `fd`, trying again every 50 ms for up to
// `seconds`. True when taken; false when another open file holds it at the
// end of the wait, or earlier when a stop was requested (StopRequested()
// tells the two apart). Any other OS error raises, naming `path`.
bool LockWithin(int fd, int seconds, std::string_view path = {});

// Whether another open file holds the lock LockWithin takes, right now
// (a look only: nothing is taken).
bool LockedElsewhere(int fd);

}  // namespace pel
