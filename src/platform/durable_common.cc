// The verbs of durable writing that are made of other verbs, the same on
// every system.
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/os_error.h"

#include <cerrno>

namespace pel {

void AppendToFile(const FileHandle& file, std::string_view bytes, const std::string& path) {
  WriteAll(file, bytes, path);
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
  file.ahead.clear();
  file.aheadFirst = 0;
}

}  // namespace pel
