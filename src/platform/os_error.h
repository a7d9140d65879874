// Operating-system errors as the program's failure codes.
//
// Each kind of failure keeps one number wherever it happens: a missing file
// is always 53, a missing directory 76, a full disk 61, and so on.
#pragma once

#include "text/failure.h"

namespace pel {

ErrorCode CodeForErrno(int err);
[[noreturn]] void RaiseErrno(int err);

}  // namespace pel
