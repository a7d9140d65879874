#include "msgbase/posting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "msgbase/records.h"
#include "platform/files.h"
#include "text/failure.h"
#include "../support/scratch.h"

namespace pel {
namespace {

int FailureCode(void (*f)()) {
  try {
    f();
  } catch (const Failure& failure) {
    return failure.code;
  }
  return 0;
}

// A record whose every byte differs from its neighbours, to see which bytes
// a rewrite touched.
std::string PatternRecord() {
  std::string r;
  for (size_t i = 0; i < kRecordSize; ++i) r.push_back(static_cast<char>('A' + i % 26));
  return r;
}

TEST(WithCheckpointNumber, RewritesOnlyItsFieldAndReadsBack) {
  const std::string before = PatternRecord();
  std::string after = WithCheckpointNumber(before, kEndRecordField, 345);
  ASSERT_EQ(after.size(), kRecordSize);
  EXPECT_EQ(after.substr(81, 7), "345    ");
  EXPECT_EQ(after.substr(0, 81), before.substr(0, 81));
  EXPECT_EQ(after.substr(88), before.substr(88));
  EXPECT_DOUBLE_EQ(DecodeCheckpoint(after).EndRecord, 345);

  after = WithCheckpointNumber(after, kFirstHeaderRecordField, 2);
  after = WithCheckpointNumber(after, kNodeCountField, 1);
  CheckpointRecord c = DecodeCheckpoint(after);
  EXPECT_DOUBLE_EQ(c.FirstHeaderRecord, 2);
  EXPECT_DOUBLE_EQ(c.EndRecord, 345);
  EXPECT_DOUBLE_EQ(c.NodeCount, 1);
}

TEST(WithCheckpointNumber, DigitsThatDoNotFitOverflow) {
  EXPECT_EQ(WithCheckpointNumber(std::string(128, ' '), kEndRecordField, 9999999).substr(81, 7),
            "9999999");
  EXPECT_EQ(
      FailureCode([] { WithCheckpointNumber(std::string(128, ' '), kEndRecordField, 10000000); }),
      kOverflow);
  EXPECT_EQ(FailureCode([] { WithCheckpointNumber(std::string(128, ' '), kNodeCountField, 100); }),
            kOverflow);
}

TEST(FourCharacterNumbers, RightAlignedAndBounded) {
  const std::pair<long, const char*> cases[] = {
      {0, "   0"}, {7, "   7"}, {42, "  42"}, {9999, "9999"}};
  for (const auto& c : cases) {
    EXPECT_EQ(MessageNumberText(c.first), c.second);
    EXPECT_EQ(BlockCountText(c.first), c.second);
  }
  EXPECT_EQ(FailureCode([] { MessageNumberText(10000); }), kOverflow);
  EXPECT_EQ(FailureCode([] { MessageNumberText(-1); }), kOverflow);
  EXPECT_EQ(FailureCode([] { BlockCountText(10000); }), kOverflow);
}

TEST(EncodeTextRecords, EndsLinesWith227AndFillsWholeRecords) {
  EXPECT_EQ(EncodeTextRecords({}), std::string(128, ' '));

  std::string two = EncodeTextRecords({"TO: 1:2/3", "Hi"});
  EXPECT_EQ(two, std::string("TO: 1:2/3\xE3Hi\xE3") + std::string(128 - 13, ' '));

  // A line of 127 bytes and its end fill one record exactly; one more byte
  // carries the line end into a second record.
  EXPECT_EQ(EncodeTextRecords({std::string(127, 'x')}), std::string(127, 'x') + "\xE3");
  std::string spill = EncodeTextRecords({std::string(128, 'x')});
  ASSERT_EQ(spill.size(), 256u);
  EXPECT_EQ(spill[128], '\xE3');
  EXPECT_EQ(spill.substr(129), std::string(127, ' '));

  // Empty lines are line ends of their own.
  EXPECT_EQ(EncodeTextRecords({"", ""}).substr(0, 3), "\xE3\xE3 ");
}

TEST(WrapTextLine, CutsAtTheLastBlankThatFits) {
  struct Case {
    std::string line;
    size_t width;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", 10, {""}},
      {"fits exactly", 12, {"fits exactly"}},
      {"one two three", 8, {"one two", "three"}},
      // The blank right after a full piece is the one dropped.
      {"abcd efgh", 4, {"abcd", "efgh"}},
      {"a  b", 2, {"a ", "b"}},
      // A word longer than the width is cut hard.
      {"abcdefghij xy", 4, {"abcd", "efgh", "ij", "xy"}},
      {" abcdefgh", 4, {" abc", "defg", "h"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapTextLine(c.line, c.width), c.pieces) << "'" << c.line << "' at " << c.width;
  }

  // The letter lines of the program are long; every piece must end inside
  // one text record, and nothing but the dropped blanks may go missing.
  std::string sentence =
      "I am sorry, JOHN, but it appears something was not proper with your netmail message "
      "addressed to BOB JONES.  Please try resending it if you can readily determine why the "
      "message failed.";
  std::vector<std::string> pieces = WrapTextLine(sentence);
  ASSERT_GT(pieces.size(), 2u);
  std::string joined;
  for (const std::string& piece : pieces) {
    EXPECT_LE(piece.size(), kTextLineWidth);
    joined += (joined.empty() ? "" : " ") + piece;
  }
  EXPECT_EQ(joined, sentence);
}

// A message file on disk, removed at the end.
struct TempMessageFile {
  ScratchDir dir;
  std::string path;
  RecordFile file;
  explicit TempMessageFile(const std::string& bytes) : path(dir.path + "/MSGS") {
    EXPECT_TRUE(WriteTestFile(path, bytes));
    OpenRecordFile(file, path);
  }
  ~TempMessageFile() { CloseRecordFile(file); }
};

std::string Header(long number, long blocks, char flag = static_cast<char>(kHeaderMessage)) {
  HeaderRecord h;
  h.MsgNumber = MessageNumberText(number);
  h.FromName = "A";
  h.ToName = "B";
  h.MsgTime = "10:00:00";
  h.HeaderFlag = std::string(1, flag);
  h.BlockCountText = BlockCountText(blocks);
  return EncodeHeader(h);
}

std::string Text(int records) { return std::string(static_cast<size_t>(records) * 128, ' '); }

TEST(HighestMessageNumber, WalksHeadersUpToTheEndRecord) {
  // Records: 1 checkpoint, 2-3 #3, 4-6 #12, 7-8 #7 (killed: flag 226),
  // 9-10 #99 past the end record 9, then nothing.
  std::string bytes = std::string(128, ' ') + Header(3, 2) + Text(1) + Header(12, 3) + Text(2) +
                      Header(7, 2, '\xE2') + Text(1) + Header(99, 2) + Text(1);
  TempMessageFile f(bytes);
  EXPECT_EQ(HighestMessageNumber(f.file, 2, 9), 12);
  EXPECT_EQ(HighestMessageNumber(f.file, 2, 11), 99);
  EXPECT_EQ(HighestMessageNumber(f.file, 7, 9), 7);
  // A start below 2 would read the checkpoint as a header; it starts at 2.
  EXPECT_EQ(HighestMessageNumber(f.file, 0, 9), 12);
  EXPECT_EQ(HighestMessageNumber(f.file, 2, 2), 0);
  // An end record past the file: the record past the end reads as byte 0
  // and stops the walk.
  EXPECT_EQ(HighestMessageNumber(f.file, 2, 32767), 99);
}

TEST(HighestMessageNumber, StopsAtRecordsThatCannotBeWalked) {
  struct Case {
    const char* what;
    std::string bytes;
    long expected;
  };
  std::string checkpoint(128, ' ');
  HeaderRecord zero = DecodeHeader(Header(50, 2));
  zero.BlockCountText = "   0";
  HeaderRecord huge = DecodeHeader(Header(60, 2));
  huge.BlockCountText = "1E9";
  HeaderRecord negative = DecodeHeader(Header(70, 2));
  negative.BlockCountText = "  -3";
  const Case cases[] = {
      {"blank flag ends the messages", checkpoint + Header(5, 2) + Text(1) + Header(80, 2, ' '), 5},
      {"byte-0 flag ends the messages", checkpoint + Header(5, 2) + Text(1) + Header(80, 2, '\0'),
       5},
      {"BlockCount 0 is counted, then stops",
       checkpoint + Header(5, 2) + Text(1) + EncodeHeader(zero), 50},
      {"negative BlockCount stops", checkpoint + EncodeHeader(negative) + Text(1) + Header(90, 2),
       70},
      {"BlockCount beyond any record number stops",
       checkpoint + EncodeHeader(huge) + Text(1) + Header(90, 2), 60},
  };
  for (const Case& c : cases) {
    TempMessageFile f(c.bytes);
    EXPECT_EQ(HighestMessageNumber(f.file, 2, 32767), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace pel
