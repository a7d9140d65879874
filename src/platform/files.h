// Files as the program uses them: the shared record file, output files
// that can be rolled back, and small whole-file reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"

namespace pel {

// Opens `dosPath` (letters' case ignored for the lookup). A missing
// directory raises kPathNotFound, a missing file kFileNotFound. It is
// opened without blocking and must be a regular file (a link to one is
// followed); anything else raises kPathFileAccess with words.
std::string ReadWholeFile(std::string_view dosPath);
// The same for a file that must be no longer than `limit` bytes: false
// (and no bytes) when it is longer, after reading at most `limit` + 1.
bool ReadWholeFileWithin(std::string_view dosPath, uint64_t limit, std::string& bytes);

// What an entry is, looked at without following a link.
enum class EntryKind { kMissing, kRegular, kDirectory, kLink, kOther };
struct EntryLook {
  EntryKind kind = EntryKind::kMissing;
  unsigned long links = 0;  // hard links of a regular file
  std::string words;        // what it is, for a sysop: "a symbolic link", "a FIFO"
  // kMissing only: the errno value when the system could not look at it
  // (permission, I/O), 0 when there is simply no such entry.
  int error = 0;
};
EntryLook LookAtEntry(const std::string& nativePath);

// Opens an existing file for reading, never blocking. A FIFO, a device or
// a directory at that name raises kPathFileAccess ("<path>: not a regular
// file (a FIFO)"); with `followLink` false a symbolic link raises the
// same. Returns no file (HandleOpen false) when nothing of that name
// exists; other OS errors raise. CloseHandle closes it.
FileHandle OpenRegularForReading(const std::string& nativePath, bool followLink);
// The size of an open file; -1 with `err` set when it cannot be told.
long long SizeOfOpenFile(const FileHandle& file, int& err);
// Up to `length` bytes of an open file from `offset` (fewer only at its
// end, or after a read error, which `err` then holds).
std::string ReadAt(const FileHandle& file, unsigned long long offset, size_t length, int& err);

// Opens a file for appending, created when missing (a link to a regular
// file is followed), never blocking: a FIFO, a device or a directory at
// that name, or a link to nothing, raises kPathFileAccess in words. Opened
// for reading too when that is allowed (`readable` says).
FileHandle OpenForAppending(const std::string& nativePath, bool& readable);

// Opens a log for appending, as OpenForAppending does. A log that may be
// read too is cut at the first byte `mark` among its last `window` bytes
// (at most 128), if there is one, so that the next line takes its place;
// the file is locked meanwhile, so that two programs starting together
// cannot cut away a line the other has just added. Raises naming the path.
FileHandle OpenLogForAppending(const std::string& nativePath, char mark, size_t window);

// Opens an existing file of a shared directory (the outbound) for reading
// and writing, never following a link and never blocking. Returns no file
// (HandleOpen false) with `why` in words ("is a symbolic link", "is a
// FIFO", "has 2 links") when the entry is not a regular file with one link,
// which nobody may be steered into writing through; other OS errors raise.
// With `forWriting` false it is opened for reading only, with the same
// checks (to look at a packet before anything is planned for it).
FileHandle OpenSharedFile(const std::string& nativePath, std::string& why, bool forWriting = true);

// A file of fixed-size records, opened for reading and writing without any
// lock, so that the board and other programs may use it at the same time.
struct RecordFile {
  FileHandle handle;
  size_t recordSize = 128;
  std::string path;  // native path, for the words of a failure
  // Records read ahead in one block for the search: from record
  // `aheadFirst` on, whole records only.
  mutable std::string ahead;
  mutable long aheadFirst = 0;
  // A record the block could not hold whole, read anew for ViewRecordAhead.
  mutable std::string single;
};

// Opens an existing regular file, never blocking on what is none, for
// reading and writing (or reading only, to look); a missing one raises
// kFileNotFound.
void OpenRecordFile(RecordFile& file, std::string_view dosPath, bool forWriting = true);
// Record `n` (from 1); the bytes past the end of the file read as byte 0.
// `present`, when given, receives how many bytes of the record the file
// holds.
// A record number below 1 raises kBadRecordNumber.
std::string ReadRecord(const RecordFile& file, long n, size_t* present = nullptr);
// The same through a block of records read ahead (64 KiB at a time), for
// a scan that moves forward; the block is forgotten by ForgetReadAhead and
// by every write but one of whole records it holds (which it keeps, as
// WriteRecordsAhead does). A record the block does not hold whole is read
// anew.
std::string ReadRecordAhead(const RecordFile& file, long n, size_t* present = nullptr);
// The same bytes seen where the file keeps them, without a copy: valid
// until the next read or write of the file (a search reads thousands of
// records, and a copy of each is an allocation).
std::string_view ViewRecordAhead(const RecordFile& file, long n, size_t* present = nullptr);
void ForgetReadAhead(const RecordFile& file);
void WriteRecord(const RecordFile& file, long n, std::string_view bytes);
// Whether the block read ahead holds record `n` whole.
bool HoldsRecordAhead(const RecordFile& file, long n);
// Record `n` where the block read ahead keeps it, to be changed there and
// then written by WriteRecordsAhead; the block must hold it
// (HoldsRecordAhead). Valid until the next read or write of the file.
char* RecordAheadToChange(const RecordFile& file, long n);
// Records `first` to `last`, which the block read ahead must hold, written
// to the file in one write with the bytes the block holds; the block keeps
// them. A failed write forgets the block.
void WriteRecordsAhead(const RecordFile& file, long first, long last);
void CloseRecordFile(RecordFile& file);

// An output file being written. Until it is committed (or published),
// abandoning it undoes the write: a file it created is removed, a file it
// extended gets back its exact former length and bytes. Nothing is written
// after a failure.
struct OutputFile {
  FileHandle handle;
  std::string path;         // native path; the temporary name of a new file
  bool created = false;     // removed when abandoned
  bool extending = false;   // restored when abandoned
  long long originalLength = 0;
  std::string originalTail;  // the bytes overwritten at the end
  bool begun = false;       // begun by BeginNewFile and not yet published
  std::string dir;          // its directory
  std::string linkedPath;   // a published name whose publishing failed later
};

bool OutputOpen(const OutputFile& out);

// Who may read and write a file the program creates. On POSIX systems the
// mode is given to the new file itself once it is made, so the umask does
// not decide it; an existing file keeps its mode. On Windows a new file
// takes the permissions (ACL) its directory passes on, whatever is asked.
enum class NewFileAccess {
  kUmask,          // 0666 less the umask: stored messages, the demo board
  kOwnerAndGroup,  // 0660: packets and busy flags, which the mailer's group
                   // reads and removes; a packet holds the node's password
  kOwnerOnly,      // 0600: the program's own state and letter files
};
// From here on this process makes each new file with its mode from the
// start (POSIX: the umask is read once and cleared, what it took away from
// files of kUmask taken away by the program itself, and given back to the
// programs it starts): no change of mode after each file is made.
void MakeFilesWithTheirModes();
// Creates a new file; returns false when an entry of that name exists (a
// link there is never followed).
bool CreateExclusive(OutputFile& out, const std::string& nativePath,
                     NewFileAccess access = NewFileAccess::kUmask);
// Creates the file or replaces an existing one.
void CreateOrReplace(OutputFile& out, const std::string& nativePath);
// Opens an existing file for writing `back` bytes before its end. A file
// shorter than `back` raises kBadRecordNumber (the position cannot be moved
// back that far).
// `held`, when open, is the file already opened (and kept) by the caller,
// used in place of opening it again.
void OpenOverTail(OutputFile& out, const std::string& nativePath, size_t back,
                  const FileHandle& held = FileHandle{});
void WriteOutput(OutputFile& out, std::string_view bytes);
// Writes all of `bytes` at the file's position (its end, for a file opened
// for appending); raises the failure code of the OS error (a write that
// makes no progress is a full disk), naming `path` in the failure's words.
void WriteAll(const FileHandle& file, std::string_view bytes, std::string_view path = {});
// Closes the file; the write now stands. A file begun by BeginNewFile is
// published instead (kBadFileMode).
void CommitOutput(OutputFile& out);
// Undoes and closes whatever is open; never raises. Returns words naming
// each undo that failed, e.g. "could not restore /x/00010002.out to 1234
// bytes: input/output error" (several joined by "; "); empty when the undo
// is complete.
std::string AbandonOutput(OutputFile& out);

// New files that appear complete or not at all. BeginNewFile creates an
// exclusive temporary file ".pelidor-<pid>-<n>.tmp" in `nativeDir`, which
// WriteOutput then fills. PublishNewFile makes the data durable and gives
// it `finalName` in the same directory, never replacing an entry:
// fdatasync, link, removal of the temporary name, fsync of the directory,
// close. It returns false, with the file still open and unnamed, when
// `finalName` exists (the caller may try another name). Any failure raises
// with words naming the file ("cannot create a file in <dir>: ...",
// "cannot publish <dir>/<finalName>: ...") and leaves no entry under
// `finalName`: at most the temporary file, which AbandonOutput removes.
// Where the file system allows it (and /proc is there to name it later) the
// file has no name at all until it is published: out.path stays empty.
void BeginNewFile(OutputFile& out, const std::string& nativeDir,
                  NewFileAccess access = NewFileAccess::kUmask);
// Whether BeginNewFile may make unnamed files (on by default); the named
// way serves file systems without them.
void AllowUnnamedNewFiles(bool allowed);
// Without `syncDirectory` the caller syncs the directory itself (once for
// several files); without `syncData` nothing is synced at all (a file no
// crash needs, such as a busy flag). With `keep`, a file that had no name
// until now stays open (for reading and writing) in `*keep` instead of
// being closed, so that it need not be opened again by its new name; a
// file begun under a temporary name is closed as ever (`*keep` stays
// closed).
bool PublishNewFile(OutputFile& out, const std::string& finalName, bool syncDirectory = true,
                    bool syncData = true, FileHandle* keep = nullptr);

// Makes the data written to `out` durable (fdatasync); for an extended
// file, before its change is relied on. Raises with words naming the file.
void SyncOutput(OutputFile& out);

// fsync of the directory `nativeDir` ("" is the current one), so that the
// names just made or removed in it last. Returns 0 or the OS error; a file
// system that cannot sync a directory (EINVAL) has nothing to sync.
int SyncDirectory(const std::string& nativeDir);

// Removes the temporary files ".pelidor-<pid>-<n>.tmp" of `nativeDir` left
// by a process that no longer exists (or by this process: call it before
// any file is begun). Returns the names removed. Touches no other name and
// never raises: a directory that cannot be read gives an empty list, an
// entry that cannot be removed is left out of the list.
std::vector<std::string> RemoveStaleTempFiles(const std::string& nativeDir);

// Gives `nativePath` the contents `contents`, whole: written to a new
// temporary file of a unique name in the same directory (created
// exclusively, so no planted link is followed), synced, and renamed over
// the name (which replaces a link there, not its target); then the
// directory is synced. Raises with words naming `nativePath`. The file
// that takes the name is new, so it has the mode `access` asks for.
void ReplaceFileWhole(const std::string& nativePath, std::string_view contents,
                      NewFileAccess access = NewFileAccess::kUmask);

// Removes the temporary file a killed run of Pelidor's own left under a
// fixed name, only when it is one: a regular file of one name, the run's
// user's and writable by nobody else. Anything else there (another user's
// file, a link, a FIFO) is left alone. False when something stays.
bool RemoveOwnLeftover(const std::string& temp);

// Removes a file left over under a fixed name of ours, only when it is a
// regular file; anything else there (a link, a FIFO, a directory) raises
// kPathFileAccess in words and is left alone. Nothing there is no failure.
void RemoveLeftoverFile(const std::string& nativePath);

// Creates a small file that must not exist yet (a busy flag) holding
// `contents`, whole: written under a temporary name and linked into place.
// Its contents are synced before it is named, its name is not: after a
// crash it is gone or whole, never empty. It is made 0660, as a packet is.
// Returns false when an entry of that name exists.
bool CreateFlagFile(const std::string& nativePath, std::string_view contents);

// Opens an existing file in a shared directory without following a link
// and without blocking (for reading and writing, or reading only). A link,
// a directory or a missing entry raises naming the path, with the OS error
// kept in the failure.
FileHandle OpenExistingNoFollow(const std::string& nativePath, bool forWriting);
// Closes any file the program holds open (none open is no error); the
// handle holds no file afterwards.
void CloseHandle(FileHandle& file);
// The first `n` bytes of a file (fewer when it is shorter; "" when it
// cannot be read), without following a link or blocking.
std::string ReadFileStart(const std::string& nativePath, size_t n);

// Removes a file; raises the failure code of the OS error.
void RemoveFile(const std::string& nativePath);
// The same for a file that may already be gone; never raises.
void RemoveFileIfPresent(const std::string& nativePath);
// Removes a file; returns 0 (also when it was gone already) or the OS error.
int RemoveFileIfThere(const std::string& nativePath);

}  // namespace pel
