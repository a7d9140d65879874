#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/flags.h"
#include "platform/os_error.h"
#include "platform/system.h"
#include "platform/paths.h"
#include "platform/temp_names.h"
#include "platform/win32/file_core.h"
#include "platform/win32/native.h"
#include "platform/win32/write_core.h"
#include "text/failure.h"

namespace pel {

namespace {

using win::kShareAll;

HANDLE H(const FileHandle& file) { return static_cast<HANDLE>(file.h); }

// Raises the failure of opening `path` after the system's error `error`: a
// missing directory on the way is kPathNotFound, anything else the code of
// its errno value.
[[noreturn]] void RaiseOpenError(DWORD error, const std::string& path, std::string_view action) {
  if (error == ERROR_PATH_NOT_FOUND) RaiseDirectoryMissing(action, path);
  RaiseOsError(win::ErrnoOf(error), action, path);
}

[[noreturn]] void RaiseNotRegular(const std::string& path, const std::string& kind) {
  Raise(kPathFileAccess, ShownPath(path) + ": not a regular file (" + kind + ")");
}

bool Missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Removes `path`, adding words to `problems` when that fails (a name that is
// already gone is no problem).
void RemoveForUndo(const std::string& path, std::string& problems) {
  if (DeleteFileW(win::SysPath(path).c_str()) || Missing(GetLastError())) return;
  if (!problems.empty()) problems += "; ";
  problems += "could not remove " + ShownPath(path) + ": " + OsReasonText(win::LastErrno());
}

// Gives an extended file back its former length and last bytes, durably;
// adds words to `problems` when that fails.
void RestoreForUndo(OutputFile& out, std::string& problems) {
  if (!HandleOpen(out.handle)) {
    out.handle.h = win::OpenPath(out.path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT);
  }
  int err = HandleOpen(out.handle) ? 0 : win::LastErrno();
  if (err == 0) err = SetFileLength(H(out.handle), static_cast<uint64_t>(out.originalLength));
  if (err == 0) {
    long long at = out.originalLength - static_cast<long long>(out.originalTail.size());
    err = WriteAllAt(H(out.handle), out.originalTail, static_cast<uint64_t>(at));
  }
  if (err == 0) err = SyncData(H(out.handle));
  if (err == 0) return;
  if (!problems.empty()) problems += "; ";
  problems += "could not restore " + ShownPath(out.path) + " to " + std::to_string(out.originalLength) +
              " bytes: " + OsReasonText(err);
}

// Takes back the final name of a file whose publishing failed after its
// rename; the name stays in `out.linkedPath` when that fails, for
// AbandonOutput.
void UndoPublishedName(OutputFile& out) {
  if (DeleteFileW(win::SysPath(out.linkedPath).c_str()) || Missing(GetLastError())) {
    out.linkedPath.clear();
  }
}

void CloseQuietly(HANDLE h) {
  ForgetHandle(h);
  ::CloseHandle(h);
}

// Keeps an opened file only when it is a regular disk file (raising in
// words, with the file closed, otherwise); with `noLink` a reparse point is
// refused as well.
HANDLE KeptIfRegular(HANDLE h, const std::string& nativePath, bool noLink = false) {
  std::string kind = win::KindOfOpen(h);
  if (!kind.empty() && (noLink || kind != "a symbolic link or junction")) {
    CloseQuietly(h);
    RaiseNotRegular(nativePath, kind);
  }
  return h;
}

// A fresh name ".pelidor-<pid>-<n>.tmp" of this process.
std::string TempName() {
  static unsigned long counter = 0;
  return kTempPrefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) +
         kTempSuffix;
}

}  // namespace

EntryLook LookAtEntry(const std::string& nativePath) {
  EntryLook look;
  if (!win::UnusableNameWhy(nativePath).empty()) {
    // A device name is no entry of a directory; a name Windows would change
    // is not this entry.
    if (win::AttributesOf(nativePath) != INVALID_FILE_ATTRIBUTES) {
      look.kind = EntryKind::kOther;
      look.words = "a name Windows cannot keep";
    }
    return look;
  }
  DWORD attributes = win::AttributesOf(nativePath);
  if (attributes == INVALID_FILE_ATTRIBUTES) return look;
  look.words = win::KindOfAttributes(attributes);
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    look.kind = EntryKind::kLink;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    look.kind = EntryKind::kDirectory;
  } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
    look.kind = EntryKind::kOther;
  } else {
    // The number of names needs the file opened (for its attributes only).
    HANDLE h = win::OpenPath(nativePath, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    unsigned long links = 1;
    std::string kind = h == INVALID_HANDLE_VALUE ? std::string() : win::KindOfOpen(h, &links);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (kind.empty()) {
      look.kind = EntryKind::kRegular;
      look.words = "a regular file";
      look.links = links;
    } else {
      look.kind = EntryKind::kOther;
      look.words = kind;
    }
  }
  return look;
}

FileHandle OpenRegularForReading(const std::string& nativePath, bool followLink) {
  win::RequireUsableName(nativePath, "open");
  // Looked at before it is opened: opening a device may already do something.
  DWORD attributes = win::AttributesOf(nativePath);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (Missing(GetLastError())) return FileHandle{};
    RaiseOsError(win::LastErrno(), "open", nativePath);
  }
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (link && !followLink) RaiseNotRegular(nativePath, "a symbolic link or junction");
  if (!link && !win::KindOfAttributes(attributes).empty()) {
    RaiseNotRegular(nativePath, win::KindOfAttributes(attributes));
  }
  HANDLE h = win::OpenPath(nativePath, GENERIC_READ, kShareAll, OPEN_EXISTING,
                           followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (Missing(error)) return FileHandle{};
    RaiseOsError(win::ErrnoOf(error), "open", nativePath);
  }
  // What was opened may not be what was looked at.
  return FileHandle{KeptIfRegular(h, nativePath, true)};
}

long long SizeOfOpenFile(const FileHandle& file, int& err) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(H(file), &size)) {
    err = win::LastErrno();
    return -1;
  }
  return static_cast<long long>(size.QuadPart);
}

std::string ReadAt(const FileHandle& file, unsigned long long offset, size_t length, int& err) {
  std::string data(length, '\0');
  size_t got = 0;
  if (int e = ReadAllAt(H(file), data.data(), length, offset, got)) err = e;
  data.resize(got);
  return data;
}

FileHandle OpenForAppending(const std::string& nativePath, bool& readable) {
  win::RequireUsableName(nativePath, "open");
  DWORD attributes = win::AttributesOf(nativePath);
  const bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (attributes != INVALID_FILE_ATTRIBUTES && !link && !win::KindOfAttributes(attributes).empty()) {
    RaiseNotRegular(nativePath, win::KindOfAttributes(attributes));
  }
  // An existing file is opened through a link; a missing one is created
  // anew (CREATE_NEW), so a link to nothing never makes a file where it
  // points.
  auto openAs = [&](DWORD access) {
    HANDLE h = win::OpenPath(nativePath, access, kShareAll, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
      if (link) Raise(kPathFileAccess, ShownPath(nativePath) + ": a symbolic link to nothing");
      h = win::OpenPath(nativePath, access, kShareAll, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
      // Made meanwhile by another program: opened as it is.
      if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        h = win::OpenPath(nativePath, access, kShareAll, OPEN_EXISTING, 0);
      }
    }
    return h;
  };
  readable = true;
  HANDLE h = openAs(GENERIC_READ | GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    readable = false;
    h = openAs(GENERIC_WRITE);
  }
  if (h == INVALID_HANDLE_VALUE) RaiseOsError(win::LastErrno(), "open", nativePath);
  KeptIfRegular(h, nativePath);
  NoteAppending(h);
  return FileHandle{h};
}

namespace {

// Cuts the file at the first `mark` among its last `window` bytes, if any,
// holding a lock meanwhile. The lock is on one byte far past any real end
// of the file: a lock on the file's own bytes would stop every other
// program from writing them. Raises naming `path`.
void CutAtMarkNearEnd(HANDLE h, char mark, size_t window, const std::string& path) {
  constexpr size_t kMostWindow = 128;
  if (window > kMostWindow) window = kMostWindow;
  OVERLAPPED lockAt{};
  lockAt.Offset = 0xFFFFFFF0u;
  lockAt.OffsetHigh = 0x7FFFFFFFu;
  const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockAt) != 0;
  int err = 0;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) err = win::LastErrno();
  const long long span = static_cast<long long>(window);
  long long from = err == 0 && size.QuadPart > span ? size.QuadPart - span : 0;
  char tail[kMostWindow];
  size_t got = 0;
  if (err == 0) {
    err = ReadAllAt(h, tail, static_cast<size_t>(size.QuadPart - from), static_cast<uint64_t>(from), got);
  }
  const void* found = err == 0 && got > 0 ? memchr(tail, mark, got) : nullptr;
  if (found != nullptr) {
    err = SetFileLength(h, static_cast<uint64_t>(from + (static_cast<const char*>(found) - tail)));
  }
  if (locked) {
    OVERLAPPED unlockAt = OVERLAPPED{};
    unlockAt.Offset = lockAt.Offset;
    unlockAt.OffsetHigh = lockAt.OffsetHigh;
    UnlockFileEx(h, 0, 1, 0, &unlockAt);
  }
  if (err != 0) RaiseOsError(err, "open", path);
}

}  // namespace

FileHandle OpenLogForAppending(const std::string& nativePath, char mark, size_t window) {
  bool readable = false;
  FileHandle file = OpenForAppending(nativePath, readable);
  try {
    // A log that may only be written to keeps its mark.
    if (readable) CutAtMarkNearEnd(H(file), mark, window, nativePath);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  return file;
}

FileHandle OpenSharedFile(const std::string& nativePath, std::string& why, bool forWriting) {
  win::RequireUsableName(nativePath, "open");
  DWORD attributes = win::AttributesOf(nativePath);
  if (attributes == INVALID_FILE_ATTRIBUTES) RaiseOsError(win::LastErrno(), "open", nativePath);
  std::string kind = win::KindOfAttributes(attributes);
  if (!kind.empty()) {
    why = "is " + kind;
    return FileHandle{};
  }
  HANDLE h = win::OpenPath(nativePath, GENERIC_READ | (forWriting ? GENERIC_WRITE : 0), kShareAll,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) RaiseOsError(win::LastErrno(), "open", nativePath);
  unsigned long links = 0;
  kind = win::KindOfOpen(h, &links);
  if (!kind.empty() || links != 1) {
    ::CloseHandle(h);
    why = kind.empty() ? "has " + std::to_string(links) + " links" : "is " + kind;
    return FileHandle{};
  }
  return FileHandle{h};
}

std::string ReadWholeFile(std::string_view dosPath) {
  ResolvedPath r = ResolvePath(dosPath);
  FileHandle file = OpenRegularForReading(r.path, true);
  if (!HandleOpen(file)) {
    if (!r.parentExists) RaiseDirectoryMissing("open", r.path);
    RaiseOsError(ENOENT, "open", r.path);
  }
  std::string data;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(H(file), buf, sizeof buf, &n, nullptr)) {
      int err = win::LastErrno();
      CloseHandle(file);
      RaiseOsError(err, "read", r.path);
    }
    if (n == 0) break;
    data.append(buf, n);
  }
  CloseHandle(file);
  return data;
}

void OpenRecordFile(RecordFile& file, std::string_view dosPath, bool forWriting) {
  ResolvedPath r = ResolvePath(dosPath);
  win::RequireUsableName(r.path, "open");
  // The board makes the message file; a run that does not find it stops
  // rather than leave an empty file behind.
  // The sysop may link it elsewhere; a pipe or device there is refused,
  // never waited on.
  DWORD attributes = win::AttributesOf(r.path);
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      !win::KindOfAttributes(attributes).empty()) {
    RaiseNotRegular(r.path, win::KindOfAttributes(attributes));
  }
  HANDLE h = win::OpenPath(r.path, GENERIC_READ | (forWriting ? GENERIC_WRITE : 0), kShareAll,
                           OPEN_EXISTING, 0);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND && !r.parentExists) error = ERROR_PATH_NOT_FOUND;
    RaiseOpenError(error, r.path, "open");
  }
  file.handle.h = KeptIfRegular(h, r.path);
  file.path = r.path;
  ForgetReadAhead(file);
}

std::string ReadRecord(const RecordFile& file, long n, size_t* present) {
  if (n < 1) Raise(kBadRecordNumber);
  std::string rec(file.recordSize, '\0');
  uint64_t offset = static_cast<uint64_t>(n - 1) * file.recordSize;
  size_t done = 0;
  // Past the end of the file the rest stays byte 0.
  if (int err = ReadAllAt(H(file.handle), rec.data(), rec.size(), offset, done)) {
    RaiseOsError(err, "read", file.path);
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
    uint64_t offset = static_cast<uint64_t>(n - 1) * size;
    size_t done = 0;
    if (int err = ReadAllAt(H(file.handle), block.data(), block.size(), offset, done)) {
      RaiseOsError(err, "read", file.path);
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
  uint64_t offset = static_cast<uint64_t>(n - 1) * file.recordSize;
  if (int err = WriteAllAt(H(file.handle), bytes.substr(0, file.recordSize), offset)) {
    RaiseOsError(err, "write", file.path);
  }
}

void CloseRecordFile(RecordFile& file) {
  CloseHandle(file.handle);
  ForgetReadAhead(file);
}

bool OutputOpen(const OutputFile& out) { return HandleOpen(out.handle); }

// A new file takes the ACL its directory passes on, whatever access is
// asked for: the sysop sets who may read the board's and the mailer's
// directories there.
bool CreateExclusive(OutputFile& out, const std::string& nativePath, NewFileAccess) {
  win::RequireUsableName(nativePath, "create");
  // CREATE_NEW fails on any entry of that name, a link to nothing included.
  HANDLE h = win::OpenPath(nativePath, GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, CREATE_NEW,
                           FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    // A directory of that name refuses the open with "access denied".
    if (error == ERROR_ACCESS_DENIED && win::AttributesOf(nativePath) != INVALID_FILE_ATTRIBUTES) {
      return false;
    }
    RaiseOpenError(error, nativePath, "create");
  }
  out = OutputFile{};
  out.handle.h = h;
  out.path = nativePath;
  out.created = true;
  return true;
}

void CreateOrReplace(OutputFile& out, const std::string& nativePath) {
  win::RequireUsableName(nativePath, "create");
  bool existed = win::AttributesOf(nativePath) != INVALID_FILE_ATTRIBUTES;
  HANDLE h = win::OpenPath(nativePath, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_ALWAYS, 0);
  if (h == INVALID_HANDLE_VALUE) RaiseOpenError(GetLastError(), nativePath, "create");
  out = OutputFile{};
  out.handle.h = KeptIfRegular(h, nativePath);
  out.path = nativePath;
  out.created = !existed;
}

void OpenOverTail(OutputFile& out, const std::string& nativePath, size_t back,
                  const FileHandle& held) {
  HANDLE h = INVALID_HANDLE_VALUE;
  if (HandleOpen(held)) {
    if (!DuplicateHandle(GetCurrentProcess(), H(held), GetCurrentProcess(), &h, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      RaiseOsError(win::LastErrno(), "open", nativePath);
    }
  } else {
    std::string why;
    h = H(OpenSharedFile(nativePath, why));
    if (h == INVALID_HANDLE_VALUE) {
      Raise(kPathFileAccess, "cannot append to " + ShownPath(nativePath) + ": it " + why);
    }
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) {
    int err = win::LastErrno();
    ::CloseHandle(h);
    RaiseOsError(err, "open", nativePath);
  }
  if (size.QuadPart < static_cast<long long>(back)) {
    ::CloseHandle(h);
    Raise(kBadRecordNumber,
          "cannot append to " + ShownPath(nativePath) + ": shorter than " + std::to_string(back) + " bytes");
  }
  std::string tail(back, '\0');
  long long at = size.QuadPart - static_cast<long long>(back);
  size_t got = 0;
  int err = back > 0 ? ReadAllAt(h, tail.data(), back, static_cast<uint64_t>(at), got) : 0;
  if (err != 0 || got != back) {
    ::CloseHandle(h);
    RaiseOsError(err != 0 ? err : EIO, "read", nativePath);
  }
  LARGE_INTEGER position;
  position.QuadPart = at;
  if (!SetFilePointerEx(h, position, nullptr, FILE_BEGIN)) {
    err = win::LastErrno();
    ::CloseHandle(h);
    RaiseOsError(err, "seek in", nativePath);
  }
  out = OutputFile{};
  out.handle.h = h;
  out.path = nativePath;
  out.extending = true;
  out.originalLength = size.QuadPart;
  out.originalTail = tail;
}

void WriteOutput(OutputFile& out, std::string_view bytes) {
  if (!HandleOpen(out.handle)) {
    Raise(kBadFileMode, "internal error: an output file is used that is not open");
  }
  WriteAll(out.handle, bytes, out.path.empty() ? "a new file in " + (out.dir.empty() ? std::string(".") : out.dir)
                                               : out.path);
}

void WriteAll(const FileHandle& file, std::string_view bytes, std::string_view path) {
  if (int err = WriteAllHere(H(file), bytes)) RaiseOsError(err, "write", path);
}

void CommitOutput(OutputFile& out) {
  if (!HandleOpen(out.handle)) return;
  if (out.begun) Raise(kBadFileMode, "internal error: an output file is used that is not open");  // a new file is published instead
  HANDLE h = H(out.handle);
  ForgetHandle(h);
  if (!::CloseHandle(h)) {
    Failure failure = OsFailure(win::LastErrno(), "close", out.path);
    out.handle = FileHandle{};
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
  if (HandleOpen(out.handle)) CloseQuietly(H(out.handle));
  if (out.created && !out.path.empty()) RemoveForUndo(out.path, problems);
  if (!out.linkedPath.empty()) RemoveForUndo(out.linkedPath, problems);
  out = OutputFile{};
  return problems;
}

// Windows has no unnamed files: every new file is begun under a temporary
// name.
void AllowUnnamedNewFiles(bool) {}

void BeginNewFile(OutputFile& out, const std::string& nativeDir, NewFileAccess) {
  win::RequireUsableName(nativeDir, "create a file in");
  for (;;) {
    std::string path = PathIn(nativeDir, TempName());
    // Shared for deleting too: the file is renamed to its final name while
    // it is open.
    HANDLE h = win::OpenPath(path, GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, CREATE_NEW, 0);
    if (h != INVALID_HANDLE_VALUE) {
      out = OutputFile{};
      out.handle.h = h;
      out.path = path;
      out.created = true;
      out.begun = true;
      out.dir = nativeDir;
      return;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
    if (Missing(error)) RaiseDirectoryMissing("create a file in", nativeDir);
    RaiseOsError(win::ErrnoOf(error), "create a file in", nativeDir);
  }
}

bool PublishNewFile(OutputFile& out, const std::string& finalName, bool syncDirectory,
                    bool syncData) {
  if (!HandleOpen(out.handle) || !out.begun) {
    Raise(kBadFileMode, "internal error: an output file is used that is not open");
  }
  std::string finalPath = PathIn(out.dir, finalName);
  win::RequireUsableName(finalPath, "publish");
  if (int err = syncData ? SyncData(H(out.handle)) : 0) RaiseOsError(err, "sync", finalPath);
  // Renamed without replacing: an entry of that name stays as it is and
  // the file keeps its temporary name. Write-through: the name is on the
  // disk when the call returns.
  if (!MoveFileExW(win::SysPath(out.path).c_str(), win::SysPath(finalPath).c_str(),
                   MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    RaiseOsError(win::ErrnoOf(error), "publish", finalPath);
  }
  out.linkedPath = finalPath;
  out.created = false;  // the data now lives under the final name only
  if (int err = syncDirectory ? SyncDirectory(out.dir) : 0) {
    UndoPublishedName(out);
    RaiseOsError(err, "sync the directory of", finalPath);
  }
  HANDLE h = H(out.handle);
  out.handle = FileHandle{};
  if (!::CloseHandle(h)) {
    int err = win::LastErrno();
    UndoPublishedName(out);
    RaiseOsError(err, "close", finalPath);
  }
  out = OutputFile{};
  return true;
}

// NTFS (and the other file systems Windows writes) journals its changes of
// names: a name made or removed lasts without a sync of its directory, and
// Windows has no call to sync one. Nothing to do.
int SyncDirectory(const std::string&) { return 0; }

void SyncOutput(OutputFile& out) {
  if (!HandleOpen(out.handle)) {
    Raise(kBadFileMode, "internal error: an output file is used that is not open");
  }
  if (int err = SyncData(H(out.handle))) RaiseOsError(err, "sync", out.path);
}

std::vector<std::string> RemoveStaleTempFiles(const std::string& nativeDir) {
  std::vector<std::string> stale;
  std::vector<DirEntry> entries;
  try {
    entries = ListDirectory(nativeDir);
  } catch (const Failure&) {
    return stale;
  }
  const long self = static_cast<long>(GetCurrentProcessId());
  for (const DirEntry& e : entries) {
    long pid = PidOfTempName(e.name);
    if (pid > 0 && (pid == self || ProcessIsGone(pid))) stale.push_back(e.name);
  }
  std::vector<std::string> removed;
  for (const std::string& name : stale) {
    // Ours are regular files of one name; a link, a second name of another
    // file or anything else called so is not.
    EntryLook look = LookAtEntry(PathIn(nativeDir, name));
    if (look.kind != EntryKind::kRegular || look.links != 1) continue;
    if (DeleteFileW(win::SysPath(PathIn(nativeDir, name)).c_str())) removed.push_back(name);
  }
  return removed;
}

void RemoveFile(const std::string& nativePath) {
  win::RequireUsableName(nativePath, "remove");
  if (!DeleteFileW(win::SysPath(nativePath).c_str())) RaiseOpenError(GetLastError(), nativePath, "remove");
}

void RemoveFileIfPresent(const std::string& nativePath) {
  if (win::UnusableNameWhy(nativePath).empty()) DeleteFileW(win::SysPath(nativePath).c_str());
}

int RemoveFileIfThere(const std::string& nativePath) {
  if (!win::UnusableNameWhy(nativePath).empty()) return EINVAL;
  if (DeleteFileW(win::SysPath(nativePath).c_str()) || Missing(GetLastError())) return 0;
  return win::LastErrno();
}

FileHandle OpenExistingNoFollow(const std::string& nativePath, bool forWriting) {
  win::RequireUsableName(nativePath, "open");
  // A directory opens only for its attributes; it is refused alike either way.
  HANDLE h = win::OpenPath(nativePath, GENERIC_READ | (forWriting ? GENERIC_WRITE : 0), kShareAll,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DWORD attributes = win::AttributesOf(nativePath);
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      RaiseOsError(EISDIR, "open", nativePath);
    }
    RaiseOsError(win::ErrnoOf(error), "open", nativePath);
  }
  std::string kind = win::KindOfOpen(h);
  if (!kind.empty()) {
    ::CloseHandle(h);
    if (kind == "a directory") RaiseOsError(EISDIR, "open", nativePath);
    if (kind == "a symbolic link or junction") RaiseOsError(ELOOP, "open", nativePath);
    RaiseNotRegular(nativePath, kind);
  }
  return FileHandle{h};
}

std::string ReadFileStart(const std::string& nativePath, size_t n) {
  if (!win::UnusableNameWhy(nativePath).empty()) return std::string();
  HANDLE h = win::OpenPath(nativePath, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes(n, '\0');
  size_t got = 0;
  if (!win::KindOfOpen(h).empty() || ReadAllAt(h, bytes.data(), n, 0, got) != 0) got = 0;
  ::CloseHandle(h);
  bytes.resize(got);
  return bytes;
}

void CloseHandle(FileHandle& file) {
  if (HandleOpen(file)) CloseQuietly(H(file));
  file = FileHandle{};
}

void ReplaceFileWhole(const std::string& nativePath, std::string_view contents, NewFileAccess) {
  win::RequireUsableName(nativePath, "replace");
  const std::string dir = win::DirectoryOf(nativePath);
  std::string temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  while (h == INVALID_HANDLE_VALUE) {
    temp = PathIn(dir, TempName());
    h = win::OpenPath(temp, GENERIC_WRITE, kShareAll, CREATE_NEW, 0);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      if (Missing(error)) RaiseDirectoryMissing("create", nativePath);
      RaiseOsError(win::ErrnoOf(error), "create", nativePath);
    }
  }
  ReplaceThroughTemp(h, temp, nativePath, contents, "replace");
}

void RemoveLeftoverFile(const std::string& nativePath) {
  EntryLook look = LookAtEntry(nativePath);
  if (look.kind == EntryKind::kMissing) return;
  if (look.kind != EntryKind::kRegular) {
    Raise(kPathFileAccess, ShownPath(nativePath) + ": not a regular file (" + look.words + "); left alone");
  }
  if (!DeleteFileW(win::SysPath(nativePath).c_str()) && !Missing(GetLastError())) {
    RaiseOsError(win::LastErrno(), "remove", nativePath);
  }
}

bool CreateFlagFile(const std::string& nativePath, std::string_view contents) {
  // Written under a temporary name and renamed into place (never over an
  // entry), so a flag never exists without its contents: a run killed
  // half-way leaves no empty flag that nobody could judge.
  size_t past = win::LastSeparator(nativePath);
  std::string dir = past == 0 ? "." : win::DirectoryOf(nativePath);
  std::string name = nativePath.substr(past);
  OutputFile flag;
  try {
    BeginNewFile(flag, dir);
    WriteOutput(flag, contents);
    // Its data is flushed before it gets its name, so that no crash leaves
    // the flag without its contents.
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
