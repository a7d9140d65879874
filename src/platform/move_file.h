// Moving a file whole into another directory, never over an entry there:
// how the import sets an inbound packet aside. Also the age of an entry,
// for the listing of INBOUND.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pel {

enum class MoveOutcome {
  kMoved,
  kNameTaken,       // the name is taken: nothing changed
  kTooLargeToCopy,  // across file systems, and longer than the copy limit: nothing changed
};

// Gives the file at `from` the name `toName` in the directory `toDir` and
// removes `from`: by a second name and the removal of the first (a rename
// where the system cannot link), so the file keeps its mode; across file
// systems by a copy of at most `copyLimit` bytes, made durable under a
// temporary name in `toDir` with the mode 0660 whatever the umask (the
// owner's and the group's, as a packet is) and published there, then the
// removal of `from`. Both directories are synced. Raises in words naming
// the paths on any other failure (`from` is then still there, and at most
// a whole copy stands at the new name). `named`, when given, is called once
// the new name is on disk and before `from` is removed (after the move,
// where the system renames); what it raises stops the move there, with
// both names standing.
MoveOutcome MoveFileWhole(const std::string& from, const std::string& toDir, const std::string& toName,
                          uint64_t copyLimit, const std::function<void()>& named = nullptr);

// Seconds since the entry at `path` was last modified (not through a
// link); negative for a time ahead of the clock. Raises naming the path.
int64_t EntryAgeSeconds(const std::string& path);

}  // namespace pel
