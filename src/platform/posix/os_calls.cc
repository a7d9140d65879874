// The system's file calls on POSIX systems (see platform/os_calls.h).
#include "platform/os_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>

namespace pel::os {

namespace {

// Errno reads errno when it is called, so it must come straight after the failing call, before
// anything that may change errno. Ok is a default-built OsError, the success value returned
// throughout.
OsError Errno() { return OsError{errno}; }
OsError Ok() { return OsError{}; }

// Once the process makes its files with their modes (see
// MakeFilesWithTheirModes), the umask it was started with: the system's
// own is then nothing, and the modes asked for are the modes given.
bool modesExact = false;
// Both are set only by MakeFilesWithTheirModes. Until then the process's own umask still trims
// every mode passed to open and mkdir here.
mode_t startingUmask = 0;

// kOwnerAndGroup and kOwnerOnly give fixed modes. kUmask gives 0666 for the umask to trim, or,
// once the umask is 0, trims it by the starting umask itself. With a starting umask of 022 both
// ways give 0644.
mode_t ModeFor(NewFileAccess access) {
  switch (access) {
    case NewFileAccess::kOwnerAndGroup: return 0660;
    case NewFileAccess::kOwnerOnly: return 0600;
    case NewFileAccess::kUmask: break;
  }
  return modesExact ? 0666 & ~startingUmask : 0666;
}

}  // namespace

unsigned CreationMode(NewFileAccess access) { return ModeFor(access); }

// The same rule for directories: a starting umask of 022 gives 0755.
unsigned DirectoryCreationMode() { return modesExact ? 0777 & ~startingUmask : 0777; }

// -1 means the umask was never changed, so a child inherits it as it is. Otherwise RunAndWait
// gives the child the starting umask.
int UmaskForChildren() { return modesExact ? static_cast<int>(startingUmask) : -1; }

OsError OpenFile(const std::string& path, OpenHow how, FileHandle& file) {
  // A removable file needs nothing more here: a name is removed, not a file.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (how.followLink ? 0 : O_NOFOLLOW);
  flags |= how.access == Access::kRead ? O_RDONLY : how.access == Access::kWrite ? O_WRONLY : O_RDWR;
  // kNew fails with EEXIST when the name is taken, even by a dangling link. kAlways empties an
  // existing file.
  if (how.create == Create::kNew) flags |= O_CREAT | O_EXCL;
  if (how.create == Create::kAlways) flags |= O_CREAT | O_TRUNC;
  if (how.append) flags |= O_APPEND;
  // The mode counts only when this open creates the file; an existing file keeps its own mode.
  int fd = open(path.c_str(), flags, ModeFor(how.newMode));
  if (fd < 0) return Errno();
  file.fd = fd;
  return Ok();
}

// O_TMPFILE makes a file with no name in the directory; it appears only once LinkUnnamed links it.
// An empty dir means the current directory.
OsError OpenUnnamedIn(const std::string& dir, NewFileAccess access, FileHandle& file) {
  int fd = open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, ModeFor(access));
  if (fd < 0) return Errno();
  file.fd = fd;
  return Ok();
}

bool UnnamedFilesPossible() {
  // An unnamed file is named through /proc.
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable;
}

OsError LinkUnnamed(const FileHandle& file, const std::string& path) {
  // The file's name in /proc, made on the stack: every stored message and
  // packet a run makes is linked through it.
  char proc[32] = "/proc/self/fd/";
  // start is 14, the prefix without its NUL. to_chars writes the descriptor's digits after it and
  // leaves a byte for the terminator, so fd 7 gives "/proc/self/fd/7".
  const size_t start = sizeof "/proc/self/fd/" - 1;
  char* end = std::to_chars(proc + start, proc + sizeof proc - 1, file.fd).ptr;
  *end = '\0';
  // AT_SYMLINK_FOLLOW links the file the /proc entry stands for, not the entry itself. The call
  // fails with EEXIST when path is already taken.
  if (linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return Errno();
  return Ok();
}

OsError SetNewFileMode(const FileHandle& file, NewFileAccess access) {
  // Made with its mode and no umask in the way: nothing to change.
  if (access == NewFileAccess::kUmask || modesExact) return Ok();
  if (fchmod(file.fd, ModeFor(access)) == 0) return Ok();
  int err = errno;
  // These errors come from a file system that keeps no modes of its own, so they count as success.
  return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS ? Ok() : OsError{err};
}

bool OpenedRegularFile(const FileHandle& file) {
  struct stat st;
  return fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode);
}

OsError Describe(const FileHandle& file, Description& description) {
  struct stat st;
  if (fstat(file.fd, &st) != 0) return Errno();
  description.regular = S_ISREG(st.st_mode);
  description.links = static_cast<unsigned long>(st.st_nlink);
  description.size = static_cast<uint64_t>(st.st_size);
  return Ok();
}

OsError Close(FileHandle& file) {
  const int fd = file.fd;
  // The handle is marked closed before close runs, so it is never closed twice. EINTR is taken as
  // closed and the close is not retried.
  file.fd = -1;
  if (close(fd) != 0 && errno != EINTR) return Errno();
  return Ok();
}

OsError Duplicate(const FileHandle& file, FileHandle& copy) {
  // The copy shares the open file description, and with it the position and any flock lock. It is
  // closed on exec.
  int fd = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Errno();
  copy.fd = fd;
  return Ok();
}

// Reads until length bytes arrive or the file ends. When it returns Ok with got below length, the
// file ended at offset + got.
OsError ReadAt(const FileHandle& file, uint64_t offset, char* data, size_t length, size_t& got) {
  got = 0;
  while (got < length) {
    ssize_t n = pread(file.fd, data + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return Ok();
}

OsError WriteAt(const FileHandle& file, uint64_t offset, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(file.fd, bytes.data() + done, bytes.size() - done,
                       static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    // A write that makes no progress is reported as a full disk, so the loop cannot spin forever.
    if (n == 0) return OsError{ENOSPC};
    done += static_cast<size_t>(n);
  }
  return Ok();
}

// Writes at the descriptor's position, which advances with each write. On a file opened with
// O_APPEND each write goes to the end.
OsError WriteHere(const FileHandle& file, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) return OsError{ENOSPC};
    done += static_cast<size_t>(n);
  }
  return Ok();
}

OsError SetPosition(const FileHandle& file, uint64_t offset) {
  if (lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return Errno();
  return Ok();
}

OsError SizeOf(const FileHandle& file, uint64_t& size) {
  struct stat st;
  if (fstat(file.fd, &st) != 0) return Errno();
  size = static_cast<uint64_t>(st.st_size);
  return Ok();
}

OsError Truncate(const FileHandle& file, uint64_t length) {
  if (ftruncate(file.fd, static_cast<off_t>(length)) != 0) return Errno();
  return Ok();
}

// SyncData flushes the data and what is needed to read it back. SyncWhole also flushes the rest of
// the metadata, such as the times.
OsError SyncData(const FileHandle& file) { return fdatasync(file.fd) == 0 ? Ok() : Errno(); }

OsError SyncWhole(const FileHandle& file) { return fsync(file.fd) == 0 ? Ok() : Errno(); }

// Only starts the write-back of the range: it waits for nothing and makes nothing durable. Where
// sync_file_range is missing, it does nothing and succeeds.
OsError StartWriteBack(const FileHandle& file, uint64_t offset, uint64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  if (sync_file_range(file.fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE) != 0) {
    return Errno();
  }
#else
  (void)file;
  (void)offset;
  (void)length;
#endif
  return Ok();
}

OsError HoldLock(const FileHandle& file) {
  // Blocks until the exclusive lock is held, retrying when a signal interrupts the wait.
  while (flock(file.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return Errno();
  }
  return Ok();
}

void ReleaseLock(const FileHandle& file) { flock(file.fd, LOCK_UN); }

OsError Unlink(const std::string& path) { return unlink(path.c_str()) == 0 ? Ok() : Errno(); }

// The name is this process's own by now: removing it removes the file
// that was opened.
OsError RemoveOpened(const FileHandle&, const std::string& path) { return Unlink(path); }

OsError Rename(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? Ok() : Errno();
}

OsError GlanceAt(const std::string& path, Glance& glance) {
  struct stat st;
  // lstat, so a link is described as a link, not as its target. ageSeconds counts from the last
  // modification and is negative for a time in the future.
  if (lstat(path.c_str(), &st) != 0) return Errno();
  glance.directoryOrLink = S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
  glance.ageSeconds = static_cast<long>(time(nullptr) - st.st_mtime);
  return Ok();
}

OsError NameWithoutReplacing(const std::string& from, const std::string& to, bool& fromRemains) {
  fromRemains = true;
  // link fails with EEXIST instead of replacing `to`. `from` keeps its name, so fromRemains is
  // always true here.
  return link(from.c_str(), to.c_str()) == 0 ? Ok() : Errno();
}

OsError RenameReplacing(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? Ok() : Errno();
}

// Appends to `names` without clearing it and skips "." and "..". The names come in the directory's
// own order.
OsError ListNames(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return Errno();
  errno = 0;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(d);
  return Ok();
}

long ProcessId() { return static_cast<long>(getpid()); }

bool IsPathSeparator(char c) { return c == '/'; }

bool PathsHaveDrives() { return false; }

}  // namespace pel::os

namespace pel {

void MakeFilesWithTheirModes() {
  if (os::modesExact) return;
  // umask(0) returns the old mask, which is kept. A second call returns at once, so the kept mask
  // is never overwritten by the 0 the first call set.
  os::startingUmask = umask(0);
  os::modesExact = true;
}

}  // namespace pel
