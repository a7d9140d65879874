// The system's file calls on Windows (see platform/os_calls.h). Offsets go
// through an OVERLAPPED offset on the handle (64-bit), never through the
// handle's position; on a handle opened without FILE_FLAG_OVERLAPPED the
// system still moves that position past what was read or written, so a
// caller that writes at the position after one sets it first.
#include "platform/os_calls.h"

#include <algorithm>
#include <cerrno>

#include "platform/paths.h"
#include "platform/win32/file_core.h"
#include "platform/win32/native.h"
#include "platform/win32/write_core.h"

namespace pel::os {

namespace {

HANDLE H(const FileHandle& file) { return static_cast<HANDLE>(file.h); }

OsError Last() { return OsError{win::LastErrno()}; }
OsError Ok() { return OsError{}; }

OVERLAPPED At(uint64_t where) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(where >> 32);
  return at;
}

// The byte HoldLock locks: far past any real end of the file, since a lock
// on the file's own bytes would stop every other program from writing them.
constexpr uint64_t kChangeLockByte = 0x7FFFFFFFFFFFFFF0ULL;

}  // namespace

OsError OpenFile(const std::string& path, OpenHow how, FileHandle& file) {
  DWORD access = how.access == Access::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  if (how.removable) access |= DELETE;
  DWORD disposition = OPEN_EXISTING;
  // A new file may be renamed to its final name while it is open.
  if (how.create == Create::kNew) {
    access |= DELETE;
    disposition = CREATE_NEW;
  }
  if (how.create == Create::kAlways) {
    // A link planted under the name is never written through.
    DWORD there = win::AttributesOf(path);
    if (!how.followLink && there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return OsError{ELOOP};
    }
    disposition = CREATE_ALWAYS;
  }
  HANDLE h = win::OpenPath(path, access, win::kShareAll, disposition,
                           how.followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return Last();
  // Written at the file's end as it is at each write (see WriteAllHere).
  if (how.append) NoteAppending(h);
  file.h = h;
  return Ok();
}

// Windows has no unnamed files: every new file is begun under a temporary
// name.
OsError OpenUnnamedIn(const std::string&, NewFileAccess, FileHandle&) { return OsError{EOPNOTSUPP}; }
bool UnnamedFilesPossible() { return false; }
OsError LinkUnnamed(const FileHandle&, const std::string&) { return OsError{EOPNOTSUPP}; }

// A new file takes the access list its directory passes on, whatever is
// asked: the sysop sets who may read the board's and the mailer's
// directories there.
OsError SetNewFileMode(const FileHandle&, NewFileAccess) { return Ok(); }

bool OpenedRegularFile(const FileHandle& file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(H(file)) == FILE_TYPE_DISK && GetFileInformationByHandle(H(file), &info) &&
         (info.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

OsError Describe(const FileHandle& file, Description& description) {
  if (GetFileType(H(file)) != FILE_TYPE_DISK) {
    description = Description{};
    return Ok();
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(H(file), &info)) return Last();
  description.regular =
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
  description.links = info.nNumberOfLinks;
  description.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return Ok();
}

// The owner is not compared here: FAT volumes keep none, and on NTFS a
// file an administrator makes belongs to the Administrators group, so a
// comparison would refuse the sysop's own record. The board directory's
// access list is what keeps others from writing it.
OsError OwnershipOf(const FileHandle&, FileOwnership& ownership) {
  ownership = FileOwnership{};
  ownership.ownersKept = false;
  return Ok();
}

OsError Close(FileHandle& file) {
  HANDLE h = H(file);
  file = FileHandle{};
  ForgetHandle(h);
  return ::CloseHandle(h) ? Ok() : Last();
}

OsError Duplicate(const FileHandle& file, FileHandle& copy) {
  HANDLE h = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), H(file), GetCurrentProcess(), &h, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return Last();
  }
  copy.h = h;
  return Ok();
}

OsError ReadAt(const FileHandle& file, uint64_t offset, char* data, size_t length, size_t& got) {
  return OsError{ReadAllAt(H(file), data, length, offset, got)};
}

OsError WriteAt(const FileHandle& file, uint64_t offset, std::string_view bytes) {
  return OsError{WriteAllAt(H(file), bytes, offset)};
}

OsError WriteHere(const FileHandle& file, std::string_view bytes) {
  return OsError{WriteAllHere(H(file), bytes)};
}

OsError SetPosition(const FileHandle& file, uint64_t offset) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(H(file), position, nullptr, FILE_BEGIN) ? Ok() : Last();
}

OsError SizeOf(const FileHandle& file, uint64_t& size) {
  LARGE_INTEGER got{};
  if (!GetFileSizeEx(H(file), &got)) return Last();
  size = static_cast<uint64_t>(got.QuadPart);
  return Ok();
}

OsError Truncate(const FileHandle& file, uint64_t length) {
  return OsError{SetFileLength(H(file), length)};
}

// FlushFileBuffers writes the file's data and what describes it alike.
OsError SyncData(const FileHandle& file) { return FlushFileBuffers(H(file)) ? Ok() : Last(); }
OsError SyncWhole(const FileHandle& file) { return SyncData(file); }

// Windows has no call that starts the write-back without waiting for it.
OsError StartWriteBack(const FileHandle&, uint64_t, uint64_t) { return Ok(); }

OsError HoldLock(const FileHandle& file) {
  OVERLAPPED at = At(kChangeLockByte);
  return LockFileEx(H(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) ? Ok() : Last();
}

void ReleaseLock(const FileHandle& file) {
  OVERLAPPED at = At(kChangeLockByte);
  UnlockFileEx(H(file), 0, 1, 0, &at);
}

OsError Unlink(const std::string& path) {
  return DeleteFileW(win::SysPath(path).c_str()) ? Ok() : Last();
}

// Removed through the handle: the very file that was opened, whatever its
// name is by now.
OsError RemoveOpened(const FileHandle& file, const std::string&) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (SetFileInformationByHandle(H(file), FileDispositionInfo, &disposition, sizeof disposition)) {
    return Ok();
  }
  return Last();
}

// Never replaces an entry, and follows a link at neither name.
OsError Rename(const std::string& from, const std::string& to) {
  return MoveFileExW(win::SysPath(from).c_str(), win::SysPath(to).c_str(), 0) ? Ok() : Last();
}

OsError GlanceAt(const std::string& path, Glance& glance) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // The entry itself: a link's own attributes and times, never its target's.
  if (!GetFileAttributesExW(win::SysPath(path).c_str(), GetFileExInfoStandard, &data)) return Last();
  FILETIME nowFt;
  GetSystemTimeAsFileTime(&nowFt);
  auto ticks = [](const FILETIME& ft) {
    return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) |
                                  ft.dwLowDateTime);
  };
  glance.ageSeconds = static_cast<long>((ticks(nowFt) - ticks(data.ftLastWriteTime)) / 10000000LL);
  glance.directoryOrLink =
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
  return Ok();
}

OsError NameWithoutReplacing(const std::string& from, const std::string& to, bool& fromRemains) {
  // Renamed without replacing: an entry of that name stays as it is and
  // the file keeps its old name. Write-through: the name is on the disk
  // when the call returns.
  fromRemains = false;
  if (MoveFileExW(win::SysPath(from).c_str(), win::SysPath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return Ok();
  }
  return Last();
}

OsError RenameReplacing(const std::string& from, const std::string& to) {
  // Write-through: the new name is on the disk when the call returns. NTFS
  // journals the change of names, so no sync of the directory follows.
  if (MoveFileExW(win::SysPath(from).c_str(), win::SysPath(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Ok();
  }
  int err = win::LastErrno();
  // Windows refuses to replace a directory as "access denied"; the words
  // say what is in the way, as they do on Linux.
  const DWORD there = win::AttributesOf(to);
  if (err == EACCES && there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    err = EISDIR;
  }
  return OsError{err};
}

OsError ListNames(const std::string& dir, std::vector<std::string>& names) {
  const std::string where = dir.empty() ? std::string(".") : dir;
  if (!win::UnusableNameWhy(where).empty()) return OsError{EINVAL};
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileExW(win::SysPath(PathIn(where, "*")).c_str(), FindExInfoBasic, &found,
                              FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    // A root with nothing in it.
    return GetLastError() == ERROR_FILE_NOT_FOUND ? Ok() : Last();
  }
  do {
    std::string name = win::Utf8(found.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return Ok();
}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool IsPathSeparator(char c) { return win::IsSeparator(c); }

bool PathsHaveDrives() { return true; }

}  // namespace pel::os

namespace pel {

// New files take their directory's access list; there is no umask.
void MakeFilesWithTheirModes() {}

}  // namespace pel
