/*
 * Does the file work on POSIX descriptors: record files reached by record number through pread and
 * pwrite, output files that keep enough to be undone, and whole-file reads. Every write loop keeps
 * going until all bytes are written, retrying on EINTR. An OutputFile is filled by WriteOutput and
 * then either committed, which only closes it, or abandoned, which removes a file it created or
 * gives an extended file back its old length and tail.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "text/failure.h"

namespace pel {

namespace {

[[noreturn]] void RaiseOpenError(int err, const ResolvedPath& r) {
  // A missing file whose parent directory is missing too raises kPathNotFound instead of the
  // errno's own code.
  if (err == ENOENT && !r.parentExists) Raise(kPathNotFound);
  RaiseErrno(err);
}

void WriteAllAt(int fd, std::string_view bytes, off_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done,
                       offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    // A write of zero bytes makes no progress, so it is taken as a full disk rather than looped on
    // forever.
    if (n == 0) Raise(kDiskFull);
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string ReadWholeFile(std::string_view dosPath) {
  ResolvedPath r = ResolvePath(dosPath);
  int fd = open(r.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseOpenError(errno, r);
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      RaiseErrno(err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

void OpenRecordFile(RecordFile& file, std::string_view dosPath) {
  ResolvedPath r = ResolvePath(dosPath);
  // The board makes the message file; a run that does not find it stops
  // rather than leave an empty file behind.
  int fd = open(r.path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) RaiseOpenError(errno, r);
  file.fd = fd;
}

std::string ReadRecord(const RecordFile& file, long n, size_t* present) {
  if (n < 1) Raise(kBadRecordNumber);
  std::string rec(file.recordSize, '\0');
  // Record 1 starts at offset 0; with 128-byte records, record 3 starts at byte 256.
  off_t offset = static_cast<off_t>(n - 1) * static_cast<off_t>(file.recordSize);
  size_t done = 0;
  while (done < rec.size()) {
    ssize_t got = pread(file.fd, &rec[done], rec.size() - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    if (got == 0) break;  // past the end: the rest stays byte 0
    done += static_cast<size_t>(got);
  }
  // `present` counts the bytes the file really held: a record the file ends 40 bytes into gives
  // 40, with zeros after.
  if (present != nullptr) *present = done;
  return rec;
}

void WriteRecord(const RecordFile& file, long n, std::string_view bytes) {
  if (n < 1) Raise(kBadRecordNumber);
  off_t offset = static_cast<off_t>(n - 1) * static_cast<off_t>(file.recordSize);
  // Bytes past one record are dropped, so a long write never spills into record n+1. A shorter one
  // leaves the rest of the record as it was.
  WriteAllAt(file.fd, bytes.substr(0, file.recordSize), offset);
}

void CloseRecordFile(RecordFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
}

bool OutputOpen(const OutputFile& out) { return out.fd >= 0; }

bool CreateExclusive(OutputFile& out, const std::string& nativePath) {
  int fd = open(nativePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    RaiseOpenError(errno, ResolvePath(nativePath));
  }
  out = OutputFile{};
  out.fd = fd;
  out.path = nativePath;
  out.created = true;
  return true;
}

void CreateOrReplace(OutputFile& out, const std::string& nativePath) {
  struct stat st;
  // Whether the file was there before decides `created`. Abandoning a replaced file therefore does
  // not remove it, though O_TRUNC has already dropped its old bytes.
  bool existed = stat(nativePath.c_str(), &st) == 0;
  int fd = open(nativePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) RaiseOpenError(errno, ResolvePath(nativePath));
  out = OutputFile{};
  out.fd = fd;
  out.path = nativePath;
  out.created = !existed;
}

void OpenOverTail(OutputFile& out, const std::string& nativePath, size_t back) {
  int fd = open(nativePath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) RaiseOpenError(errno, ResolvePath(nativePath));
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    RaiseErrno(err);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    Raise(kPathFileAccess);
  }
  if (st.st_size < static_cast<off_t>(back)) {
    close(fd);
    Raise(kBadRecordNumber);
  }
  // The bytes about to be overwritten and the old length are kept so AbandonOutput can put both
  // back. For example, a 1000-byte file with back 4 keeps bytes 996-999, and writing starts at
  // 996.
  std::string tail(back, '\0');
  off_t at = st.st_size - static_cast<off_t>(back);
  if (back > 0 && pread(fd, &tail[0], back, at) != static_cast<ssize_t>(back)) {
    int err = errno ? errno : EIO;
    close(fd);
    RaiseErrno(err);
  }
  if (lseek(fd, at, SEEK_SET) < 0) {
    int err = errno;
    close(fd);
    RaiseErrno(err);
  }
  out = OutputFile{};
  out.fd = fd;
  out.path = nativePath;
  out.extending = true;
  out.originalLength = st.st_size;
  out.originalTail = tail;
}

void WriteOutput(OutputFile& out, std::string_view bytes) {
  if (out.fd < 0) Raise(kBadFileMode);
  WriteAll(out.fd, bytes);
}

void WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    if (n == 0) Raise(kDiskFull);
    done += static_cast<size_t>(n);
  }
}

void CommitOutput(OutputFile& out) {
  if (out.fd < 0) return;
  int fd = out.fd;
  if (close(fd) != 0 && errno != EINTR) {
    int err = errno;
    out.fd = -1;
    // The data may not have reached the disk; undo like any failed write.
    AbandonOutput(out);
    RaiseErrno(err);
  }
  // Resetting clears `created` and `extending`, so a later AbandonOutput on a committed file
  // undoes nothing.
  out = OutputFile{};
}

void AbandonOutput(OutputFile& out) {
  // A file whose close failed is opened again to be restored.
  if (out.fd < 0 && out.extending && !out.path.empty()) {
    out.fd = open(out.path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (out.fd >= 0 && out.extending) {
    // Truncating to the old length drops everything written past it, and the saved tail then goes
    // back over the bytes it replaced. A failed ftruncate or pwrite is ignored here.
    if (ftruncate(out.fd, out.originalLength) == 0 && !out.originalTail.empty()) {
      off_t at = out.originalLength - static_cast<off_t>(out.originalTail.size());
      (void)!pwrite(out.fd, out.originalTail.data(), out.originalTail.size(), at);
    }
  }
  if (out.fd >= 0) close(out.fd);
  // This runs after the close, so a created file is removed whatever the steps above did.
  if (out.created && !out.path.empty()) unlink(out.path.c_str());
  out = OutputFile{};
}

void RemoveFile(const std::string& nativePath) {
  if (unlink(nativePath.c_str()) != 0) RaiseOpenError(errno, ResolvePath(nativePath));
}

// The result of unlink is dropped, so a missing file or any other failure goes unreported.
void RemoveFileIfPresent(const std::string& nativePath) { unlink(nativePath.c_str()); }

bool CreateFlagFile(const std::string& nativePath, std::string_view contents) {
  OutputFile flag;
  if (!CreateExclusive(flag, nativePath)) return false;
  // Any failure while writing or closing the flag removes it, so a failed call never leaves a
  // half-written flag behind.
  try {
    WriteOutput(flag, contents);
    CommitOutput(flag);
  } catch (...) {
    AbandonOutput(flag);
    throw;
  }
  return true;
}
}  // namespace pel
