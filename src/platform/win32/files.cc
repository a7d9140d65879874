// The opens of each kind of file on Windows, with what each makes sure of
// the entry it opens; the rest of the program's file verbs are written
// once above the system's calls (files_common.cc).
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
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) look.error = win::ErrnoOf(error);
    return look;
  }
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


// NTFS (and the other file systems Windows writes) journals its changes of
// names: a name made or removed lasts without a sync of its directory, and
// Windows has no call to sync one. Nothing to do.
int SyncDirectory(const std::string&) { return 0; }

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

}  // namespace pel
