// The open group's writing as a commit: its steps in the order the record
// requires, and planning them changes nothing on disk.
#include "run/group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commit/journal.h"
#include "commit/commit.h"
#include "commit/journal_export.h"

namespace pel {
namespace {

// The steps a commit's apply passes, in its order, by name.
std::vector<std::string> StepsOf(const Commit& c) {
  std::vector<std::string> steps;
  if (!c.flags.empty()) steps.push_back("flags");
  if (c.serials) steps.push_back("serials");
  if (c.record) steps.push_back("record");
  for (const std::vector<Output>& round : c.rounds) {
    for (const Output& o : round) {
      steps.push_back(std::holds_alternative<PacketAppend>(o)    ? "append"
                      : std::holds_alternative<PacketMake>(o)    ? "make packet"
                      : std::holds_alternative<StoredPublish>(o) ? "publish stored"
                                                                 : "another output");
    }
  }
  if (c.releaseLog) steps.push_back("release log");
  for (const Letter& l : c.letters) {
    steps.push_back("post letter");
    if (l.inPlace) steps.push_back("letter line");
    if (!l.notePosted.empty()) steps.push_back("note posted");
  }
  if (!c.marks.records.empty()) steps.push_back("mark");
  if (c.marks.sync) steps.push_back("sync marks");
  if (c.close.how == Close::kAppendDone) steps.push_back("close");
  return steps;
}

void StagePacket(WriterHold& hold, const std::string& key, bool create) {
  HeldNode& node = hold.nodes[key];
  node.packet = "/ob/" + key + ".out";
  node.pendingCreate = create;
  node.pendingFrom = create ? 0 : 100;
  node.pending = "packed";
  node.staged = true;
  hold.stagedNodes.push_back(key);
}

// Whatever the group holds, the record comes first, the outputs next (their
// directories synced in their round), the letters (each noted as posted)
// after the outputs, the marks after the letters, then one sync of the
// message file and the closing line. A group with nothing to write is its
// marks alone, with no record.
TEST(PlanGroupCommit, StepsInTheRecordsOrder) {
  struct Case {
    const char* what;
    bool append, create, stored;
    int letters, marks;
    std::vector<std::string> steps;
  } cases[] = {
      {"marks alone", false, false, false, 0, 2, {"release log", "mark"}},
      {"an appended packet and a stored message", true, false, true, 0, 2,
       {"record", "append", "publish stored", "release log", "mark", "sync marks", "close"}},
      {"a new packet", false, true, false, 0, 1,
       {"record", "make packet", "release log", "mark", "sync marks", "close"}},
      {"outputs and two letters", true, false, false, 2, 2,
       {"record", "append", "release log", "post letter", "note posted", "post letter", "note posted", "mark",
        "sync marks", "close"}},
      {"a letter and no output", false, false, false, 1, 1,
       {"record", "release log", "post letter", "note posted", "mark", "sync marks", "close"}},
  };
  for (const Case& c : cases) {
    RunState rs;
    rs.group.seq = 6;
    WriterHold& hold = rs.held.writer;
    if (c.append) StagePacket(hold, "00010002", false);
    if (c.create) StagePacket(hold, "00010003", true);
    if (c.stored) hold.stagedStored.push_back(StagedStored{"/nm", 5, "stored"});
    for (int i = 0; i < c.letters; ++i) {
      rs.group.letters.push_back(JournalLetter{static_cast<int16_t>(10 + i), "SYSOP", {"row"}, "77"});
    }
    for (int i = 0; i < c.marks; ++i) {
      rs.group.marks.push_back(GroupMark{static_cast<int16_t>(20 + i), std::to_string(90 + i)});
    }
    const Commit commit = PlanGroupCommit(rs);
    EXPECT_EQ(StepsOf(commit), c.steps) << c.what;
    // Planning changes nothing but where the bytes are: the group and its
    // staged outputs stay, their bytes moved into the outputs.
    EXPECT_EQ(rs.group.seq, 6u) << c.what;
    EXPECT_EQ(rs.group.marks.size(), static_cast<size_t>(c.marks)) << c.what;
    EXPECT_EQ(hold.stagedNodes.size(), static_cast<size_t>(c.append) + c.create) << c.what;
    if (commit.record) {
      EXPECT_EQ(commit.record->seq, 7u) << c.what;
      EXPECT_EQ(commit.close.bytes, EncodeDone(7)) << c.what;
    }
    for (const std::vector<Output>& round : commit.rounds) {
      for (const Output& o : round) {
        if (const PacketAppend* a = std::get_if<PacketAppend>(&o)) {
          EXPECT_EQ(a->offset, 100u) << c.what;
          // The node's staged bytes, and the packet end after the group's
          // last message; the node keeps none of them.
          EXPECT_EQ(a->bytes, std::string("packed") + std::string(2, '\0')) << c.what;
          EXPECT_EQ(hold.nodes.at("00010002").pending, "") << c.what;
        }
        if (const StoredPublish* p = std::get_if<StoredPublish>(&o)) {
          EXPECT_EQ(p->dir, "/nm") << c.what;
          ASSERT_EQ(p->messages.size(), 1u) << c.what;
          EXPECT_EQ(p->messages[0].number, 5) << c.what;
          EXPECT_EQ(p->messages[0].bytes, "stored") << c.what;
        }
      }
    }
    // Every mark of the group, in the order they were staged.
    ASSERT_EQ(commit.marks.records.size(), static_cast<size_t>(c.marks)) << c.what;
    for (int i = 0; i < c.marks; ++i) {
      EXPECT_EQ(commit.marks.records[i].record, 20 + i) << c.what;
      EXPECT_EQ(commit.marks.records[i].number, std::to_string(90 + i)) << c.what;
    }
    // Each letter's note names the letter's own record.
    for (const Letter& l : commit.letters) {
      EXPECT_EQ(l.notePosted, EncodePosted(7, l.letter.record)) << c.what;
    }
  }
}

// The letter in a message's place: noted before it is posted, its log line
// as soon as it is posted (before the note, so a kill never leaves the note
// without the line), noted as posted before the mark.
TEST(PlanLetterInPlace, NotedBeforeAndAfterItIsPosted) {
  RunState rs;
  rs.group.seq = 3;
  rs.scan.foundHeaderRecord = 42;
  rs.scan.header.MsgNumber = "123";
  const Commit commit = PlanLetterInPlace(rs, "JOHN SMITH", {"first row", "second row"});
  EXPECT_EQ(StepsOf(commit), (std::vector<std::string>{"record", "post letter", "letter line", "note posted",
                                                       "mark", "sync marks", "close"}));
  EXPECT_EQ(rs.group.seq, 3u);
  ASSERT_EQ(commit.letters.size(), 1u);
  EXPECT_TRUE(commit.letters[0].inPlace);
  EXPECT_EQ(commit.letters[0].letter.to, "JOHN SMITH");
  EXPECT_EQ(commit.letters[0].letter.rows, (std::vector<std::string>{"first row", "second row"}));
  EXPECT_EQ(commit.letters[0].notePosted, EncodePosted(4, 42));
  ASSERT_EQ(commit.marks.records.size(), 1u);
  EXPECT_EQ(commit.marks.records[0].record, 42);
  EXPECT_EQ(commit.marks.records[0].number, "123");
  EXPECT_EQ(commit.close.bytes, EncodeDone(4));
  // The record names the letter without its rows: only the run can write
  // them again.
  JournalGroup block;
  block.seq = 4;
  block.letters = {JournalLetter{42, "JOHN SMITH", {}, "123"}};
  ASSERT_TRUE(commit.record);
  EXPECT_EQ(commit.record->bytes, EncodeGroup(block));
}

}  // namespace
}  // namespace pel
