#include "run/run_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "text/bytes.h"
#include "text/failure.h"

namespace pel {

namespace {
constexpr char kEndOfText = 26;
constexpr off_t kEndOfTextWindow = 128;

// Cuts the log at the first byte 26 among its last 128 bytes, if any. Holds
// the log's flock meanwhile, so that two runs starting together cannot cut
// away a line the other has just added. Raises naming `path`.
void CutEndOfText(int fd, const std::string& path) {
  int rfd = fd;
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  int err = 0;
  struct stat st;
  if (fstat(rfd, &st) != 0) err = errno;
  off_t from = err == 0 && st.st_size > kEndOfTextWindow ? st.st_size - kEndOfTextWindow : 0;
  char tail[kEndOfTextWindow];
  ssize_t got = err == 0 ? pread(rfd, tail, static_cast<size_t>(st.st_size - from), from) : 0;
  if (got < 0) err = errno;
  const void* mark = got > 0 ? memchr(tail, kEndOfText, static_cast<size_t>(got)) : nullptr;
  if (mark != nullptr && ftruncate(fd, from + (static_cast<const char*>(mark) - tail)) != 0) {
    err = errno;
  }
  flock(fd, LOCK_UN);
  if (err != 0) RaiseOsError(err, "open", path);
}
}  // namespace

bool OpenRunLog(RunLog& log, bool createWhenMissing) {
  if (log.dry) return true;
  ResolvedPath r = ResolvePath("PELIDOR.LOG");
  if (!r.exists && !createWhenMissing) return false;
  // The sysop may link the log elsewhere; a pipe or device there is refused,
  // never waited on.
  bool readable = false;
  int fd = OpenForAppending(r.path, readable);
  try {
    // A log we may only write to keeps its mark.
    if (readable) CutEndOfText(fd, r.path);
  } catch (...) {
    close(fd);
    throw;
  }
  log.fd = fd;
  log.path = r.path;
  return true;
}

bool RunLogOpen(const RunLog& log) { return log.dry || log.fd >= 0; }

void WriteLogLine(RunLog& log, std::string_view line) {
  // Callers' bytes stay data: no control byte reaches the sysop's terminal
  // through `cat` or `tail -f`, and no caller starts a line of their own.
  std::string out = ControlsToBlanks(line);
  if (log.dry) {
    log.kept.push_back(out);
    return;
  }
  if (log.holding) {
    log.held.emplace_back(out, log.tag);
    return;
  }
  if (log.fd < 0) Raise(kBadFileMode, "internal error: the log is written while it is not open");
  out += "\r\n";
  WriteAll(log.fd, out, log.path);
}

void ReleaseHeldLines(RunLog& log, const std::vector<bool>& written) {
  log.holding = false;
  std::vector<std::pair<std::string, int>> lines;
  lines.swap(log.held);
  for (const auto& line : lines) {
    const int tag = line.second;
    if (tag >= 0 && (static_cast<size_t>(tag) >= written.size() || !written[static_cast<size_t>(tag)])) continue;
    WriteLogLine(log, line.first);
  }
}

void CloseRunLog(RunLog& log) {
  if (log.fd >= 0) close(log.fd);
  log.fd = -1;
}

std::string ShortPrefix() {
  ClockTexts now = ReadClock();
  return now.date + " " + now.time + " PELI ";
}

std::string LongPrefix() { return ShortPrefix() + " "; }

}  // namespace pel
