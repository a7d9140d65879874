#include "platform/flags.h"

#include <dirent.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>
#include <thread>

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

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "-";
  return HostWord(name);
}

// The kernel's id of this boot; "-" when the system does not tell.
std::string BootId() {
  int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "-";
  std::string line = FirstLineOf(fd);
  close(fd);
  std::vector<std::string_view> words = WordsOf(line);
  return words.size() == 1 ? std::string(words[0]) : std::string("-");
}

const std::string& ThisHost() {
  static const std::string host = HostName();
  return host;
}

const std::string& ThisBoot() {
  static const std::string boot = BootId();
  return boot;
}

// Opens an entry for reading without following a link or blocking; -1
// unless it is a regular file. `st` receives what it is.
int OpenFlag(const std::string& nativePath, struct stat& st) {
  int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool ProcessIsGone(long pid) {
  if (pid < 1 || pid > INT_MAX) return false;
  return kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

std::string OwnFlagText() {
  return std::string(kOwnFlagWord) + " " + ThisHost() + " " + ThisBoot() + " " +
         std::to_string(getpid()) + "\n";
}

FlagLook LookAtFlag(const std::string& nativePath) {
  FlagLook look;
  struct stat st;
  if (lstat(nativePath.c_str(), &st) != 0) return look;
  look.exists = true;
  look.ageSeconds = static_cast<long>(time(nullptr) - st.st_mtime);
  int fd = OpenFlag(nativePath, st);
  if (fd < 0) return look;
  std::string line = FirstLineOf(fd);
  close(fd);
  look.owner = JudgeFlagText(line, ThisHost(), ThisBoot(), static_cast<long>(getpid()));
  return look;
}

bool RemoveOwnStaleFlag(const std::string& nativePath) {
  struct stat first;
  int fd = OpenFlag(nativePath, first);
  if (fd < 0) return false;
  std::string line = FirstLineOf(fd);
  close(fd);
  const long self = static_cast<long>(getpid());
  if (JudgeFlagText(line, ThisHost(), ThisBoot(), self) != FlagOwner::kOwnStale) return false;
  // Taken away under a name of our own: whatever now stands under that name
  // is judged again there, so a flag made in its place meanwhile is never
  // the one removed.
  static unsigned long counter = 0;
  size_t slash = nativePath.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : nativePath.substr(0, slash + 1);
  // The claim's name carries the flag's own, so that a claim left by a run
  // killed right here can be settled (see SettleLeftoverClaims).
  std::string claim = dir + ClaimName(self, counter++, nativePath.substr(dir.size()));
  if (rename(nativePath.c_str(), claim.c_str()) != 0) return false;
  struct stat now;
  int cfd = OpenFlag(claim, now);
  bool same = cfd >= 0 && now.st_dev == first.st_dev && now.st_ino == first.st_ino;
  if (cfd >= 0) {
    same = same && JudgeFlagText(FirstLineOf(cfd), ThisHost(), ThisBoot(), self) ==
                       FlagOwner::kOwnStale;
    close(cfd);
  }
  if (same) return unlink(claim.c_str()) == 0;
  // Not the flag we judged: back under its name, unless a newer one stands
  // there now (then it keeps the claim name, never removed).
  if (link(claim.c_str(), nativePath.c_str()) == 0) unlink(claim.c_str());
  return false;
}

std::vector<std::string> SettleLeftoverClaims(const std::string& nativeDir) {
  std::vector<std::string> lines;
  const std::string dir = nativeDir.empty() ? std::string(".") : nativeDir;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return lines;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    long pid = 0;
    std::string flagName;
    if (ParseClaimName(name, pid, flagName)) names.push_back(name);
  }
  closedir(d);
  const long self = static_cast<long>(getpid());
  for (const std::string& name : names) {
    long pid = 0;
    std::string flagName;
    ParseClaimName(name, pid, flagName);
    if (pid == self || !ProcessIsGone(pid)) continue;
    const std::string claim = dir + "/" + name;
    const std::string flag = dir + "/" + flagName;
    struct stat st;
    int fd = OpenFlag(claim, st);
    if (fd < 0) continue;
    const FlagOwner owner = JudgeFlagText(FirstLineOf(fd), ThisHost(), ThisBoot(), self);
    close(fd);
    if (owner == FlagOwner::kOwnStale) {
      if (unlink(claim.c_str()) == 0) {
        lines.push_back(ClaimRemovedLine(claim));
      }
    } else if (!flagName.empty() && link(claim.c_str(), flag.c_str()) == 0) {
      // Somebody else's flag, taken away by a run killed before it could
      // put it back: back under its own name.
      unlink(claim.c_str());
      lines.push_back(FlagPutBackLine(flag));
    }
  }
  return lines;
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
