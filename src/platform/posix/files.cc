#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/flags.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/posix/write_core.h"
#include "platform/temp_names.h"
#include "text/failure.h"

namespace pel {

namespace {

// Raises the failure of opening `r.path`: a missing directory on the way
// is kPathNotFound, anything else the code of `err`.
[[noreturn]] void RaiseOpenError(int err, const ResolvedPath& r, std::string_view action) {
  if (err == ENOENT && !r.parentExists) RaiseDirectoryMissing(action, r.path);
  RaiseOsError(err, action, r.path);
}

// The same for a native path: `err` is taken before the path is looked up,
// since the lookup's own calls may change errno.
[[noreturn]] void RaiseOpenErrorOf(int err, const std::string& nativePath, std::string_view action) {
  RaiseOpenError(err, ResolvePath(nativePath), action);
}

// Removes `path`, adding words to `problems` when that fails (a name that is
// already gone is no problem).
void RemoveForUndo(const std::string& path, std::string& problems) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return;
  if (!problems.empty()) problems += "; ";
  problems += "could not remove " + path + ": " + OsReasonText(errno);
}

// Gives an extended file back its former length and last bytes, durably;
// adds words to `problems` when that fails.
void RestoreForUndo(OutputFile& out, std::string& problems) {
  if (out.handle.fd < 0) out.handle.fd = open(out.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  int err = out.handle.fd < 0 ? errno : 0;
  if (err == 0 && ftruncate(out.handle.fd, out.originalLength) != 0) err = errno;
  if (err == 0) {
    off_t at = out.originalLength - static_cast<off_t>(out.originalTail.size());
    err = WriteAllAt(out.handle.fd, out.originalTail, at);
  }
  if (err == 0) err = SyncData(out.handle.fd);
  if (err == 0) return;
  if (!problems.empty()) problems += "; ";
  problems += "could not restore " + out.path + " to " + std::to_string(out.originalLength) +
              " bytes: " + OsReasonText(err);
}

// Takes back the final name of a file whose publishing failed after link();
// the name stays in `out.linkedPath` when that fails, for AbandonOutput.
void UndoPublishedName(OutputFile& out) {
  if (unlink(out.linkedPath.c_str()) == 0 || errno == ENOENT) out.linkedPath.clear();
}

std::string KindWords(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISREG(st.st_mode)) return "a regular file";
  return "not a regular file";
}

[[noreturn]] void RaiseNotRegular(const std::string& path, const std::string& kind) {
  Raise(kPathFileAccess, path + ": not a regular file (" + kind + ")");
}

}  // namespace

EntryLook LookAtEntry(const std::string& nativePath) {
  EntryLook look;
  struct stat st;
  if (lstat(nativePath.c_str(), &st) != 0) return look;
  look.words = KindWords(st);
  if (S_ISLNK(st.st_mode)) {
    look.kind = EntryKind::kLink;
  } else if (S_ISDIR(st.st_mode)) {
    look.kind = EntryKind::kDirectory;
  } else if (S_ISREG(st.st_mode)) {
    look.kind = EntryKind::kRegular;
    look.links = static_cast<unsigned long>(st.st_nlink);
  } else {
    look.kind = EntryKind::kOther;
  }
  return look;
}

// Keeps an opened file only when it is a regular file (raising in words,
// with the file closed, otherwise), made blocking again for plain reads and
// writes.
static int KeptIfRegular(int fd, const std::string& nativePath) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    RaiseOsError(err, "open", nativePath);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    RaiseNotRegular(nativePath, KindWords(st));
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

FileHandle OpenRegularForReading(const std::string& nativePath, bool followLink) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
  // Looked at before it is opened: opening a device may already do something.
  struct stat st;
  int looked = followLink ? stat(nativePath.c_str(), &st) : lstat(nativePath.c_str(), &st);
  if (looked != 0) {
    if (errno == ENOENT) return FileHandle{};
    RaiseOsError(errno, "open", nativePath);
  }
  if (!S_ISREG(st.st_mode)) RaiseNotRegular(nativePath, KindWords(st));
  int fd = open(nativePath.c_str(), flags);
  if (fd < 0) {
    if (errno == ENOENT) return FileHandle{};
    if (errno == ELOOP && !followLink) RaiseNotRegular(nativePath, "a symbolic link");
    RaiseOsError(errno, "open", nativePath);
  }
  // What was opened may not be what was looked at.
  return FileHandle{KeptIfRegular(fd, nativePath)};
}

long long SizeOfOpenFile(const FileHandle& file, int& err) {
  struct stat st;
  if (fstat(file.fd, &st) != 0) {
    err = errno;
    return -1;
  }
  return static_cast<long long>(st.st_size);
}

std::string ReadAt(const FileHandle& file, unsigned long long offset, size_t length, int& err) {
  const int fd = file.fd;
  std::string data(length, '\0');
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, &data[done], length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  return data;
}

FileHandle OpenForAppending(const std::string& nativePath, bool& readable) {
  struct stat st;
  if (stat(nativePath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    RaiseNotRegular(nativePath, KindWords(st));
  }
  // An existing file is opened through a link; a missing one is created
  // exclusively, so a link to nothing never makes a file where it points.
  const int common = O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  auto openAs = [&](int access) {
    int fd = open(nativePath.c_str(), access | common);
    if (fd < 0 && errno == ENOENT) {
      fd = open(nativePath.c_str(), access | common | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST && lstat(nativePath.c_str(), &st) == 0 &&
          S_ISLNK(st.st_mode)) {
        Raise(kPathFileAccess, nativePath + ": a symbolic link to nothing");
      }
    }
    return fd;
  };
  readable = true;
  int fd = openAs(O_RDWR);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = openAs(O_WRONLY);
  }
  if (fd < 0) RaiseOsError(errno, "open", nativePath);
  return FileHandle{KeptIfRegular(fd, nativePath)};
}

namespace {

// Cuts the file at the first `mark` among its last `window` bytes, if any,
// holding its flock meanwhile. Raises naming `path`.
void CutAtMarkNearEnd(int fd, char mark, size_t window, const std::string& path) {
  constexpr size_t kMostWindow = 128;
  if (window > kMostWindow) window = kMostWindow;
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  int err = 0;
  struct stat st;
  if (fstat(fd, &st) != 0) err = errno;
  const off_t span = static_cast<off_t>(window);
  off_t from = err == 0 && st.st_size > span ? st.st_size - span : 0;
  char tail[kMostWindow];
  ssize_t got = err == 0 ? pread(fd, tail, static_cast<size_t>(st.st_size - from), from) : 0;
  if (got < 0) err = errno;
  const void* found = got > 0 ? memchr(tail, mark, static_cast<size_t>(got)) : nullptr;
  if (found != nullptr && ftruncate(fd, from + (static_cast<const char*>(found) - tail)) != 0) {
    err = errno;
  }
  flock(fd, LOCK_UN);
  if (err != 0) RaiseOsError(err, "open", path);
}

}  // namespace

FileHandle OpenLogForAppending(const std::string& nativePath, char mark, size_t window) {
  bool readable = false;
  FileHandle file = OpenForAppending(nativePath, readable);
  try {
    // A log that may only be written to keeps its mark.
    if (readable) CutAtMarkNearEnd(file.fd, mark, window, nativePath);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  return file;
}

FileHandle OpenSharedFile(const std::string& nativePath, std::string& why, bool forWriting) {
  struct stat st;
  if (lstat(nativePath.c_str(), &st) != 0) RaiseOsError(errno, "open", nativePath);
  if (!S_ISREG(st.st_mode)) {
    why = "is " + KindWords(st);
    return FileHandle{};
  }
  int fd = open(nativePath.c_str(),
                (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0 && errno == ELOOP) {
    why = "is a symbolic link";
    return FileHandle{};
  }
  if (fd < 0) RaiseOsError(errno, "open", nativePath);
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    RaiseOsError(err, "open", nativePath);
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(fd);
    why = S_ISREG(st.st_mode) ? "has " + std::to_string(st.st_nlink) + " links"
                              : "is " + KindWords(st);
    return FileHandle{};
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return FileHandle{fd};
}

std::string ReadWholeFile(std::string_view dosPath) {
  ResolvedPath r = ResolvePath(dosPath);
  const int fd = OpenRegularForReading(r.path, true).fd;
  if (fd < 0) RaiseOpenError(ENOENT, r, "open");
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      RaiseOsError(err, "read", r.path);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

void OpenRecordFile(RecordFile& file, std::string_view dosPath, bool forWriting) {
  ResolvedPath r = ResolvePath(dosPath);
  // The board makes the message file; a run that does not find it stops
  // rather than leave an empty file behind.
  // The sysop may link it elsewhere; a pipe or device there is refused,
  // never waited on.
  struct stat st;
  if (stat(r.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    RaiseNotRegular(r.path, KindWords(st));
  }
  int fd = open(r.path.c_str(),
                (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) RaiseOpenError(errno, r, "open");
  file.handle.fd = KeptIfRegular(fd, r.path);
  file.path = r.path;
  ForgetReadAhead(file);
}

std::string ReadRecord(const RecordFile& file, long n, size_t* present) {
  if (n < 1) Raise(kBadRecordNumber);
  std::string rec(file.recordSize, '\0');
  off_t offset = static_cast<off_t>(n - 1) * static_cast<off_t>(file.recordSize);
  size_t done = 0;
  while (done < rec.size()) {
    ssize_t got = pread(file.handle.fd, &rec[done], rec.size() - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseOsError(errno, "read", file.path);
    }
    if (got == 0) break;  // past the end: the rest stays byte 0
    done += static_cast<size_t>(got);
  }
  if (present != nullptr) *present = done;
  return rec;
}

std::string ReadRecordAhead(const RecordFile& file, long n, size_t* present) {
  if (n < 1) Raise(kBadRecordNumber);
  const size_t size = file.recordSize;
  auto held = [&]() {
    return file.aheadFirst > 0 && n >= file.aheadFirst &&
           static_cast<size_t>(n - file.aheadFirst + 1) * size <= file.ahead.size();
  };
  if (!held()) {
    constexpr size_t kBlock = 65536;
    std::string block(kBlock - kBlock % size, '\0');
    off_t offset = static_cast<off_t>(n - 1) * static_cast<off_t>(size);
    size_t done = 0;
    while (done < block.size()) {
      ssize_t got = pread(file.handle.fd, &block[done], block.size() - done, offset + static_cast<off_t>(done));
      if (got < 0) {
        if (errno == EINTR) continue;
        RaiseOsError(errno, "read", file.path);
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    block.resize(done - done % size);
    file.ahead = std::move(block);
    file.aheadFirst = n;
    if (!held()) return ReadRecord(file, n, present);
  }
  if (present != nullptr) *present = size;
  return file.ahead.substr(static_cast<size_t>(n - file.aheadFirst) * size, size);
}

void WriteRecord(const RecordFile& file, long n, std::string_view bytes) {
  if (n < 1) Raise(kBadRecordNumber);
  ForgetReadAhead(file);
  off_t offset = static_cast<off_t>(n - 1) * static_cast<off_t>(file.recordSize);
  if (int err = WriteAllAt(file.handle.fd, bytes.substr(0, file.recordSize), offset)) {
    RaiseOsError(err, "write", file.path);
  }
}

void CloseRecordFile(RecordFile& file) {
  if (file.handle.fd >= 0) close(file.handle.fd);
  file.handle.fd = -1;
  ForgetReadAhead(file);
}

bool OutputOpen(const OutputFile& out) { return out.handle.fd >= 0; }

int GiveNewFileAccess(int fd, NewFileAccess access) {
  if (access == NewFileAccess::kUmask) return 0;
  mode_t mode = access == NewFileAccess::kOwnerAndGroup ? 0660 : 0600;
  if (fchmod(fd, mode) == 0) return 0;
  int err = errno;
  return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS ? 0 : err;
}

void GiveNewFileAccessOrDrop(int fd, NewFileAccess access, const std::string& made,
                             std::string_view action, std::string_view path) {
  const int err = GiveNewFileAccess(fd, access);
  if (err == 0) return;
  close(fd);
  if (!made.empty()) unlink(made.c_str());
  RaiseOsError(err, action, path);
}

bool CreateExclusive(OutputFile& out, const std::string& nativePath, NewFileAccess access) {
  int fd = open(nativePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    RaiseOpenErrorOf(errno, nativePath, "create");
  }
  GiveNewFileAccessOrDrop(fd, access, nativePath, "set who may read", nativePath);
  out = OutputFile{};
  out.handle.fd = fd;
  out.path = nativePath;
  out.created = true;
  return true;
}

void CreateOrReplace(OutputFile& out, const std::string& nativePath) {
  struct stat st;
  bool existed = stat(nativePath.c_str(), &st) == 0;
  int fd = open(nativePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) RaiseOpenErrorOf(errno, nativePath, "create");
  out = OutputFile{};
  out.handle.fd = fd;
  out.path = nativePath;
  out.created = !existed;
}

void OpenOverTail(OutputFile& out, const std::string& nativePath, size_t back,
                  const FileHandle& held) {
  std::string why;
  const int heldFd = held.fd;
  int fd = heldFd >= 0 ? fcntl(heldFd, F_DUPFD_CLOEXEC, 0) : OpenSharedFile(nativePath, why).fd;
  if (heldFd < 0 && fd < 0) {
    Raise(kPathFileAccess, "cannot append to " + nativePath + ": it " + why);
  }
  if (fd < 0) {
    if (heldFd >= 0) RaiseOsError(errno, "open", nativePath);
    RaiseOpenErrorOf(errno, nativePath, "open");
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    RaiseOsError(err, "open", nativePath);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    RaiseOsError(EISDIR, "open", nativePath);
  }
  if (st.st_size < static_cast<off_t>(back)) {
    close(fd);
    Raise(kBadRecordNumber,
          "cannot append to " + nativePath + ": shorter than " + std::to_string(back) + " bytes");
  }
  std::string tail(back, '\0');
  off_t at = st.st_size - static_cast<off_t>(back);
  if (back > 0 && pread(fd, &tail[0], back, at) != static_cast<ssize_t>(back)) {
    int err = errno ? errno : EIO;
    close(fd);
    RaiseOsError(err, "read", nativePath);
  }
  if (lseek(fd, at, SEEK_SET) < 0) {
    int err = errno;
    close(fd);
    RaiseOsError(err, "seek in", nativePath);
  }
  out = OutputFile{};
  out.handle.fd = fd;
  out.path = nativePath;
  out.extending = true;
  out.originalLength = st.st_size;
  out.originalTail = tail;
}

void WriteOutput(OutputFile& out, std::string_view bytes) {
  if (out.handle.fd < 0) Raise(kBadFileMode, "internal error: an output file is used that is not open");
  // A file not yet published has no name of its own: its directory says where.
  WriteAll(out.handle, bytes,
           out.path.empty() ? "a new file in " + (out.dir.empty() ? std::string(".") : out.dir)
                            : out.path);
}

void WriteAll(const FileHandle& file, std::string_view bytes, std::string_view path) {
  if (int err = WriteAllHere(file.fd, bytes)) RaiseOsError(err, "write", path);
}

int WriteAllAt(int fd, std::string_view bytes, off_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done,
                       offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int WriteAllHere(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int SyncData(int fd) { return fdatasync(fd) == 0 ? 0 : errno; }

void CommitOutput(OutputFile& out) {
  if (out.handle.fd < 0) return;
  if (out.begun) Raise(kBadFileMode, "internal error: an output file is used that is not open");  // a new file is published instead
  int fd = out.handle.fd;
  if (close(fd) != 0 && errno != EINTR) {
    Failure failure = OsFailure(errno, "close", out.path);
    out.handle.fd = -1;
    // The data may not have reached the disk; undo like any failed write.
    std::string undo = AbandonOutput(out);
    if (!undo.empty()) failure.what += "; " + undo;
    throw failure;
  }
  out = OutputFile{};
}

std::string AbandonOutput(OutputFile& out) {
  std::string problems;
  if (out.extending && !out.path.empty()) RestoreForUndo(out, problems);
  if (out.handle.fd >= 0) close(out.handle.fd);
  if (out.created && !out.path.empty()) RemoveForUndo(out.path, problems);
  if (!out.linkedPath.empty()) RemoveForUndo(out.linkedPath, problems);
  out = OutputFile{};
  return problems;
}

namespace {

// Whether unnamed files can be given a name through /proc: then a new file
// needs no temporary name at all (one directory change instead of three,
// and nothing left behind by a killed run).
bool unnamedAllowed = true;

bool UnnamedFilesUsable() {
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable && unnamedAllowed;
}

std::string ProcPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

void AllowUnnamedNewFiles(bool allowed) { unnamedAllowed = allowed; }

void BeginNewFile(OutputFile& out, const std::string& nativeDir, NewFileAccess access) {
  if (UnnamedFilesUsable()) {
    int fd = open(nativeDir.empty() ? "." : nativeDir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                  0666);
    if (fd >= 0) {
      GiveNewFileAccessOrDrop(fd, access, std::string(), "set who may read a new file in",
                              nativeDir.empty() ? "." : nativeDir);
      out = OutputFile{};
      out.handle.fd = fd;
      out.begun = true;
      out.dir = nativeDir;
      return;
    }
    // A file system without unnamed files (or a missing directory, which
    // the named way reports in words) takes the named way.
  }
  static unsigned long counter = 0;
  const std::string pid = std::to_string(getpid());
  for (;;) {
    std::string name = kTempPrefix + pid + "-" + std::to_string(counter++) + kTempSuffix;
    std::string path = PathIn(nativeDir, name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      GiveNewFileAccessOrDrop(fd, access, path, "set who may read a new file in",
                              nativeDir.empty() ? "." : nativeDir);
      out = OutputFile{};
      out.handle.fd = fd;
      out.path = path;
      out.created = true;
      out.begun = true;
      out.dir = nativeDir;
      return;
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT) RaiseDirectoryMissing("create a file in", nativeDir);
    RaiseOsError(errno, "create a file in", nativeDir);
  }
}

bool PublishNewFile(OutputFile& out, const std::string& finalName, bool syncDirectory,
                    bool syncData) {
  if (out.handle.fd < 0 || !out.begun) Raise(kBadFileMode, "internal error: an output file is used that is not open");
  std::string finalPath = PathIn(out.dir, finalName);
  if (int err = syncData ? SyncData(out.handle.fd) : 0) RaiseOsError(err, "sync", finalPath);
  bool unnamed = out.path.empty();
  int linked = unnamed ? linkat(AT_FDCWD, ProcPathOf(out.handle.fd).c_str(), AT_FDCWD,
                                finalPath.c_str(), AT_SYMLINK_FOLLOW)
                       : link(out.path.c_str(), finalPath.c_str());
  if (linked != 0) {
    if (errno == EEXIST) return false;
    RaiseOsError(errno, "publish", finalPath);
  }
  out.linkedPath = finalPath;
  if (!unnamed && unlink(out.path.c_str()) != 0) {
    int err = errno;
    UndoPublishedName(out);
    RaiseOsError(err, "remove", out.path);
  }
  out.created = false;  // the data now lives under the final name only
  if (int err = syncDirectory ? SyncDirectory(out.dir) : 0) {
    UndoPublishedName(out);
    RaiseOsError(err, "sync the directory of", finalPath);
  }
  int fd = out.handle.fd;
  out.handle.fd = -1;
  if (close(fd) != 0 && errno != EINTR) {
    int err = errno;
    UndoPublishedName(out);
    RaiseOsError(err, "close", finalPath);
  }
  out = OutputFile{};
  return true;
}

int SyncDirectory(const std::string& nativeDir) {
  // The few directories a run writes into are each opened once and kept
  // open for their syncs: a run syncs one of them after every new file.
  static std::map<std::string, int> opened;
  const std::string dir = nativeDir.empty() ? "." : nativeDir;
  auto it = opened.find(dir);
  if (it == opened.end()) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    constexpr size_t kKeptDirectories = 32;
    if (opened.size() >= kKeptDirectories) {
      for (auto& entry : opened) close(entry.second);
      opened.clear();
    }
    it = opened.emplace(dir, fd).first;
  }
  if (fsync(it->second) == 0 || errno == EINVAL) return 0;
  int err = errno;
  // A directory that went away (or a stale descriptor) is opened anew next time.
  close(it->second);
  opened.erase(it);
  return err;
}

void SyncOutput(OutputFile& out) {
  if (out.handle.fd < 0) Raise(kBadFileMode, "internal error: an output file is used that is not open");
  if (int err = SyncData(out.handle.fd)) RaiseOsError(err, "sync", out.path);
}

std::vector<std::string> RemoveStaleTempFiles(const std::string& nativeDir) {
  std::vector<std::string> stale;
  DIR* d = opendir(nativeDir.empty() ? "." : nativeDir.c_str());
  if (d == nullptr) return stale;
  const long self = static_cast<long>(getpid());
  while (struct dirent* e = readdir(d)) {
    long pid = PidOfTempName(e->d_name);
    if (pid > 0 && (pid == self || ProcessIsGone(pid))) stale.push_back(e->d_name);
  }
  closedir(d);
  std::vector<std::string> removed;
  for (const std::string& name : stale) {
    // Ours are regular files of one name; a link, a second name of another
    // file or anything else called so is not.
    struct stat st;
    const std::string path = PathIn(nativeDir, name);
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) continue;
    if (unlink(path.c_str()) == 0) removed.push_back(name);
  }
  return removed;
}

void RemoveFile(const std::string& nativePath) {
  if (unlink(nativePath.c_str()) != 0) RaiseOpenErrorOf(errno, nativePath, "remove");
}

void RemoveFileIfPresent(const std::string& nativePath) { unlink(nativePath.c_str()); }

int RemoveFileIfThere(const std::string& nativePath) {
  if (unlink(nativePath.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

FileHandle OpenExistingNoFollow(const std::string& nativePath, bool forWriting) {
  int fd = open(nativePath.c_str(),
                (forWriting ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) RaiseOsError(errno, "open", nativePath);
  // A directory opens for reading; it is refused alike either way.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    RaiseOsError(EISDIR, "open", nativePath);
  }
  return FileHandle{fd};
}

std::string ReadFileStart(const std::string& nativePath, size_t n) {
  int fd = open(nativePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string bytes(n, '\0');
  ssize_t got = pread(fd, &bytes[0], n, 0);
  close(fd);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

void CloseHandle(FileHandle& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
}

void ReplaceFileWhole(const std::string& nativePath, std::string_view contents,
                      NewFileAccess access) {
  size_t slash = nativePath.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : nativePath.substr(0, slash);
  static unsigned long counter = 0;
  const std::string pid = std::to_string(getpid());
  std::string temp;
  int fd = -1;
  while (fd < 0) {
    temp = PathIn(dir, kTempPrefix + pid + "-" + std::to_string(counter++) + kTempSuffix);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      if (errno == ENOENT) RaiseDirectoryMissing("create", nativePath);
      RaiseOsError(errno, "create", nativePath);
    }
  }
  GiveNewFileAccessOrDrop(fd, access, temp, "set who may read", nativePath);
  ReplaceThroughTemp(fd, temp, nativePath, dir, contents, true, "replace");
}

void ReplaceThroughTemp(int fd, const std::string& temp, const std::string& path,
                        const std::string& dir, std::string_view bytes, bool syncWhole,
                        const char* renameAction) {
  int err = WriteAllAt(fd, bytes, 0);
  if (err == 0) err = syncWhole ? (fsync(fd) == 0 ? 0 : errno) : SyncData(fd);
  if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  const char* action = "write";
  if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    action = renameAction;
  }
  if (err != 0) {
    unlink(temp.c_str());
    RaiseOsError(err, action, path);
  }
  if (int syncErr = SyncDirectory(dir)) RaiseOsError(syncErr, "sync the directory of", path);
}

void RemoveLeftoverFile(const std::string& nativePath) {
  EntryLook look = LookAtEntry(nativePath);
  if (look.kind == EntryKind::kMissing) return;
  if (look.kind != EntryKind::kRegular) {
    Raise(kPathFileAccess, nativePath + ": not a regular file (" + look.words + "); left alone");
  }
  if (unlink(nativePath.c_str()) != 0 && errno != ENOENT) {
    RaiseOsError(errno, "remove", nativePath);
  }
}

bool CreateFlagFile(const std::string& nativePath, std::string_view contents) {
  // Written under a temporary name and linked into place, so a flag never
  // exists without its contents: a run killed half-way leaves no empty flag
  // that nobody could judge.
  size_t slash = nativePath.rfind('/');
  std::string dir = slash == std::string::npos ? "." : nativePath.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
  OutputFile flag;
  try {
    BeginNewFile(flag, dir, NewFileAccess::kOwnerAndGroup);
    WriteOutput(flag, contents);
    // Its data is synced before it gets its name, so that no crash leaves
    // the flag without its contents (nobody could tell whose it was); its
    // name needs no sync: a flag lost in a crash held nothing.
    if (!PublishNewFile(flag, name, false, true)) {
      AbandonOutput(flag);
      return false;
    }
  } catch (...) {
    AbandonOutput(flag);
    throw;
  }
  return true;
}
}  // namespace pel
