#include "platform/durable.h"

#include <cerrno>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/system.h"
#include "platform/win32/file_core.h"
#include "platform/win32/native.h"
#include "platform/win32/write_core.h"
#include "text/failure.h"

namespace pel {

namespace {

using win::kShareAll;

HANDLE H(const FileHandle& file) { return static_cast<HANDLE>(file.h); }

// A state file is a regular file with one name; anything else was put
// there by someone else.
void RequirePlainFile(HANDLE h, const std::string& path) {
  unsigned long links = 0;
  std::string kind = win::KindOfOpen(h, &links);
  if (!kind.empty() || links != 1) {
    ::CloseHandle(h);
    Raise(kPathFileAccess, "cannot use " + ShownPath(path) + ": not a plain file of Pelidor's (" +
                               (kind.empty() ? "it has more than one name" : "not a regular file") +
                               ")");
  }
}

bool Missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

FileIdentity IdentityOf(HANDLE h) {
  FileIdentity id;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    id.error = win::ErrnoOf(GetLastError());
    return id;
  }
  id.present = true;
  id.device = info.dwVolumeSerialNumber;
  id.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return id;
}

}  // namespace

FileHandle OpenStateFileForAppend(const std::string& path) {
  win::RequireUsableName(path, "open");
  HANDLE h = win::OpenPath(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS,
                           FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) RaiseOsError(win::LastErrno(), "open", path);
  RequirePlainFile(h, path);
  NoteAppending(h);
  return FileHandle{h};
}

StateFileRead ReadStateFileWithin(const std::string& path, uint64_t limit) {
  StateFileRead read;
  win::RequireUsableName(path, "open");
  HANDLE h = win::OpenPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE && Missing(GetLastError())) return read;
  if (h == INVALID_HANDLE_VALUE) RaiseOsError(win::LastErrno(), "open", path);
  RequirePlainFile(h, path);
  FileIdentity id = IdentityOf(h);
  if (!id.present) {
    ::CloseHandle(h);
    RaiseOsError(id.error != 0 ? id.error : EIO, "read", path);
  }
  read.present = true;
  read.size = id.size;
  // The owner is not compared here: FAT volumes keep none, and on NTFS a
  // file an administrator makes belongs to the Administrators group, so a
  // comparison would refuse the sysop's own record. The board directory's
  // access list is what keeps others from writing it.
  read.ownership.ownersKept = false;
  if (read.size > limit) {
    read.tooLarge = true;
    ::CloseHandle(h);
    return read;
  }
  char buf[65536];
  for (;;) {
    const uint64_t room = limit + 1 - read.bytes.size();
    const size_t want = static_cast<size_t>(room < sizeof buf ? room : sizeof buf);
    size_t got = 0;
    if (int err = ReadAllAt(h, buf, want, read.bytes.size(), got)) {
      ::CloseHandle(h);
      RaiseOsError(err, "read", path);
    }
    if (got == 0) break;
    read.bytes.append(buf, got);
    if (read.bytes.size() > limit) {
      read.tooLarge = true;
      read.bytes.clear();
      break;
    }
  }
  ::CloseHandle(h);
  return read;
}

// The volume's serial number and the file's 64-bit index name one file as
// a device and an inode do.
FileIdentity IdentityOfHandle(const FileHandle& file) { return IdentityOf(H(file)); }

FileIdentity IdentityOfPath(const std::string& path) {
  if (!win::UnusableNameWhy(path).empty()) return FileIdentity{};
  HANDLE h = win::OpenPath(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return FileIdentity{};
  FileIdentity id = win::KindOfOpen(h).empty() ? IdentityOf(h) : FileIdentity{};
  ::CloseHandle(h);
  return id;
}

// Windows sets no limit on the handles a process holds open, short of the
// memory for them: there is nothing to raise, and no limit to tell.
uint64_t RaiseOpenFileLimit(uint64_t) { return UINT64_MAX; }

uint64_t OpenFileLimit() { return UINT64_MAX; }

}  // namespace pel
