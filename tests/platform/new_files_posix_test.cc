// New files where only a POSIX system can show or arrange it: unnamed new
// files seen through /proc, a directory a non-root child may not write, a
// handle closed behind the output's back, process ids of ended children.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "../support/caught.h"
#include "platform/files.h"
#include "text/failure.h"

namespace fs = std::filesystem;

namespace pel {
namespace {

class PlatformNewFilesPosix : public ::testing::Test {
 protected:
  // These cases follow the named way, which every file system has.
  void SetUp() override {
    char tmpl[] = "/tmp/pelidor-newfiles-XXXXXX";
    dir_ = mkdtemp(tmpl);
    AllowUnnamedNewFiles(false);
  }
  void TearDown() override {
    AllowUnnamedNewFiles(true);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string At(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(At(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(At(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The entry names of the scratch directory, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
};

// The pid of a child that has already ended.
pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

const std::regex kTempName(R"(\.pelidor-(\d+)-(\d+)\.tmp)");

// The unnamed way: nothing at all in the directory until the file is
// published whole; a taken name sends it back to try another; abandoned,
// it leaves nothing.
TEST_F(PlatformNewFilesPosix, AnUnnamedNewFileHasNoEntryUntilPublished) {
  AllowUnnamedNewFiles(true);
  if (access("/proc/self/fd", X_OK) != 0) GTEST_SKIP() << "no /proc to name unnamed files";
  Write("5.msg", "taken");
  OutputFile out;
  BeginNewFile(out, dir_);
  WriteOutput(out, "whole");
  EXPECT_EQ(out.path, "");
  EXPECT_EQ(Names(), std::vector<std::string>{"5.msg"});
  EXPECT_FALSE(PublishNewFile(out, "5.msg"));
  EXPECT_EQ(Read("5.msg"), "taken");
  EXPECT_TRUE(PublishNewFile(out, "6.msg"));
  EXPECT_EQ(Read("6.msg"), "whole");
  EXPECT_EQ(Names(), (std::vector<std::string>{"5.msg", "6.msg"}));

  OutputFile dropped;
  BeginNewFile(dropped, dir_);
  WriteOutput(dropped, "never seen");
  EXPECT_EQ(AbandonOutput(dropped), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"5.msg", "6.msg"}));
}

TEST_F(PlatformNewFilesPosix, ADirectoryWithoutWritePermissionIsPermissionDenied) {
  // Run where the permission holds: as an ordinary user (root ignores it).
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    Failure f = CaughtFailure([&] {
      OutputFile out;
      BeginNewFile(out, dir_);
    });
    std::string report = std::to_string(f.code) + " " + f.what;
    _exit(write(pipeFds[1], report.data(), report.size()) < 0 ? 3 : 0);
  }
  close(pipeFds[1]);
  char buf[512];
  ssize_t got = read(pipeFds[0], buf, sizeof buf);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(std::string(buf, got > 0 ? static_cast<size_t>(got) : 0),
            "70 cannot create a file in " + dir_ + ": permission denied");
  EXPECT_TRUE(Names().empty());
}

TEST_F(PlatformNewFilesPosix, AbandonSaysWhichUndoFailed) {
  // An extended file whose close failed is opened again to be restored; here
  // its name has meanwhile become a directory.
  Write("00010002.out", std::string(1234, 'p'));
  OutputFile extended;
  OpenOverTail(extended, At("00010002.out"), 2);
  WriteOutput(extended, "more");
  close(extended.handle.fd);
  extended.handle.fd = -1;
  fs::rename(At("00010002.out"), At("moved.out"));
  fs::create_directory(At("00010002.out"));
  EXPECT_EQ(AbandonOutput(extended),
            "could not restore " + At("00010002.out") + " to 1234 bytes: is a directory");
  EXPECT_FALSE(OutputOpen(extended));

  Write("plain", "x");
  OutputFile created;
  created.created = true;
  created.path = At("plain/5.msg");
  EXPECT_EQ(AbandonOutput(created), "could not remove " + At("plain/5.msg") + ": not a directory");
}

TEST_F(PlatformNewFilesPosix, StaleTemporaryFilesOfGoneProcessesAreRemoved) {
  const std::string dead = std::to_string(DeadPid());
  const std::string self = std::to_string(getpid());
  const std::vector<std::string> stale = {
      ".pelidor-" + dead + "-0.tmp",
      ".pelidor-" + dead + "-17.tmp",
      ".pelidor-" + self + "-3.tmp",
  };
  std::vector<std::string> kept = {
      ".pelidor-1-0.tmp",  // pid 1 is always alive
      ".pelidor-" + dead + "-x.tmp",
      ".pelidor-0" + dead + "-1.tmp",
      ".pelidor-" + dead + "-.tmp",
      ".pelidor--1.tmp",
      ".pelidor-" + dead + ".tmp",
      ".pelidor-" + dead + "-0.tmpx",
      "pelidor-" + dead + "-0.tmp",
      ".pelidor-" + dead + "-0.TMP",
      ".pelidor-99999999999-0.tmp",
      ".pelidor-mid.tmp",
      "5.msg",
  };
  for (const std::string& name : stale) Write(name, "s");
  for (const std::string& name : kept) Write(name, "k");

  std::vector<std::string> removed = RemoveStaleTempFiles(dir_);
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected = stale;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(), kept);
  EXPECT_TRUE(RemoveStaleTempFiles(At("missing")).empty());
}

}  // namespace
}  // namespace pel
