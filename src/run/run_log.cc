#include "run/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "text/failure.h"

namespace pel {

namespace {
constexpr char kEndOfText = 26;
constexpr off_t kEndOfTextWindow = 128;
}  // namespace

void OpenRunLog(RunLog& log) {
  ResolvedPath r = ResolvePath("PELIDOR.LOG");
  int fd = open(r.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) RaiseErrno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    RaiseErrno(err);
  }
  off_t start = st.st_size;
  off_t windowStart = st.st_size > kEndOfTextWindow ? st.st_size - kEndOfTextWindow : 0;
  char tail[kEndOfTextWindow];
  ssize_t got = pread(fd, tail, static_cast<size_t>(st.st_size - windowStart), windowStart);
  for (ssize_t i = 0; i < got; ++i) {
    if (tail[i] == kEndOfText) {
      start = windowStart + i;
      break;
    }
  }
  if (lseek(fd, start, SEEK_SET) < 0) {
    int err = errno;
    close(fd);
    RaiseErrno(err);
  }
  log.fd = fd;
}

bool RunLogOpen(const RunLog& log) { return log.fd >= 0; }

void WriteLogLine(RunLog& log, std::string_view line) {
  if (log.fd < 0) Raise(kBadFileMode);
  std::string out(line);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  out += "\r\n";
  WriteAll(log.fd, out);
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
