// Busy flags and the message file's lock on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../../support/in_words.h"
#include "platform/flags.h"
#include "platform/shared.h"
#include "platform/win32/native.h"
#include "text/failure.h"
#include "win_test_support.h"

namespace pel {
namespace {

using wintest::ScratchDir;

std::vector<std::string> Words(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  std::vector<std::string> out;
  for (std::string_view w : WordsOf(line)) out.emplace_back(w);
  return out;
}

std::string FlagTextOfChild(const ScratchDir& dir, const std::string& name) {
  PROCESS_INFORMATION child = wintest::StartChild("child flag " + dir.At(name));
  if (child.hProcess == nullptr) return "<not started>";
  WaitForSingleObject(child.hProcess, 20000);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return wintest::ReadBytes(dir.At(name));
}

// "Pelidor <host> <boot> <pid>": the host and the boot are the same for
// every process of this boot (read from the system, not worked out from
// two clocks that jitter), the pid is each one's own.
TEST(WindowsFlags, OwnTextNamesHostBootAndProcess) {
  ScratchDir dir;
  const std::vector<std::string> mine = Words(OwnFlagText());
  ASSERT_EQ(mine.size(), 4u) << OwnFlagText();
  EXPECT_EQ(mine[0], "Pelidor");
  EXPECT_NE(mine[1], "-");
  EXPECT_EQ(mine[1].find_first_of(" \t\r\n"), std::string::npos);
  EXPECT_EQ(mine[3], std::to_string(GetCurrentProcessId()));
  // The boot: seconds since 1970, in the past.
  ASSERT_NE(mine[2], "-");
  ASSERT_EQ(mine[2].find_first_not_of("0123456789"), std::string::npos) << mine[2];
  const long long boot = std::stoll(mine[2]);
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  EXPECT_GT(boot, 946684800LL);  // after 2000
  EXPECT_LE(boot, now);
  for (int i = 0; i < 3; ++i) {
    const std::string name = "child" + std::to_string(i) + ".flag";
    const std::vector<std::string> theirs = Words(FlagTextOfChild(dir, name));
    ASSERT_EQ(theirs.size(), 4u);
    EXPECT_EQ(theirs[1], mine[1]);
    EXPECT_EQ(theirs[2], mine[2]) << "the boot id moved between processes";
    EXPECT_NE(theirs[3], mine[3]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_EQ(OwnFlagText(), OwnFlagText());
}

// Only an own flag of an ended process goes; a live one, somebody else's,
// and anything that is no plain file stay. A claim left by a killed run is
// settled: removed when it is our stale flag, put back when it is not.
TEST(WindowsFlags, OnlyOwnStaleFlagsAreRemoved) {
  ScratchDir dir;
  const std::vector<std::string> mine = Words(OwnFlagText());
  PROCESS_INFORMATION ended = wintest::StartChild("child exit 0");
  ASSERT_NE(ended.hProcess, nullptr);
  WaitForSingleObject(ended.hProcess, 20000);
  ::CloseHandle(ended.hThread);
  ::CloseHandle(ended.hProcess);
  const std::string dead = std::to_string(ended.dwProcessId);
  PROCESS_INFORMATION live = wintest::StartChild("child sleep 20000");
  ASSERT_NE(live.hProcess, nullptr);
  const std::string alive = std::to_string(live.dwProcessId);
  const std::string own = "Pelidor " + mine[1] + " " + mine[2] + " ";

  ASSERT_TRUE(wintest::WriteBytes(dir.At("stale.bsy"), own + dead + "\r\n"));
  ASSERT_TRUE(
      wintest::WriteBytes(dir.At("earlier.bsy"), "Pelidor " + mine[1] + " 1 " + alive + "\n"));
  ASSERT_TRUE(wintest::WriteBytes(dir.At("live.bsy"), own + alive + "\n"));
  ASSERT_TRUE(wintest::WriteBytes(dir.At("binkd.bsy"), dead + "\n"));
  ASSERT_TRUE(
      wintest::WriteBytes(dir.At("other.bsy"), "Pelidor otherhost " + mine[2] + " " + dead + "\n"));
  ASSERT_TRUE(CreateDirectoryW(win::Wide(dir.At("dir.bsy")).c_str(), nullptr));

  FlagLook stale = LookAtFlag(dir.At("stale.bsy"));
  EXPECT_TRUE(stale.exists);
  EXPECT_EQ(stale.owner, FlagOwner::kOwnStale);
  EXPECT_LT(stale.ageSeconds, 60);
  EXPECT_EQ(LookAtFlag(dir.At("live.bsy")).owner, FlagOwner::kOwnLive);
  EXPECT_EQ(LookAtFlag(dir.At("earlier.bsy")).owner, FlagOwner::kOwnStale);
  EXPECT_EQ(LookAtFlag(dir.At("dir.bsy")).owner, FlagOwner::kForeign);
  EXPECT_TRUE(LookAtFlag(dir.At("dir.bsy")).exists);
  EXPECT_FALSE(LookAtFlag(dir.At("missing.bsy")).exists);

  EXPECT_TRUE(RemoveOwnStaleFlag(dir.At("stale.bsy")));
  EXPECT_FALSE(wintest::Exists(dir.At("stale.bsy")));
  EXPECT_TRUE(RemoveOwnStaleFlag(dir.At("earlier.bsy")));
  for (const char* name : {"live.bsy", "binkd.bsy", "other.bsy", "dir.bsy", "missing.bsy"}) {
    EXPECT_FALSE(RemoveOwnStaleFlag(dir.At(name))) << name;
  }
  for (const char* name : {"live.bsy", "binkd.bsy", "other.bsy", "dir.bsy"}) {
    EXPECT_TRUE(wintest::Exists(dir.At(name))) << name;
  }

  // Claims a killed run left: of an ended process (ours, by its pid)
  // settled; of a live one left alone.
  const std::string claimOwn = dir.At(std::string(kClaimPrefix) + dead + "-0-00010002.bsy");
  const std::string claimForeign = dir.At(std::string(kClaimPrefix) + dead + "-1-00010003.bsy");
  const std::string claimLive = dir.At(std::string(kClaimPrefix) + alive + "-0-00010004.bsy");
  ASSERT_TRUE(wintest::WriteBytes(claimOwn, own + dead + "\n"));
  ASSERT_TRUE(wintest::WriteBytes(claimForeign, "binkd\n"));
  ASSERT_TRUE(wintest::WriteBytes(claimLive, own + dead + "\n"));
  std::vector<std::string> lines = SettleLeftoverClaims(dir.path);
  EXPECT_FALSE(wintest::Exists(claimOwn));
  EXPECT_FALSE(wintest::Exists(claimForeign));
  EXPECT_EQ(wintest::ReadBytes(dir.At("00010003.bsy")), "binkd\n");
  EXPECT_TRUE(wintest::Exists(claimLive));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "* Pelidor put back the busy flag " + InWords(dir.At("00010003.bsy")) +
                           ", taken away by a process that stopped",
                       "* Pelidor removed " + InWords(claimOwn) + ", left behind by a process that stopped",
                   }));

  TerminateProcess(live.hProcess, 0);
  WaitForSingleObject(live.hProcess, 10000);
  ::CloseHandle(live.hThread);
  ::CloseHandle(live.hProcess);
}

// A symbolic link at a flag's name, even to our own stale flag, is
// somebody's: it is not followed, and link and target stay.
TEST(WindowsFlags, ALinkAtAFlagsNameIsNeverFollowed) {
  ScratchDir dir;
  const std::string stale = "Pelidor " + Words(OwnFlagText())[1] + " 1 4\n";
  ASSERT_TRUE(wintest::WriteBytes(dir.At("target.bsy"), stale));
  // Making a link needs a right that not every account has (and wine 8
  // answers yes without making one).
  if (!CreateSymbolicLinkW(win::Wide(dir.At("link.bsy")).c_str(),
                           win::Wide(dir.At("target.bsy")).c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      !wintest::Exists(dir.At("link.bsy"))) {
    GTEST_SKIP() << "no symbolic link can be made here";
  }
  EXPECT_EQ(LookAtFlag(dir.At("link.bsy")).owner, FlagOwner::kForeign);
  EXPECT_TRUE(LookAtFlag(dir.At("link.bsy")).exists);
  EXPECT_FALSE(RemoveOwnStaleFlag(dir.At("link.bsy")));
  EXPECT_TRUE(wintest::Exists(dir.At("link.bsy")));
  EXPECT_EQ(wintest::ReadBytes(dir.At("target.bsy")), stale);
  EXPECT_EQ(LookAtFlag(dir.At("target.bsy")).owner, FlagOwner::kOwnStale);
}

HANDLE OpenShared(const std::string& path) {
  return CreateFileW(win::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

// One run at a time: the lock is taken by one handle and refused to
// another until it is released; meanwhile the file's own bytes stay
// readable and writable through any handle (the board and MSGFORM go on
// using the file), since the lock lies far past them.
TEST(WindowsLock, OneHolderAndTheBytesStayFree) {
  ScratchDir dir;
  const std::string path = dir.At("MESSAGES");
  ASSERT_TRUE(wintest::WriteBytes(path, std::string(256, 'a')));
  HANDLE first = OpenShared(path);
  HANDLE second = OpenShared(path);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);

  EXPECT_FALSE(LockedElsewhere(FileHandle{first}));
  ASSERT_TRUE(LockWithin(FileHandle{first}, 0, path));
  EXPECT_TRUE(LockedElsewhere(FileHandle{second}));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(LockWithin(FileHandle{second}, 1, path));
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 3.0);

  // The bytes, through another handle and through a handle opened anew.
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(second, "BBBB", 4, &n, nullptr)) << GetLastError();
  EXPECT_EQ(n, 4u);
  HANDLE third = OpenShared(path);
  ASSERT_NE(third, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  at.Offset = 128;
  ASSERT_TRUE(WriteFile(third, "CC", 2, &n, &at)) << GetLastError();
  EXPECT_EQ(wintest::ReadBytes(path),
            "BBBB" + std::string(124, 'a') + "CC" + std::string(126, 'a'));

  // Released while another waits: the waiter takes it.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::CloseHandle(first);
  });
  EXPECT_TRUE(LockWithin(FileHandle{second}, 5, path));
  release.join();
  EXPECT_TRUE(LockedElsewhere(FileHandle{third}));
  EXPECT_FALSE(LockWithin(FileHandle{third}, 0, path));
  ::CloseHandle(second);
  EXPECT_TRUE(LockWithin(FileHandle{third}, 0, path));
  ::CloseHandle(third);

  // A handle that holds no file is an error, in words naming the file.
  try {
    LockWithin(FileHandle{}, 1, path);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_NE(f.what.find(InWords(path)), std::string::npos) << f.what;
  }
}

}  // namespace
}  // namespace pel
