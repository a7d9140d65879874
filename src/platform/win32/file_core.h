// What the Windows file verbs share, for src/platform/win32/ alone: the
// names Windows would not keep as written, opening a path, and what an
// entry is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/native.h"

namespace pel::win {

// Files the board, MSGFORM and the mailer use too are shared every way, so
// that none of them finds a file Pelidor holds locked against it (and a
// file of Pelidor's may be renamed while it is open).
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsSeparator(char c);
// The index just past the separator before the last component; 0 when
// there is none.
size_t LastSeparator(const std::string& path);

// Why a component of `path` cannot name a file or a directory on Windows:
// a name ending in a dot or a blank (which the system drops, landing on
// another entry), a device name (NUL, CON, PRN, AUX, COM1-9, LPT1-9, with
// or without an extension), or a colon past the drive (a stream of a
// file). "" when every component can be used. A drive ("C:") and the
// server and share of a UNC path ("//server/share") are taken as they are.
std::string UnusableNameWhy(std::string_view path);
// Raises kBadFileName "cannot <action> <path>: <why>" for such a path.
void RequireUsableName(const std::string& path, std::string_view action);

// Bytes of PELIDOR.CFG (or of a path built from them) as UTF-8: text that
// is valid UTF-8 (plain ASCII, or a path the program built) stays as it
// is; anything else was written by a DOS program in the console's OEM code
// page and is converted from it.
std::string FromDosBytes(std::string_view bytes);
// The other way: a UTF-8 path (the program's, or the system's name of an
// entry) as the console's OEM code page writes it, which is how the board's
// texts, the log and the screen take every byte. Bytes that are no UTF-8
// are such a path already and stay as they are.
std::string ToDosBytes(std::string_view text);

// A UTF-8 path as the system's calls take it. One too long for the
// system's ordinary limit (260 characters) is made absolute and given the
// "//?/" form that lifts the limit; the name rules above have already
// refused what that form would keep differently (trailing dots, blanks).
std::wstring SysPath(const std::string& path);

// CreateFileW on a UTF-8 path; INVALID_HANDLE_VALUE and GetLastError() as
// the system leaves them on failure.
HANDLE OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
// GetFileAttributesW on a UTF-8 path (INVALID_FILE_ATTRIBUTES when missing).
DWORD AttributesOf(const std::string& path);

// What an open handle is, in a sysop's words, for a refusal: "a directory",
// "a symbolic link or junction", "a device", "a pipe"; "" for a regular
// disk file. `links` receives its number of names.
std::string KindOfOpen(HANDLE h, unsigned long* links = nullptr);
// The same from attributes looked at without opening.
std::string KindOfAttributes(DWORD attributes);

}  // namespace pel::win
