// The opens of each kind of file on POSIX systems, with what each makes
// sure of the entry it opens; the rest of the program's file verbs are
// written once above the system's calls (files_common.cc).
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/os_calls.h"
#include "platform/os_error.h"
#include "platform/paths.h"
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
  if (lstat(nativePath.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) look.error = errno;
    return look;
  }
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
      fd = open(nativePath.c_str(), access | common | O_CREAT | O_EXCL, os::CreationMode(NewFileAccess::kUmask));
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

bool CreateExclusive(OutputFile& out, const std::string& nativePath, NewFileAccess access) {
  int fd = open(nativePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, os::CreationMode(access));
  if (fd < 0) {
    if (errno == EEXIST) return false;
    RaiseOpenErrorOf(errno, nativePath, "create");
  }
  FileHandle file{fd};
  if (os::OsError err = os::SetNewFileMode(file, access)) {
    os::Close(file);
    unlink(nativePath.c_str());
    RaiseOsError(err.code, "set who may read", nativePath);
  }
  out = OutputFile{};
  out.handle.fd = fd;
  out.path = nativePath;
  out.created = true;
  return true;
}

void CreateOrReplace(OutputFile& out, const std::string& nativePath) {
  struct stat st;
  bool existed = stat(nativePath.c_str(), &st) == 0;
  int fd = open(nativePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, os::CreationMode(NewFileAccess::kUmask));
  if (fd < 0) RaiseOpenErrorOf(errno, nativePath, "create");
  out = OutputFile{};
  out.handle.fd = fd;
  out.path = nativePath;
  out.created = !existed;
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

}  // namespace pel
