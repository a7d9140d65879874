/*
 * Moves a file into another directory without replacing any entry there: first by a second name or
 * a rename, and across file systems by a copy of bounded size that is published under the new name
 * before the source is removed. Both directories are synced. A taken name or a source too large to
 * copy is returned as an outcome with nothing changed; every other failure raises, naming the
 * paths.
 */
#include "platform/move_file.h"

#include <cerrno>

#include "platform/files.h"
#include "platform/os_calls.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace pel {

namespace {

constexpr size_t kCopyWindow = 1 << 16;

// A copy of `from` published as `to`: kNameTaken when `to` is taken,
// kTooLargeToCopy (nothing made) when `from` is longer than `limit`.
MoveOutcome CopyWhole(const std::string& from, const std::string& toDir, const std::string& name,
                      uint64_t limit) {
  FileHandle source = OpenRegularForReading(from, false);
  if (!HandleOpen(source)) RaiseOsError(ENOENT, "open", from);
  OutputFile out;
  try {
    int sizeErr = 0;
    const long long size = SizeOfOpenFile(source, sizeErr);
    if (size < 0) RaiseOsError(sizeErr, "read", from);
    // The size is checked before anything is made, so an oversize source leaves no temporary file
    // behind.
    if (static_cast<unsigned long long>(size) > limit) {
      CloseHandle(source);
      return MoveOutcome::kTooLargeToCopy;
    }
    BeginNewFile(out, toDir, NewFileAccess::kOwnerAndGroup);
    for (unsigned long long at = 0;;) {
      int err = 0;
      std::string piece = ReadAt(source, at, kCopyWindow, err);
      if (err != 0) RaiseOsError(err, "read", from);
      if (piece.empty()) break;
      at += piece.size();
      // Grown past the limit while it was copied: nothing is made.
      if (at > limit) {
        AbandonOutput(out);
        CloseHandle(source);
        return MoveOutcome::kTooLargeToCopy;
      }
      WriteOutput(out, piece);
    }
    if (!PublishNewFile(out, name)) {
      AbandonOutput(out);
      CloseHandle(source);
      return MoveOutcome::kNameTaken;
    }
  } catch (...) {
    AbandonOutput(out);
    CloseHandle(source);
    throw;
  }
  CloseHandle(source);
  return MoveOutcome::kMoved;
}

}  // namespace

MoveOutcome MoveFileWhole(const std::string& from, const std::string& toDir, const std::string& toName,
                          uint64_t copyLimit, const std::function<void()>& named) {
  const std::string to = PathIn(toDir, toName);
  bool fromRemains = false;
  os::OsError err = os::NameWithoutReplacing(from, to, fromRemains);
  if (err.code == EEXIST) return MoveOutcome::kNameTaken;
  // EXDEV means the two paths are on different file systems; only then is the file copied, and the
  // source is left to be removed below.
  if (err.code == EXDEV) {
    const MoveOutcome copied = CopyWhole(from, toDir, toName, copyLimit);
    if (copied != MoveOutcome::kMoved) return copied;
    fromRemains = true;
  } else if (err) {
    RaiseOsError(err.code, "move", from + " to " + to);
  } else if (int dirErr = SyncDirectory(toDir)) {
    RaiseOsError(dirErr, "sync the directory of", to);
  }
  if (fromRemains) {
    // `named` runs while both names still stand, so anything it raises leaves the source in place.
    if (named) named();
    if (os::OsError gone = os::Unlink(from)) RaiseOsError(gone.code, "remove", from);
  }
  if (int dirErr = SyncDirectory(DirectoryOf(from))) RaiseOsError(dirErr, "sync the directory of", from);
  // Where the system renamed, the source name is already gone, so `named` runs only once the
  // source directory has been synced.
  if (!fromRemains && named) named();
  return MoveOutcome::kMoved;
}

int64_t EntryAgeSeconds(const std::string& path) {
  os::Glance glance;
  if (os::OsError err = os::GlanceAt(path, glance)) RaiseOsError(err.code, "look at", path);
  return glance.ageSeconds;
}

}  // namespace pel
