#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Only a flag that says it is Pelidor's, from this host, of a process that
// is gone here or of an earlier boot, is stale; anything else is somebody
// else's, whatever pid it names (a mailer in another pid namespace or on
// another host writes a pid that means nothing here).
TEST(FlagJudgement, OnlyOwnFlagsOfThisHostAreEverStale) {
  LiveChild live;
  ASSERT_GT(live.pid, 0);
  const std::string dead = std::to_string(DeadPid());
  const std::string alive = std::to_string(live.pid);
  const long self = static_cast<long>(getpid());
  const auto kOwnLive = FlagOwner::kOwnLive;
  const auto kOwnStale = FlagOwner::kOwnStale;
  const auto kForeign = FlagOwner::kForeign;
  struct Case {
    std::string contents;
    FlagOwner owner;
  } cases[] = {
      {"Pelidor host boot " + dead + "\n", kOwnStale},
      {"Pelidor host boot " + dead + "\r\nmore\n", kOwnStale},
      {"Pelidor host earlier-boot " + alive + "\n", kOwnStale},
      {"Pelidor host boot " + std::to_string(self) + "\n", kOwnStale},
      {"Pelidor host boot " + alive + "\n", kOwnLive},
      {"Pelidor host boot 1\n", kOwnLive},
      {"Pelidor otherhost boot " + dead + "\n", kForeign},
      {"Pelidor otherhost earlier-boot " + dead + "\n", kForeign},
      {dead + "\n", kForeign},  // binkd's: a pid alone
      {"binkd " + dead + "\n", kForeign},
      {"pelidor host boot " + dead + "\n", kForeign},
      {"Pelidor host boot " + dead + " extra\n", kForeign},
      {"Pelidor host boot -" + dead + "\n", kForeign},
      {"Pelidor host boot 0\n", kForeign},
      {"Pelidor host boot 99999999999999999999\n", kForeign},
      {"\nPelidor host boot " + dead + "\n", kForeign},
      {"", kForeign},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeFlagText(c.contents, "host", "boot", self), c.owner) << '"' << c.contents << '"';
  }
  // A system that does not tell its boot leaves the pid to decide.
  EXPECT_EQ(JudgeFlagText("Pelidor host - " + alive + "\n", "host", "-", self), kOwnLive);
  EXPECT_EQ(JudgeFlagText("Pelidor host x " + alive + "\n", "host", "-", self), kOwnLive);
  EXPECT_FALSE(ProcessIsGone(0));
  EXPECT_FALSE(ProcessIsGone(-1));
}

// Our own text is judged as ours and live while this process runs; only an
// own flag of a process that is gone is removed, and nothing at a flag's
// name is ever followed: a link to such a flag, a FIFO or a directory
// stays, and so does the link's target.
TEST_F(PlatformFlags, OnlyOwnStaleFlagsAreRemovedAndNothingIsFollowed) {
  LiveChild live;
  ASSERT_GT(live.pid, 0);
  const std::string own = OwnFlagText();
  EXPECT_EQ(JudgeFlagText(own, own.substr(8, own.find(' ', 8) - 8),
                          own.substr(own.find(' ', 8) + 1,
                                     own.rfind(' ') - own.find(' ', 8) - 1),
                          static_cast<long>(getpid()) + 1),
            FlagOwner::kOwnLive);
  // Our text with the pid of a process that has ended.
  const std::string stale = own.substr(0, own.rfind(' ') + 1) + std::to_string(DeadPid()) + "\n";
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(At(name), std::ios::binary | std::ios::trunc) << text;
  };
  write("stale.bsy", stale);
  // Ours in form, held by a process that runs.
  write("mine.bsy", own.substr(0, own.rfind(' ') + 1) + std::to_string(live.pid) + "\n");
  write("binkd.bsy", std::to_string(DeadPid()) + "\n");
  write("victim", stale);
  fs::create_symlink(At("victim"), At("link.bsy"));
  ASSERT_EQ(mkfifo(At("fifo.bsy").c_str(), 0600), 0);
  fs::create_directory(At("dir.bsy"));

  EXPECT_EQ(LookAtFlag(At("stale.bsy")).owner, FlagOwner::kOwnStale);
  EXPECT_TRUE(RemoveOwnStaleFlag(At("stale.bsy")));
  EXPECT_FALSE(fs::exists(At("stale.bsy")));
  for (const char* name : {"mine.bsy", "binkd.bsy", "link.bsy", "fifo.bsy", "dir.bsy"}) {
    EXPECT_FALSE(RemoveOwnStaleFlag(At(name))) << name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(At(name)))) << name;
  }
  EXPECT_EQ(LookAtFlag(At("link.bsy")).owner, FlagOwner::kForeign);
  EXPECT_TRUE(LookAtFlag(At("link.bsy")).exists);
  EXPECT_FALSE(LookAtFlag(At("missing.bsy")).exists);
  EXPECT_TRUE(fs::exists(At("victim")));
  // Nothing else was made or left in the directory.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"binkd.bsy", "dir.bsy", "fifo.bsy", "link.bsy",
                                             "mine.bsy", "victim"}));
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

// A run killed while it held a flag under its claim name: the next run
// removes a claim of our own stale flag, puts anybody else's flag back
// under its name (unless that name is taken again), and leaves the claims
// of a process that still runs.
TEST_F(PlatformFlags, ClaimsLeftByAKilledRunAreSettled) {
  LiveChild live;
  ASSERT_GT(live.pid, 0);
  const std::string own = OwnFlagText();
  const std::string stale = own.substr(0, own.rfind(' ') + 1) + std::to_string(DeadPid()) + "\n";
  const std::string dead = std::to_string(DeadPid());
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(At(name), std::ios::binary | std::ios::trunc) << text;
  };
  const std::string claim = std::string(kClaimPrefix);
  write(claim + dead + "-0-00640001.bsy", stale);           // ours: removed
  write(claim + dead + "-1-00640002.bsy", "4242\n");        // binkd's: put back
  write(claim + dead + "-2-00640003.bsy", "4343\n");        // put back, but the name is taken
  write("00640003.bsy", "newer\n");
  write(claim + std::to_string(live.pid) + "-0-00640004.bsy", stale);  // its run goes on

  std::vector<std::string> lines = SettleLeftoverClaims(dir_);

  EXPECT_FALSE(fs::exists(At(claim + dead + "-0-00640001.bsy")));
  EXPECT_FALSE(fs::exists(At("00640001.bsy")));
  EXPECT_FALSE(fs::exists(At(claim + dead + "-1-00640002.bsy")));
  std::ifstream back(At("00640002.bsy"));
  std::string text((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "4242\n");
  EXPECT_TRUE(fs::exists(At(claim + dead + "-2-00640003.bsy")));
  std::ifstream newer(At("00640003.bsy"));
  std::string kept((std::istreambuf_iterator<char>(newer)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "newer\n");
  EXPECT_TRUE(fs::exists(At(claim + std::to_string(live.pid) + "-0-00640004.bsy")));
  EXPECT_EQ(lines.size(), 2u);
}

// `wait(seconds)` gives up after a second while `holder` keeps the lock,
// and succeeds once the holder lets go three tenths later.
void ExpectWaitUntilLetGo(LockHolder& holder, const std::function<bool(int)>& wait) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait(1));
  double waited = SecondsSince(start);
  EXPECT_GE(waited, 0.95);
  EXPECT_LT(waited, 3.0);

  holder.LetGoAfterTenths(3);
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait(5));
  waited = SecondsSince(start);
  EXPECT_GE(waited, 0.25);
  EXPECT_LT(waited, 3.0);
}

TEST_F(PlatformFlags, RunLockWaitsForAnotherHolder) {
  const std::string path = At("MSGS.DEF");
  LockHolder holder(path);
  ASSERT_GT(holder.pid, 0);
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);

  ExpectWaitUntilLetGo(holder, [&](int seconds) { return LockWithin(FileHandle{fd}, seconds); });

  // Now this run holds it: another open of the file cannot take it.
  int other = open(path.c_str(), O_RDWR);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(LockWithin(FileHandle{other}, 0));
  EXPECT_LT(SecondsSince(start), 0.5);
  close(other);
  close(fd);

  try {
    LockWithin(FileHandle{}, 1, path);
    ADD_FAILURE() << "a bad descriptor raised nothing";
  } catch (const Failure& f) {
    EXPECT_EQ(f.what, "cannot lock " + path + ": bad file descriptor");
  }
}

// The check waits for the lock as a run would, through a file opened for
// reading only, and takes nothing: once it is free, a run gets it at once.
TEST_F(PlatformFlags, CheckWaitsForTheLockWithoutTakingIt) {
  const std::string path = At("MSGS.DEF");
  LockHolder holder(path);
  ASSERT_GT(holder.pid, 0);
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);

  ExpectWaitUntilLetGo(holder, [&](int seconds) { return FreeWithin(FileHandle{fd}, seconds); });

  int run = open(path.c_str(), O_RDWR);
  ASSERT_GE(run, 0);
  EXPECT_TRUE(LockWithin(FileHandle{run}, 0));
  close(run);
  close(fd);
}

}  // namespace
}  // namespace pel
