// A directory listing kept current while the program runs.
//
// Numbering stored messages needs the names in the netmail directory before
// every message. Listing the directory each time costs N entries per
// message; instead the listing is taken once and then kept current through
// inotify (on Windows, ReadDirectoryChangesW), which also reports files
// that other programs add or remove during the run. When the kernel's event
// queue overflows, or the directory itself goes away or changes, the
// listing is taken again in full. On Linux every watch of a run shares one
// inotify instance: closing an instance waits for the kernel (tens of
// milliseconds each), so a run pays that once, when it ends.
#pragma once

#include <string>
#include <vector>

#include "platform/handle.h"

namespace pel {

struct DirChange {
  std::string name;
  bool added = false;      // false: removed
  bool isDirectory = false;
};

struct DirWatch {
  std::string dir;  // native path being watched
  FileHandle events;  // where the changes are read from (Windows: one per watch)
  int wd = -1;        // the watch, among the handle's watches
  unsigned id = 0;    // which of the watches of the same directory (Linux)
  bool valid = false;
#ifdef _WIN32
  void* pending = nullptr;  // the request for changes under way, and its buffer
#endif
};

// Brings the caller's view of `nativeDir` up to date. Returns true when the
// caller must forget what it knew and take `changes` as the full listing;
// false when `changes` are the changes since the last call. Raises the
// failure code of a directory that cannot be listed.
bool SyncDirWatch(DirWatch& watch, const std::string& nativeDir, std::vector<DirChange>& changes);
void CloseDirWatch(DirWatch& watch);

}  // namespace pel
