// Paths with DOS name semantics on a case-sensitive file system.
//
// A "\" is a directory separator wherever it comes from. Looking up an
// existing file or directory matches every component of its path regardless
// of letter case (an exact match wins), so PELIDOR.CFG finds pelidor.cfg and
// OUTBOUND.002 finds the mailer's outbound.002. A new file is created with
// the name exactly as the program builds it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pel {

// "\" turned into "/".
std::string NativeSeparators(std::string_view dosPath);

struct ResolvedPath {
  std::string path;     // native path, matched components in their real case
  bool exists = false;  // the whole path names an existing entry
  bool parentExists = false;  // every component but the last exists as a directory
  bool isDirectory = false;   // the path names an existing directory
};

// Looks the path up component by component, ignoring letter case.
ResolvedPath ResolvePath(std::string_view dosPath);

// Entry names of a directory ("." and ".." left out). Raises the failure
// code of the OS error (a missing directory is kPathNotFound).
struct DirEntry {
  std::string name;
  bool isDirectory = false;  // a link counts as what it points to
  bool isLink = false;       // a symbolic link
};
std::vector<DirEntry> ListDirectory(const std::string& nativeDir);

// The existing entry of `nativeDir` whose name equals `name` regardless of
// case; the exact name when it exists. Empty when there is none.
std::string FindNameNoCase(const std::string& nativeDir, std::string_view name);

bool IsDirectory(const std::string& nativePath);

// Refuses, in the words a file's open uses, a path that Windows would open
// as another name than the one written (a part ending in a dot or a blank)
// or as a device (NUL, CON, COM1...): "cannot <action> <path>: <why>".
// Nothing to refuse on POSIX.
void RefuseUnusableName(const std::string& nativePath, std::string_view action);
// The <why> of that refusal ("\"NUL\" is a device name on Windows, not a
// file"); "" when the path would be used as written (always on POSIX).
std::string UnusableNameWords(const std::string& nativePath);

// `name` inside the native directory `dir` ("" is the current directory).
std::string PathIn(const std::string& dir, const std::string& name);
// The directory part of a native path: "" for a bare name, the root itself
// for a file in a root ("/", and on Windows "C:/"), "C:" for "C:name".
std::string DirectoryOf(const std::string& nativePath);

// The current directory as an absolute native path ("." when it cannot be
// told).
std::string CurrentDirectory();

// Whether this process may create and remove entries in the directory
// (to tell beforehand whether a planned step could be done; doing it
// simply tries).
bool MayCreateIn(const std::string& nativeDir);
// Whether this process may write to the file.
bool MayWrite(const std::string& nativePath);

// Makes the directory; raises naming it (ENOENT as a missing directory).
// An entry that appeared meanwhile under that name is no failure here.
void MakeDirectory(const std::string& nativePath);
// Makes the directory and every missing one on the way to it; an existing
// directory is no failure, anything else of that name is.
void MakeDirectories(const std::string& nativePath);
// Removes the directory and all it holds, never passing through a link (a
// link inside is removed, not what it names); a file there is removed as
// well. Nothing there is no failure. Raises naming what could not go.
void RemoveTree(const std::string& nativePath);
// Makes `nativePath` a symbolic link to `target`; raises naming it.
void MakeSymbolicLink(const std::string& target, const std::string& nativePath);
// The path joined to the current directory, when it is not absolute.
std::string AbsolutePath(const std::string& nativePath);

}  // namespace pel
