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
#include "platform/posix/write_core.h"
#include "text/failure.h"

namespace pel {

namespace {

std::string DirectoryPart(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash == 0 ? 1 : slash);
}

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
  if (made) GiveNewFileAccessOrDrop(fd, NewFileAccess::kOwnerOnly, std::string(), "set who may read", path);
  return FileHandle{fd};
}

void SyncFileData(const FileHandle& file, const std::string& path) {
  if (int err = SyncData(file.fd)) RaiseOsError(err, "sync", path);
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

void ReplaceStateFile(const std::string& path, const std::string& tempName, std::string_view bytes) {
  const std::string dir = DirectoryPart(path);
  const std::string temp = dir.empty() ? tempName : dir + "/" + tempName;
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) RaiseOsError(errno, "create", path);
  GiveNewFileAccessOrDrop(fd, NewFileAccess::kOwnerOnly, temp, "set who may read", path);
  ReplaceThroughTemp(fd, temp, path, dir, bytes, false, "write");
}

void RemoveStateFile(const std::string& path, bool sync) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) RaiseOsError(errno, "remove", path);
  if (!sync) return;
  if (int err = SyncDirectory(DirectoryPart(path))) RaiseOsError(err, "sync the directory of", path);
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

std::string ReadWholeHandle(const FileHandle& file, const std::string& path) {
  const int fd = file.fd;
  std::string data;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseOsError(errno, "read", path);
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return data;
}

void WriteAtOffset(const FileHandle& file, uint64_t offset, std::string_view bytes,
                   const std::string& path) {
  if (int err = WriteAllAt(file.fd, bytes, static_cast<off_t>(offset))) RaiseOsError(err, "write", path);
}

void CutFileBack(const FileHandle& file, uint64_t length, std::string_view end,
                 const std::string& path) {
  if (ftruncate(file.fd, static_cast<off_t>(length)) != 0) RaiseOsError(errno, "cut back", path);
  if (!end.empty() && length >= end.size()) WriteAtOffset(file, length - end.size(), end, path);
  SyncFileData(file, path);
}

void SyncFileWhole(const FileHandle& file, const std::string& path) {
  if (fsync(file.fd) != 0) RaiseOsError(errno, "sync", path);
}

bool PutFileBack(const FileHandle& file, uint64_t length, uint64_t tailAt, std::string_view tail,
                 std::string_view head) {
  return ftruncate(file.fd, static_cast<off_t>(length)) == 0 &&
         (tail.empty() || WriteAllAt(file.fd, tail, static_cast<off_t>(tailAt)) == 0) &&
         WriteAllAt(file.fd, head, 0) == 0 && fsync(file.fd) == 0;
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
