// Failures and their numeric codes.
//
// A failing operation raises a Failure carrying one of the codes below and,
// when a file or directory is involved, a line in words saying what failed
// on which path. The trap in force (run/traps.h) catches it, reports it and
// continues at its continuation. Every part raises the same code for the
// same kind of failure; operating-system errors are mapped onto these codes
// in one place (platform/os_error.h).
#pragma once

#include <string>

namespace pel {

enum ErrorCode : int {
  kIllegalArgument = 5,    // part of a text before a missing ":", negative length
  kOverflow = 6,           // number too large for its integer
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,  // a text would grow past its limit
  kDeviceTimeout = 24,     // ETIMEDOUT
  kFileNotFound = 53,
  kBadFileMode = 54,       // writing to an output that is not open
  kInternalError = 51,     // an exception that is no Failure: a fault of the program
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kBadRecordNumber = 63,
  kBadFileName = 64,       // a name too long or not valid
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,  // ENXIO, ENODEV
  kPermissionDenied = 70,
  kPathFileAccess = 75,    // an entry of the wrong kind, or any other OS error
  kPathNotFound = 76,
};

// Whose fault a failure is. A fault of the message's own data (an
// address, a date, a text) refuses that message: it is reported, marked
// and never tried again. A failure of the system (a file, a directory, the
// operating system, the program itself) leaves the message for the next
// run. A fault of the board's configuration that only a message shows
// (an AKA without a zone, a number too large in ADDRESS) is neither: the
// sender did nothing wrong and a run cannot send it until PELIDOR.CFG is
// fixed, so it is reported and left unmarked while the run goes on with the
// others. The traps decide by this kind alone.
enum class FailureKind { kMessage, kSystem, kConfig };

// `what` says in words what failed and where ("cannot create
// /board/net/17.msg: directory not found", "net 99999 of \"1:99999/1\" is
// above 32767"). A message fault raised deep inside a rule has no words
// yet; the phase that called the rule adds them, since only it knows which
// value was read. `osError` keeps the operating system's own error number
// (0 when there is none), so a writer can tell a problem of one
// destination from one of the whole disk.
struct Failure {
  ErrorCode code;
  std::string what = {};
  FailureKind kind = FailureKind::kMessage;
  int osError = 0;
};

// A fault of the message, without words (the phase adds them).
[[noreturn]] inline void Raise(ErrorCode code) { throw Failure{code, std::string()}; }
// A failure of the system, in words.
[[noreturn]] inline void Raise(ErrorCode code, std::string what) {
  throw Failure{code, std::move(what), FailureKind::kSystem};
}
// A fault of the message, in words.
[[noreturn]] inline void RaiseFault(ErrorCode code, std::string what) {
  throw Failure{code, std::move(what), FailureKind::kMessage};
}

}  // namespace pel
