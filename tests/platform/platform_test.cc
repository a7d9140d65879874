#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../support/caught.h"
#include "../support/scratch.h"
#include "platform_fixture.h"
#include "platform/dir_listing.h"
#include "platform/dir_watch.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "text/failure.h"

namespace fs = std::filesystem;

namespace pel {
namespace {


TEST(OsError, EachKindOfFailureKeepsOneCode) {
  struct Case {
    int err;
    int code;
  } cases[] = {{ENOENT, 53}, {ENOTDIR, 76}, {ENOSPC, 61}, {EACCES, 70},
               {EPERM, 70},  {EROFS, 70},   {EMFILE, 67}, {ENFILE, 67}, {EIO, 57},
               {EEXIST, 58}, {EISDIR, 75}};
  for (const Case& c : cases) EXPECT_EQ(CodeForErrno(c.err), c.code) << c.err;
}

TEST_F(PlatformTest, LookupsIgnoreLetterCase) {
  fs::create_directories("Outbound.002/00ea0237.pnt");
  Write("Outbound.002/00ea0237.pnt/0000000F.OUT", "x");
  ResolvedPath r = ResolvePath("OUTBOUND.002\\00EA0237.PNT\\0000000f.out");
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.path, "Outbound.002/00ea0237.pnt/0000000F.OUT");

  EXPECT_TRUE(ResolvePath("outbound.002\\00EA0237.PNT").isDirectory);
  EXPECT_TRUE(ResolvePath("outbound.002\\00EA0237.PNT\\").isDirectory);
  EXPECT_TRUE(ResolvePath("outbound.002\\.\\00EA0237.PNT").isDirectory);
  EXPECT_FALSE(r.isDirectory);
  EXPECT_TRUE(ResolvePath("").isDirectory);

  ResolvedPath missing = ResolvePath("OUTBOUND.002\\NEW.OUT");
  EXPECT_FALSE(missing.exists);
  EXPECT_TRUE(missing.parentExists);
  EXPECT_EQ(missing.path, "Outbound.002/NEW.OUT");  // a new name stays as built
  EXPECT_FALSE(ResolvePath("NOPE\\NEW.OUT").parentExists);
}

TEST_F(PlatformTest, MissingFileAndMissingDirectoryGiveTheirCodes) {
  EXPECT_EQ(CodeOf([] { ReadWholeFile("NOFILE.CFG"); }), kFileNotFound);
  EXPECT_EQ(CodeOf([] { ReadWholeFile("NODIR\\X.CFG"); }), kPathNotFound);
  EXPECT_EQ(CodeOf([] { ListDirectory("nodir"); }), kPathNotFound);
  EXPECT_EQ(CodeOf([] {
              RecordFile f;
              OpenRecordFile(f, "NODIR\\MSGS.DEF");
            }),
            kPathNotFound);
}

TEST_F(PlatformTest, RecordsReadAsZerosPastTheEndAndNumbersBelowOneFail) {
  Write("msgs.def", std::string(128, 'a') + std::string(10, 'b'));
  RecordFile f;
  OpenRecordFile(f, "MSGS.DEF");
  EXPECT_EQ(ReadRecord(f, 1), std::string(128, 'a'));
  size_t present = 99;
  EXPECT_EQ(ReadRecord(f, 2, &present), std::string(10, 'b') + std::string(118, '\0'));
  EXPECT_EQ(present, 10u);
  EXPECT_EQ(ReadRecord(f, 3, &present), std::string(128, '\0'));
  EXPECT_EQ(present, 0u);
  for (long n : {0L, -1L}) {
    try {
      ReadRecord(f, n);
      ADD_FAILURE() << n;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, kBadRecordNumber);
    }
  }
  WriteRecord(f, 1, std::string(128, 'c'));
  CloseRecordFile(f);
  EXPECT_EQ(Read("msgs.def"), std::string(128, 'c') + std::string(10, 'b'));

  // A missing message file is never made.
  RecordFile missing;
  try {
    OpenRecordFile(missing, "NEW.DEF");
    ADD_FAILURE() << "a missing file was opened";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, kFileNotFound);
  }
  EXPECT_FALSE(fs::exists("NEW.DEF"));
}

// The block read ahead holds what the program itself wrote into it, and
// only that: a write elsewhere, or by another program, is read afresh once
// the block is forgotten.
TEST_F(PlatformTest, RecordsReadAheadKeepTheirOwnWritesAndForgetTheRest) {
  Write("msgs.def", std::string(128, 'a') + std::string(128, 'b') + std::string(128, 'c'));
  RecordFile f;
  OpenRecordFile(f, "MSGS.DEF");
  EXPECT_EQ(ReadRecordAhead(f, 2), std::string(128, 'b'));
  WriteRecord(f, 3, std::string(128, 'x'));  // inside the block: kept there
  EXPECT_EQ(ReadRecordAhead(f, 3), std::string(128, 'x'));
  // Another program's write reaches the file, not the block, until it is
  // forgotten.
  {
    std::fstream other("msgs.def", std::ios::in | std::ios::out | std::ios::binary);
    other.seekp(128);
    other << std::string(128, 'y');
  }
  EXPECT_EQ(ReadRecordAhead(f, 2), std::string(128, 'b'));
  ForgetReadAhead(f);
  EXPECT_EQ(ReadRecordAhead(f, 2), std::string(128, 'y'));
  // A write before the block, or cut short, forgets it.
  WriteRecord(f, 1, std::string(128, 'z'));
  EXPECT_EQ(ReadRecordAhead(f, 2), std::string(128, 'y'));
  EXPECT_EQ(ReadRecordAhead(f, 3), std::string(128, 'x'));
  WriteRecord(f, 3, std::string(5, 'w'));
  EXPECT_EQ(ReadRecordAhead(f, 3), std::string(5, 'w') + std::string(123, 'x'));
  CloseRecordFile(f);
  EXPECT_EQ(Read("msgs.def"), std::string(128, 'z') + std::string(128, 'y') + std::string(5, 'w') + std::string(123, 'x'));
}

// A record the block cannot hold whole (the file's partial last record, or
// one past its end) is read anew, as ReadRecord reads it, and seen the same
// whether copied or viewed; the block comes back for the records it holds.
TEST_F(PlatformTest, RecordsReadAheadPastTheBlockAreReadAnew) {
  Write("msgs.def", std::string(128, 'a') + std::string(128, 'b') + std::string(10, 'c'));
  RecordFile f;
  OpenRecordFile(f, "MSGS.DEF");
  struct Case {
    long n;
    std::string bytes;
    size_t present;
  };
  const Case cases[] = {
      {1, std::string(128, 'a'), 128},
      {3, std::string(10, 'c') + std::string(118, '\0'), 10},
      {4, std::string(128, '\0'), 0},
      {2, std::string(128, 'b'), 128},
      {3, std::string(10, 'c') + std::string(118, '\0'), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("record " + std::to_string(c.n));
    size_t present = 99;
    EXPECT_EQ(ViewRecordAhead(f, c.n, &present), c.bytes);
    EXPECT_EQ(present, c.present);
    present = 99;
    EXPECT_EQ(ReadRecordAhead(f, c.n, &present), c.bytes);
    EXPECT_EQ(present, c.present);
  }
  // A whole record written is seen in the block at once.
  WriteRecord(f, 2, std::string(128, 'x'));
  EXPECT_EQ(ViewRecordAhead(f, 2), std::string(128, 'x'));
  CloseRecordFile(f);
}

TEST_F(PlatformTest, AbandonedOutputLeavesNoTrace) {
  OutputFile out;
  ASSERT_TRUE(CreateExclusive(out, "1.MSG"));
  WriteOutput(out, "half");
  AbandonOutput(out);
  EXPECT_FALSE(fs::exists("1.MSG"));

  Write("2.MSG", "taken");
  EXPECT_FALSE(CreateExclusive(out, "2.MSG"));
  EXPECT_EQ(Read("2.MSG"), "taken");

  const std::string packet = std::string("HEADER") + std::string(2, '\0');
  Write("PKT.OUT", packet);
  OpenOverTail(out, "PKT.OUT", 2);
  WriteOutput(out, std::string("MESSAGE") + std::string(2, '\0'));
  AbandonOutput(out);
  EXPECT_EQ(Read("PKT.OUT"), packet);

  OpenOverTail(out, "PKT.OUT", 2);
  WriteOutput(out, std::string("MESSAGE") + std::string(2, '\0'));
  CommitOutput(out);
  EXPECT_EQ(Read("PKT.OUT"), std::string("HEADERMESSAGE") + std::string(2, '\0'));

  Write("SHORT.OUT", "x");
  try {
    OpenOverTail(out, "SHORT.OUT", 2);
    ADD_FAILURE() << "a one-byte packet cannot be appended to";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, kBadRecordNumber);
  }
  EXPECT_EQ(Read("SHORT.OUT"), "x");
}

TEST_F(PlatformTest, FlagFilesAreCreatedOnlyOnce) {
  EXPECT_TRUE(CreateFlagFile("00ea0237.bsy", "123\n"));
  EXPECT_FALSE(CreateFlagFile("00ea0237.bsy", "456\n"));
  EXPECT_EQ(Read("00ea0237.bsy"), "123\n");
}

TEST_F(PlatformTest, DirectoryWatchReportsWhatOthersAddAndRemove) {
  fs::create_directory("net");
  Write("net/1.MSG", "");
  DirWatch watch;
  std::vector<DirChange> changes;
  EXPECT_TRUE(SyncDirWatch(watch, "net", changes));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].name, "1.MSG");

  Write("net/2.msg", "");
  fs::remove("net/1.MSG");
  fs::create_directory("net/3.MSG");
  EXPECT_FALSE(SyncDirWatch(watch, "net", changes));
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].name, "2.msg");
  EXPECT_TRUE(changes[0].added);
  EXPECT_EQ(changes[1].name, "1.MSG");
  EXPECT_FALSE(changes[1].added);
  EXPECT_TRUE(changes[2].isDirectory);

  EXPECT_FALSE(SyncDirWatch(watch, "net", changes));
  EXPECT_TRUE(changes.empty());
  CloseDirWatch(watch);
}

// Watches of the same directory and of others, as a run keeps them (the
// netmail directory and several outbound ones, which may be the same): each
// is told every change of its own directory, once, whoever asks first, and
// letting go of one leaves the others watching.
TEST_F(PlatformTest, DirectoryWatchesOfOneDirectoryEachSeeEveryChange) {
  fs::create_directory("net");
  fs::create_directory("out");
  DirWatch first, second, other;
  std::vector<DirChange> changes;
  EXPECT_TRUE(SyncDirWatch(first, "net", changes));
  EXPECT_TRUE(SyncDirWatch(second, "net", changes));
  EXPECT_TRUE(SyncDirWatch(other, "out", changes));
  // The changes a watch has seen by now. Where the system hands them over
  // a moment later (Windows), a watch is asked again for a while until it
  // has seen what it must; a watch that must see nothing is asked once.
  auto names = [&](DirWatch& w, const char* dir, const std::string& want) {
    std::string seen;
    for (int tries = 0; tries < 200; ++tries) {
      EXPECT_FALSE(SyncDirWatch(w, dir, changes)) << dir;
      for (const DirChange& c : changes) seen += (c.added ? "+" : "-") + c.name + " ";
      if (want.empty() || seen.size() >= want.size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seen;
  };
  Write("net/2.msg", "");
  Write("out/00010002.bsy", "");
  EXPECT_EQ(names(second, "net", "+2.msg "), "+2.msg ");
  Write("net/3.msg", "");
  EXPECT_EQ(names(first, "net", "+2.msg +3.msg "), "+2.msg +3.msg ");
  EXPECT_EQ(names(second, "net", "+3.msg "), "+3.msg ");
  EXPECT_EQ(names(other, "out", "+00010002.bsy "), "+00010002.bsy ");
  CloseDirWatch(first);
  fs::remove("net/2.msg");
  EXPECT_EQ(names(second, "net", "-2.msg "), "-2.msg ");
  EXPECT_EQ(names(other, "out", ""), "");
  CloseDirWatch(second);
  CloseDirWatch(other);
}

}  // namespace
}  // namespace pel
