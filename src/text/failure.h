// Failures and their numeric codes.
//
// A failing operation raises a Failure carrying one of the codes below; the
// trap in force (run/traps.h) catches it, reports the code and continues at
// its continuation point. Every part raises the same code for the same kind
// of failure; operating-system errors are mapped onto these codes in one
// place (platform/os_error.h).
#pragma once

#include <string>

namespace pel {

enum ErrorCode : int {
  kIllegalArgument = 5,    // part of a text before a missing ":", negative length
  kOverflow = 6,           // number too large for its integer
  kOutOfMemory = 7,
  kSubscriptRange = 9,
  kOutOfStringSpace = 14,  // a text would grow past its limit
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kBadFileName = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadRecordNumber = 63,
  kBadFileName2 = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccess = 75,
  kPathNotFound = 76,
};

// `what` says in words what failed and where ("cannot create
// /board/net/17.msg: directory not found"); empty when the code says all.
struct Failure {
  int code;
  std::string what = {};
};

[[noreturn]] inline void Raise(int code) { throw Failure{code}; }

}  // namespace pel
