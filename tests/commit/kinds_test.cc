// The export's output kinds, each facet from a table against a disk in
// memory: what it was planned on, how a round writes it, how it is taken
// back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commit/apply.h"
#include "commit/commit.h"
#include "memory_disk.h"
#include "platform/system.h"
#include "text/failure.h"

namespace pel {
namespace {

const std::string kEnd(2, '\0');

// A seam over the disk whose writer part keeps what the round hands it.
struct Bound {
  MemoryDisk disk;
  Seam seam;
  std::set<int> taken;        // stored-message numbers taken
  size_t filesAtOnce = 8;
  std::vector<std::string> held;  // "hold P", "made P", "written P"
  std::string refusing;       // a directory that refuses new packets (its own destination's)
  Bound() {
    seam.os = MemoryOs(disk);
    seam.board.holdPacket = [this](const std::string& p, const FileHandle&, const FileIdentity* made) {
      held.push_back((made != nullptr ? "made " : "hold ") + p);
    };
    seam.board.packetWritten = [this](const std::string& p) { held.push_back("written " + p); };
    seam.board.newFilesAtOnce = [this] { return filesAtOnce; };
    seam.board.numberTaken = [this](int n) { return taken.count(n) != 0; };
    seam.board.refusedNewPacket = [this](const std::string& dir, const Failure&) { return dir == refusing; };
  }
};

// What an appended packet was planned on: the file the run holds (or, when
// it closed it, the one planned), of its length before the group.
TEST(PacketAppendKind, StillAsPlannedNamesWhatChanged) {
  const std::string before = "HEADER" + std::string("message") + kEnd;  // 15 bytes
  struct Case {
    const char* what;
    bool held;                                   // the run holds the packet open
    std::function<void(MemoryDisk&)> meanwhile;  // after the plan
    const char* words;                           // part of the answer; "" when it still holds
  } cases[] = {
      {"nothing changed", true, [](MemoryDisk&) {}, ""},
      {"nothing changed, closed meanwhile", false, [](MemoryDisk&) {}, ""},
      {"grown", true, [&](MemoryDisk& d) { d.files["/ob/p.out"].bytes += "more"; }, "is 19 bytes long, not the 15"},
      {"cut short", false, [](MemoryDisk& d) { d.files["/ob/p.out"].bytes.resize(4); }, "is 4 bytes long, not the 15"},
      {"replaced by the same bytes", false, [&](MemoryDisk& d) { d.Put("/ob/p.out", before); }, "was replaced after"},
      {"taken away", true, [](MemoryDisk& d) { d.files.erase("/ob/p.out"); }, "was taken away after"},
  };
  for (const Case& c : cases) {
    Bound b;
    b.disk.Put("/ob/p.out", before);
    PacketAppend out{"/ob/p.out", FileHandle{}, before.size() - 2, "new" + kEnd, true, 1,
                     b.disk.files["/ob/p.out"].inode};
    if (c.held) out.file = b.disk.Hold("/ob/p.out");
    c.meanwhile(b.disk);
    const std::string words = StillAsPlanned(out, b.seam);
    if (*c.words == '\0') {
      EXPECT_EQ(words, "") << c.what;
    } else {
      EXPECT_NE(words.find(c.words), std::string::npos) << c.what << ": " << words;
      EXPECT_NE(words.find("p.out"), std::string::npos) << c.what << ": " << words;
    }
  }
}

TEST(PacketMakeKind, StillAsPlannedWhileItsNameIsFree) {
  for (bool taken : {false, true}) {
    Bound b;
    if (taken) b.disk.Put("/ob/p.out", "x");
    const std::string words = StillAsPlanned(PacketMake{"/ob/p.out", "whole" + kEnd}, b.seam);
    EXPECT_EQ(words, taken ? ShownPath("/ob/p.out") + " appeared after its node's messages were planned" : "") << taken;
  }
}

// One round of every kind: writes in place first (write-back started), the
// new files under no name in rounds of as many as may be open at once,
// each synced then named, the appended packets synced, and each directory
// that got a name synced once, in the order of its name.
TEST(Round, WritesInPlaceThenNewFilesInRoundsThenSyncsEachDirectoryOnce) {
  struct Case {
    size_t atOnce;
    std::vector<std::string> calls;
  } cases[] = {
      {8,
       {"write /ob/a.out", "writeback /ob/a.out", "begin /ob", "fill /ob/?", "writeback /ob/?", "begin /nm",
        "fill /nm/?", "writeback /nm/?", "begin /nm", "fill /nm/?", "writeback /nm/?", "sync /ob/b.out",
        "sync /nm/5.msg", "sync /nm/6.msg", "link /ob/b.out", "link /nm/5.msg", "link /nm/6.msg",
        "sync /ob/a.out", "syncdir /nm", "syncdir /ob"}},
      {2,
       {"write /ob/a.out", "writeback /ob/a.out", "begin /ob", "fill /ob/?", "writeback /ob/?", "begin /nm",
        "fill /nm/?", "writeback /nm/?", "sync /ob/b.out", "sync /nm/5.msg", "link /ob/b.out", "link /nm/5.msg",
        "begin /nm", "fill /nm/?", "writeback /nm/?", "sync /nm/6.msg", "link /nm/6.msg", "sync /ob/a.out",
        "syncdir /nm", "syncdir /ob"}},
  };
  for (const Case& c : cases) {
    Bound b;
    b.filesAtOnce = c.atOnce;
    b.disk.Put("/ob/a.out", "HDR1" + kEnd);
    const FileHandle a = b.disk.Hold("/ob/a.out");
    std::vector<Output> round;
    round.emplace_back(PacketAppend{"/ob/a.out", a, 4, "m1" + kEnd, true, 1, b.disk.files["/ob/a.out"].inode});
    round.emplace_back(PacketMake{"/ob/b.out", "HDR2m2" + kEnd});
    round.emplace_back(StoredPublish{"/nm", {{5, "five"}, {6, "six"}}});
    Written written;
    WriteRound(round, 0, b.seam, written);
    EXPECT_EQ(b.disk.calls, c.calls) << c.atOnce;
    EXPECT_EQ(b.disk.Bytes("/ob/a.out"), "HDR1m1" + kEnd);
    EXPECT_EQ(b.disk.Bytes("/ob/b.out"), "HDR2m2" + kEnd);
    EXPECT_EQ(b.disk.Bytes("/nm/5.msg"), "five");
    EXPECT_EQ(b.disk.Bytes("/nm/6.msg"), "six");
    // The hold learns of the packet written and of the one made, which
    // stays open as its node's.
    EXPECT_EQ(b.held, (std::vector<std::string>{"written /ob/a.out", "made /ob/b.out"}));
    EXPECT_TRUE(written.notes.empty());
  }
}

// A stored message whose name another program took meanwhile takes the
// next number free on disk and in the run, and the log says so; with none
// left, the round stops naming the directory.
TEST(StoredPublishKind, ANameTakenMeanwhileGivesTheNextFreeNumber) {
  struct Case {
    const char* what;
    std::vector<std::string> onDisk;  // names taken meanwhile
    std::set<int> given;              // numbers the run gave elsewhere
    const char* name;                 // where the message went ("" when it could not)
    const char* note;
  } cases[] = {
      {"its name free", {}, {}, "/nm/5.msg", ""},
      {"its name taken", {"5.msg"}, {}, "/nm/6.msg",
       "* Pelidor found 5.MSG taken when it was written; the message is 6.MSG"},
      {"the next given by the run too", {"5.msg"}, {6, 7}, "/nm/8.msg",
       "* Pelidor found 5.MSG taken when it was written; the message is 8.MSG"},
      {"the top reached", {"32766.msg"}, {32767}, "", ""},
  };
  for (const Case& c : cases) {
    Bound b;
    b.taken = c.given;
    const int number = std::string(c.what) == "the top reached" ? 32766 : 5;
    for (const std::string& name : c.onDisk) b.disk.Put("/nm/" + name, "theirs");
    std::vector<Output> round;
    round.emplace_back(StoredPublish{"/nm", {{number, "ours"}}});
    Written written;
    try {
      WriteRound(round, 0, b.seam, written);
      ASSERT_NE(*c.name, '\0') << c.what << ": written";
    } catch (const Failure& f) {
      ASSERT_EQ(*c.name, '\0') << c.what << ": " << f.what;
      EXPECT_NE(f.what.find("every number above 32766 is taken"), std::string::npos) << f.what;
      continue;
    }
    EXPECT_EQ(b.disk.Bytes(c.name), "ours") << c.what;
    EXPECT_EQ(written.notes, *c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{}) << c.what;
    // Taken back, it is the file it got that goes.
    ASSERT_EQ(written.takeBack.size(), 1u) << c.what;
    EXPECT_EQ(written.takeBack[0].path, c.name) << c.what;
  }
}

}  // namespace
}  // namespace pel
