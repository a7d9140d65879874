// A commit applied through a seam over a disk in memory and a board that
// keeps what it is asked: the states in their order, what goes back to the
// planner, and what is taken back when a round fails.
#include "commit/apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_disk.h"
#include "platform/system.h"
#include "text/failure.h"

namespace pel {
namespace {

const std::string kEnd(2, '\0');

// The board as a list of what it was asked, in order; the disk in memory
// holds an outbound packet of 6 bytes.
struct Board2 {
  MemoryDisk disk;
  Seam seam;
  std::vector<std::string> events;
  FlagsTaken flagsFound;  // what taking the flags finds
  Board2() {
    disk.Put("/ob/a.out", "HDR1" + kEnd);
    seam.os = MemoryOs(disk);
    Board& b = seam.board;
    auto say = [this](std::string e) { events.push_back(std::move(e)); };
    b.takeFlags = [this, say](const std::vector<FlagTake>& flags) {
      say("take " + std::to_string(flags.size()) + " flags");
      return flagsFound;
    };
    b.holdPacket = [](const std::string&, const FileHandle&, const FileIdentity*) {};
    b.packetWritten = [](const std::string&) {};
    b.newFilesAtOnce = [] { return size_t{8}; };
    b.numberTaken = [](int) { return false; };
    b.refusedNewPacket = [](const std::string&, const Failure&) { return false; };
    b.writeSerials = [say](uint32_t upTo) { say("serials " + std::to_string(upTo)); };
    b.appendJournal = [this, say](const std::string& bytes, bool sync) {
      say("record " + bytes + (sync ? " synced" : ""));
      disk.calls.push_back("record " + bytes);
    };
    b.recording = [say](uint64_t seq) { say("recording " + std::to_string(seq)); };
    b.recorded = [say] { say("recorded"); };
    b.settled = [say] { say("settled"); };
    b.forgetGroup = [say] { say("forget"); };
    b.abandonCurrentOutput = [] { return std::string(); };
    b.handBack = [say](const std::string& why, const std::string& node) { say("hand back " + node + ": " + why); };
    b.keepForAfter = [say](bool letter, const Failure& f) { say(std::string(letter ? "after letter " : "after ") + f.what); };
    b.releaseLog = [say](bool recorded, const std::vector<std::string>& notes) {
      say(std::string("release") + (recorded ? "" : " unrecorded") + " " + std::to_string(notes.size()));
    };
    b.syncLogBeforeMarks = [say] { say("sync log"); };
    b.postOwedLetter = [say](const JournalLetter& l) { say("post " + l.to); };
    b.postLetterInPlace = [say](const JournalLetter& l) { say("post in place " + l.to); };
    b.mark = [say](const std::vector<RecordMark>& marks) { say("mark " + std::to_string(marks.size())); };
    b.syncMarks = [say] { say("sync marks"); };
    seam.entering = [say](Phase p) { say("enter " + std::to_string(static_cast<int>(p))); };
  }
};

Commit GroupOf(const MemoryDisk& disk, bool mayHandBack) {
  Commit c;
  c.messages = 2;
  c.mayHandBack = mayHandBack;
  c.flags.push_back(FlagTake{"/ob/b.bsy", "node-b", "/ob/b.out", true, 0, false, 0, 0});
  c.serials = Reservation{41};
  c.record = JournalWrite{JournalWrite::kAppendSynced, 7, "G7"};
  std::vector<Output> round;
  round.emplace_back(PacketMake{"/ob/b.out", "HDR2m2" + kEnd});
  round.emplace_back(PacketAppend{"/ob/a.out", FileHandle{}, 4, "m1" + kEnd, true, 1, disk.files.at("/ob/a.out").inode});
  c.rounds.push_back(std::move(round));
  c.releaseLog = true;
  c.letters.push_back(Letter{JournalLetter{3, "SYSOP", {"row"}, "77"}, false, "P7", false, 0, Sentence{}});
  c.marks.records = {RecordMark{3, "77"}, RecordMark{4, "78"}};
  c.marks.sync = true;
  c.close = Close{Close::kAppendDone, 7, "D7", {}};
  return c;
}

// Every state in its order, each entered once: the flags, the serials, the
// record, the round, the log's lines, the letter (the log synced before it
// is noted as posted), the marks (the log synced once more, nothing having
// been written since it is a no-op for the log), one sync of the message
// file, the close.
TEST(Apply, PassesTheStatesInTheRecordsOrder) {
  Board2 b;
  const Applied applied = Apply(GroupOf(b.disk, false), b.seam);
  EXPECT_EQ(applied.how, Applied::kDone);
  EXPECT_TRUE(applied.recorded);
  EXPECT_TRUE(applied.closed);
  EXPECT_FALSE(applied.markedEarly);
  EXPECT_EQ(b.events, (std::vector<std::string>{
                          "enter 0", "take 1 flags", "enter 1", "serials 41", "enter 2", "recording 7",
                          "record G7 synced", "recorded", "enter 3", "enter 4", "release 0", "enter 5",
                          "post SYSOP", "sync log", "record P7 synced", "enter 6", "sync log", "mark 2",
                          "sync marks", "enter 7", "record D7", "settled"}));
  EXPECT_EQ(b.disk.Bytes("/ob/a.out"), "HDR1m1" + kEnd);
  EXPECT_EQ(b.disk.Bytes("/ob/b.out"), "HDR2m2" + kEnd);
}

// A letter in the message's place: recorded, posted, noted, marked,
// closed, and said to have marked its message early.
TEST(Apply, ALetterInPlaceIsNotedBeforeItsMark) {
  Board2 b;
  Commit c;
  c.record = JournalWrite{JournalWrite::kAppendSynced, 4, "G4"};
  c.letters.push_back(Letter{JournalLetter{42, "JOHN", {"row"}, "123"}, true, "P4", false, 0, Sentence{}});
  c.marks = Marks{{RecordMark{42, "123"}}, true};
  c.close = Close{Close::kAppendDone, 4, "D4", {}};
  const Applied applied = Apply(c, b.seam);
  EXPECT_TRUE(applied.markedEarly);
  EXPECT_EQ(b.events, (std::vector<std::string>{"enter 2", "recording 4", "record G4 synced", "recorded", "enter 5",
                                                "post in place JOHN", "sync log", "record P4 synced", "enter 6",
                                                "sync log", "mark 1", "sync marks", "enter 7", "record D4",
                                                "settled"}));
}

// What the group was planned on changed: handed back when the run may plan
// it again (nothing of it stays), a stop in words otherwise.
TEST(Apply, AChangeGoesBackToThePlannerOrStops) {
  struct Case {
    const char* what;
    bool flagTaken;  // a flag taken meanwhile, else the appended packet grown
    bool mayHandBack;
    std::string stop;  // the failure's words ("" when handed back)
  } cases[] = {
      {"a flag taken, handed back", true, true, ""},
      {"a flag taken, no hand-back", true, false,
       "cannot write the group of 2 messages: the flag; nothing of the group was written, and its messages wait "
       "for the next run"},
      {"a packet grown, handed back", false, true, ""},
      {"a packet grown, no hand-back", false, false,
       "cannot write the group of 2 messages: " + ShownPath("/ob/a.out") +
           " is 10 bytes long, not the 6 its node's messages were planned on"},
  };
  for (const Case& c : cases) {
    Board2 b;
    if (c.flagTaken) b.flagsFound = FlagsTaken{"the flag", kFileAlreadyExists};
    const Commit commit = GroupOf(b.disk, c.mayHandBack);
    if (!c.flagTaken) b.disk.files["/ob/a.out"].bytes += "more";
    const std::string onDisk = b.disk.Bytes("/ob/a.out");
    Applied applied;
    std::string stop;
    try {
      applied = Apply(commit, b.seam);
    } catch (const Failure& f) {
      stop = f.what;
    }
    EXPECT_EQ(stop, c.stop) << c.what;
    if (c.stop.empty()) {
      EXPECT_EQ(applied.how, Applied::kHandedBack) << c.what;
      EXPECT_EQ(applied.written, !c.flagTaken) << c.what;
      const std::string why = c.flagTaken ? std::string("the flag")
                                          : ShownPath("/ob/a.out") + " is 10 bytes long, not the 6 its node's "
                                                                      "messages were planned on";
      EXPECT_NE(std::find(b.events.begin(), b.events.end(),
                          std::string("hand back ") + (c.flagTaken ? "node-b" : "") + ": " + why),
                b.events.end())
          << c.what;
    }
    // Nothing of the group is written, it is forgotten, and a group that
    // reached the record is closed there.
    EXPECT_EQ(b.disk.Bytes("/ob/a.out"), onDisk) << c.what;
    EXPECT_EQ(b.disk.Bytes("/ob/b.out"), "(none)") << c.what;
    EXPECT_NE(std::find(b.events.begin(), b.events.end(), "forget"), b.events.end()) << c.what;
    EXPECT_EQ(std::find(b.events.begin(), b.events.end(), "record D7") != b.events.end(), !c.flagTaken) << c.what;
    EXPECT_EQ(std::find(b.events.begin(), b.events.end(), "mark 2"), b.events.end()) << c.what;
  }
}

// A round that fails at any of its calls is taken back whole, each output
// by its own undo (the appended packet cut back to its bytes before, the
// new one removed and its directory synced), the last written first; taken
// back whole, the group is closed in the record, and the failure stands.
TEST(Apply, ARoundThatFailsIsTakenBackWhole) {
  const char* points[] = {"write /ob/a.out", "begin /ob", "fill /ob/?", "sync /ob/b.out",
                          "link /ob/b.out",  "sync /ob/a.out", "syncdir /ob"};
  for (const char* point : points) {
    Board2 b;
    b.disk.failAt = point;
    const Commit commit = GroupOf(b.disk, true);
    std::string stop;
    try {
      Apply(commit, b.seam);
    } catch (const Failure& f) {
      stop = f.what;
    }
    EXPECT_NE(stop, "") << point << ": no failure";
    EXPECT_EQ(b.disk.Bytes("/ob/a.out"), "HDR1" + kEnd) << point;
    EXPECT_EQ(b.disk.Bytes("/ob/b.out"), "(none)") << point;
    EXPECT_TRUE(b.disk.unnamed.empty()) << point << ": a new file left with no name";
    EXPECT_NE(std::find(b.events.begin(), b.events.end(), "record D7"), b.events.end()) << point;
    EXPECT_EQ(std::find(b.events.begin(), b.events.end(), "mark 2"), b.events.end()) << point;
    // The undo of each output that was written, the last first.
    std::vector<std::string> undo;
    for (const std::string& call : b.disk.Calls({"cut", "remove"})) undo.push_back(call);
    const bool linked = std::string(point) == "sync /ob/a.out" || std::string(point) == "syncdir /ob";
    std::vector<std::string> expected;
    if (linked) expected.push_back("remove /ob/b.out");
    expected.push_back("cut /ob/a.out");
    EXPECT_EQ(undo, expected) << point;
  }
}

}  // namespace
}  // namespace pel
