#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/flags.h"
#include "text/failure.h"

namespace fs = std::filesystem;

namespace pel {
namespace {

class PlatformFlags : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pelidor-flags-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// A child that lives until the object goes.
struct LiveChild {
  pid_t pid = -1;
  int release = -1;  // closing it lets the child end
  LiveChild() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[1]);
      char c;
      (void)!read(fds[0], &c, 1);
      _exit(0);
    }
    close(fds[0]);
    release = fds[1];
  }
  ~LiveChild() {
    close(release);
    waitpid(pid, nullptr, 0);
  }
};

// The pid of a child that has already ended.
pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(PlatformFlags, StaleOnlyWhenTheFirstLineIsTheDeadPid) {
  LiveChild live;
  ASSERT_GT(live.pid, 0);
  const std::string dead = std::to_string(DeadPid());
  const std::string alive = std::to_string(live.pid);
  struct Case {
    std::string contents;
    bool stale;
  } cases[] = {
      {dead + "\n", true},
      {dead, true},
      {"  " + dead + " \r\n", true},
      {"\t" + dead + "\r\nbinkd\n", true},
      {dead + "\r", true},
      {alive + "\n", false},
      {std::to_string(getpid()) + "\n", false},
      {"1\n", false},  // init: alive, and a pid we may not signal as a user
      {"", false},
      {"\n" + dead + "\n", false},
      {"binkd " + dead + "\n", false},
      {dead + " 2\n", false},
      {"-" + dead + "\n", false},
      {"+" + dead + "\n", false},
      {"0\n", false},
      {"99999999999999999999\n", false},
      {std::string(300, ' ') + dead + "\n", false},  // no line within reach
  };
  for (const Case& c : cases) {
    std::ofstream(At("00ea0237.bsy"), std::ios::binary | std::ios::trunc) << c.contents;
    EXPECT_EQ(FlagIsStale(At("00ea0237.bsy")), c.stale) << '"' << c.contents << '"';
  }
  EXPECT_FALSE(FlagIsStale(At("missing.bsy")));
  EXPECT_FALSE(ProcessIsGone(0));
  EXPECT_FALSE(ProcessIsGone(-1));
}

// A second process that holds the lock until told how much longer to keep it.
struct LockHolder {
  pid_t pid = -1;
  int tell = -1;
  explicit LockHolder(const std::string& path) {
    int ready[2];
    int go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid = fork();
    if (pid == 0) {
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
      char c = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      char delay = 0;
      (void)!read(go[0], &delay, 1);  // tenths of a second to hold on
      usleep(static_cast<useconds_t>(delay) * 100000);
      _exit(0);  // the lock goes with the process
    }
    close(ready[1]);
    close(go[0]);
    char c = 'n';
    (void)!read(ready[0], &c, 1);
    close(ready[0]);
    tell = go[1];
    if (c != 'y') pid = -1;
  }
  void LetGoAfterTenths(char tenths) const { (void)!write(tell, &tenths, 1); }
  ~LockHolder() {
    close(tell);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(PlatformFlags, RunLockWaitsForAnotherHolder) {
  const std::string path = At("MSGS.DEF");
  LockHolder holder(path);
  ASSERT_GT(holder.pid, 0);
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(LockWithin(fd, 1));
  double waited = SecondsSince(start);
  EXPECT_GE(waited, 0.95);
  EXPECT_LT(waited, 3.0);

  holder.LetGoAfterTenths(3);
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(LockWithin(fd, 5));
  waited = SecondsSince(start);
  EXPECT_GE(waited, 0.25);
  EXPECT_LT(waited, 3.0);

  // Now this run holds it: another open of the file cannot take it.
  int other = open(path.c_str(), O_RDWR);
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(LockWithin(other, 0));
  EXPECT_LT(SecondsSince(start), 0.5);
  close(other);
  close(fd);

  try {
    LockWithin(-1, 1, path);
    ADD_FAILURE() << "a bad descriptor raised nothing";
  } catch (const Failure& f) {
    EXPECT_EQ(f.what, "cannot lock " + path + ": bad file descriptor");
  }
}

}  // namespace
}  // namespace pel
