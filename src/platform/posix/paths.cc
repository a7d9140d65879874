/*
 * Turns DOS-style paths into POSIX paths and makes, lists and removes files and directories.
 * ResolvePath walks a path one part at a time through MatchName, which tries the exact name first
 * and falls back to a case-blind scan of the directory. Exists and IsDirectory count a symbolic
 * link as what it points to. Failures are raised through RaiseOsError with an action and the path,
 * except where a missing name is an ordinary answer. RefuseUnusableName and UnusableNameWords find
 * nothing to refuse here.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_calls.h"
#include "platform/os_error.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

// Only backslashes change: "MSG\IN" becomes "MSG/IN", and a drive letter stays as text.
std::string NativeSeparators(std::string_view dosPath) {
  std::string out(dosPath);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

namespace {

// True when lstat or stat finds the name. A dangling link exists and is not a directory. isDir may
// be null.
bool Exists(const std::string& p, bool* isDir) {
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) {
    if (stat(p.c_str(), &st) != 0) return false;
  } else if (S_ISLNK(st.st_mode)) {
    // A link counts as what it points to; a dangling link still exists.
    struct stat target;
    if (stat(p.c_str(), &target) == 0) st = target;
  }
  if (isDir) *isDir = S_ISDIR(st.st_mode);
  return true;
}

}  // namespace

std::string PathIn(const std::string& dir, const std::string& name) {
  // An empty dir leaves the name as it is, so a relative path stays relative. A dir ending in '/'
  // gets no second one, so "/" and "a" give "/a".
  if (dir.empty()) return name;
  // Made in one string: a packet's path is joined for every message.
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  if (dir.back() != '/') path += '/';
  path += name;
  return path;
}

std::string CurrentDirectory() {
  char buf[4096];
  return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
}

bool MayCreateIn(const std::string& nativeDir) {
  return access(nativeDir.empty() ? "." : nativeDir.c_str(), W_OK | X_OK) == 0;
}

bool MayWrite(const std::string& nativePath) { return access(nativePath.c_str(), W_OK) == 0; }

void MakeDirectory(const std::string& nativePath) {
  // Any existing name counts as success, even a file. MakeDirectories checks the result
  // afterwards.
  if (mkdir(nativePath.c_str(), os::DirectoryCreationMode()) == 0 || errno == EEXIST) return;
  RaiseOsError(errno, "create the directory", nativePath);
}

void MakeDirectories(const std::string& nativePath) {
  std::string path = nativePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || IsDirectory(path)) return;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeDirectories(path.substr(0, slash));
  MakeDirectory(path);
  // Catches a file that stands in the way, which the EEXIST case above let pass.
  if (!IsDirectory(path)) RaiseOsError(ENOTDIR, "create the directory", path);
}

void RemoveTree(const std::string& nativePath) {
  struct stat st;
  // lstat, so a link is removed itself and what it points to is left alone. A path that is already
  // gone counts as removed.
  if (lstat(nativePath.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    RaiseOsError(errno, "remove", nativePath);
  }
  if (S_ISDIR(st.st_mode)) {
    for (const DirEntry& e : ListDirectory(nativePath)) RemoveTree(PathIn(nativePath, e.name));
    if (rmdir(nativePath.c_str()) != 0 && errno != ENOENT) RaiseOsError(errno, "remove", nativePath);
    return;
  }
  if (unlink(nativePath.c_str()) != 0 && errno != ENOENT) RaiseOsError(errno, "remove", nativePath);
}

void MakeSymbolicLink(const std::string& target, const std::string& nativePath) {
  if (symlink(target.c_str(), nativePath.c_str()) != 0) {
    RaiseOsError(errno, "create the link", nativePath);
  }
}

std::string AbsolutePath(const std::string& nativePath) {
  // Only a leading '/' makes a path absolute. Other paths are joined to the current directory as
  // they are, with "." and ".." left in.
  if (!nativePath.empty() && nativePath[0] == '/') return nativePath;
  return PathIn(CurrentDirectory(), nativePath);
}

void RefuseUnusableName(const std::string&, std::string_view) {}

std::string UnusableNameWords(const std::string&) { return std::string(); }

bool IsDirectory(const std::string& nativePath) {
  bool dir = false;
  return Exists(nativePath, &dir) && dir;
}

// d_type is trusted when the file system fills it in; DT_UNKNOWN falls back to lstat. Links and
// unknown entries are looked up with IsDirectory, so isDir follows links.
std::vector<DirEntry> ListDirectory(const std::string& nativeDir) {
  DIR* d = opendir(nativeDir.empty() ? "." : nativeDir.c_str());
  if (d == nullptr) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) RaiseDirectoryMissing("list", nativeDir);
    RaiseOsError(err, "list", nativeDir);
  }
  std::vector<DirEntry> out;
  for (;;) {
    errno = 0;  // the look-up of a link below may leave its own errno
    struct dirent* e = readdir(d);
    if (e == nullptr) break;
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = false;
    bool isLink = e->d_type == DT_LNK;
    const std::string path = PathIn(nativeDir.empty() ? "." : nativeDir, name);
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      isLink = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    if (e->d_type == DT_DIR) {
      isDir = true;
    } else if (e->d_type == DT_UNKNOWN || isLink) {
      isDir = IsDirectory(path);
    }
    out.push_back({name, isDir, isLink});
  }
  // errno still 0 here means the directory ended. Anything else is a read error, raised after the
  // directory is closed.
  int err = errno;
  closedir(d);
  if (err != 0) RaiseOsError(err, "list", nativeDir);
  return out;
}

namespace {

// The name of `dir`'s entry that equals `name` regardless of case (the exact
// name when it exists); empty when there is none. `isDir` tells whether the
// entry is a directory (a link counts as what it points to).
std::string MatchName(const std::string& dir, std::string_view name, bool* isDir) {
  const std::string base = dir.empty() ? "." : dir;
  // The exact name is tried first, so a name that matches costs one lookup. Only a miss scans the
  // directory.
  if (Exists(PathIn(base, std::string(name)), isDir)) return std::string(name);
  DIR* d = opendir(base.c_str());
  if (d == nullptr) return std::string();
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (EqualsNoCase(e->d_name, name)) {
      // Several names may differ only in case; take the first in name order
      // so the choice does not depend on the directory's internal order.
      if (found.empty() || found > e->d_name) found = e->d_name;
    }
  }
  closedir(d);
  // The failed exact lookup left isDir untouched, so it is set here for the chosen entry.
  if (!found.empty()) Exists(PathIn(base, found), isDir);
  return found;
}

}  // namespace

std::string FindNameNoCase(const std::string& nativeDir, std::string_view name) {
  bool isDir = false;
  return MatchName(nativeDir, name, &isDir);
}

// Empty, "." and ".." parts are joined without lookup. Every other part is matched case-blind
// while all earlier parts matched. After the first miss the rest is joined as given and exists
// stays false. parentExists is judged just before the last part.
ResolvedPath ResolvePath(std::string_view dosPath) {
  std::string p = NativeSeparators(dosPath);
  ResolvedPath r;
  std::string current;
  size_t i = 0;
  bool currentIsDir = true;  // the current directory, or the root
  if (!p.empty() && p[0] == '/') {
    current = "/";
    i = 1;
  }
  std::vector<std::string> parts;
  // `<=` makes an empty string or a trailing slash give an empty last part, so "a/" gives "a" and
  // "".
  while (i <= p.size()) {
    size_t slash = p.find('/', i);
    if (slash == std::string::npos) slash = p.size();
    parts.push_back(p.substr(i, slash - i));
    i = slash + 1;
  }
  bool ok = true;
  bool checked = true;  // currentIsDir holds for `current`
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& part = parts[k];
    bool last = k + 1 == parts.size();
    if (last) {
      if (ok && !checked) currentIsDir = IsDirectory(current);
      r.parentExists = ok && currentIsDir;
    }
    if (part.empty() || part == "." || part == "..") {
      if (!part.empty()) {
        current = PathIn(current, part);
        // currentIsDir no longer describes the joined path until it is looked up again.
        checked = false;
      } else if (last && current.empty()) {
        current = ".";
      }
      continue;
    }
    if (ok) {
      std::string match = MatchName(current, part, &currentIsDir);
      if (!match.empty()) {
        current = PathIn(current, match);
        checked = true;
        continue;
      }
      ok = false;
    }
    current = PathIn(current, part);
  }
  r.path = current.empty() ? "." : current;
  // After a trailing "." or "..", the final path is looked up once to settle exists and
  // isDirectory.
  if (ok && !checked) ok = Exists(r.path, &currentIsDir);
  r.exists = ok;
  r.isDirectory = ok && currentIsDir;
  return r;
}

}  // namespace pel
