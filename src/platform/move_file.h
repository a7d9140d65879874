// Moving a file whole into another directory, never over an entry there:
// how the import sets an inbound packet aside. Also the age of an entry,
// for the listing of INBOUND.
#pragma once

#include <cstdint>
#include <string>

namespace pel {

// Gives the file at `from` the name `toName` in the directory `toDir` and
// removes `from`: by a second name and the removal of the first (a rename
// where the system cannot link); across file systems by a copy, made
// durable under a temporary name in `toDir` and published
// there, then the removal of `from`. Both directories are synced. Returns
// false, changing nothing, when the name is taken; raises in words naming the
// paths on any other failure (`from` is then still there, and at most a
// whole copy stands at the new name).
bool MoveFileWhole(const std::string& from, const std::string& toDir, const std::string& toName);

// Seconds since the entry at `path` was last modified (not through a
// link); negative for a time ahead of the clock. Raises naming the path.
int64_t EntryAgeSeconds(const std::string& path);

}  // namespace pel
