/*
 * Builds the Os table of function objects that the commit, import and settling code call. Each
 * lambda forwards to one platform routine. The entries fall into three groups: the round's file
 * writes and publishes, the import's reads, moves and listings, and the settling's path, flag and
 * packet operations.
 */
#include "commit/platform_os.h"

#include <vector>

#include "netmail/settling.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/flags.h"
#include "platform/move_file.h"
#include "platform/paths.h"

namespace pel {

Os PlatformOs() {
  Os os;
  os.identityOfPath = [](const std::string& path) { return IdentityOfPath(path); };
  os.identityOfOpenFile = [](const FileHandle& file, const std::string& path) {
    return IdentityOfOpenFile(file, path);
  };
  // Opens only a file that already exists; as its name says, it does not follow a symlink.
  os.openForWriting = [](const std::string& path) { return OpenExistingNoFollow(path, true); };
  os.writeAt = [](const FileHandle& file, uint64_t offset, std::string_view bytes, const std::string& path) {
    WriteAtOffset(file, offset, bytes, path);
  };
  os.startWritingBack = [](const FileHandle& file) { StartWritingBack(file); };
  os.syncFileData = [](const FileHandle& file, const std::string& path) { SyncFileData(file, path); };
  os.beginNewFile = [](OutputFile& out, const std::string& dir, NewFileAccess access) {
    BeginNewFile(out, dir, access);
  };
  os.writeOutput = [](OutputFile& out, std::string_view bytes) { WriteOutput(out, bytes); };
  // Synced already, with the round's others; the directory once, after
  // every name of the round.
  os.publishNewFile = [](OutputFile& out, const std::string& name, FileHandle* kept) {
    // Both flags are false here, because the round syncs the files and their directory itself.
    return PublishNewFile(out, name, false, false, kept);
  };
  os.abandonOutput = [](OutputFile& out) { return AbandonOutput(out); };
  os.cutBack = [](const FileHandle& file, uint64_t length, std::string_view end, const std::string& path) {
    CutFileBack(file, length, end, path);
  };
  os.removeFile = [](const std::string& path) { RemoveFile(path); };
  os.syncDirectory = [](const std::string& dir) { return SyncDirectory(dir); };
  // The import's.
  os.lookAtEntry = [](const std::string& path) { return LookAtEntry(path); };
  os.namesIn = [](const std::string& dir) {
    std::vector<std::string> names;
    // Keeps only the names from the listed entries, in listing order.
    for (const DirEntry& d : ListDirectory(dir)) names.push_back(d.name);
    return names;
  };
  os.moveFileWhole = [](const std::string& from, const std::string& toDir, const std::string& toName,
                        uint64_t copyLimit, const std::function<void()>& named) {
    // The copy limit and callback are passed through unchanged; SetAside's Write relies on the
    // callback for its log line.
    return MoveFileWhole(from, toDir, toName, copyLimit, named);
  };
  os.readFileStart = [](const std::string& path, size_t n) { return ReadFileStart(path, n); };
  os.openForReading = [](const std::string& path) { return OpenRegularForReading(path, false); };
  os.openShared = [](const std::string& path, std::string& why, bool forWriting) {
    return OpenSharedFile(path, why, forWriting);
  };
  // Reports a failure through `err` instead of raising; DigestOfStart checks it after every read.
  os.readAt = [](const FileHandle& file, uint64_t offset, size_t n, int& err) { return ReadAt(file, offset, n, err); };
  os.writeDurablyAt = [](const FileHandle& file, uint64_t offset, std::string_view bytes, const std::string& path) {
    WriteDurablyAt(file, offset, bytes, path);
  };
  os.closeHandle = [](FileHandle& file) { CloseHandle(file); };
  // Unlike publishNewFile, this uses PublishNewFile's default arguments, for a publish outside a
  // round.
  os.publishSyncingDirectory = [](OutputFile& out, const std::string& name) { return PublishNewFile(out, name); };
  // The settling's.
  os.resolvePath = [](const std::string& path) { return ResolvePath(path); };
  os.removeOwnStaleFlag = [](const std::string& path) { return RemoveOwnStaleFlag(path); };
  // The flag file is created holding this process's own flag text.
  os.takeFlag = [](const std::string& flag) { return CreateFlagFile(flag, OwnFlagText()); };
  os.viewPacket = [](const std::string& path, bool forWriting, FileHandle& file) {
    return ViewOfPacket(path, forWriting, file);
  };
  os.removeFileIfPresent = [](const std::string& path) { RemoveFileIfPresent(path); };
  return os;
}

}  // namespace pel
