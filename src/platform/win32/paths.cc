#include "platform/paths.h"

#include <cerrno>

#include "platform/os_error.h"
#include "platform/system.h"
#include "platform/win32/file_core.h"
#include "platform/win32/native.h"
#include "text/failure.h"

namespace pel {

// The program's native paths on Windows use "/" between components, as on
// Linux (the system takes "/" and "\" alike); a drive ("C:/board") and a
// UNC path ("//server/share/dir") stay what they are.
std::string NativeSeparators(std::string_view dosPath) {
  std::string out = win::FromDosBytes(dosPath);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

namespace {

// The entry at `p` as the directory lists it: its name in its real case
// and whether it is a directory (a link counts as what it points to, which
// for a link to a directory Windows marks on the link itself). Empty when
// there is none, or when `name` is no plain name (a wildcard, or a name
// Windows would change or take for a device).
std::string ListedName(const std::string& dir, std::string_view name, bool* isDir) {
  if (name.find_first_of("*?") != std::string_view::npos) return std::string();
  const std::string path = PathIn(dir, std::string(name));
  if (!win::UnusableNameWhy(path).empty()) return std::string();
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileExW(win::SysPath(path).c_str(), FindExInfoBasic, &found,
                              FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  FindClose(h);
  if (isDir) *isDir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A short 8.3 name finds its long name: that is another name, not this one.
  std::wstring wanted = win::Wide(name);
  if (CompareStringOrdinal(found.cFileName, -1, wanted.c_str(), static_cast<int>(wanted.size()),
                           TRUE) != CSTR_EQUAL) {
    return std::string();
  }
  return win::Utf8(found.cFileName);
}

}  // namespace

std::string PathIn(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (win::IsSeparator(dir.back())) return dir + name;
  return dir + "/" + name;
}

std::string CurrentDirectory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return ".";
  std::wstring buf(n, L'\0');
  n = GetCurrentDirectoryW(n, buf.data());
  if (n == 0) return ".";
  buf.resize(n);
  std::string out = win::Utf8(buf);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool MayCreateIn(const std::string& nativeDir) {
  // The access is checked when the directory is opened for adding a file;
  // nothing is made.
  HANDLE h = win::OpenPath(nativeDir.empty() ? "." : nativeDir, FILE_ADD_FILE, win::kShareAll,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

bool MayWrite(const std::string& nativePath) {
  // Opening a device for writing may already do something.
  if (!win::UnusableNameWhy(nativePath).empty()) return false;
  HANDLE h = win::OpenPath(nativePath, GENERIC_WRITE, win::kShareAll, OPEN_EXISTING, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

void MakeDirectory(const std::string& nativePath) {
  win::RequireUsableName(nativePath, "create the directory");
  if (CreateDirectoryW(win::SysPath(nativePath).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
    return;
  }
  RaiseOsError(win::LastErrno(), "create the directory", nativePath);
}

void MakeDirectories(const std::string& nativePath) {
  std::string path = nativePath;
  while (path.size() > 1 && win::IsSeparator(path.back())) path.pop_back();
  if (path.empty() || IsDirectory(path)) return;
  size_t past = win::LastSeparator(path);
  // The root of a drive or a share is there or not: it is never made.
  if (past > 1 && !(past == 3 && path[1] == ':')) MakeDirectories(path.substr(0, past - 1));
  MakeDirectory(path);
  if (!IsDirectory(path)) RaiseOsError(ENOTDIR, "create the directory", path);
}

void RemoveTree(const std::string& nativePath) {
  win::RequireUsableName(nativePath, "remove");
  const std::wstring wide = win::SysPath(nativePath);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    RaiseOsError(win::ErrnoOf(error), "remove", nativePath);
  }
  const bool dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link or junction to a directory is removed as a directory entry of
  // its own, never entered.
  if (dir && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    for (const DirEntry& e : ListDirectory(nativePath)) RemoveTree(PathIn(nativePath, e.name));
  }
  BOOL removed = dir ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str());
  if (!removed) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      RaiseOsError(win::ErrnoOf(error), "remove", nativePath);
    }
  }
}

void MakeSymbolicLink(const std::string& target, const std::string& nativePath) {
  win::RequireUsableName(nativePath, "create the link");
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (IsDirectory(target)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  std::wstring to = win::Wide(target);
  for (wchar_t& c : to) {
    if (c == L'/') c = L'\\';
  }
  if (CreateSymbolicLinkW(win::SysPath(nativePath).c_str(), to.c_str(), flags)) {
    // Some systems (wine among them) answer yes and make nothing.
    if (win::AttributesOf(nativePath) != INVALID_FILE_ATTRIBUTES) return;
    Raise(kPathFileAccess, "cannot create the link " + ShownPath(nativePath) + ": this system makes no symbolic links");
  }
  DWORD error = GetLastError();
  if (error == ERROR_PRIVILEGE_NOT_HELD) {
    Raise(kPermissionDenied, "cannot create the link " + ShownPath(nativePath) +
                                 ": Windows lets only an administrator, or a user with "
                                 "developer mode turned on, make a symbolic link");
  }
  RaiseOsError(win::ErrnoOf(error), "create the link", nativePath);
}

namespace {

bool IsAbsolute(const std::string& p) {
  if (!p.empty() && win::IsSeparator(p[0])) return true;  // rooted, or UNC
  return p.size() >= 3 && p[1] == ':' && win::IsSeparator(p[2]);
}

}  // namespace

std::string AbsolutePath(const std::string& nativePath) {
  if (IsAbsolute(nativePath)) return nativePath;
  if (nativePath.size() >= 2 && nativePath[1] == ':') {
    // "C:name": in the current directory of drive C, which only the system knows.
    std::wstring wide = win::Wide(nativePath);
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(n, L'\0');
    n = n == 0 ? 0 : GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (n == 0) return nativePath;
    full.resize(n);
    std::string out = win::Utf8(full);
    for (char& c : out) {
      if (c == '\\') c = '/';
    }
    return out;
  }
  return PathIn(CurrentDirectory(), nativePath);
}

void RefuseUnusableName(const std::string& nativePath, std::string_view action) {
  win::RequireUsableName(nativePath, action);
}

std::string UnusableNameWords(const std::string& nativePath) { return win::UnusableNameWhy(nativePath); }

bool IsDirectory(const std::string& nativePath) {
  DWORD attributes = win::AttributesOf(nativePath.empty() ? "." : nativePath);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<DirEntry> ListDirectory(const std::string& nativeDir) {
  const std::string dir = nativeDir.empty() ? "." : nativeDir;
  win::RequireUsableName(dir, "list");
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileExW(win::SysPath(PathIn(dir, "*")).c_str(), FindExInfoBasic, &found,
                              FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<DirEntry> out;
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return out;  // a root with nothing in it
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) RaiseDirectoryMissing("list", nativeDir);
    RaiseOsError(win::ErrnoOf(error), "list", nativeDir);
  }
  for (;;) {
    std::string name = win::Utf8(found.cFileName);
    if (name != "." && name != "..") {
      DirEntry e;
      e.name = name;
      e.isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      e.isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      out.push_back(e);
    }
    if (!FindNextFileW(h, &found)) break;
  }
  DWORD error = GetLastError();
  FindClose(h);
  if (error != ERROR_NO_MORE_FILES) RaiseOsError(win::ErrnoOf(error), "list", nativeDir);
  return out;
}

std::string FindNameNoCase(const std::string& nativeDir, std::string_view name) {
  bool isDir = false;
  return ListedName(nativeDir.empty() ? "." : nativeDir, name, &isDir);
}

ResolvedPath ResolvePath(std::string_view dosPath) {
  std::string p = NativeSeparators(dosPath);
  ResolvedPath r;
  std::string current;
  size_t i = 0;
  // What stays as it is: a UNC path's server and share, a drive, a root.
  if (p.size() >= 2 && p[0] == '/' && p[1] == '/') {
    size_t server = p.find('/', 2);
    size_t share = server == std::string::npos ? std::string::npos : p.find('/', server + 1);
    current = share == std::string::npos ? p : p.substr(0, share + 1);
    i = share == std::string::npos ? p.size() + 1 : share + 1;
  } else if (p.size() >= 2 && p[1] == ':') {
    const bool rooted = p.size() >= 3 && p[2] == '/';
    current = p.substr(0, rooted ? 3 : 2);
    i = rooted ? 3 : 2;
  } else if (!p.empty() && p[0] == '/') {
    current = "/";
    i = 1;
  }
  std::vector<std::string> parts;
  while (i <= p.size()) {
    size_t slash = p.find('/', i);
    if (slash == std::string::npos) slash = p.size();
    parts.push_back(p.substr(i, slash - i));
    i = slash + 1;
  }
  bool ok = true;
  bool currentIsDir = current.empty() || IsDirectory(current);
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& part = parts[k];
    bool last = k + 1 == parts.size();
    if (last) r.parentExists = ok && currentIsDir;
    if (part.empty() || part == "." || part == "..") {
      if (!part.empty()) {
        current = PathIn(current, part);
        currentIsDir = ok && IsDirectory(current);
      } else if (last && current.empty()) {
        current = ".";
      }
      continue;
    }
    if (ok) {
      // The file system finds a name in any case; the listing gives its
      // real case.
      std::string match = ListedName(current.empty() ? "." : current, part, &currentIsDir);
      if (!match.empty()) {
        current = PathIn(current, match);
        continue;
      }
      ok = false;
    }
    current = PathIn(current, part);
  }
  r.path = current.empty() ? "." : current;
  if (ok && (parts.empty() || parts.back().empty() || parts.back() == "." || parts.back() == "..")) {
    ok = win::AttributesOf(r.path) != INVALID_FILE_ATTRIBUTES;
    currentIsDir = ok && IsDirectory(r.path);
  }
  r.exists = ok;
  r.isDirectory = ok && currentIsDir;
  return r;
}

}  // namespace pel
