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

// The volume's serial number and the file's 64-bit index name one file as
// a device and an inode do.
FileIdentity IdentityOfHandle(const FileHandle& file) { return IdentityOf(H(file)); }

FileIdentity IdentityOfPath(const std::string& path) {
  if (!win::UnusableNameWhy(path).empty()) return FileIdentity{};
  HANDLE h = win::OpenPath(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) {
    FileIdentity missing;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) missing.error = win::ErrnoOf(error);
    return missing;
  }
  FileIdentity id = win::KindOfOpen(h).empty() ? IdentityOf(h) : FileIdentity{};
  ::CloseHandle(h);
  return id;
}

// Opened through a junction or a link (no FILE_FLAG_OPEN_REPARSE_POINT),
// so that an alias gives the directory it leads to; a directory opens
// only with backup semantics.
FileIdentity IdentityOfDirectory(const std::string& path) {
  FileIdentity id;
  if (!win::UnusableNameWhy(path).empty()) {
    id.error = ENOENT;
    return id;
  }
  HANDLE h = win::OpenPath(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) {
    id.error = win::ErrnoOf(GetLastError());
    return id;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    id.error = win::ErrnoOf(GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    id.error = ENOTDIR;
  } else {
    id = IdentityOf(h);
    id.size = 0;
  }
  ::CloseHandle(h);
  return id;
}

// Windows sets no limit on the handles a process holds open, short of the
// memory for them: there is nothing to raise, and no limit to tell.
uint64_t RaiseOpenFileLimit(uint64_t) { return UINT64_MAX; }

uint64_t OpenFileLimit() { return UINT64_MAX; }

}  // namespace pel
