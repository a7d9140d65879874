/*
 * Implements the in-memory disk's Os. Each lambda in MemoryOs captures the disk by reference,
 * records its call as a line in `calls`, and changes `files`, `open`, `unnamed` and
 * `unnamedBytes`, so the disk must outlive the returned Os. A handle is a number taken from
 * `nextHandle`, packed into FileHandle by HandleOf and read back by TokenOf. A new file lives in
 * `unnamedBytes` under its token from beginNewFile until publishNewFile puts it at a path. Call
 * raises when a line equals `failAt`, while syncDirectory returns 5 instead.
 */
#include "memory_disk.h"

#include "text/failure.h"

namespace pel {

// On Windows the token becomes the pointer value of `h`; elsewhere it is narrowed to the int `fd`.
// Tokens count up from 3, so the narrowing keeps their value.
FileHandle HandleOf(long long token) {
  FileHandle file;
#ifdef _WIN32
  file.h = reinterpret_cast<void*>(token);
#else
  file.fd = static_cast<int>(token);
#endif
  return file;
}

// Inverse of HandleOf, so the lambdas can look a handle up in `open` and `unnamed` by its token.
long long TokenOf(const FileHandle& file) {
#ifdef _WIN32
  return reinterpret_cast<long long>(file.h);
#else
  return file.fd;
#endif
}

FileHandle MemoryDisk::Hold(const std::string& path) {
  // Each Hold takes a fresh token, so one path can be held under several handles at once.
  const long long token = nextHandle++;
  open[token] = path;
  return HandleOf(token);
}

std::string MemoryDisk::Bytes(const std::string& path) const {
  auto it = files.find(path);
  // An absent path reads as the text "(none)", so a test can compare absence like any other
  // contents.
  return it == files.end() ? std::string("(none)") : it->second.bytes;
}

std::vector<std::string> MemoryDisk::Calls(std::initializer_list<const char*> kinds) const {
  std::vector<std::string> found;
  for (const std::string& call : calls) {
    for (const char* kind : kinds) {
      // rfind at position 0 is a prefix test. The trailing space keeps kind "write" from matching
      // "writeback P". Results keep the order of `calls`.
      if (call.rfind(std::string(kind) + " ", 0) == 0) found.push_back(call);
    }
  }
  return found;
}

namespace {

void Call(MemoryDisk& disk, const std::string& line) {
  disk.calls.push_back(line);
  // The line is recorded before raising, so a failed call still shows in `calls`.
  if (line == disk.failAt) Raise(kPathFileAccess, "cannot " + line + ": injected");
}

FileIdentity IdentityOf(const MemoryDisk& disk, const std::string& path) {
  FileIdentity id;
  auto it = disk.files.find(path);
  // A missing path gives a default FileIdentity. A present one always reports device 1, its stored
  // inode and its byte count.
  if (it == disk.files.end()) return id;
  id.present = true;
  id.device = 1;
  id.inode = it->second.inode;
  id.size = it->second.bytes.size();
  return id;
}

}  // namespace

Os MemoryOs(MemoryDisk& disk) {
  Os os;
  os.identityOfPath = [&disk](const std::string& path) { return IdentityOf(disk, path); };
  os.identityOfOpenFile = [&disk](const FileHandle& file, const std::string&) {
    // The identity follows the path the handle was held under; `at` throws std::out_of_range for a
    // token never opened.
    return IdentityOf(disk, disk.open.at(TokenOf(file)));
  };
  os.openForWriting = [&disk](const std::string& path) {
    Call(disk, "open " + path);
    // The "open P" line is recorded even when the file is missing and the call raises
    // kPathNotFound.
    if (disk.files.count(path) == 0) Raise(kPathNotFound, "cannot open " + path);
    return disk.Hold(path);
  };
  os.writeAt = [&disk](const FileHandle& file, uint64_t offset, std::string_view bytes, const std::string& path) {
    Call(disk, "write " + path);
    std::string& there = disk.files.at(disk.open.at(TokenOf(file))).bytes;
    // A write past the end first grows the file with NUL bytes. For example, 4 bytes at offset 10
    // into a 6-byte file resize it to 14, and bytes 6 to 9 are zero.
    if (there.size() < offset + bytes.size()) there.resize(offset + bytes.size());
    there.replace(offset, bytes.size(), bytes);
  };
  os.startWritingBack = [&disk](const FileHandle& file) {
    auto named = disk.open.find(TokenOf(file));
    // A handle from beginNewFile that has no path yet is reported as its directory followed by
    // "/?".
    Call(disk, "writeback " + (named != disk.open.end() && !named->second.empty()
                                   ? named->second
                                   : disk.unnamed.at(TokenOf(file)) + "/?"));
  };
  os.syncFileData = [&disk](const FileHandle&, const std::string& path) { Call(disk, "sync " + path); };
  // No file appears under `files` yet; the token is remembered only in `unnamed` and
  // `unnamedBytes`, and its bytes start empty.
  os.beginNewFile = [&disk](OutputFile& out, const std::string& dir, NewFileAccess) {
    Call(disk, "begin " + dir);
    const long long token = disk.nextHandle++;
    out.handle = HandleOf(token);
    out.begun = true;
    out.dir = dir;
    disk.unnamed[token] = dir;
    disk.unnamedBytes[token].clear();
  };
  os.writeOutput = [&disk](OutputFile& out, std::string_view bytes) {
    Call(disk, "fill " + out.dir + "/?");
    disk.unnamedBytes.at(TokenOf(out.handle)) += bytes;
  };
  os.publishNewFile = [&disk](OutputFile& out, const std::string& name, FileHandle* kept) {
    const std::string path = out.dir + "/" + name;
    Call(disk, "link " + path);
    // Linking never replaces an existing file. It returns false, and the unnamed bytes and the
    // handle stay as they were.
    if (disk.files.count(path) != 0) return false;
    const long long token = TokenOf(out.handle);
    // Put gives the published file a fresh inode from nextInode.
    disk.Put(path, disk.unnamedBytes.at(token));
    disk.unnamed.erase(token);
    out.begun = false;
    // Only when the caller keeps the handle does the same token come to name the new path in
    // `open`, so later writes and cuts reach it.
    if (kept != nullptr) {
      *kept = out.handle;
      disk.open[token] = path;
    }
    out.handle = FileHandle{};
    return true;
  };
  os.abandonOutput = [&disk](OutputFile& out) {
    // Abandoning does nothing unless a file was begun. Its line is pushed directly rather than
    // through Call, so `failAt` cannot make it raise.
    if (out.begun) {
      disk.calls.push_back("abandon " + out.dir + "/?");
      disk.unnamed.erase(TokenOf(out.handle));
      out.begun = false;
    }
    return std::string();
  };
  os.cutBack = [&disk](const FileHandle& file, uint64_t length, std::string_view end, const std::string& path) {
    Call(disk, "cut " + path);
    std::string& there = disk.files.at(disk.open.at(TokenOf(file))).bytes;
    there.resize(length);
    // The file is truncated or NUL-extended to `length`, and then its last end.size() bytes are
    // overwritten. For example, length 100 with a 2-byte end puts the end at bytes 98 and 99.
    there.replace(length - end.size(), end.size(), end);
  };
  os.removeFile = [&disk](const std::string& path) {
    Call(disk, "remove " + path);
    disk.files.erase(path);
  };
  // As the system's: an error number, never a raise.
  os.syncDirectory = [&disk](const std::string& dir) {
    // The line is pushed first and then compared with failAt, so a matching directory sync is
    // recorded and answers 5 without raising.
    disk.calls.push_back("syncdir " + dir);
    return disk.calls.back() == disk.failAt ? 5 : 0;
  };
  return os;
}

}  // namespace pel
