/*
 * Maps POSIX errno values to the program's failure codes and to short lower-case reason words, and
 * turns them into thrown Failure values. OsFailure combines CodeForErrno, OsReasonText and the
 * private FailureText into one Failure of kind kSystem that keeps the raw errno. RaiseOsError and
 * RaiseDirectoryMissing throw such failures.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

#include "platform/system.h"
#include "text/failure.h"

namespace pel {

namespace {

// With action "open", an empty path and reason "disk full", the text is "cannot open: disk full".
// A non-empty path goes through ShownPath and is set off by a blank.
std::string FailureText(std::string_view action, std::string_view path, std::string_view reason) {
  std::string what = "cannot ";
  what += action;
  if (!path.empty()) {
    what += ' ';
    what += ShownPath(path);
  }
  what += ": ";
  what += reason;
  return what;
}

}  // namespace

// Several errno values share one code. ENOENT gives kFileNotFound, but ENOTDIR gives
// kPathNotFound. Any value not listed, 0 included, falls to kPathFileAccess.
ErrorCode CodeForErrno(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return kPermissionDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG: return kDiskFull;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case EIO: return kDeviceIoError;
    case EEXIST: return kFileAlreadyExists;
    case EISDIR:
    case EBUSY:
    case ELOOP: return kPathFileAccess;
    case ENAMETOOLONG:
    case EINVAL: return kBadFileName;
    case ENXIO:
    case ENODEV: return kDeviceUnavailable;
    case ENOMEM: return kOutOfMemory;
    case ETIMEDOUT: return kDeviceTimeout;
    default: return kPathFileAccess;
  }
}


std::string OsReasonText(int err) {
  switch (err) {
    case ENOENT: return "file not found";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "read-only file system";
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return "disk full";
    case EIO: return "input/output error";
    case EMFILE:
    case ENFILE: return "too many open files";
    case EEXIST: return "already exists";
    case EISDIR: return "is a directory";
    case ENOTDIR: return "not a directory";
    case ENAMETOOLONG: return "name too long";
    // A file another program holds open without sharing it (Windows), or
    // a mount point in use.
    case EBUSY: return "in use by another program";
    // The words the C library of Linux has; Windows' has none for these.
    case ELOOP: return "too many levels of symbolic links";
    case ENOTEMPTY: return "directory not empty";
    case EINVAL: return "invalid argument";
    case EFBIG: return "file too large";
    case ENXIO: return "no such device or address";
    case ENODEV: return "no such device";
    case ETIMEDOUT: return "connection timed out";
    default: break;
  }
  // Values not listed take the C library's own message, with only the ASCII letters A to Z
  // lowered. "No such process" thus becomes "no such process".
  std::string text = std::strerror(err);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool ConfinedToDestination(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case EEXIST:
      return true;
    default:
      return false;
  }
}

Failure OsFailure(int err, std::string_view action, std::string_view path) {
  return Failure{CodeForErrno(err), FailureText(action, path, OsReasonText(err)),
                 FailureKind::kSystem, err};
}

void RaiseOsError(int err, std::string_view action, std::string_view path) {
  throw OsFailure(err, action, path);
}

void RaiseDirectoryMissing(std::string_view action, std::string_view path) {
  // ENOENT stays the system error here while the code is kPathNotFound; OsFailure would give
  // kFileNotFound for the same errno.
  throw Failure{kPathNotFound, FailureText(action, path, "directory not found"),
                FailureKind::kSystem, ENOENT};
}

}  // namespace pel
