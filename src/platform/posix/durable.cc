// The state files' and open files' system calls on POSIX systems: who
// owns a file, which file a handle is, the open-file limit.
#include "platform/durable.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/os_calls.h"
#include "text/failure.h"

namespace pel {

namespace {

// Gives "uid 1000 (name)" when the password database knows the uid, and "uid 1000" otherwise. When
// `name` is given, it receives the user name, or the uid's digits when none is found. A failed
// lookup, or one that does not fit the 4096-byte buffer, falls back to the bare number.
std::string UserWords(uid_t uid, std::string* name) {
  std::string words = "uid " + std::to_string(uid);
  struct passwd entry;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &entry, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_name != nullptr) {
    if (name != nullptr) *name = found->pw_name;
    return words + " (" + found->pw_name + ")";
  }
  if (name != nullptr) *name = std::to_string(uid);
  return words;
}

}  // namespace

// Describes the file actually opened, since it works from the handle. The mode keeps permission
// and set-id bits (07777). othersMayWrite is set when group or others may write. If fstat fails,
// `o` is left untouched and the errno is returned.
os::OsError os::OwnershipOf(const FileHandle& file, FileOwnership& o) {
  struct stat st;
  if (fstat(file.fd, &st) != 0) return OsError{errno};
  o.ownersKept = true;
  o.ownedBySelf = st.st_uid == geteuid();
  o.owner = UserWords(st.st_uid, nullptr);
  o.self = UserWords(geteuid(), &o.selfName);
  o.mode = static_cast<unsigned>(st.st_mode & 07777);
  o.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return OsError{};
}

// If fstat fails, only `error` is set and `present` stays false.
FileIdentity IdentityOfHandle(const FileHandle& file) {
  FileIdentity id;
  struct stat st;
  if (fstat(file.fd, &st) != 0) {
    id.error = errno;
    return id;
  }
  id.present = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  return id;
}

// lstat does not follow a final link, so a link or any other non-regular entry leaves `present`
// false with no error. A missing entry, or a missing directory on the way, is no error either.
FileIdentity IdentityOfPath(const std::string& path) {
  FileIdentity id;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) id.error = errno;
    return id;
  }
  if (!S_ISREG(st.st_mode)) return id;
  id.present = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  return id;
}

// stat follows links here. An entry that is not a directory reports ENOTDIR, and the size is left
// unset.
FileIdentity IdentityOfDirectory(const std::string& path) {
  FileIdentity id;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    id.error = errno;
    return id;
  }
  if (!S_ISDIR(st.st_mode)) {
    id.error = ENOTDIR;
    return id;
  }
  id.present = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  return id;
}

namespace {

// The limit as this process last read or set it. Nothing else in the
// process changes it, and the writers ask for it for every new node: it is
// read from the system once.
bool limitKnown = false;
// UINT64_MAX stands for an unlimited soft limit.
uint64_t limitInForce = UINT64_MAX;

uint64_t Remember(const struct rlimit& files) {
  limitKnown = true;
  limitInForce = files.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(files.rlim_cur);
  return limitInForce;
}

}  // namespace

// The remembered limit is forgotten first, so after a failing getrlimit (which returns 0)
// OpenFileLimit asks the system again. The target is capped at the hard limit: wanting 8192 with
// soft 1024 and hard 4096 sets and returns 4096. A soft limit that already suffices is left as it
// is; an unlimited one returns `wanted`. A refused setrlimit returns the old soft limit.
uint64_t RaiseOpenFileLimit(uint64_t wanted) {
  struct rlimit files;
  limitKnown = false;
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
  Remember(files);
  rlim_t target = static_cast<rlim_t>(wanted);
  if (files.rlim_max != RLIM_INFINITY) target = std::min(target, files.rlim_max);
  if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= target) {
    return files.rlim_cur == RLIM_INFINITY ? wanted : static_cast<uint64_t>(files.rlim_cur);
  }
  struct rlimit raised = files;
  raised.rlim_cur = target;
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
    Remember(raised);
    return static_cast<uint64_t>(target);
  }
  return static_cast<uint64_t>(files.rlim_cur);
}

// A failing getrlimit gives UINT64_MAX without remembering it, so the next call asks again.
uint64_t OpenFileLimit() {
  if (limitKnown) return limitInForce;
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return UINT64_MAX;
  return Remember(files);
}

}  // namespace pel
