// The open group's writing as a plan: its steps in the order the record
// requires, and planning them changes nothing.
#include "run/group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commit/record.h"

namespace pel {
namespace {

using K = Action::Kind;

std::vector<K> KindsOf(const Plan& plan) {
  std::vector<K> kinds;
  for (const Action& a : plan) kinds.push_back(a.kind);
  return kinds;
}

void StagePacket(WriterHold& hold, const std::string& key, bool create) {
  HeldNode& node = hold.nodes[key];
  node.packet = "/ob/" + key + ".out";
  node.pendingCreate = create;
  node.pendingFrom = create ? 0 : 100;
  node.pending = "packed";
  hold.stagedNodes.push_back(key);
}

// Whatever the group holds, the record comes first, the outputs next, the
// letters (each noted as posted) after the outputs, the marks after the
// letters, then one sync of the message file and the closing line. A group
// with nothing to write is its marks alone, with no record.
TEST(PlanGroupCommit, StepsInTheRecordsOrder) {
  struct Case {
    const char* what;
    bool append, create, stored;
    int letters, marks;
    std::vector<K> kinds;
  } cases[] = {
      {"marks alone", false, false, false, 0, 2, {K::kReleaseLog, K::kMark}},
      {"an appended packet and a stored message", true, false, true, 0, 2,
       {K::kRecordGroup, K::kAppendBytes, K::kPublishStored, K::kSyncDirectory, K::kReleaseLog, K::kMark,
        K::kSyncMarks, K::kCloseRecord}},
      {"a new packet", false, true, false, 0, 1,
       {K::kRecordGroup, K::kMakePacket, K::kSyncDirectory, K::kReleaseLog, K::kMark, K::kSyncMarks,
        K::kCloseRecord}},
      {"outputs and two letters", true, false, false, 2, 2,
       {K::kRecordGroup, K::kAppendBytes, K::kReleaseLog, K::kPostLetter, K::kNotePosted, K::kPostLetter,
        K::kNotePosted, K::kMark, K::kSyncMarks, K::kCloseRecord}},
      {"a letter and no output", false, false, false, 1, 1,
       {K::kRecordGroup, K::kReleaseLog, K::kPostLetter, K::kNotePosted, K::kMark, K::kSyncMarks,
        K::kCloseRecord}},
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
    const Plan plan = PlanGroupCommit(rs);
    EXPECT_EQ(KindsOf(plan), c.kinds) << c.what;
    // Planning changes nothing: the group and its staged outputs stay.
    EXPECT_EQ(rs.group.seq, 6u) << c.what;
    EXPECT_EQ(rs.group.marks.size(), static_cast<size_t>(c.marks)) << c.what;
    EXPECT_EQ(hold.stagedNodes.size(), static_cast<size_t>(c.append) + c.create) << c.what;
    for (const Action& a : plan) {
      if (a.kind == K::kRecordGroup) {
        EXPECT_EQ(a.seq, 7u) << c.what;
      }
      if (a.kind == K::kCloseRecord) {
        EXPECT_EQ(a.bytes, EncodeDone(7)) << c.what;
      }
      if (a.kind == K::kAppendBytes) {
        EXPECT_EQ(a.offset, 100u) << c.what;
        // The node's staged bytes, and the packet end after the group's
        // last message; written from where they were staged.
        EXPECT_EQ(a.length, std::string("packed").size() + 2) << c.what;
        EXPECT_EQ(hold.nodes.at(a.node).pending, "packed") << c.what;
      }
      if (a.kind == K::kPublishStored) {
        EXPECT_EQ(a.path, "/nm") << c.what;
        EXPECT_EQ(a.length, 1u) << c.what;
      }
      if (a.kind == K::kMark) {
        // Every mark of the group, in the order they were staged.
        ASSERT_EQ(a.marks.size(), static_cast<size_t>(c.marks)) << c.what;
        for (int i = 0; i < c.marks; ++i) {
          EXPECT_EQ(a.marks[i].record, 20 + i) << c.what;
          EXPECT_EQ(a.marks[i].number, std::to_string(90 + i)) << c.what;
        }
      }
    }
    // Each letter's note names the letter's own record.
    for (size_t i = 0; i + 1 < plan.size(); ++i) {
      if (plan[i].kind != K::kPostLetter) continue;
      EXPECT_EQ(plan[i + 1].kind, K::kNotePosted) << c.what;
      EXPECT_EQ(plan[i + 1].bytes, EncodePosted(7, plan[i].letter.record)) << c.what;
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
  const Plan plan = PlanLetterInPlace(rs, "JOHN SMITH", {"first row", "second row"});
  EXPECT_EQ(KindsOf(plan), (std::vector<K>{K::kRecordGroup, K::kPostLetter, K::kLetterLine, K::kNotePosted,
                                           K::kMark, K::kSyncMarks, K::kCloseRecord}));
  EXPECT_EQ(rs.group.seq, 3u);
  EXPECT_TRUE(plan[1].inPlace);
  EXPECT_EQ(plan[1].letter.to, "JOHN SMITH");
  EXPECT_EQ(plan[1].letter.rows, (std::vector<std::string>{"first row", "second row"}));
  EXPECT_EQ(plan[2].letter.to, "JOHN SMITH");
  EXPECT_EQ(plan[3].bytes, EncodePosted(4, 42));
  ASSERT_EQ(plan[4].marks.size(), 1u);
  EXPECT_EQ(plan[4].marks[0].record, 42);
  EXPECT_EQ(plan[4].marks[0].number, "123");
  // The record names the letter without its rows: only the run can write
  // them again.
  JournalGroup block;
  block.seq = 4;
  block.letters = {JournalLetter{42, "JOHN SMITH", {}, "123"}};
  EXPECT_EQ(plan[0].bytes, EncodeGroup(block));
}

}  // namespace
}  // namespace pel
