// The verbs of durable writing that are made of other verbs, the same on
// every system.
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/os_calls.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/system.h"

#include <algorithm>
#include <cerrno>

namespace pel {

namespace {

// A state file is a regular file with one name; anything else was put
// there by someone else. Closes `file` when it raises.
void RequirePlainFile(FileHandle& file, const std::string& path) {
  os::Description d;
  if (os::OsError err = os::Describe(file, d)) {
    os::Close(file);
    RaiseOsError(err.code, "open", path);
  }
  if (!d.regular || d.links != 1) {
    os::Close(file);
    Raise(kPathFileAccess, "cannot use " + ShownPath(path) + ": not a plain file of Pelidor's (" +
                               (d.regular ? "it has more than one name" : "not a regular file") + ")");
  }
}

}  // namespace

FileHandle OpenStateFileForAppend(const std::string& path) {
  RefuseUnusableName(path, "open");
  // Made here, it is the owner's alone from the start; one that is there
  // already is used as it is.
  os::OpenHow how;
  how.access = os::Access::kWrite;
  how.create = os::Create::kNew;
  how.append = true;
  how.newMode = NewFileAccess::kOwnerOnly;
  FileHandle file;
  os::OsError err = os::OpenFile(path, how, file);
  const bool made = !err;
  if (err.code == EEXIST) {
    how.create = os::Create::kExisting;
    err = os::OpenFile(path, how, file);
  }
  if (err) RaiseOsError(err.code, "open", path);
  RequirePlainFile(file, path);
  if (made) {
    if ((err = os::SetNewFileMode(file, NewFileAccess::kOwnerOnly))) {
      os::Close(file);
      RaiseOsError(err.code, "set who may read", path);
    }
  }
  return file;
}

StateFileRead ReadStateFileWithin(const std::string& path, uint64_t limit) {
  StateFileRead read;
  RefuseUnusableName(path, "open");
  FileHandle file;
  os::OsError err = os::OpenFile(path, os::OpenHow{}, file);
  if (err.code == ENOENT) return read;
  if (err) RaiseOsError(err.code, "open", path);
  RequirePlainFile(file, path);
  os::Description d;
  if (!(err = os::Describe(file, d))) err = os::OwnershipOf(file, read.ownership);
  if (err) {
    os::Close(file);
    RaiseOsError(err.code, "read", path);
  }
  read.present = true;
  read.size = d.size;
  if (read.size > limit) {
    read.tooLarge = true;
    os::Close(file);
    return read;
  }
  // Never more than the limit, whatever the file grew to meanwhile.
  char buf[65536];
  for (;;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, limit + 1 - read.bytes.size()));
    size_t got = 0;
    if ((err = os::ReadAt(file, read.bytes.size(), buf, want, got))) {
      os::Close(file);
      RaiseOsError(err.code, "read", path);
    }
    if (got == 0) break;
    read.bytes.append(buf, got);
    if (read.bytes.size() > limit) {
      read.tooLarge = true;
      read.bytes.clear();
      break;
    }
  }
  os::Close(file);
  return read;
}

void AppendToFile(const FileHandle& file, std::string_view bytes, const std::string& path) {
  WriteAll(file, bytes, path);
}

void StartWritingBack(const FileHandle& file) {
  // The whole file: what was not written meanwhile costs nothing.
  (void)os::StartWriteBack(file, 0, 0);
}

void AppendDurably(const FileHandle& file, std::string_view bytes, const std::string& path) {
  AppendToFile(file, bytes, path);
  SyncFileData(file, path);
}

void WriteDurablyAt(const FileHandle& file, uint64_t offset, std::string_view bytes,
                    const std::string& path) {
  WriteAtOffset(file, offset, bytes, path);
  SyncFileData(file, path);
}

FileIdentity IdentityOfOpenFile(const FileHandle& file, const std::string& path) {
  FileIdentity id = IdentityOfHandle(file);
  if (!id.present) RaiseOsError(id.error != 0 ? id.error : EIO, "read", path);
  return id;
}

void ForgetReadAhead(const RecordFile& file) {
  // Its bytes count for nothing from here on; the room stays for the next
  // block.
  file.aheadFirst = 0;
}

}  // namespace pel
