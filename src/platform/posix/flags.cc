// The busy flags' system calls on POSIX systems: whether a process lives,
// this host and boot, and the message file's lock. What is done with flags
// is written once in flags_common.cc.
#include "platform/flags.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include "platform/os_calls.h"
#include "platform/os_error.h"
#include "platform/shared.h"
#include "platform/signals.h"

namespace pel {

namespace {

// The first line of an open file, without its LF; empty when it cannot be
// read or its first line does not end within the read limit.
std::string FirstLineOf(int fd) {
  char buf[kFlagReadLimit];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return FirstLineWithin(std::string_view(buf, got));
}

}  // namespace

std::string os::HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "-";
  return HostWord(name);
}

// The kernel's id of this boot; "-" when the system does not tell.
std::string os::BootId() {
  int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "-";
  std::string line = FirstLineOf(fd);
  close(fd);
  std::vector<std::string_view> words = WordsOf(line);
  return words.size() == 1 ? std::string(words[0]) : std::string("-");
}

bool ProcessIsGone(long pid) {
  if (pid < 1 || pid > INT_MAX) return false;
  return kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

bool LockedElsewhere(const FileHandle& file) {
  const int fd = file.fd;
  if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

bool LockWithin(const FileHandle& file, int seconds, std::string_view path) {
  const int fd = file.fd;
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
