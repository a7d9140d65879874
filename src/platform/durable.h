// What a group of outputs needs from the system beyond the output files:
// the write-ahead record appended and synced, files written at a known
// offset through a handle kept open, a file's identity, cutting a file
// back, and the open-file limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/handle.h"

namespace pel {

// Which file a handle or path is (device and inode) and its size.
struct FileIdentity {
  bool present = false;
  int error = 0;  // why it is not present, when the system said (an errno value)
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
};

// Opens the state file at `path` (in the board directory) for appending,
// creating it when missing, for the owner alone (0600; see NewFileAccess).
// A link, or anything but a regular file with one name, raises naming the
// path.
FileHandle OpenStateFileForAppend(const std::string& path);
// Appends all of `bytes`; raises naming `path`.
void AppendToFile(const FileHandle& file, std::string_view bytes, const std::string& path);
// fdatasync; raises naming `path`.
void SyncFileData(const FileHandle& file, const std::string& path);
// Starts writing the file's data to the disk without waiting for it, so
// that the syncs of a group's files that follow overlap instead of waiting
// one after another. Only a hint, never a failure: the sync after it says
// whether the data got there. Nothing where the system has no such call.
void StartWritingBack(const FileHandle& file);
// Appends all of `bytes` and makes them durable (their data); raises naming
// `path`.
void AppendDurably(const FileHandle& file, std::string_view bytes, const std::string& path);

// Who owns a state file and who besides the owner may write it, as the
// system keeps it. Where the volume keeps no owners the owner is not
// compared (`ownersKept` false).
struct FileOwnership {
  bool ownersKept = true;
  bool ownedBySelf = true;
  std::string owner;  // the owner in words: "uid 1001 (bob)"
  std::string self;   // the run's effective user, in the same words
  std::string selfName;  // the name (or number) a chown takes for the run's user
  bool othersMayWrite = false;  // the group or others may write it
  unsigned mode = 0;            // its permission bits
};

// A state file read whole when it is no longer than `limit`: `present`
// false when there is none; `tooLarge` (and no bytes) when it is longer. A
// link or something that is not a regular file raises, as do read errors.
struct StateFileRead {
  bool present = false;
  bool tooLarge = false;
  uint64_t size = 0;
  FileOwnership ownership;
  std::string bytes;
};
StateFileRead ReadStateFileWithin(const std::string& path, uint64_t limit);
// Replaces the state file whole: `bytes` go to `tempName` (same directory),
// made anew for the owner alone, which is synced and renamed over `path`;
// the directory is synced. A leftover of Pelidor's own at `tempName` is
// removed first; anything else there (another user's file, a link, a file
// others may write or with a second name) is refused in words and left
// alone, never renamed over `path`.
void ReplaceStateFile(const std::string& path, const std::string& tempName, std::string_view bytes);
// Removes the state file; with `sync` the directory is synced after it.
// A file that is already gone is no failure.
void RemoveStateFile(const std::string& path, bool sync);

FileIdentity IdentityOfHandle(const FileHandle& file);
// The identity of an open file that must have one: a file whose size or
// identity cannot be read raises naming `path`, and is never taken for an
// empty file.
FileIdentity IdentityOfOpenFile(const FileHandle& file, const std::string& path);
// The identity of the file at `path` (a link is not followed: it is no
// file of ours).
FileIdentity IdentityOfPath(const std::string& path);
// The identity of the directory at `path`, through links (an alias of a
// directory is that directory); not present when there is no directory
// there. The size is not told.
FileIdentity IdentityOfDirectory(const std::string& path);
// Every byte of an open file, read from its start.
std::string ReadWholeHandle(const FileHandle& file, const std::string& path);
// Writes all of `bytes` at `offset`; raises naming `path`.
void WriteAtOffset(const FileHandle& file, uint64_t offset, std::string_view bytes, const std::string& path);
// The same, and makes them durable (their data).
void WriteDurablyAt(const FileHandle& file, uint64_t offset, std::string_view bytes,
                    const std::string& path);
// Gives the file the length `length` with `end` as its last bytes, and
// makes that durable (its data).
void CutFileBack(const FileHandle& file, uint64_t length, std::string_view end, const std::string& path);

// Makes an open file durable, data and all that describes it (fsync);
// raises naming `path`.
void SyncFileWhole(const FileHandle& file, const std::string& path);
// Puts a file back after a failed change: the length `length`, `tail` at
// `tailAt` and `head` at its start, then synced whole. Never raises: false
// when any step failed.
bool PutFileBack(const FileHandle& file, uint64_t length, uint64_t tailAt, std::string_view tail,
                 std::string_view head);

// Raises the soft limit of open files toward the hard one (at most
// `wanted`); a system that refuses keeps the old limit. Returns the limit
// in force afterwards.
uint64_t RaiseOpenFileLimit(uint64_t wanted);
// The open-file limit in force; UINT64_MAX when there is none or it cannot
// be told.
uint64_t OpenFileLimit();

// The messages per group: `normal`, unless the benchmarks set
// PELIDOR_BENCH_GROUP_SIZE (1 to 4096) to compare group sizes; nothing
// else reads it.
size_t GroupSizeFor(size_t normal);

}  // namespace pel
