// The writes under every durable file of the program, for src/platform/
// alone: packets, stored messages, the record file, the state files and the
// log reach the disk through these, so that how a write is done (and
// retried, and its errors told) is decided in one place.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace pel {

// Writes all of `bytes` at `offset`; 0, or the OS error (a write that makes
// no progress is a full disk).
int WriteAllAt(int fd, std::string_view bytes, off_t offset);
// The same at the descriptor's position: its end, for a file opened for
// appending.
int WriteAllHere(int fd, std::string_view bytes);
// Makes the data written to `fd` durable (fdatasync); 0 or the OS error.
int SyncData(int fd);

}  // namespace pel
