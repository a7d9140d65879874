// What every Windows part of the platform shares, for src/platform/win32/
// alone: paths and texts between the program's UTF-8 and the system's
// UTF-16, and the system's error numbers as the program's (the same errno
// values the POSIX side reports, so that one table gives codes and words).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace pel::win {

// UTF-8 to UTF-16 and back; bytes that are not UTF-8 become U+FFFD.
std::wstring Wide(std::string_view utf8);
// Bytes in the code page `codePage` (CP_OEMCP, CP_ACP) to UTF-16.
std::wstring WideFrom(std::string_view bytes, UINT codePage);
std::string Utf8(std::wstring_view wide);
// UTF-16 to bytes in the code page `codePage`; a character the code page
// lacks becomes "?".
std::string BytesIn(std::wstring_view wide, UINT codePage);

// The errno value the program uses for a Windows error (GetLastError):
// ERROR_FILE_NOT_FOUND is ENOENT, ERROR_ACCESS_DENIED EACCES,
// ERROR_SHARING_VIOLATION and ERROR_LOCK_VIOLATION EBUSY, ERROR_DISK_FULL
// ENOSPC, and so on; an error without a counterpart is EIO.
int ErrnoOf(DWORD error);
// ErrnoOf(GetLastError()).
int LastErrno();

}  // namespace pel::win
