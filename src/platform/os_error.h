// Operating-system errors as the program's failure codes.
//
// Each kind of failure keeps one number wherever it happens: a missing file
// is always 53, a missing directory 76, a full disk 61, and so on.
#pragma once

#include <string>
#include <string_view>

#include "text/failure.h"

namespace pel {

ErrorCode CodeForErrno(int err);

// Whether an OS error met on one destination's own directory or packet is
// confined to that destination (permission, an entry of the wrong kind, a
// link, a name taken) rather than a failure of the disk or the system.
bool ConfinedToDestination(int err);

// Short lower-case words for an OS error: "file not found", "disk full",
// "permission denied"; strerror in lower case for the rare ones.
std::string OsReasonText(int err);



// The failure of `err` with the words "cannot <action> <path>: <reason>"
// ("cannot <action>: <reason>" when `path` is empty).
Failure OsFailure(int err, std::string_view action, std::string_view path);

// Throws OsFailure(err, action, path).
[[noreturn]] void RaiseOsError(int err, std::string_view action, std::string_view path);

// Raises kPathNotFound with "cannot <action> <path>: directory not found",
// for an ENOENT whose directory is the missing part.
[[noreturn]] void RaiseDirectoryMissing(std::string_view action, std::string_view path);

}  // namespace pel
