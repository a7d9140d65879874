// What only a POSIX system has: a shell script made executable by its mode
// as a program, names that differ only in letter case side by side, and
// symbolic links made by any user (wine makes none).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../support/caught.h"
#include "../support/scratch.h"
#include "platform_fixture.h"
#include "platform/dir_listing.h"
#include "platform/dir_watch.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "text/failure.h"

namespace fs = std::filesystem;

namespace pel {
namespace {

// The shared fixture, under a name of its own for the POSIX-only cases.
class PlatformPosixTest : public PlatformTest {};

TEST_F(PlatformPosixTest, KeptListingFindsNamesInAnyCaseAsTheyComeAndGo) {
  fs::create_directory("out");
  Write("out/00ea0237.bsy", "");
  DirListing listing;
  std::vector<DirChange> changes;
  RefreshListing(listing, "out", changes);
  EXPECT_EQ(FindInListing(listing, "00EA0237.BSY"), "00ea0237.bsy");

  Write("out/00EA0237.OUT", "");
  Write("out/00ea0237.out", "");
  fs::remove("out/00ea0237.bsy");
  RefreshListing(listing, "out", changes);
  EXPECT_EQ(FindInListing(listing, "00EA0237.BSY"), "");
  EXPECT_EQ(FindInListing(listing, "00ea0237.out"), "00ea0237.out");  // exact wins
  EXPECT_EQ(FindInListing(listing, "00Ea0237.Out"), "00EA0237.OUT");  // else first by name
  fs::remove("out/00EA0237.OUT");
  RefreshListing(listing, "out", changes);
  EXPECT_EQ(FindInListing(listing, "00EA0237.OUT"), "00ea0237.out");
  CloseListing(listing);
}

// Names that differ only in letter case side by side, which only a
// case-sensitive file system holds: the exact one wins, else the first by
// name.
TEST_F(PlatformPosixTest, AnExactMatchWinsAmongNamesDifferingInCase) {
  Write("pelidor.cfg", "a");
  Write("PELIDOR.CFG", "b");
  EXPECT_EQ(ResolvePath("PELIDOR.CFG").path, "PELIDOR.CFG");
  EXPECT_EQ(ResolvePath("Pelidor.Cfg").path, "PELIDOR.CFG");  // first in name order
}

// A tree is made along the whole path and removed whole; a link inside it
// goes, what it names stays.
TEST_F(PlatformPosixTest, TreesAreMadeAlongThePathAndRemovedWithoutFollowingLinks) {
  const std::string tree = dir_ + "/a/b/c";
  MakeDirectories(tree + "/");
  EXPECT_TRUE(IsDirectory(tree));
  MakeDirectories(tree);  // already there: no failure
  Write(dir_ + "/a/b/file", "x");
  EXPECT_NE(CaughtFailure([&] { MakeDirectories(dir_ + "/a/b/file/d"); }).code, 0);

  fs::create_directory(dir_ + "/kept");
  Write(dir_ + "/kept/precious", "keep");
  MakeSymbolicLink(dir_ + "/kept", tree + "/to-kept");
  MakeSymbolicLink(dir_ + "/kept/precious", tree + "/to-precious");
  EXPECT_EQ(LookAtEntry(tree + "/to-kept").kind, EntryKind::kLink);
  RemoveTree(dir_ + "/a");
  EXPECT_EQ(LookAtEntry(dir_ + "/a").kind, EntryKind::kMissing);
  EXPECT_EQ(Read(dir_ + "/kept/precious"), "keep");
  RemoveTree(dir_ + "/a");  // nothing there: no failure

  EXPECT_EQ(AbsolutePath("/x/y"), "/x/y");
  EXPECT_EQ(AbsolutePath("y"), PathIn(CurrentDirectory(), "y"));
}

TEST_F(PlatformPosixTest, ProgramsRunWithoutAShellAndAreFoundInAnyCase) {
  Write("msgform", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n");
  chmod("msgform", 0755);
  std::string found = FindProgram("MSGFORM");
  EXPECT_EQ(found, "./msgform");
  ProgramRun run = RunAndWait(found, {"MSGFORM", "/TO:Bob; touch pwned $(id)", "two words"});
  EXPECT_TRUE(run.started);
  EXPECT_EQ(Read("args.txt"), "/TO:Bob; touch pwned $(id)\ntwo words\n");
  EXPECT_FALSE(fs::exists("pwned"));

  Write("notexec", "");
  EXPECT_EQ(FindProgram("NOTEXEC"), "");  // not executable: not a program
  EXPECT_EQ(FindProgram("NO-SUCH-PROGRAM-ANYWHERE"), "");
  ProgramRun failed = RunAndWait("./missing-program", {"x"});
  EXPECT_FALSE(failed.started);
  EXPECT_FALSE(failed.error.empty());
}

// Both state files are replaced whole the one way: the new file is the
// owner's alone whatever the umask, nothing is written through a link
// planted at the temporary name, and no temporary is left behind.
TEST_F(PlatformPosixTest, StateFilesAreReplacedWholeForTheOwnerAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> replace;
  } cases[] = {
      {"ReplaceFileWhole",
       [](const std::string& bytes) { ReplaceFileWhole("STATE", bytes, NewFileAccess::kOwnerOnly); }},
      {"ReplaceStateFile", [](const std::string& bytes) { ReplaceStateFile("STATE", "STATE.$$$", bytes); }},
  };
  const mode_t old = umask(0);
  for (const Case& c : cases) {
    Write("STATE", "old");
    ASSERT_EQ(chmod("STATE", 0666), 0);
    c.replace("new state");
    struct stat st;
    ASSERT_EQ(stat("STATE", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
    EXPECT_EQ(Read("STATE"), "new state") << c.what;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(".")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"STATE"}) << c.what;
  }
  umask(old);

  // A link at the fixed temporary name: refused, its target untouched.
  Write("ELSEWHERE", "keep");
  ASSERT_EQ(symlink("ELSEWHERE", "STATE.$$$"), 0);
  Failure f = CaughtFailure([] { ReplaceStateFile("STATE", "STATE.$$$", "x"); });
  EXPECT_EQ(f.what,
            "cannot replace STATE: its temporary name STATE.$$$ is taken by something that is not Pelidor's (a "
            "symbolic link); it is left alone, and once it is removed the next run replaces STATE");
  EXPECT_EQ(Read("ELSEWHERE"), "keep");
  EXPECT_EQ(Read("STATE"), "new state");
}

// Whatever stands at a state file's fixed temporary name: a leftover of a
// killed run of Pelidor's own is removed and the state replaced; anything
// someone else could have put there is never renamed over the state file
// (the state stays as it was, the entry where it was, untouched).
TEST_F(PlatformPosixTest, StateFileTemporaryNameTakenByAnotherIsNeverRenamedOverTheState) {
  const uid_t other = geteuid() == 0 ? 4242 : geteuid();
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string why;  // empty: the leftover is Pelidor's own and goes
  } cases[] = {
      {"own leftover", [] { Write("STATE.$$$", "half"); chmod("STATE.$$$", 0600); }, ""},
      {"another user's file",
       [other] {
         Write("STATE.$$$", "planted");
         chmod("STATE.$$$", 0600);
         ASSERT_EQ(chown("STATE.$$$", other, other), 0);
       },
       "owned by uid 4242"},
      {"a file others may write",
       [] {
         Write("STATE.$$$", "planted");
         chmod("STATE.$$$", 0666);
       },
       "writable by others than its owner"},
      {"a second name of another file",
       [] {
         Write("ELSEWHERE", "planted");
         ASSERT_EQ(link("ELSEWHERE", "STATE.$$$"), 0);
       },
       "a file with more than one name"},
      {"a link to nothing", [] { ASSERT_EQ(symlink("NOWHERE", "STATE.$$$"), 0); }, "a symbolic link"},
      {"a link to the state file", [] { ASSERT_EQ(symlink("STATE", "STATE.$$$"), 0); }, "a symbolic link"},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("STATE.$$$", 0600), 0); }, "not a regular file"},
      {"a directory", [] { ASSERT_EQ(mkdir("STATE.$$$", 0700), 0); }, "not a regular file"},
  };
  for (const Case& c : cases) {
    if (c.why.rfind("owned by", 0) == 0 && geteuid() != 0) continue;  // only root can give a file away
    fs::remove_all("STATE.$$$");
    fs::remove("ELSEWHERE");
    Write("STATE", "old state");
    ASSERT_EQ(chmod("STATE", 0600), 0);
    c.plant();
    struct stat before;
    ASSERT_EQ(lstat("STATE.$$$", &before), 0) << c.what;
    Failure f = CaughtFailure([] { ReplaceStateFile("STATE", "STATE.$$$", "new state"); });
    struct stat st;
    ASSERT_EQ(lstat("STATE", &st), 0) << c.what;
    if (c.why.empty()) {
      EXPECT_EQ(f.code, 0) << c.what << ": " << f.what;
      EXPECT_EQ(Read("STATE"), "new state") << c.what;
      EXPECT_EQ(st.st_uid, geteuid()) << c.what;
      EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
      EXPECT_FALSE(fs::exists(fs::symlink_status("STATE.$$$"))) << c.what;
      continue;
    }
    EXPECT_EQ(f.code, kPathFileAccess) << c.what;
    EXPECT_NE(f.what.find("cannot replace STATE: its temporary name STATE.$$$ is taken by something that is "
                          "not Pelidor's (" + c.why),
              std::string::npos)
        << c.what << ": " << f.what;
    EXPECT_EQ(Read("STATE"), "old state") << c.what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    struct stat after;
    ASSERT_EQ(lstat("STATE.$$$", &after), 0) << c.what;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_uid, before.st_uid) << c.what;
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(Read("STATE.$$$"), "planted") << c.what;
    }
  }
}

// A state file read as input: up to its limit and no further, with who
// owns it and whether others may write it; what is not a plain file is
// refused, nothing there is no file.
TEST_F(PlatformPosixTest, StateFileIsReadWithinItsLimitWithItsOwnerAndMode) {
  Write("STATE", "0123456789");
  ASSERT_EQ(chmod("STATE", 0600), 0);
  StateFileRead whole = ReadStateFileWithin("STATE", 10);
  EXPECT_TRUE(whole.present);
  EXPECT_FALSE(whole.tooLarge);
  EXPECT_EQ(whole.bytes, "0123456789");
  EXPECT_EQ(whole.size, 10u);
  EXPECT_TRUE(whole.ownership.ownersKept);
  EXPECT_TRUE(whole.ownership.ownedBySelf);
  EXPECT_EQ(whole.ownership.owner, whole.ownership.self);
  EXPECT_EQ(whole.ownership.self.rfind("uid " + std::to_string(geteuid()), 0), 0u) << whole.ownership.self;
  EXPECT_FALSE(whole.ownership.othersMayWrite);
  EXPECT_EQ(whole.ownership.mode, 0600u);

  StateFileRead longer = ReadStateFileWithin("STATE", 9);
  EXPECT_TRUE(longer.present);
  EXPECT_TRUE(longer.tooLarge);
  EXPECT_EQ(longer.bytes, "");
  EXPECT_EQ(longer.size, 10u);

  for (mode_t mode : {0620, 0602, 0666}) {
    ASSERT_EQ(chmod("STATE", mode), 0);
    StateFileRead open = ReadStateFileWithin("STATE", 10);
    EXPECT_TRUE(open.ownership.othersMayWrite) << std::oct << mode;
    EXPECT_EQ(open.ownership.mode, static_cast<unsigned>(mode));
  }
  ASSERT_EQ(chmod("STATE", 0644), 0);
  EXPECT_FALSE(ReadStateFileWithin("STATE", 10).ownership.othersMayWrite);

  EXPECT_FALSE(ReadStateFileWithin("NONE", 10).present);
  ASSERT_EQ(symlink("STATE", "LINK"), 0);
  ASSERT_EQ(mkfifo("FIFO", 0600), 0);
  for (const char* name : {"LINK", "FIFO"}) {
    Failure f = CaughtFailure([&] { ReadStateFileWithin(name, 10); });
    EXPECT_NE(f.code, 0) << name;
  }
}

}  // namespace
}  // namespace pel
