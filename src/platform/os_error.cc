#include "platform/os_error.h"

#include <cerrno>

#include "text/failure.h"

namespace pel {

ErrorCode CodeForErrno(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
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

void RaiseErrno(int err) { Raise(CodeForErrno(err)); }

}  // namespace pel
