#include "platform/move_file.h"

#include <cerrno>

#include "platform/files.h"
#include "platform/os_calls.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace pel {

namespace {

constexpr size_t kCopyWindow = 1 << 16;

// A copy of `from` published as `to`; false when `to` is taken.
bool CopyWhole(const std::string& from, const std::string& toDir, const std::string& name) {
  FileHandle source = OpenRegularForReading(from, false);
  if (!HandleOpen(source)) RaiseOsError(ENOENT, "open", from);
  OutputFile out;
  try {
    BeginNewFile(out, toDir);
    for (unsigned long long at = 0;;) {
      int err = 0;
      std::string piece = ReadAt(source, at, kCopyWindow, err);
      if (err != 0) RaiseOsError(err, "read", from);
      if (piece.empty()) break;
      WriteOutput(out, piece);
      at += piece.size();
    }
    if (!PublishNewFile(out, name)) {
      AbandonOutput(out);
      CloseHandle(source);
      return false;
    }
  } catch (...) {
    AbandonOutput(out);
    CloseHandle(source);
    throw;
  }
  CloseHandle(source);
  return true;
}

}  // namespace

bool MoveFileWhole(const std::string& from, const std::string& toDir, const std::string& toName) {
  const std::string to = PathIn(toDir, toName);
  bool fromRemains = false;
  os::OsError err = os::NameWithoutReplacing(from, to, fromRemains);
  if (err.code == EEXIST) return false;
  if (err.code == EXDEV) {
    if (!CopyWhole(from, toDir, toName)) return false;
    fromRemains = true;
  } else if (err) {
    RaiseOsError(err.code, "move", from + " to " + to);
  } else if (int dirErr = SyncDirectory(toDir)) {
    RaiseOsError(dirErr, "sync the directory of", to);
  }
  if (fromRemains) {
    if (os::OsError gone = os::Unlink(from)) RaiseOsError(gone.code, "remove", from);
  }
  if (int dirErr = SyncDirectory(DirectoryOf(from))) RaiseOsError(dirErr, "sync the directory of", from);
  return true;
}

int64_t EntryAgeSeconds(const std::string& path) {
  os::Glance glance;
  if (os::OsError err = os::GlanceAt(path, glance)) RaiseOsError(err.code, "look at", path);
  return glance.ageSeconds;
}

}  // namespace pel
