#include "msgbase/posting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "msgbase/records.h"
#include "platform/files.h"
#include "text/failure.h"
#include "message_file.h"
#include "../support/in_words.h"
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
  EXPECT_EQ(after.substr(81, 7), " 345   ");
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

// Numbers as the board's BASIC writes them (STR$): a blank, the digits,
// blanks; in MsgNumber the digits start at position 2.
TEST(NumberForms, AsTheBoardWritesThem) {
  struct Case {
    const CheckpointField* field;
    int position;
    long value;
    const char* text;
  };
  const Case cases[] = {
      {&kLastMessageNumberField, 1, 7, " 7      "},
      {&kLastMessageNumberField, 1, 9999, " 9999   "},
      {&kNextFreeRecordField, 75, 15, " 15    "},
      {&kNextFreeRecordField, 75, 32767, " 32767 "},
      {&kEndRecordField, 82, 100, " 100   "},
      {&kMaxMessagesField, 89, 999, " 999   "},
      {&kFirstHeaderRecordField, 68, 3, " 3    "},
      {&kNodeCountField, 127, 1, " 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string before = PatternRecord();
    const std::string after = WithCheckpointNumber(before, *c.field, c.value);
    const size_t at = static_cast<size_t>(c.position - 1);
    const size_t width = std::string(c.text).size();
    EXPECT_EQ(after.substr(at, width), c.text);
    EXPECT_EQ(after.substr(0, at) + after.substr(at + width),
              before.substr(0, at) + before.substr(at + width));
  }

  const std::pair<long, const char*> numbers[] = {
      {1, "1   "}, {7, "7   "}, {42, "42  "}, {999, "999 "}, {9999, "9999"}};
  for (const auto& n : numbers) EXPECT_EQ(MessageNumberText(n.first), n.second);
  const std::pair<long, const char*> counts[] = {
      {2, " 2  "}, {42, " 42 "}, {999, " 999"}, {1000, "1000"}, {9999, "9999"}};
  for (const auto& n : counts) EXPECT_EQ(BlockCountText(n.first), n.second);
}

TEST(NumberForms, NumbersThatDoNotFitOverflow) {
  EXPECT_EQ(WithCheckpointNumber(std::string(128, ' '), kEndRecordField, 999999).substr(81, 7),
            " 999999");
  EXPECT_EQ(
      FailureCode([] { WithCheckpointNumber(std::string(128, ' '), kEndRecordField, 1000000); }),
      kOverflow);
  EXPECT_EQ(FailureCode([] { WithCheckpointNumber(std::string(128, ' '), kNodeCountField, 10); }),
            kOverflow);
  EXPECT_EQ(FailureCode([] { WithCheckpointNumber(std::string(128, ' '), kEndRecordField, -1); }),
            kOverflow);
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


// ---------------------------------------------------------------------------
// The poster

using testfmt::Put;

bool Says(const std::string& what, const std::string& words) {
  return what.find(words) != std::string::npos;
}

// Record 1 with the fields the poster reads, each text put at its place as
// given; positions written out here, not taken from the program.
struct Fields {
  std::string lastNumber;   // 1-8
  std::string first = " 3";  // 68-74
  std::string nextFree;     // 75-81; blank: the other layout
  std::string lastRecord;   // 82-88
  std::string most;         // 89-95
  std::string nodes = " 1";  // 127-128
};
std::string CheckpointOf(const Fields& f) {
  std::string r(128, ' ');
  Put(r, 1, 8, f.lastNumber);
  Put(r, 11, 10, " 4711");  // callers to date: the board's, kept
  Put(r, 68, 7, f.first);
  Put(r, 75, 7, f.nextFree);
  Put(r, 82, 7, f.lastRecord);
  Put(r, 89, 7, f.most);
  Put(r, 127, 2, f.nodes);
  return r;
}

// A node record with `state` at 57 ('I' idle, 'A' a caller on).
std::string NodeRecord(char state) {
  std::string r(128, ' ');
  Put(r, 1, 31, "SOME CALLER");
  r[56] = state;
  return r;
}

// What a board of the demo's shape reads like: one idle node, the first
// message at record 3, six active messages numbered 1-6 in records 3-14, the
// next free record 15, the last record 100, at most 100 messages.
FileAsRead BoardRead() {
  FileAsRead read;
  read.checkpoint = CheckpointOf({" 6", " 3", " 15", " 100", " 100", " 1"});
  read.nodeRecords = {NodeRecord('I')};
  for (long i = 0; i < 6; ++i) read.headers.push_back({3 + 2 * i, 1 + i, true});
  read.length = 100 * 128;
  return read;
}

NewMessage Letter(std::vector<std::string> lines = {"Hello JOHN,", "x"}) {
  NewMessage m;
  m.fromName = "Pelidor";
  m.toName = "JOHN SMITH";
  m.time = "10:30:00";
  m.date = "01-15-92";
  m.subject = "Failed Netmail Attempt";
  m.text = EndedLines(lines);
  return m;
}

// A letter that takes `records` records, header included.
NewMessage LetterOf(long records) {
  std::vector<std::string> lines;
  for (long i = 1; i < records; ++i) lines.push_back(std::string(127, 'x'));
  return Letter(lines);
}

// The header the poster must write for Letter(), as the board keeps it.
std::string ExpectedHeader(const std::string& number, const std::string& blocks) {
  return testfmt::EncodeHeader(testfmt::PostedHeader(number, "Pelidor", "JOHN SMITH", "10:30:00", "01-15-92",
                                                     "Failed Netmail Attempt", blocks));
}

TEST(PlanPosting, OnTheBoardsLayoutAtTheNextFreeRecordWithTheNumbersRaised) {
  const FileAsRead read = BoardRead();
  PostingPlan plan = PlanPosting(read, {Letter()});
  EXPECT_TRUE(plan.boardLayout);
  EXPECT_EQ(plan.firstRecord, 15);
  EXPECT_EQ(plan.nextRecord, 17);
  EXPECT_EQ(plan.numbers, std::vector<long>{7});
  EXPECT_EQ(plan.nodeRecords, 1);
  EXPECT_EQ(plan.oldLength, 100 * 128);
  EXPECT_EQ(plan.oldCheckpoint, read.checkpoint);
  EXPECT_EQ(testfmt::Printable(plan.records),
            testfmt::Printable(ExpectedHeader("7", " 2") + testfmt::TextRecords({"Hello JOHN,", "x"})));
  // Only 1-8 and 75-81 change; 82-88 (the file's last record) stays.
  std::string expected = read.checkpoint;
  Put(expected, 1, 8, " 7");
  Put(expected, 75, 7, " 17");
  EXPECT_EQ(testfmt::Printable(plan.newCheckpoint), testfmt::Printable(expected));
}

TEST(PlanPosting, OnTheOtherLayoutAtTheEndRecordWhichMovesPastIt) {
  FileAsRead read;
  read.checkpoint = CheckpointOf({"", " 2", "", " 6", "", " 1"});
  read.headers = {{2, 3, true}, {4, 4, false}};
  read.length = 5 * 128;
  PostingPlan plan = PlanPosting(read, {Letter(), Letter({"TO: 1:2/3"})});
  EXPECT_FALSE(plan.boardLayout);
  EXPECT_EQ(plan.firstRecord, 6);
  EXPECT_EQ(plan.nextRecord, 10);
  EXPECT_EQ(plan.numbers, (std::vector<long>{4, 5}));
  EXPECT_EQ(testfmt::Printable(plan.records),
            testfmt::Printable(ExpectedHeader("4", " 2") + testfmt::TextRecords({"Hello JOHN,", "x"}) +
                               ExpectedHeader("5", " 2") + testfmt::TextRecords({"TO: 1:2/3"})));
  // Only the end record moves; 1-8 is not this layout's.
  std::string expected = read.checkpoint;
  Put(expected, 82, 7, " 10");
  EXPECT_EQ(testfmt::Printable(plan.newCheckpoint), testfmt::Printable(expected));
}

// One above the larger of 1-8 and the highest active header; a killed
// header (flag 226) does not count; a group is numbered on in order.
TEST(PlanPosting, Numbering) {
  struct Case {
    const char* what;
    bool boardLayout;
    std::string lastNumber;
    std::vector<HeaderSeen> headers;
    size_t messages;
    std::vector<long> numbers;
  };
  const Case cases[] = {
      {"1-8 above the headers", true, " 20", {{3, 5, true}, {5, 6, true}}, 1, {21}},
      {"an active header above 1-8", true, " 3", {{3, 5, true}, {5, 9, true}}, 1, {10}},
      {"a killed header above both", true, " 3", {{3, 5, true}, {5, 40, false}}, 1, {6}},
      {"a header whose number is none", true, " 3", {{3, -1, true}}, 1, {4}},
      {"1-8 right-aligned", true, "      12", {}, 1, {13}},
      {"nothing numbered yet", true, " 0", {}, 1, {1}},
      {"a group", true, " 8", {{3, 2, true}}, 3, {9, 10, 11}},
      {"other layout, blank 1-8", false, "", {{2, 12, true}}, 1, {13}},
      {"other layout, killed header", false, "", {{2, 12, true}, {4, 30, false}}, 2, {13, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileAsRead read;
    read.checkpoint = c.boardLayout ? CheckpointOf({c.lastNumber, " 2", " 20", " 200", " 999"})
                                    : CheckpointOf({c.lastNumber, " 2", "", " 20", ""});
    read.headers = c.headers;
    read.length = 200 * 128;
    std::vector<NewMessage> messages(c.messages, Letter());
    PostingPlan plan = PlanPosting(read, messages);
    EXPECT_EQ(plan.numbers, c.numbers);
    for (size_t i = 0; i < c.numbers.size(); ++i) {
      EXPECT_EQ(plan.records.substr(i * 256 + 1, 4), MessageNumberText(c.numbers[i]));
    }
  }
}

// The limits of both layouts: the room in the file, the board's maximum of
// active messages, message number 9999. A refusal names the field and what
// the board's CONFIG must do; a group is counted as a whole.
TEST(PlanPosting, LimitsOfBothLayouts) {
  struct Case {
    const char* what;
    Fields fields;
    long activeHeaders;
    long fileRecords;
    std::vector<long> records;  // records of each message, header included
    long nextRecord;            // 0: refused
    std::vector<const char*> words;
  };
  const Fields board{" 50", " 3", " 95", " 100", " 100"};
  Fields bigMost = board;
  bigMost.most = " 2000";
  Fields tenMost = board;
  tenMost.most = " 10";
  Fields atLastNumber = board;
  atLastNumber.lastNumber = " 9998";
  Fields grown = board;
  grown.nextFree = " 105";
  Fields noMost = board;
  noMost.most = "";
  const Fields other{"", " 2", "", " 32765", ""};
  Fields otherLate = other;
  otherLate.lastRecord = " 12";
  const Case cases[] = {
      {"ends 3 records before the last", board, 10, 100, {3}, 98, {}},
      {"ends 2 records before the last", board, 10, 100, {4}, 0,
       {"record 98", "past record 97", "82-88", "100", "CONFIG must make the message file larger"}},
      {"a group that together passes the room", board, 10, 100, {2, 2}, 0, {"82-88"}},
      {"the file already runs past 82-88", grown, 10, 110, {4}, 109, {}},
      {"the file runs past 82-88 up to record 32767", grown, 10, 110, {32700}, 0, {"32767"}},
      {"one below the maximum of messages", tenMost, 9, 100, {2}, 97, {}},
      {"at the maximum of messages", tenMost, 10, 100, {2}, 0,
       {"10 active messages", "allows 10", "89-95", "CONFIG must allow more messages"}},
      {"a group past the maximum", tenMost, 9, 100, {2, 2}, 0, {"89-95"}},
      {"the board tracks at most 999", bigMost, 999, 100, {2}, 0, {"allows 999", "89-95"}},
      {"89-95 blank", noMost, 0, 100, {2}, 0, {"allows 0", "89-95"}},
      {"number 9999 is the last", atLastNumber, 10, 100, {2}, 97, {}},
      {"a group past number 9999", atLastNumber, 10, 100, {2, 2}, 0,
       {"9999", "1-8", "9998", "CONFIG must renumber the messages"}},
      {"other layout up to record 32767", other, 10, 32764, {2}, 32767, {}},
      {"other layout past record 32767", other, 10, 32764, {3}, 0, {"32767"}},
      {"other layout, end record past the file", otherLate, 10, 10, {2}, 0,
       {"end record (82-88) 12", "past the end of the file (10 records)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileAsRead read;
    read.checkpoint = CheckpointOf(c.fields);
    read.nodeRecords = {NodeRecord('I')};
    for (long i = 0; i < c.activeHeaders; ++i) read.headers.push_back({3 + i, 1 + i, true});
    read.length = c.fileRecords * 128;
    std::vector<NewMessage> messages;
    for (long records : c.records) messages.push_back(LetterOf(records));
    if (c.nextRecord != 0) {
      EXPECT_EQ(PlanPosting(read, messages).nextRecord, c.nextRecord);
      continue;
    }
    try {
      PlanPosting(read, messages);
      ADD_FAILURE() << "not refused";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kBadRecordNumber);
      for (const char* w : c.words) EXPECT_TRUE(Says(f.what, w)) << f.what;
    }
  }
}

// Node records are records 2 up to the first header, at most as many as
// the checkpoint's node count; a file whose first header is record 2 has
// none.
TEST(PlanPosting, NodeRecordRule) {
  struct Case {
    std::string first;
    std::string nodes;
    long count;
  };
  const Case cases[] = {{" 2", " 1", 0}, {" 2", " 4", 0}, {" 3", " 1", 1}, {" 5", " 2", 2},
                        {" 3", " 4", 1}, {" 5", "", 0},   {" 5", " 0", 0}, {"", " 1", 0}};
  for (const Case& c : cases) {
    Fields f;
    f.first = c.first;
    f.nodes = c.nodes;
    EXPECT_EQ(NodeRecordCount(CheckpointOf(f)), c.count)
        << "first header '" << c.first << "', nodes '" << c.nodes << "'";
  }

  // A caller on at any node stops the post before it is planned.
  FileAsRead read = BoardRead();
  read.checkpoint = CheckpointOf({" 6", " 4", " 15", " 100", " 100", " 2"});
  read.nodeRecords = {NodeRecord('I'), NodeRecord('A')};
  try {
    PlanPosting(read, {Letter()});
    ADD_FAILURE() << "a caller on did not stop the post";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, kPermissionDenied);
    EXPECT_TRUE(Says(f.what, "node 2")) << f.what;
    EXPECT_TRUE(Says(f.what, "record 3 holds A at 57")) << f.what;
  }
  read.nodeRecords = {NodeRecord('I'), NodeRecord('I')};
  EXPECT_EQ(PlanPosting(read, {Letter()}).nodeRecords, 2);
}

// A board's file on disk: checkpoint, node records, messages, blank fill.
struct BoardFile {
  TempMessageFile disk;
  explicit BoardFile(const std::string& bytes) : disk(bytes) {}
  std::string Bytes() const { return ReadTestFile(disk.path); }
  void Poke(long record, const std::string& bytes) {
    ASSERT_TRUE(WriteTestFileAt(disk.path, static_cast<unsigned long long>(record - 1) * 128, bytes));
  }
};

// Two nodes (records 2-3), messages 1 and 2 from record 4, the next free
// record 8, a leftover header past it, blank fill up to record 20.
std::string TwoNodeBoard() {
  std::string bytes = CheckpointOf({" 2", " 4", " 8", " 20", " 50", " 2"}) + NodeRecord('I') +
                      NodeRecord('I') + Header(1, 2) + Text(1) + Header(2, 2) + Text(1) +
                      Header(77, 2) + Text(1);
  bytes.resize(20 * 128, ' ');
  return bytes;
}

TEST(ReadForPosting, ReadsTheNodesAndTheHeadersTheBoardSees) {
  BoardFile board(TwoNodeBoard());
  FileAsRead read = ReadForPosting(board.disk.file);
  EXPECT_EQ(read.checkpoint, board.Bytes().substr(0, 128));
  EXPECT_EQ(read.nodeRecords, (std::vector<std::string>{NodeRecord('I'), NodeRecord('I')}));
  ASSERT_EQ(read.headers.size(), 2u);  // the header at record 8 lies past what the board sees
  EXPECT_EQ(read.headers[0].record, 4);
  EXPECT_EQ(read.headers[1].record, 6);
  EXPECT_EQ(read.headers[1].number, 2);
  EXPECT_EQ(read.length, 20 * 128);
}

TEST(ReadForPosting, RefusesACheckpointNoBoardKeeps) {
  const std::pair<std::string, const char*> cases[] = {
      {std::string(100, ' '), "100 bytes, less than its checkpoint record"},
      {CheckpointOf({" 2", " 1", " 8", " 20", " 50"}), "first message record (68-74)"},
      {CheckpointOf({" 2", " 4", " 3", " 20", " 50"}), "next free message record (75-81)"},
      {CheckpointOf({" 2", " 4", "x", " 20", " 50"}), "next free message record (75-81) reads \"x\""},
      {CheckpointOf({"", " 2", "", " 40000", ""}), "end record (82-88)"},
  };
  for (const auto& c : cases) {
    BoardFile board(c.first.size() < 128 ? c.first : c.first + std::string(10 * 128, ' '));
    try {
      ReadForPosting(board.disk.file);
      ADD_FAILURE() << "not refused: " << c.second;
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kBadRecordNumber);
      EXPECT_TRUE(Says(f.what, c.second)) << f.what;
      EXPECT_TRUE(Says(f.what, InWords(board.disk.path))) << f.what;
    }
  }
}

TEST(WritePosting, WritesTheRecordsThenTheCheckpoint) {
  BoardFile board(TwoNodeBoard());
  const std::string before = board.Bytes();
  PostingPlan plan = PlanPosting(ReadForPosting(board.disk.file), {Letter()});
  EXPECT_EQ(plan.firstRecord, 8);
  const std::string replaced = ReplacedBytes(board.disk.file, plan);
  EXPECT_EQ(replaced, before.substr(7 * 128, 2 * 128));
  WritePosting(board.disk.file, plan);
  std::string expected = before;
  expected.replace(0, 128, plan.newCheckpoint);
  expected.replace(7 * 128, plan.records.size(), plan.records);
  EXPECT_EQ(testfmt::Printable(board.Bytes()), testfmt::Printable(expected));
  EXPECT_EQ(board.Bytes().substr(0, 8), " 3      ");
  EXPECT_EQ(board.Bytes().substr(74, 7), " 10    ");
}

// Right before the checkpoint is written, the node records and the
// checkpoint are read again: a caller who came on, or a checkpoint the board
// changed, stops the post with the checkpoint untouched; the records
// written are put back while the board has not posted since.
TEST(WritePosting, StopsWhenTheBoardIsInUseAndPutsTheRecordsBack) {
  struct Case {
    const char* what;
    long record;
    std::string bytes;
    const char* words;
  };
  std::string callers = CheckpointOf({" 2", " 4", " 8", " 20", " 50", " 2"});
  Put(callers, 11, 10, " 4712");
  const Case cases[] = {
      {"a caller came on at node 2", 3, NodeRecord('A'), "node 2"},
      {"the board rewrote the checkpoint", 1, callers, "checkpoint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardFile board(TwoNodeBoard());
    PostingPlan plan = PlanPosting(ReadForPosting(board.disk.file), {Letter()});
    const std::string replaced = ReplacedBytes(board.disk.file, plan);
    board.Poke(c.record, c.bytes);
    const std::string poked = board.Bytes();
    bool begun = true;
    try {
      WritePosting(board.disk.file, plan, &begun);
      ADD_FAILURE() << "not stopped";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kPermissionDenied);
      EXPECT_TRUE(Says(f.what, c.words)) << f.what;
    }
    EXPECT_FALSE(begun);
    EXPECT_EQ(board.Bytes().substr(0, 128), poked.substr(0, 128));
    EXPECT_EQ(board.Bytes().substr(7 * 128, plan.records.size()), plan.records);
    EXPECT_TRUE(PutPostingBack(board.disk.file, plan, replaced, begun));
    EXPECT_EQ(testfmt::Printable(board.Bytes()), testfmt::Printable(poked));
  }
}

// Once the board has posted (75-81 moved on, or its own message over the
// records) the records are its own: they are left as they are.
TEST(WritePosting, LeavesTheRecordsWhenTheBoardPostedMeanwhile) {
  struct Case {
    const char* what;
    std::string checkpoint;
    long record;  // a record the board wrote, 0 for none
  };
  const Case cases[] = {
      {"75-81 moved past a message of 3 records",
       CheckpointOf({" 3", " 4", " 11", " 20", " 50", " 2"}), 0},
      {"the same numbers as the post, but the board's own header at record 8",
       CheckpointOf({" 3", " 4", " 10", " 20", " 50", " 2"}), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardFile board(TwoNodeBoard());
    PostingPlan plan = PlanPosting(ReadForPosting(board.disk.file), {Letter()});
    const std::string replaced = ReplacedBytes(board.disk.file, plan);
    board.Poke(1, c.checkpoint);
    EXPECT_THROW(WritePosting(board.disk.file, plan), Failure);
    if (c.record != 0) board.Poke(c.record, Header(3, 2));
    const std::string after = board.Bytes();
    EXPECT_FALSE(PutPostingBack(board.disk.file, plan, replaced, false));
    EXPECT_EQ(board.Bytes(), after);
  }
}

// A post at the end of a file that grows is undone to the former length.
TEST(WritePosting, PuttingBackCutsAGrownFileToItsLength) {
  std::string bytes = CheckpointOf({"", " 2", "", " 4", ""}) + Header(1, 2) + Text(1);
  BoardFile board(bytes);
  PostingPlan plan = PlanPosting(ReadForPosting(board.disk.file), {Letter()});
  EXPECT_EQ(ReplacedBytes(board.disk.file, plan), "");
  WritePosting(board.disk.file, plan);
  EXPECT_EQ(board.Bytes().size(), 5u * 128);
  EXPECT_TRUE(PutPostingBack(board.disk.file, plan, "", true));
  EXPECT_EQ(testfmt::Printable(board.Bytes()), testfmt::Printable(bytes));
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

// The board emptied of messages, as the import judges "never" against it:
// no header, 1-8 at 0, the next free record the first message record.
FileAsRead Emptied(const Fields& f, long fileRecords) {
  Fields empty = f;
  empty.lastNumber = " 0";
  if (f.nextFree.find_first_not_of(" ") == std::string::npos) {
    empty.lastRecord = f.first;
  } else {
    empty.nextFree = f.first;
  }
  FileAsRead read;
  read.checkpoint = CheckpointOf(empty);
  read.nodeRecords = {NodeRecord('I')};
  read.length = fileRecords * 128;
  return read;
}

// "Never" is what the poster would refuse on the board emptied of
// messages, and nothing else: a board merely full today (its numbers used
// up, its records taken) can still take the packet later. A field that does
// not read judges nothing.
TEST(NeverPostable, IsWhatThePosterRefusesOnTheBoardEmptied) {
  struct Case {
    const char* what;
    Fields fields;
    long fileRecords;
    std::vector<long> records;  // records of each message, header included
    std::vector<const char*> words;  // empty: it could be posted some day
    bool judged = true;              // false: the poster refuses, but not for good
  };
  const Fields full{" 9999", " 3", " 95", " 100", " 10"};  // today: number 9999 used, records 3-94 taken
  Fields grown = full;
  grown.nextFree = " 105";
  Fields noMost = full;
  noMost.most = "";
  Fields noLast = full;
  noLast.lastRecord = "";
  Fields bigMost = full;
  bigMost.most = " 5000";
  const Fields other{" 9999", " 2", "", " 32000", ""};
  const Case cases[] = {
      {"fills records 3-97, 3 before 82-88", full, 100, {95}, {}},
      {"one record more", full, 100, {96},
       {"96 records", "the 95", "68-74, which reads \"3\"", "record 97", "82-88, which reads \"100\""}},
      {"a group that together passes the room", full, 100, {50, 46}, {"96 records"}},
      {"the file runs past 82-88: up to record 32767", grown, 110, {9000, 9000, 9000, 5764}, {}},
      {"one record past 32767", grown, 110, {9000, 9000, 9000, 5765}, {"32765 records", "record 32767"}},
      {"a message of more than 9999 text records", grown, 110, {10001}, {"10001 records", "block count"}},
      {"as many messages as 89-95 allows", full, 100, std::vector<long>(10, 2), {}},
      {"one message more", full, 100, std::vector<long>(11, 2), {"its 11 messages", "89-95, reads \"10\""}},
      {"the board tracks at most 999", bigMost, 3000, std::vector<long>(1000, 1), {"its 1000 messages", "999"}},
      {"89-95 blank: the board's to put right", noMost, 100, {2}, {}, false},
      {"82-88 blank: the board's to put right", noLast, 100, {2}, {}, false},
      {"other layout: 9999 messages", other, 32000, std::vector<long>(9999, 1), {}},
      {"other layout: 10000 messages", other, 32000, std::vector<long>(10000, 1),
       {"its 10000 messages", "9999"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<NewMessage> messages;
    for (long records : c.records) messages.push_back(LetterOf(records));
    const std::string never = NeverPostable(CheckpointOf(c.fields), c.fileRecords * 128, messages);
    for (const char* w : c.words) EXPECT_TRUE(Says(never, w)) << never;
    if (c.words.empty()) {
      EXPECT_EQ(never, "");
    }
    if (!c.judged) continue;
    // The poster agrees, on the board emptied.
    bool refused = false;
    try {
      PlanPosting(Emptied(c.fields, c.fileRecords), messages);
    } catch (const Failure& f) {
      refused = true;
      EXPECT_EQ(f.code, kBadRecordNumber) << f.what;
    }
    EXPECT_EQ(refused, !c.words.empty());
  }
}

}  // namespace
}  // namespace pel
