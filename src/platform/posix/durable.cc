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

// A state file is a regular file with one name; anything else was put
// there by someone else.
void RequirePlainFile(int fd, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    RaiseOsError(err, "open", path);
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(fd);
    Raise(kPathFileAccess, "cannot use " + path + ": not a plain file of Pelidor's (" +
                               (S_ISREG(st.st_mode) ? "it has more than one name" : "not a regular file") +
                               ")");
  }
}

}  // namespace

FileHandle OpenStateFileForAppend(const std::string& path) {
  // Made here, it is the owner's alone; one that is there already is used
  // as it is.
  const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
  const bool made = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), flags);
  if (fd < 0) RaiseOsError(errno, "open", path);
  RequirePlainFile(fd, path);
  FileHandle file{fd};
  if (made) {
    if (os::OsError err = os::SetNewFileMode(file, NewFileAccess::kOwnerOnly)) {
      os::Close(file);
      RaiseOsError(err.code, "set who may read", path);
    }
  }
  return file;
}

namespace {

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

StateFileRead ReadStateFileWithin(const std::string& path, uint64_t limit) {
  StateFileRead read;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return read;
  if (fd < 0) RaiseOsError(errno, "open", path);
  RequirePlainFile(fd, path);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    RaiseOsError(err, "read", path);
  }
  read.present = true;
  read.size = static_cast<uint64_t>(st.st_size);
  FileOwnership& o = read.ownership;
  o.ownedBySelf = st.st_uid == geteuid();
  o.owner = UserWords(st.st_uid, nullptr);
  o.self = UserWords(geteuid(), &o.selfName);
  o.mode = static_cast<unsigned>(st.st_mode & 07777);
  o.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (read.size > limit) {
    read.tooLarge = true;
    close(fd);
    return read;
  }
  // Never more than the limit, whatever the file grew to meanwhile.
  char buf[65536];
  for (;;) {
    const uint64_t room = limit + 1 - read.bytes.size();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, room));
    ssize_t n = pread(fd, buf, want, static_cast<off_t>(read.bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      RaiseOsError(err, "read", path);
    }
    if (n == 0) break;
    read.bytes.append(buf, static_cast<size_t>(n));
    if (read.bytes.size() > limit) {
      read.tooLarge = true;
      read.bytes.clear();
      break;
    }
  }
  close(fd);
  return read;
}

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

FileIdentity IdentityOfPath(const std::string& path) {
  FileIdentity id;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
  id.present = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  return id;
}

uint64_t RaiseOpenFileLimit(uint64_t wanted) {
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
  rlim_t target = static_cast<rlim_t>(wanted);
  if (files.rlim_max != RLIM_INFINITY) target = std::min(target, files.rlim_max);
  if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= target) {
    return files.rlim_cur == RLIM_INFINITY ? wanted : static_cast<uint64_t>(files.rlim_cur);
  }
  struct rlimit raised = files;
  raised.rlim_cur = target;
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return static_cast<uint64_t>(target);
  return static_cast<uint64_t>(files.rlim_cur);
}

uint64_t OpenFileLimit() {
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(files.rlim_cur);
}

}  // namespace pel
