// What the program does with its files, the same on every system, made of
// the system's calls (platform/os_calls.h): the undo of an output, new
// files that appear whole or not at all, a file replaced whole, a busy
// flag made, the sweep of old temporary files, and reads of records and
// whole files. Each error is the one the call returned, turned into the
// failure's code and words with nothing in between.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/durable.h"
#include "platform/files.h"
#include "platform/flags.h"
#include "platform/os_calls.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/temp_names.h"
#include "text/failure.h"

namespace pel {

namespace {

// The words of a failure that names a file.
[[noreturn]] void RaiseOs(os::OsError err, std::string_view action, std::string_view path) {
  RaiseOsError(err.code, action, path);
}

void AddProblem(std::string& problems, const std::string& words) {
  if (!problems.empty()) problems += "; ";
  problems += words;
}

// Removes `path`, adding words to `problems` when that fails (a name that is
// already gone is no problem).
void RemoveForUndo(const std::string& path, std::string& problems) {
  os::OsError err = os::Unlink(path);
  if (!err || err.code == ENOENT) return;
  AddProblem(problems, "could not remove " + ShownPath(path) + ": " + OsReasonText(err.code));
}

// Gives an extended file back its former length and last bytes, durably;
// adds words to `problems` when that fails.
void RestoreForUndo(OutputFile& out, std::string& problems) {
  os::OsError err;
  if (!HandleOpen(out.handle)) {
    err = os::OpenFile(out.path, {os::Access::kWrite, os::Create::kExisting, false}, out.handle);
  }
  if (!err) err = os::Truncate(out.handle, static_cast<uint64_t>(out.originalLength));
  if (!err) {
    long long at = out.originalLength - static_cast<long long>(out.originalTail.size());
    err = os::WriteAt(out.handle, static_cast<uint64_t>(at), out.originalTail);
  }
  if (!err) err = os::SyncData(out.handle);
  if (!err) return;
  AddProblem(problems, "could not restore " + ShownPath(out.path) + " to " +
                           std::to_string(out.originalLength) + " bytes: " + OsReasonText(err.code));
}

// Takes back the final name of a file whose publishing failed after it was
// named; the name stays in `out.linkedPath` when that fails, for
// AbandonOutput.
void UndoPublishedName(OutputFile& out) {
  os::OsError err = os::Unlink(out.linkedPath);
  if (!err || err.code == ENOENT) out.linkedPath.clear();
}

[[noreturn]] void RaiseNotOpen() {
  Raise(kBadFileMode, "internal error: an output file is used that is not open");
}

// A fresh name ".pelidor-<pid>-<n>.tmp" of this process.
std::string TempName() {
  static unsigned long counter = 0;
  return kTempPrefix + std::to_string(os::ProcessId()) + "-" + std::to_string(counter++) +
         kTempSuffix;
}

// How a new file of the program's own is made: for writing, with the mode
// `access` asks for from the start.
os::OpenHow NewFile(os::Create create, NewFileAccess access) {
  os::OpenHow how;
  how.access = os::Access::kWrite;
  how.create = create;
  how.newMode = access;
  return how;
}

// Makes a new file of a fresh temporary name in `dir`; `action` and `path`
// name it in the words of a failure. A missing directory is kPathNotFound.
std::string CreateTempIn(const std::string& dir, FileHandle& file, NewFileAccess access,
                         std::string_view action, const std::string& path) {
  for (;;) {
    std::string temp = PathIn(dir, TempName());
    os::OsError err = os::OpenFile(temp, NewFile(os::Create::kNew, access), file);
    if (!err) return temp;
    if (err.code == EEXIST) continue;
    if (err.code == ENOENT) RaiseDirectoryMissing(action, path);
    RaiseOs(err, action, path);
  }
}

// Gives the new file `file` its mode; when that fails the file is closed,
// the file at `made` (when given) removed, and the failure raised.
void GiveModeOrDrop(FileHandle& file, NewFileAccess access, const std::string& made,
                    std::string_view action, std::string_view path) {
  os::OsError err = os::SetNewFileMode(file, access);
  if (!err) return;
  os::Close(file);
  if (!made.empty()) os::Unlink(made);
  RaiseOs(err, action, path);
}

bool unnamedAllowed = true;

std::string ShownDir(const std::string& dir) { return dir.empty() ? std::string(".") : dir; }
// The same seen in place, for words that are made only on a failure.
std::string_view ShownDirView(const std::string& dir) {
  return dir.empty() ? std::string_view(".") : std::string_view(dir);
}

// The index just past the separator before the last part of `path`; 0
// when there is none.
size_t NameStart(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (os::IsPathSeparator(path[i - 1])) return i;
  }
  return 0;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const size_t past = NameStart(path);
  const bool drive = os::PathsHaveDrives() && path.size() >= 2 && path[1] == ':';
  if (past == 0) {
    // "C:name" lies in the current directory of drive C.
    return drive ? path.substr(0, 2) : std::string();
  }
  std::string dir = path.substr(0, past - 1);
  // A file in a root: the root ("/", "C:/") is the directory.
  if (dir.empty() || (drive && dir.size() == 2)) return path.substr(0, past);
  return dir;
}

// --- output files and their undo ---

bool OutputOpen(const OutputFile& out) { return HandleOpen(out.handle); }

void WriteOutput(OutputFile& out, std::string_view bytes) {
  if (!HandleOpen(out.handle)) RaiseNotOpen();
  if (os::OsError err = os::WriteHere(out.handle, bytes)) {
    // A file not yet published has no name of its own: its directory says where.
    RaiseOs(err, "write", out.path.empty() ? "a new file in " + ShownDir(out.dir) : out.path);
  }
}

void WriteAll(const FileHandle& file, std::string_view bytes, std::string_view path) {
  if (os::OsError err = os::WriteHere(file, bytes)) RaiseOs(err, "write", path);
}

void SyncOutput(OutputFile& out) {
  if (!HandleOpen(out.handle)) RaiseNotOpen();
  if (os::OsError err = os::SyncData(out.handle)) RaiseOs(err, "sync", out.path);
}

void CommitOutput(OutputFile& out) {
  if (!HandleOpen(out.handle)) return;
  if (out.begun) RaiseNotOpen();  // a new file is published instead
  if (os::OsError err = os::Close(out.handle)) {
    Failure failure = OsFailure(err.code, "close", out.path);
    // The data may not have reached the disk; undo like any failed write.
    std::string undo = AbandonOutput(out);
    if (!undo.empty()) failure.what += "; " + undo;
    throw failure;
  }
  out = OutputFile{};
}

std::string AbandonOutput(OutputFile& out) {
  std::string problems;
  if (out.extending && !out.path.empty()) RestoreForUndo(out, problems);
  if (HandleOpen(out.handle)) os::Close(out.handle);
  if (out.created && !out.path.empty()) RemoveForUndo(out.path, problems);
  if (!out.linkedPath.empty()) RemoveForUndo(out.linkedPath, problems);
  out = OutputFile{};
  return problems;
}

void OpenOverTail(OutputFile& out, const std::string& nativePath, size_t back,
                  const FileHandle& held) {
  FileHandle file;
  if (HandleOpen(held)) {
    if (os::OsError err = os::Duplicate(held, file)) RaiseOs(err, "open", nativePath);
  } else {
    std::string why;
    file = OpenSharedFile(nativePath, why);
    if (!HandleOpen(file)) {
      Raise(kPathFileAccess, "cannot append to " + ShownPath(nativePath) + ": it " + why);
    }
  }
  // A size that cannot be told is never taken for an empty file.
  uint64_t size = 0;
  os::OsError err = os::SizeOf(file, size);
  if (err) {
    os::Close(file);
    RaiseOs(err, "open", nativePath);
  }
  if (size < back) {
    os::Close(file);
    Raise(kBadRecordNumber, "cannot append to " + ShownPath(nativePath) + ": shorter than " +
                                std::to_string(back) + " bytes");
  }
  std::string tail(back, '\0');
  const uint64_t at = size - back;
  size_t got = 0;
  if (back > 0) err = os::ReadAt(file, at, &tail[0], back, got);
  if (back > 0 && (err || got != back)) {
    os::Close(file);
    RaiseOsError(err ? err.code : EIO, "read", nativePath);
  }
  if ((err = os::SetPosition(file, at))) {
    os::Close(file);
    RaiseOs(err, "seek in", nativePath);
  }
  out = OutputFile{};
  out.handle = file;
  out.path = nativePath;
  out.extending = true;
  out.originalLength = static_cast<long long>(size);
  out.originalTail = tail;
}

// --- new files that appear whole or not at all ---

void AllowUnnamedNewFiles(bool allowed) { unnamedAllowed = allowed; }

void BeginNewFile(OutputFile& out, const std::string& nativeDir, NewFileAccess access) {
  RefuseUnusableName(nativeDir, "create a file in");
  FileHandle file;
  // Where the system makes files without a name, one needs no temporary
  // name at all (one directory change instead of three, and nothing left
  // behind by a killed run). A file system without them (or a missing
  // directory, which the named way reports in words) takes the named way.
  if (unnamedAllowed && os::UnnamedFilesPossible() && !os::OpenUnnamedIn(nativeDir, access, file)) {
    GiveModeOrDrop(file, access, std::string(), "set who may read a new file in", ShownDirView(nativeDir));
    out = OutputFile{};
    out.handle = file;
    out.begun = true;
    out.dir = nativeDir;
    return;
  }
  std::string path = CreateTempIn(nativeDir, file, access, "create a file in", nativeDir);
  GiveModeOrDrop(file, access, path, "set who may read a new file in", ShownDirView(nativeDir));
  out = OutputFile{};
  out.handle = file;
  out.path = path;
  out.created = true;
  out.begun = true;
  out.dir = nativeDir;
}

bool PublishNewFile(OutputFile& out, const std::string& finalName, bool syncDirectory,
                    bool syncData, FileHandle* keep) {
  if (!HandleOpen(out.handle) || !out.begun) RaiseNotOpen();
  std::string finalPath = PathIn(out.dir, finalName);
  RefuseUnusableName(finalPath, "publish");
  if (syncData) {
    if (os::OsError err = os::SyncData(out.handle)) RaiseOs(err, "sync", finalPath);
  }
  const bool unnamed = out.path.empty();
  bool tempRemains = false;
  os::OsError err = unnamed ? os::LinkUnnamed(out.handle, finalPath)
                            : os::NameWithoutReplacing(out.path, finalPath, tempRemains);
  if (err) {
    if (err.code == EEXIST) return false;
    RaiseOs(err, "publish", finalPath);
  }
  out.linkedPath = finalPath;
  if (tempRemains && (err = os::Unlink(out.path))) {
    UndoPublishedName(out);
    RaiseOs(err, "remove", out.path);
  }
  out.created = false;  // the data now lives under the final name only
  if (syncDirectory) {
    if (int dirErr = SyncDirectory(out.dir)) {
      UndoPublishedName(out);
      RaiseOsError(dirErr, "sync the directory of", finalPath);
    }
  }
  if (keep != nullptr && unnamed) {
    *keep = out.handle;
    out = OutputFile{};
    return true;
  }
  if ((err = os::Close(out.handle))) {
    UndoPublishedName(out);
    RaiseOs(err, "close", finalPath);
  }
  out = OutputFile{};
  return true;
}

bool CreateFlagFile(const std::string& nativePath, std::string_view contents) {
  // Written under a temporary name and linked into place (never over an
  // entry), so a flag never exists without its contents: a run killed
  // half-way leaves no empty flag that nobody could judge.
  const size_t past = NameStart(nativePath);
  const std::string dir = past == 0 ? std::string(".") : DirectoryOf(nativePath);
  const std::string name = nativePath.substr(past);
  OutputFile flag;
  try {
    BeginNewFile(flag, dir, NewFileAccess::kOwnerAndGroup);
    WriteOutput(flag, contents);
    // Its data is synced before it gets its name, so that no crash leaves
    // the flag without its contents (nobody could tell whose it was); its
    // name needs no sync: a flag lost in a crash held nothing.
    if (!PublishNewFile(flag, name, false, true)) {
      AbandonOutput(flag);
      return false;
    }
  } catch (...) {
    AbandonOutput(flag);
    throw;
  }
  return true;
}

std::vector<std::string> RemoveStaleTempFiles(const std::string& nativeDir) {
  std::vector<std::string> names;
  std::vector<std::string> removed;
  if (os::ListNames(nativeDir, names)) return removed;
  const long self = os::ProcessId();
  for (const std::string& name : names) {
    long pid = PidOfTempName(name);
    if (pid <= 0 || (pid != self && !ProcessIsGone(pid))) continue;
    // Ours are regular files of one name; a link, a second name of another
    // file or anything else called so is not.
    const std::string path = PathIn(nativeDir, name);
    EntryLook look = LookAtEntry(path);
    if (look.kind != EntryKind::kRegular || look.links != 1) continue;
    if (!os::Unlink(path)) removed.push_back(name);
  }
  return removed;
}

// --- files replaced whole ---

namespace {

// Why the entry at `temp` is no leftover of the program's own, in words;
// empty when it is one: a regular file of one name, the run's user's (where
// the volume keeps owners) and writable by nobody else, as the program
// makes its temporary files. Looked at through a handle opened without
// following a link and without waiting on a pipe.
std::string NotOurLeftover(const std::string& temp) {
  FileHandle file;
  if (os::OsError err = os::OpenFile(temp, os::OpenHow{}, file)) {
    return err.code == ELOOP ? std::string("a symbolic link") : OsReasonText(err.code);
  }
  os::Description d;
  FileOwnership o;
  os::OsError err = os::Describe(file, d);
  if (!err) err = os::OwnershipOf(file, o);
  os::Close(file);
  if (err) return OsReasonText(err.code);
  if (!d.regular) return "not a regular file";
  if (d.links != 1) return "a file with more than one name";
  if (o.ownersKept && !o.ownedBySelf) return "owned by " + o.owner + ", not by " + o.self;
  if (o.othersMayWrite) return "writable by others than its owner";
  return std::string();
}

}  // namespace

bool RemoveOwnLeftover(const std::string& temp) {
  if (!NotOurLeftover(temp).empty()) return false;
  os::OsError err = os::Unlink(temp);
  return !err || err.code == ENOENT;
}

namespace {

// Makes the state file's temporary `temp` anew, exclusively: never through
// a link and never over a file someone else put there, which would then be
// renamed over the state file with whatever that someone left in it. A
// leftover of a run of the program's own (killed before its rename) is
// removed first; anything else at that name is refused in words.
void CreateFixedTemp(const std::string& temp, FileHandle& file, NewFileAccess access,
                     const std::string& path) {
  for (int tries = 0;; ++tries) {
    os::OsError err = os::OpenFile(temp, NewFile(os::Create::kNew, access), file);
    if (!err) return;
    if (err.code != EEXIST || tries > 0) RaiseOs(err, "create", path);
    const std::string why = NotOurLeftover(temp);
    if (!why.empty()) {
      Raise(kPathFileAccess, "cannot replace " + ShownPath(path) + ": its temporary name " + ShownPath(temp) +
                                 " is taken by something that is not Pelidor's (" + why +
                                 "); it is left alone, and once it is removed the next run replaces " +
                                 ShownPath(path));
    }
    err = os::Unlink(temp);
    if (err && err.code != ENOENT) RaiseOs(err, "remove", temp);
  }
}

// The one way a file is replaced whole: `bytes` go to a new file in the
// directory of `path` (a fresh temporary name, or `fixedTemp` when given,
// made exclusively by CreateFixedTemp), made with the mode `access` asks
// for, synced, closed and renamed over `path` (which replaces a link there,
// not its target) -- but only while the temporary name is still the file
// this call made; then the directory is synced. Until the rename stands a
// failure removes the temporary file. A failed rename raises with the
// words of `renameAction`, any other failure of the new file's contents
// with "write", of its making with "create".
void ReplaceWhole(const std::string& path, std::string_view bytes, NewFileAccess access,
                  const std::string& fixedTemp, bool syncWhole, const char* renameAction) {
  const std::string dir = DirectoryOf(path);
  FileHandle file;
  std::string temp;
  if (fixedTemp.empty()) {
    temp = CreateTempIn(dir, file, access, "create", path);
  } else {
    temp = PathIn(dir, fixedTemp);
    CreateFixedTemp(temp, file, access, path);
  }
  GiveModeOrDrop(file, access, temp, "set who may read", path);
  os::OsError err = os::WriteAt(file, 0, bytes);
  if (!err) err = syncWhole ? os::SyncWhole(file) : os::SyncData(file);
  if (!err) {
    // Someone who may write the directory could have put another file at
    // the name meanwhile: that one is not renamed over `path`. (The name
    // is one only Pelidor makes, so whatever stands there goes.)
    const FileIdentity made = IdentityOfHandle(file);
    if (!made.present) {
      err = os::OsError{made.error != 0 ? made.error : EIO};
    } else {
      const FileIdentity named = IdentityOfPath(temp);
      if (!named.present || made.device != named.device || made.inode != named.inode) {
        os::Close(file);
        os::Unlink(temp);
        Raise(kPathFileAccess, "cannot replace " + ShownPath(path) + ": its temporary file " + ShownPath(temp) +
                                   " is no longer the file written (gone, or replaced by another); " +
                                   ShownPath(path) + " is left as it was");
      }
    }
  }
  os::OsError closed = os::Close(file);
  if (!err) err = closed;
  const char* action = "write";
  if (!err && (err = os::RenameReplacing(temp, path))) action = renameAction;
  if (err) {
    os::Unlink(temp);
    RaiseOs(err, action, path);
  }
  if (int dirErr = SyncDirectory(dir)) RaiseOsError(dirErr, "sync the directory of", path);
}

}  // namespace

void ReplaceFileWhole(const std::string& nativePath, std::string_view contents,
                      NewFileAccess access) {
  RefuseUnusableName(nativePath, "replace");
  ReplaceWhole(nativePath, contents, access, std::string(), true, "replace");
}

void ReplaceStateFile(const std::string& path, const std::string& tempName, std::string_view bytes) {
  RefuseUnusableName(path, "create");
  ReplaceWhole(path, bytes, NewFileAccess::kOwnerOnly, tempName, false, "write");
}

void RemoveStateFile(const std::string& path, bool sync) {
  os::OsError err = os::Unlink(path);
  if (err && err.code != ENOENT) RaiseOs(err, "remove", path);
  if (!sync) return;
  if (int dirErr = SyncDirectory(DirectoryOf(path))) RaiseOsError(dirErr, "sync the directory of", path);
}

void RemoveLeftoverFile(const std::string& nativePath) {
  EntryLook look = LookAtEntry(nativePath);
  if (look.kind == EntryKind::kMissing) return;
  if (look.kind != EntryKind::kRegular) {
    Raise(kPathFileAccess,
          ShownPath(nativePath) + ": not a regular file (" + look.words + "); left alone");
  }
  os::OsError err = os::Unlink(nativePath);
  if (err && err.code != ENOENT) RaiseOs(err, "remove", nativePath);
}

// --- reads ---

long long SizeOfOpenFile(const FileHandle& file, int& err) {
  uint64_t size = 0;
  if (os::OsError e = os::SizeOf(file, size)) {
    err = e.code;
    return -1;
  }
  return static_cast<long long>(size);
}

std::string ReadAt(const FileHandle& file, unsigned long long offset, size_t length, int& err) {
  std::string data(length, '\0');
  size_t got = 0;
  if (os::OsError e = os::ReadAt(file, offset, length == 0 ? nullptr : &data[0], length, got)) {
    err = e.code;
  }
  data.resize(got);
  return data;
}

namespace {

// Reads until the end, or until more than `limit` bytes are read.
std::string ReadHandleUpTo(const FileHandle& file, const std::string& path, uint64_t limit) {
  std::string data;
  char buf[65536];
  while (data.size() <= limit) {
    size_t got = 0;
    if (os::OsError err = os::ReadAt(file, data.size(), buf, sizeof buf, got)) RaiseOs(err, "read", path);
    if (got == 0) break;
    data.append(buf, got);
  }
  return data;
}

}  // namespace

std::string ReadWholeHandle(const FileHandle& file, const std::string& path) {
  return ReadHandleUpTo(file, path, UINT64_MAX);
}

bool ReadWholeFileWithin(std::string_view dosPath, uint64_t limit, std::string& bytes) {
  ResolvedPath r = ResolvePath(dosPath);
  FileHandle file = OpenRegularForReading(r.path, true);
  if (!HandleOpen(file)) {
    if (!r.parentExists) RaiseDirectoryMissing("open", r.path);
    RaiseOsError(ENOENT, "open", r.path);
  }
  try {
    bytes = ReadHandleUpTo(file, r.path, limit);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  CloseHandle(file);
  if (bytes.size() <= limit) return true;
  bytes.clear();
  bytes.shrink_to_fit();
  return false;
}

std::string ReadWholeFile(std::string_view dosPath) {
  ResolvedPath r = ResolvePath(dosPath);
  FileHandle file = OpenRegularForReading(r.path, true);
  if (!HandleOpen(file)) {
    if (!r.parentExists) RaiseDirectoryMissing("open", r.path);
    RaiseOsError(ENOENT, "open", r.path);
  }
  std::string data;
  try {
    data = ReadWholeHandle(file, r.path);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  CloseHandle(file);
  return data;
}

std::string ReadRecord(const RecordFile& file, long n, size_t* present) {
  if (n < 1) Raise(kBadRecordNumber);
  std::string rec(file.recordSize, '\0');
  const uint64_t offset = static_cast<uint64_t>(n - 1) * file.recordSize;
  size_t done = 0;
  // Past the end of the file the rest stays byte 0.
  if (os::OsError err = os::ReadAt(file.handle, offset, &rec[0], rec.size(), done)) {
    RaiseOs(err, "read", file.path);
  }
  if (present != nullptr) *present = done;
  return rec;
}

std::string ReadRecordAhead(const RecordFile& file, long n, size_t* present) {
  return std::string(ViewRecordAhead(file, n, present));
}

bool HoldsRecordAhead(const RecordFile& file, long n) {
  return file.aheadFirst > 0 && n >= file.aheadFirst &&
         static_cast<size_t>(n - file.aheadFirst + 1) * file.recordSize <= file.ahead.size();
}

std::string_view ViewRecordAhead(const RecordFile& file, long n, size_t* present) {
  if (n < 1) Raise(kBadRecordNumber);
  const size_t size = file.recordSize;
  auto held = [&]() { return HoldsRecordAhead(file, n); };
  if (!held()) {
    constexpr size_t kBlock = 65536;
    const size_t want = kBlock - kBlock % size;
    // Read into the room the last block had (nothing is held meanwhile):
    // only room it never had is filled before the read.
    file.aheadFirst = 0;
    if (file.ahead.size() != want) file.ahead.resize(want);
    const uint64_t offset = static_cast<uint64_t>(n - 1) * size;
    size_t done = 0;
    if (os::OsError err = os::ReadAt(file.handle, offset, &file.ahead[0], want, done)) {
      RaiseOs(err, "read", file.path);
    }
    file.ahead.resize(done - done % size);
    file.aheadFirst = n;
    if (!held()) {
      file.single = ReadRecord(file, n, present);
      return file.single;
    }
  }
  if (present != nullptr) *present = size;
  return std::string_view(file.ahead).substr(static_cast<size_t>(n - file.aheadFirst) * size, size);
}

void WriteRecord(const RecordFile& file, long n, std::string_view bytes) {
  if (n < 1) Raise(kBadRecordNumber);
  // A whole record inside the block read ahead is written there too, so
  // that marking a group's headers one after another reads them once; any
  // other write forgets the block.
  const size_t size = file.recordSize;
  const bool inBlock = bytes.size() >= size && file.aheadFirst > 0 && n >= file.aheadFirst &&
                       static_cast<size_t>(n - file.aheadFirst + 1) * size <= file.ahead.size();
  if (!inBlock) ForgetReadAhead(file);
  const uint64_t offset = static_cast<uint64_t>(n - 1) * size;
  if (os::OsError err = os::WriteAt(file.handle, offset, bytes.substr(0, size))) {
    ForgetReadAhead(file);
    RaiseOs(err, "write", file.path);
  }
  if (inBlock) file.ahead.replace(static_cast<size_t>(n - file.aheadFirst) * size, size, bytes.substr(0, size));
}

char* RecordAheadToChange(const RecordFile& file, long n) {
  if (!HoldsRecordAhead(file, n)) Raise(kInternalError, "internal error: a record changed outside the block read ahead");
  return &file.ahead[static_cast<size_t>(n - file.aheadFirst) * file.recordSize];
}

void WriteRecordsAhead(const RecordFile& file, long first, long last) {
  if (first > last || !HoldsRecordAhead(file, first) || !HoldsRecordAhead(file, last)) {
    Raise(kInternalError, "internal error: records written outside the block read ahead");
  }
  const size_t size = file.recordSize;
  const std::string_view bytes = std::string_view(file.ahead).substr(
      static_cast<size_t>(first - file.aheadFirst) * size, static_cast<size_t>(last - first + 1) * size);
  if (os::OsError err = os::WriteAt(file.handle, static_cast<uint64_t>(first - 1) * size, bytes)) {
    ForgetReadAhead(file);
    RaiseOs(err, "write", file.path);
  }
}

void CloseRecordFile(RecordFile& file) {
  CloseHandle(file.handle);
  ForgetReadAhead(file);
}

void CloseHandle(FileHandle& file) {
  if (HandleOpen(file)) os::Close(file);
  file = FileHandle{};
}

// --- logs ---

namespace {

// Cuts the file at the first `mark` among its last `window` bytes, if any,
// holding the lock meanwhile. Raises naming `path`.
void CutAtMarkNearEnd(const FileHandle& file, char mark, size_t window, const std::string& path) {
  constexpr size_t kMostWindow = 128;
  if (window > kMostWindow) window = kMostWindow;
  const bool locked = !os::HoldLock(file);
  uint64_t size = 0;
  os::OsError err = os::SizeOf(file, size);
  const uint64_t from = !err && size > window ? size - window : 0;
  char tail[kMostWindow];
  size_t got = 0;
  if (!err) err = os::ReadAt(file, from, tail, static_cast<size_t>(size - from), got);
  const void* found = !err && got > 0 ? memchr(tail, mark, got) : nullptr;
  if (found != nullptr) {
    err = os::Truncate(file, from + static_cast<uint64_t>(static_cast<const char*>(found) - tail));
  }
  if (locked) os::ReleaseLock(file);
  if (err) RaiseOs(err, "open", path);
}

}  // namespace

FileHandle OpenLogForAppending(const std::string& nativePath, char mark, size_t window) {
  bool readable = false;
  FileHandle file = OpenForAppending(nativePath, readable);
  try {
    // A log that may only be written to keeps its mark.
    if (readable) CutAtMarkNearEnd(file, mark, window, nativePath);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  return file;
}

// --- durable writes ---

void SyncFileData(const FileHandle& file, const std::string& path) {
  if (os::OsError err = os::SyncData(file)) RaiseOs(err, "sync", path);
}

void SyncFileWhole(const FileHandle& file, const std::string& path) {
  if (os::OsError err = os::SyncWhole(file)) RaiseOs(err, "sync", path);
}

void WriteAtOffset(const FileHandle& file, uint64_t offset, std::string_view bytes,
                   const std::string& path) {
  if (os::OsError err = os::WriteAt(file, offset, bytes)) RaiseOs(err, "write", path);
}

void CutFileBack(const FileHandle& file, uint64_t length, std::string_view end,
                 const std::string& path) {
  if (os::OsError err = os::Truncate(file, length)) RaiseOs(err, "cut back", path);
  if (!end.empty() && length >= end.size()) WriteAtOffset(file, length - end.size(), end, path);
  SyncFileData(file, path);
}

bool PutFileBack(const FileHandle& file, uint64_t length, uint64_t tailAt, std::string_view tail,
                 std::string_view head) {
  return !os::Truncate(file, length) && (tail.empty() || !os::WriteAt(file, tailAt, tail)) &&
         !os::WriteAt(file, 0, head) && !os::SyncWhole(file);
}

}  // namespace pel
