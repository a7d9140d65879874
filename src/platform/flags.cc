#include "platform/flags.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "platform/os_error.h"
#include "platform/signals.h"

namespace pel {

namespace {

constexpr size_t kFlagReadLimit = 256;

// The first line of the file, without its LF; empty when the file cannot be
// read or its first line does not end within the read limit.
std::string FirstLine(const std::string& nativePath) {
  int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  char buf[kFlagReadLimit];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  std::string text(buf, got);
  size_t lf = text.find('\n');
  if (lf != std::string::npos) return text.substr(0, lf);
  return got < sizeof buf ? text : std::string();
}

// The decimal number that `line` holds between blanks, tabs and CRs;
// -1 when it holds anything else or a number above INT_MAX.
long PidOfLine(std::string_view line) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  size_t b = 0;
  size_t e = line.size();
  while (b < e && isSpace(line[b])) ++b;
  while (e > b && isSpace(line[e - 1])) --e;
  if (b == e) return -1;
  long pid = 0;
  for (size_t i = b; i < e; ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    pid = pid * 10 + (line[i] - '0');
    if (pid > INT_MAX) return -1;
  }
  return pid;
}

}  // namespace

bool ProcessIsGone(long pid) {
  if (pid < 1 || pid > INT_MAX) return false;
  return kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

bool FlagIsStale(const std::string& nativePath) {
  return ProcessIsGone(PidOfLine(FirstLine(nativePath)));
}

bool LockedElsewhere(int fd) {
  if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

bool LockWithin(int fd, int seconds, std::string_view path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) RaiseOsError(errno, "lock", path);
    if (StopRequested() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace pel
