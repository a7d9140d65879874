// What the outputs of a round have written so far: what takes each back,
// the new files still to be written and named, the files to sync once all
// are written, the directories that got new names, and the log lines the
// round adds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/handle.h"

namespace pel {

struct Seam;
struct Written;

// One step that takes back what the output `output` of its round wrote,
// by that kind's Undo.
struct TakeBack {
  size_t output = 0;
  std::string path;
  FileHandle file;      // a file written in place: cut back through it
  uint64_t length = 0;  // to this length
  std::string dir;      // a file the output made: its directory
};

// A new file of a round: written under no name in `dir`, write-back
// started, synced with the round's others, then named by the kind's `link`.
struct NewFile {
  size_t output = 0;       // the output of its round that gave it
  std::string dir;
  std::string_view bytes;  // the output's own bytes (it outlives the round)
  std::string name;        // the name it is to take
  std::string path;        // dir + name, for words
  int number = 0;          // a stored message's number as planned
  // Begins the file under no name (the kind's access and refusals).
  void (*begin)(const NewFile& file, OutputFile& out, const Seam& seam, Written& written) = nullptr;
  // Gives it its name; raises when it cannot have one.
  void (*link)(NewFile& file, OutputFile& out, const Seam& seam, Written& written) = nullptr;
};

// A file written in place, synced once the round's new files are named.
struct ToSync {
  FileHandle file;
  std::string path;
};

struct Written {
  size_t at = 0;  // the output being written, among all of the commit's
  std::vector<TakeBack> takeBack;  // in the order written (taken back in reverse)
  std::vector<NewFile> newFiles;   // in the order the outputs gave them
  std::vector<ToSync> toSync;
  std::set<std::string> dirs;      // synced once each, in this order, at the round's end
  std::vector<std::string> notes;  // log lines (a stored message that found its number taken)
  // A zone or point directory that refused a new packet of the round: the
  // group may go back to the planner, that destination's mail then going
  // to the netmail directory.
  std::string refusedDir;
};

}  // namespace pel
