/*
 * Path checks and raw I/O loops for the Windows file verbs. UnusableNameWhy walks a path one
 * component at a time and refuses names Windows would alter or take for a device;
 * RequireUsableName throws on its answer. OpenPath and AttributesOf widen UTF-8 through SysPath,
 * which gives long paths the "\\?\" prefix. The read and write loops return 0 or an errno value,
 * and WriteAllHere appends only for handles registered with NoteAppending.
 */
#include "platform/win32/file_core.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "platform/os_error.h"
#include "platform/system.h"
#include "platform/win32/write_core.h"
#include "text/failure.h"

namespace pel::win {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Scans back from the end, taking either slash, so "mail/in/x.pkt" gives 8, the length of
// "mail/in/".
size_t LastSeparator(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i;
  }
  return 0;
}

namespace {

// Only ASCII letters are upper-cased, so "nul" and "Com3" match; COM and LPT take a single digit 1
// to 9, so "COM0" and "COM10" do not.
bool IsDeviceName(std::string_view base) {
  std::string upper;
  for (char c : base) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* name : kNames) {
    if (upper == name) return true;
  }
  return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

std::string Quoted(std::string_view part) { return "\"" + ShownPath(part) + "\""; }

}  // namespace

std::string UnusableNameWhy(std::string_view path) {
  size_t i = 0;
  int skip = 0;  // the server and the share of a UNC path
  // "//srv/share/a./b" starts past the two slashes with skip 2, so "srv" and "share" pass
  // unchecked and "a." is refused for its dot.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    i = 2;
    // "//./..." names the system's devices; "//?/C:/..." is a path as it
    // is, its first component (the drive) taken as it is too.
    if (path.size() >= 4 && path[2] == '.' && IsSeparator(path[3])) {
      return Quoted(path.substr(0, 4)) + " names a device on Windows, not a file";
    }
    if (path.size() >= 4 && path[2] == '?' && IsSeparator(path[3])) {
      i = 4;
      skip = 1;
    } else {
      skip = 2;
    }
  } else if (path.size() >= 2 && path[1] == ':' &&
             ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    i = 2;
  }
  // The loop runs once with i equal to the size, so the last component is checked even without a
  // separator after it; i then passes the size and the loop ends.
  while (i <= path.size()) {
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view part = path.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == "." || part == "..") continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    if (part.back() == '.') {
      return Quoted(part) + " ends in a dot, which Windows would drop from the name";
    }
    if (part.back() == ' ') {
      return Quoted(part) + " ends in a blank, which Windows would drop from the name";
    }
    if (part.find(':') != std::string_view::npos) {
      return Quoted(part) + " holds a colon, which Windows takes for a stream of a file";
    }
    // "NUL", "nul.msg" and "NUL .MSG" all name the device.
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    if (IsDeviceName(base)) return Quoted(base) + " is a device name on Windows, not a file";
  }
  return std::string();
}

// Throws kBadFileName with EINVAL, e.g. cannot open C:\x\nul: "nul" is a device name on Windows,
// not a file.
void RequireUsableName(const std::string& path, std::string_view action) {
  std::string why = UnusableNameWhy(path);
  if (why.empty()) return;
  std::string what = "cannot ";
  what += action;
  what += ' ';
  what += ShownPath(path);
  what += ": ";
  what += why;
  throw Failure{kBadFileName, what, FailureKind::kSystem, EINVAL};
}

namespace {

// Lead bytes C2-DF take one continuation byte (0x80 to 0xBF), E0-EF two, F0-F4 three; C0, C1,
// F5-FF, a stray continuation byte and a sequence cut off by the end are refused.
bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t more = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
    } else if (c >= 0x80) {
      return false;
    }
    for (size_t k = 1; k <= more; ++k) {
      if (i + k >= s.size()) return false;
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if (d < 0x80 || d > 0xBF) return false;
    }
    i += more + 1;
  }
  return true;
}

}  // namespace

// Valid UTF-8 is kept, so a path the program built is not converted twice; anything else goes to
// UTF-16 from the OEM code page.
std::string FromDosBytes(std::string_view bytes) {
  if (ValidUtf8(bytes)) return std::string(bytes);
  return Utf8(WideFrom(bytes, CP_OEMCP));
}

std::string ToDosBytes(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii || !ValidUtf8(text)) return std::string(text);
  return BytesIn(Wide(text), CP_OEMCP);
}

std::wstring SysPath(const std::string& path) {
  std::wstring wide = Wide(path);
  // CreateDirectoryW stops short of the others, at 248.
  constexpr size_t kOrdinaryLimit = 240;
  if (wide.size() < kOrdinaryLimit) return wide;
  // A path already in the "//?/" form only has its slashes turned to backslashes, as the system
  // does not normalise that form.
  if (wide.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == '?' &&
      IsSeparator(path[3])) {
    for (wchar_t& c : wide) {
      if (c == L'/') c = L'\\';
    }
    return wide;
  }
  // The first call, with no buffer, gives the size including the terminating null; the second
  // gives the length without it, so a result not below the buffer's size leaves the wide path as
  // it was.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return wide;
  full.resize(n);
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

HANDLE OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return CreateFileW(SysPath(path).c_str(), access, share, nullptr, disposition,
                     flags == 0 ? FILE_ATTRIBUTE_NORMAL : flags, nullptr);
}

DWORD AttributesOf(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(SysPath(path).c_str());
}

std::string KindOfAttributes(DWORD attributes) {
  // Every reparse point (a symbolic link, a junction, a mount point) is a
  // link here: what it leads to was not put in the directory by its owner.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "a symbolic link or junction";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a directory";
  if (attributes & FILE_ATTRIBUTE_DEVICE) return "a device";
  return std::string();
}

std::string KindOfOpen(HANDLE h, unsigned long* links) {
  // Only a disk file goes on to its attributes; any other type, or unreadable attributes, returns
  // early and leaves links untouched.
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: return "a pipe";
    case FILE_TYPE_CHAR: return "a device";
    default: return "not a disk file";
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return "not a disk file";
  if (links != nullptr) *links = info.nNumberOfLinks;
  return KindOfAttributes(info.dwFileAttributes);
}

}  // namespace pel::win

namespace pel {

namespace {

// The handles registered for appending; every access holds appendingLock, and WriteAllHere looks
// its handle up once per call.
std::mutex appendingLock;
std::set<HANDLE>& Appending() {
  static std::set<HANDLE> handles;
  return handles;
}

bool IsAppending(HANDLE h) {
  std::lock_guard<std::mutex> hold(appendingLock);
  return Appending().count(h) != 0;
}

}  // namespace

void NoteAppending(HANDLE h) {
  std::lock_guard<std::mutex> hold(appendingLock);
  Appending().insert(h);
}

// A closed handle's value may be given to a later open, so it must be forgotten before closing, or
// the next file under that value would be appended to.
void ForgetHandle(HANDLE h) {
  std::lock_guard<std::mutex> hold(appendingLock);
  Appending().erase(h);
}

// Writes chunks of at most 1 GiB, each at an offset split over two DWORDs: 5 GiB (0x140000000)
// gives OffsetHigh 1, Offset 0x40000000. A write of zero bytes counts as ENOSPC, so the loop
// cannot spin.
int WriteAllAt(HANDLE h, std::string_view bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED at{};
    uint64_t where = offset + done;
    at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &n, &at)) return win::LastErrno();
    if (n == 0) return ENOSPC;
    done += n;
  }
  return 0;
}

int WriteAllHere(HANDLE h, std::string_view bytes) {
  const bool append = IsAppending(h);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD n = 0;
    BOOL ok;
    if (append) {
      // Both halves of the offset all ones: the system writes at the end
      // of the file as it is at that moment.
      OVERLAPPED end{};
      end.Offset = 0xFFFFFFFFu;
      end.OffsetHigh = 0xFFFFFFFFu;
      ok = WriteFile(h, bytes.data() + done, chunk, &n, &end);
    } else {
      ok = WriteFile(h, bytes.data() + done, chunk, &n, nullptr);
    }
    if (!ok) return win::LastErrno();
    if (n == 0) return ENOSPC;
    done += n;
  }
  return 0;
}

// got counts the bytes that arrived; the end of the file, seen as ERROR_HANDLE_EOF or a read of
// zero, stops early and still returns 0, so a short got is no error.
int ReadAllAt(HANDLE h, char* data, size_t length, uint64_t offset, size_t& got) {
  got = 0;
  while (got < length) {
    OVERLAPPED at{};
    uint64_t where = offset + got;
    at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - got, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(h, data + got, chunk, &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return win::LastErrno();
    }
    if (n == 0) break;
    got += n;
  }
  return 0;
}

int SyncData(HANDLE h) { return FlushFileBuffers(h) ? 0 : win::LastErrno(); }

int SetFileLength(HANDLE h, uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) ? 0 : win::LastErrno();
}

}  // namespace pel
