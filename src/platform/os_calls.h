// The system's file calls as the platform's common code uses them, for
// src/platform/ alone. Each system's folder (posix/, win32/) gives these
// with its own calls and nothing more: no words, no undo, no second try of
// anything but an interrupted call. What the program does with files (undo
// an output, replace a file whole, make a busy flag, sweep old temporary
// files) is written once above them, in the platform's common files.
//
// A call that fails returns its error as an OsError: never as a size, a
// length or a descriptor, so that no failure can be read as a number of
// bytes. The error is the system's own (on Windows its errno counterpart),
// taken right after the call, before anything else could change it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/durable.h"
#include "platform/files.h"
#include "platform/handle.h"

namespace pel::os {

struct OsError {
  int code = 0;  // an errno value; 0 when the call succeeded
  explicit operator bool() const { return code != 0; }
};

// How OpenFile opens a path.
enum class Access { kRead, kWrite, kReadWrite };
enum class Create {
  kExisting,  // the file must be there
  kNew,       // made anew; any entry of that name (a link to nothing too) is EEXIST
  kAlways,    // made when missing, else cut to nothing (never through a link)
};
struct OpenHow {
  Access access = Access::kRead;
  Create create = Create::kExisting;
  bool followLink = false;
  bool removable = false;  // RemoveOpened may remove it (Windows asks for that)
  bool append = false;     // every WriteHere goes to the file's end as it is then
  // Who may read and write a file it makes, from the moment it is made
  // (less the umask; SetNewFileMode then makes it exact). On Windows the
  // directory's access list decides.
  NewFileAccess newMode = NewFileAccess::kUmask;
};

// Opens `path`; `file` holds it on success. A new file is made for the
// owner and group to read and write, less the umask (on Windows with the
// access list of its directory); SetNewFileMode then gives it its mode.
OsError OpenFile(const std::string& path, OpenHow how, FileHandle& file);
// A new file without a name in `dir` ("" is the current directory), open
// to read and write, made with the mode `access` asks for, where the
// system makes them; EOPNOTSUPP
// where it cannot.
OsError OpenUnnamedIn(const std::string& dir, NewFileAccess access, FileHandle& file);
// Whether OpenUnnamedIn may work here at all, and LinkUnnamed can name it.
bool UnnamedFilesPossible();
// Gives the unnamed file `file` the name `path`; EEXIST when it is taken.
OsError LinkUnnamed(const FileHandle& file, const std::string& path);
// Gives a file this process has just made the mode `access` asks for. A
// file system that keeps no modes of its own refuses the change; there the
// mount decides who reads the file, and that is no error. Nothing to do on
// Windows.
// Once MakeFilesWithTheirModes has run, every new file already has it.
OsError SetNewFileMode(const FileHandle& file, NewFileAccess access);
// The mode a new file is made with, and a new directory (POSIX; what
// MakeFilesWithTheirModes leaves of the umask is in them).
unsigned CreationMode(NewFileAccess access);
unsigned DirectoryCreationMode();
// The umask a program started from this one must get, the one this process
// was started with; -1 when this process never changed its own.
int UmaskForChildren();
// Whether an open file is a regular file on a disk (not a directory, a
// link, a device or a pipe).
bool OpenedRegularFile(const FileHandle& file);
// What an open file is: whether a regular file on a disk, its number of
// names and its size.
struct Description {
  bool regular = false;
  unsigned long links = 0;
  uint64_t size = 0;
};
OsError Describe(const FileHandle& file, Description& description);
// Who owns an open file and who besides may write it (see FileOwnership).
OsError OwnershipOf(const FileHandle& file, FileOwnership& ownership);
// Closes the file (an interrupted close has closed it); `file` holds none
// afterwards, whatever the outcome.
OsError Close(FileHandle& file);
// Another handle on the same open file.
OsError Duplicate(const FileHandle& file, FileHandle& copy);

// Up to `length` bytes from `offset` into `data`; `got` says how many
// (fewer only at the end of the file, or when the error is set).
OsError ReadAt(const FileHandle& file, uint64_t offset, char* data, size_t length, size_t& got);
// All of `bytes` at `offset` (a write that makes no progress is ENOSPC).
OsError WriteAt(const FileHandle& file, uint64_t offset, std::string_view bytes);
// All of `bytes` at the file's position: its end, for a file opened for
// appending.
OsError WriteHere(const FileHandle& file, std::string_view bytes);
// Moves the file's position to `offset`.
OsError SetPosition(const FileHandle& file, uint64_t offset);
OsError SizeOf(const FileHandle& file, uint64_t& size);
OsError Truncate(const FileHandle& file, uint64_t length);
// The data (SyncData) or the data and all that describes it (SyncWhole).
OsError SyncData(const FileHandle& file);
OsError SyncWhole(const FileHandle& file);
// Asks the system to start writing what was written from `offset` on,
// without waiting; a no-op where the system has no such call.
OsError StartWriteBack(const FileHandle& file, uint64_t offset, uint64_t length);
// Holds an exclusive lock while the file is changed by this process and
// no other that takes it (waits for it); ReleaseLock lets it go.
OsError HoldLock(const FileHandle& file);
void ReleaseLock(const FileHandle& file);

// Removes the name `path` (ENOENT when it is not there).
OsError Unlink(const std::string& path);
// Removes the file open as `file` (opened `removable`), which this process
// holds under the name `path` of its own: on Windows through the handle,
// so that the file removed is the file opened whatever its name is by now.
OsError RemoveOpened(const FileHandle& file, const std::string& path);
// Renames `from` to `to`, a fresh name of this process's own: nothing is
// expected there (Windows would refuse to replace an entry, POSIX would
// replace it).
OsError Rename(const std::string& from, const std::string& to);
// What an entry is, looked at without following a link: whether it is a
// directory or a link, and the seconds since its last change.
struct Glance {
  bool directoryOrLink = false;
  long ageSeconds = 0;
};
OsError GlanceAt(const std::string& path, Glance& glance);
// Gives the file at `from` the name `to` as well, never replacing an entry
// there (EEXIST). Where the system can link, `from` keeps its name
// (`fromRemains` true); where it renames instead, it has gone.
OsError NameWithoutReplacing(const std::string& from, const std::string& to, bool& fromRemains);
// Renames `from` over `to`, replacing a file there (a link there itself,
// never its target); lasting when it returns where the system can say so.
OsError RenameReplacing(const std::string& from, const std::string& to);
// The names in `dir` ("" is the current directory), "." and ".." left out.
OsError ListNames(const std::string& dir, std::vector<std::string>& names);

// This process, as its temporary files and busy flags name it.
long ProcessId();
// This machine's name, as one word of a flag ("-" when it has none).
std::string HostName();
// The id of this boot of the machine, one word; "-" when the system does
// not tell.
std::string BootId();

// Whether `c` separates the parts of a native path: "/", and on Windows
// "\" as well.
bool IsPathSeparator(char c);
// Whether a path may begin with a drive ("C:"), as on Windows.
bool PathsHaveDrives();

}  // namespace pel::os
