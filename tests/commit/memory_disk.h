// A disk in memory behind the commit room's seam (commit/seam.h): files by
// path, handles that name them, new files under no name until they are
// linked, and every call kept in order as a line ("write P", "sync P",
// "link P", "syncdir D" ...). A call whose line is `failAt` raises instead
// (a directory's sync answers an error number, as the system's does).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commit/seam.h"
#include "handles.h"

namespace pel {

struct MemoryDisk {
  struct File {
    std::string bytes;
    uint64_t inode = 0;
  };
  std::map<std::string, File> files;   // by path
  std::map<long long, std::string> open;  // handle -> path ("" for a file with no name yet)
  std::map<long long, std::string> unnamed;  // handle -> directory of a file with no name yet
  std::map<long long, std::string> unnamedBytes;
  std::vector<std::string> calls;
  std::string failAt;
  long long nextHandle = 3;
  uint64_t nextInode = 100;

  void Put(const std::string& path, const std::string& bytes) { files[path] = File{bytes, nextInode++}; }
  // Opens an existing file as a run holds it.
  FileHandle Hold(const std::string& path);
  std::string Bytes(const std::string& path) const;
  // The calls whose line starts with one of `kinds`, in order.
  std::vector<std::string> Calls(std::initializer_list<const char*> kinds) const;
};

// The disk's Os, and a board whose writer part answers from `taken` (the
// stored-message numbers taken) and `filesAtOnce`.
Os MemoryOs(MemoryDisk& disk);

}  // namespace pel
