// Signs that something is busy: the mailers' busy flags, and the lock that
// lets only one run at a time work on the message file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"

namespace pel {

// True when no process `pid` exists on this machine (kill(pid, 0) fails
// with ESRCH). A process we may not signal (EPERM) exists. A pid below 1
// is never gone. On Windows a process that has ended is gone even while
// somebody still holds a handle to it; one we may not look at exists.
bool ProcessIsGone(long pid);

// Pelidor's own busy flags say whose they are, in one line:
// "Pelidor <host> <boot id> <pid>" (on Windows the boot id is the time
// the machine booted, in seconds since 1970, as the kernel keeps it). The
// mailer only tests that a flag
// exists; the words let a later run tell its own leftovers from the flags
// of others (a mailer that writes its pid in another pid namespace, or on
// another host, would otherwise look dead here).
std::string OwnFlagText();

// What a busy flag found in the outbound is, looked at without following a
// link and without blocking.
enum class FlagOwner {
  kOwnLive,   // Pelidor's, from this host and boot, and its process runs
  kOwnStale,  // Pelidor's, from this host, and its process is gone or the
              // machine has booted since
  kForeign,   // anybody else's: never removed
};
struct FlagLook {
  FlagOwner owner = FlagOwner::kForeign;
  bool exists = false;
  long ageSeconds = 0;  // since its last change
};
FlagLook LookAtFlag(const std::string& nativePath);

// Whether `text` (a flag's contents) is an own flag, and whether stale.
// `host`, `boot` and `self` stand for this machine and process.
FlagOwner JudgeFlagText(std::string_view text, std::string_view host, std::string_view boot,
                        long self);

// Removes the flag at `nativePath` if it is an own stale flag. The flag is
// first renamed to a name of this process's own, then judged again under
// that name: a flag another process made meanwhile in its place is put
// back, never removed. True when the flag was removed.
bool RemoveOwnStaleFlag(const std::string& nativePath);

// The name a flag is taken away under while it is judged:
// ".pelidor-claim-<pid>-<n>-<flag name>".
constexpr char kClaimPrefix[] = ".pelidor-claim-";

// Settles what a run killed in the middle of RemoveOwnStaleFlag left in
// `nativeDir`: a claim of Pelidor's own stale flag is removed; anybody
// else's flag goes back under its name (when that name is free). Claims of
// live processes are left alone. Returns the log lines.
std::vector<std::string> SettleLeftoverClaims(const std::string& nativeDir);

// Foreign flags older than this are worth a word to the sysop.
constexpr long kOldForeignFlagSeconds = 12 * 3600;

// Takes an exclusive lock on `file`, trying again every 50 ms for up to
// `seconds`. True when taken; false when another open file holds it at the
// end of the wait, or earlier when a stop was requested (StopRequested()
// tells the two apart). Any other OS error raises, naming `path`.
bool LockWithin(const FileHandle& file, int seconds, std::string_view path = {});

// Whether another open file holds the lock LockWithin takes, right now
// (a look only: nothing is taken).
bool LockedElsewhere(const FileHandle& file);

// Waits, looking every 50 ms, up to `seconds` for no other open file to
// hold the lock LockWithin takes; nothing is taken. True once it is free;
// false when it is still held at the end of the wait, or earlier when a
// stop was requested (StopRequested() tells the two apart).
bool FreeWithin(const FileHandle& file, int seconds);

}  // namespace pel
