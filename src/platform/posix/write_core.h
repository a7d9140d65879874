// The writes under every durable file of the program, for src/platform/
// alone: packets, stored messages, the record file, the state files and the
// log reach the disk through these, so that how a write is done (and
// retried, and its errors told) is decided in one place.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/files.h"

namespace pel {

// Writes all of `bytes` at `offset`; 0, or the OS error (a write that makes
// no progress is a full disk).
int WriteAllAt(int fd, std::string_view bytes, off_t offset);
// The same at the descriptor's position: its end, for a file opened for
// appending.
int WriteAllHere(int fd, std::string_view bytes);
// Makes the data written to `fd` durable (fdatasync); 0 or the OS error.
int SyncData(int fd);

// Gives the new file `fd` the mode `access` asks for (nothing for kUmask):
// 0 or the OS error. A file system that keeps no modes of its own (FAT, a
// share mounted with fixed modes) refuses the change; there the mount
// decides who reads the file, and that is no error.
int GiveNewFileAccess(int fd, NewFileAccess access);
// The same for a file this process has just made: when it fails, `fd` is
// closed, the file at `made` (when given) removed, and the failure raised
// as "cannot <action> <path>".
void GiveNewFileAccessOrDrop(int fd, NewFileAccess access, const std::string& made,
                             std::string_view action, std::string_view path);

// The one way a small file is replaced whole. `fd` is a temporary file
// `temp` the caller has just created in `dir`, the directory of `path`:
// `bytes` are written to it, synced (its data, or with `syncWhole` all of
// it), it is closed and renamed over `path`, then `dir` is synced. Until the
// rename stands a failure removes the temporary file. A failed rename raises
// with the words of `renameAction` ("cannot <renameAction> <path>: ..."),
// any other failure with "write".
void ReplaceThroughTemp(int fd, const std::string& temp, const std::string& path,
                        const std::string& dir, std::string_view bytes, bool syncWhole,
                        const char* renameAction);

}  // namespace pel
