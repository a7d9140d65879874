// The writes under every durable file of the program on Windows, for
// src/platform/win32/ alone: packets, stored messages, the record file, the
// state files and the log reach the disk through these, so that how a write
// is done (and retried, and its errors told) is decided in one place.
//
// Reads and writes at an offset go through an OVERLAPPED offset on the
// handle (64-bit), never through the handle's position; on a handle opened
// without FILE_FLAG_OVERLAPPED the system still moves that position past
// what was read or written, so a caller that writes at the position after
// one sets it first (OpenOverTail does).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/native.h"

namespace pel {

// Writes all of `bytes` at `offset`; 0, or the error as an errno value (a
// write that makes no progress is a full disk).
int WriteAllAt(HANDLE h, std::string_view bytes, uint64_t offset);
// The same at the handle's position; for a handle opened for appending
// (NoteAppending), at the file's end, the end taken by the system at each
// write, so that two programs appending never write over each other.
int WriteAllHere(HANDLE h, std::string_view bytes);
// Up to `length` bytes from `offset` into `data` (fewer only at the end of
// the file); `got` says how many. 0 or the error as an errno value.
int ReadAllAt(HANDLE h, char* data, size_t length, uint64_t offset, size_t& got);
// Makes the data written through `h` durable (FlushFileBuffers); 0 or the
// error as an errno value.
int SyncData(HANDLE h);
// Gives the file the length `length` (the handle's position stays); 0 or the
// error as an errno value.
int SetFileLength(HANDLE h, uint64_t length);

// Handles opened for appending: WriteAllHere writes them at the end.
void NoteAppending(HANDLE h);
// Forgets a handle that is being closed.
void ForgetHandle(HANDLE h);

}  // namespace pel
