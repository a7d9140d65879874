// Files as the program uses them: the shared record file, output files
// that can be rolled back, and small whole-file reads.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace pel {

// Opens `dosPath` (letters' case ignored for the lookup). A missing
// directory raises kPathNotFound, a missing file kFileNotFound.
std::string ReadWholeFile(std::string_view dosPath);

// A file of fixed-size records, opened for reading and writing without any
// lock, so that the board and other programs may use it at the same time.
struct RecordFile {
  int fd = -1;
  size_t recordSize = 128;
};

// Opens an existing file; a missing one raises kFileNotFound.
void OpenRecordFile(RecordFile& file, std::string_view dosPath);
// Record `n` (from 1); the bytes past the end of the file read as byte 0.
// `present`, when given, receives how many bytes of the record the file
// holds.
// A record number below 1 raises kBadRecordNumber.
std::string ReadRecord(const RecordFile& file, long n, size_t* present = nullptr);
void WriteRecord(const RecordFile& file, long n, std::string_view bytes);
void CloseRecordFile(RecordFile& file);

// An output file being written. Until it is committed, abandoning it undoes
// the write: a file it created is removed, a file it extended gets back its
// exact former length and bytes. Nothing is written after a failure.
struct OutputFile {
  int fd = -1;
  std::string path;         // native path
  bool created = false;     // removed when abandoned
  bool extending = false;   // restored when abandoned
  off_t originalLength = 0;
  std::string originalTail;  // the bytes overwritten at the end
};

bool OutputOpen(const OutputFile& out);
// Creates a new file; returns false when an entry of that name exists.
bool CreateExclusive(OutputFile& out, const std::string& nativePath);
// Creates the file or replaces an existing one.
void CreateOrReplace(OutputFile& out, const std::string& nativePath);
// Opens an existing file for writing `back` bytes before its end. A file
// shorter than `back` raises kBadRecordNumber (the position cannot be moved
// back that far).
void OpenOverTail(OutputFile& out, const std::string& nativePath, size_t back);
void WriteOutput(OutputFile& out, std::string_view bytes);
// Writes all of `bytes` at the descriptor's position; raises the failure
// code of the OS error (a write that makes no progress is a full disk).
void WriteAll(int fd, std::string_view bytes);
// Closes the file; the write now stands.
void CommitOutput(OutputFile& out);
// Undoes and closes whatever is open; never raises.
void AbandonOutput(OutputFile& out);

// Creates a small file that must not exist yet (a busy flag) holding
// `contents`. Returns false when an entry of that name exists.
bool CreateFlagFile(const std::string& nativePath, std::string_view contents);

// Removes a file; raises the failure code of the OS error.
void RemoveFile(const std::string& nativePath);
// The same for a file that may already be gone; never raises.
void RemoveFileIfPresent(const std::string& nativePath);

}  // namespace pel
