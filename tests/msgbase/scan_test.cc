#include "msgbase/scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "message_file.h"
#include "platform/files.h"
#include "text/failure.h"
#include "../support/in_words.h"
#include "../support/scratch.h"

namespace pel {
namespace {

using testfile::Header;
using testfile::HeaderBytes;
using testfile::RawHeader;
using testfile::Text;

const unsigned char kMsg = 225;
const std::string kLE = "\xE3";  // the message file's line end

// Records of a message file by record number (record 1, the checkpoint,
// is added when missing). Gaps read as bytes 0.
using Records = std::map<int, std::string>;

class MessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path.empty());
    path_ = dir_.path + "/pelidor_msgs";
    ASSERT_TRUE(WriteTestFile(path_, ""));
  }

  void TearDown() override { CloseRecordFile(file); }

  // Writes the file (replacing it) and opens it as the run's message file,
  // with the scan position of a new run.
  void Build(Records records, size_t truncateTo = 0) {
    CloseRecordFile(file);
    pos = ScanPosition{};
    if (records.count(1) == 0) records[1] = testfile::Checkpoint("2", "0", "1");
    std::string whole;
    for (const auto& [n, bytes] : records) {
      const size_t at = static_cast<size_t>(n - 1) * 128;
      if (whole.size() < at + bytes.size()) whole.resize(at + bytes.size(), '\0');
      whole.replace(at, bytes.size(), bytes);
    }
    ASSERT_TRUE(WriteTestFile(path_, whole));
    if (truncateTo != 0) {
      std::error_code error;
      std::filesystem::resize_file(path_, truncateTo, error);
      ASSERT_FALSE(error) << error.message();
    }
    OpenRecordFile(file, path_);
  }

  // Replaces the file with exactly these bytes (not opened).
  void WriteBytes(const std::string& bytes) { ASSERT_TRUE(WriteTestFile(path_, bytes)); }

  // Builds the file and searches from record 2: the message there is found.
  void BuildAndFind(const Records& records, size_t truncateTo = 0) {
    Build(records, truncateTo);
    pos.currentRecord = 2;
    ASSERT_TRUE(SearchStep(file, pos));
    ASSERT_EQ(pos.currentRecord, 2);
  }

  std::string FileBytes() const { return ReadTestFile(path_); }

  // Overwrites record `n` of the file behind the program's back, as the
  // board would.
  void Poke(int n, const std::string& bytes) {
    ASSERT_TRUE(WriteTestFileAt(path_, static_cast<unsigned long long>(n - 1) * 128, bytes));
  }

  RecordFile file;
  ScanPosition pos;
  ScratchDir dir_;
  std::string path_;
};

// The failure code `run` raises; 0 when it raises none.
template <typename Run>
int CodeOf(Run&& run) {
  try {
    run();
  } catch (const Failure& f) {
    return f.code;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Reading records

TEST_F(MessageFileTest, RecordsPastTheEndReadAsBytesZero) {
  Build({{1, std::string(128, 'C')}, {2, std::string(72, 'p')}});
  EXPECT_EQ(ReadRecord(file, 1), std::string(128, 'C'));
  EXPECT_EQ(ReadRecord(file, 2), std::string(72, 'p') + std::string(56, '\0'));
  EXPECT_EQ(ReadRecord(file, 3), std::string(128, '\0'));
  EXPECT_EQ(ReadRecord(file, 32767), std::string(128, '\0'));
  for (long bad : {0L, -1L}) {
    EXPECT_EQ(CodeOf([&] { ReadRecord(file, bad); }), kBadRecordNumber) << "record " << bad;
  }
  EXPECT_EQ(FileBytes().size(), 200u);
}

// ---------------------------------------------------------------------------
// The checkpoint step

// The start and end records, and whether the board runs more than one task
// on the file (the loop shows the warning); the file is only read.
TEST_F(MessageFileTest, CheckpointStepSetsTheStartAndTellsOfMultitasking) {
  // The fields are read as whole numbers, a half going to the even one.
  struct Case {
    const char* nodes;
    bool multitasking;
    const char* first = "5";
    const char* end = "42";
    int currentRecord = 5;
    int endRecord = 42;
  };
  const Case cases[] = {{"2", true}, {"12", true}, {"1", false}, {"0", false}, {"", false},
                        {"1", false, "5", "4.5", 5, 4},
                        {"1", false, "5", "5.5", 5, 6},
                        {"1", false, "1.6", "42", 2, 42}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "NodeCount '" << c.nodes << "', first header '" << c.first
                                    << "', end record '" << c.end << "'");
    Build({{1, testfile::Checkpoint(c.first, c.end, c.nodes)}});
    CloseRecordFile(file);
    const std::string before = FileBytes();
    EXPECT_EQ(CheckpointStep(file, path_, pos), c.multitasking);
    EXPECT_TRUE(HandleOpen(file.handle));
    EXPECT_EQ(pos.currentRecord, c.currentRecord);
    EXPECT_EQ(pos.endRecord, c.endRecord);
    EXPECT_EQ(FileBytes(), before);
  }
}

TEST_F(MessageFileTest, CheckpointStepOnAMissingOrOutOfRangeFile) {
  // A missing file is a failure; no empty file is left in its place.
  std::filesystem::remove(path_);
  EXPECT_EQ(CodeOf([&] { CheckpointStep(file, path_, pos); }), kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_FALSE(HandleOpen(file.handle));

  // Checkpoints no message file can hold are refused in words naming the
  // file; a file filled to its last record (end record 32768) is sound.
  struct Case {
    const char* name;
    std::string bytes;
    const char* words;  // "" when sound
  };
  const Case cases[] = {
      {"start past record 32767", testfile::Checkpoint("40000", "40010", "1"),
       "is not an RBBS-PC message file: its checkpoint record says first header record "
       "\"40000\" and end record \"40010\""},
      {"first header on the checkpoint", testfile::Checkpoint("1", "10", "1"),
       "its checkpoint record says first header record \"1\""},
      {"end record past a full file", testfile::Checkpoint("2", "32769", "1"),
       "and end record \"32769\""},
      {"foreign bytes", std::string(128, 'x'), "is not an RBBS-PC message file"},
      {"empty", "", "is not an RBBS-PC message file: it is empty"},
      {"short", std::string(40, ' '), "it is shorter than one record (40 bytes)"},
      {"full file", testfile::Checkpoint("2", "32768", "1"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseRecordFile(file);
    WriteBytes(c.bytes);
    if (*c.words == '\0') {
      CheckpointStep(file, path_, pos);
      EXPECT_EQ(pos.endRecord, 32768);
      continue;
    }
    try {
      CheckpointStep(file, path_, pos);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kBadRecordNumber);
      EXPECT_NE(f.what.find(InWords(path_)), std::string::npos) << f.what;
      EXPECT_NE(f.what.find(c.words), std::string::npos) << f.what;
    }
  }
}

// ---------------------------------------------------------------------------
// The search for the next unsent message

struct SearchCase {
  const char* name;
  Records records;
  int start;
  enum { kFound, kNoMail, kFails } outcome;
  int current = 0;  // kFound: the header found ...
  int next = 0;     // ... the header after it ...
  int left = 0;     // ... its BlockCount ...
  const char* number = "";  // ... and its MsgNumber
  int code = 0;     // kFails
};

TEST_F(MessageFileTest, SearchStep) {
  const std::string t = Text("TO:1:234/56" + kLE + "Hi" + kLE);
  const std::string blank(128, ' ');
  const SearchCase cases[] = {
      {"unsent message at the start",
       {{2, Header(kMsg, "12:34:56", "   3", "  11")}, {3, t}, {4, t}},
       2, SearchCase::kFound, 2, 5, 3, "  11"},
      {"exported message passed over",
       {{2, Header(kMsg, "12:34.56", "   2", "  11")}, {3, t},
        {4, Header(kMsg, "10:00:00", "   2", "  12")}, {5, t}},
       2, SearchCase::kFound, 4, 6, 2, "  12"},
      {"other flag passed over whatever its mark",
       {{2, Header('A', "12:34:56", "   3", "  11")}, {3, t}, {4, t},
        {5, Header(kMsg, "10:00:00", "   2", "  12")}, {6, t}},
       2, SearchCase::kFound, 5, 7, 2, "  12"},
      {"other flag with a count of 1",
       {{2, Header('A', "12:34:56", "   1", "  11")},
        {3, Header(kMsg, "10:00:00", "3   ", "  12")}, {4, t}, {5, t}},
       2, SearchCase::kFound, 3, 6, 3, "  12"},
      {"messages before the start are not looked at",
       {{2, Header(kMsg, "12:34:56", "   2", "  11")}, {3, t},
        {4, Header(kMsg, "10:00:00", "   2", "  12")}, {5, t}},
       4, SearchCase::kFound, 4, 6, 2, "  12"},
      {"all exported, blank record after them",
       {{2, Header(kMsg, "12:34.56", "   2")}, {3, t}, {4, Header(kMsg, "01:02.03", "   2")}, {5, t},
        {6, blank}},
       2, SearchCase::kNoMail},
      {"all exported, end of the file",
       {{2, Header(kMsg, "12:34.56", "   2")}, {3, t}},
       2, SearchCase::kNoMail},
      {"unsent header with a BlockCount of 0",
       {{2, Header(kMsg, "12:34:56", "   0")}},
       2, SearchCase::kNoMail},
      {"unsent header whose time begins with a blank",
       {{2, Header(kMsg, " 2:34:56", "   2")}, {3, t}},
       2, SearchCase::kNoMail},
      {"blank flag holding a time and a count is no message",
       {{2, Header(' ', "12:34:56", "   2")}, {3, t}},
       2, SearchCase::kNoMail},
      {"byte-0 flag holding a time and a count is no message",
       {{2, Header(0, "12:34:56", "   3")}, {3, t}, {4, t}},
       2, SearchCase::kNoMail},
      {"passed-over record with a BlockCount of 0",
       {{2, Header('A', "12:34:56", "   0")}},
       2, SearchCase::kFails, 0, 0, 0, "", kBadRecordNumber},
      {"exported record with a blank BlockCount",
       {{2, Header(kMsg, "12:34.56", "    ")}},
       2, SearchCase::kFails, 0, 0, 0, "", kBadRecordNumber},
      {"passed-over record with a negative BlockCount",
       {{2, Header(kMsg, "12:34:56", "   2")}, {3, t}, {4, t}, {5, Header('A', "12:34:56", "  -3")}},
       5, SearchCase::kFails, 0, 0, 0, "", kBadRecordNumber},
      {"start at record 0 (a checkpoint of zeros)",
       {{2, Header(kMsg, "12:34:56", "   2")}, {3, t}},
       0, SearchCase::kFails, 0, 0, 0, "", kBadRecordNumber},
      {"start below 0",
       {{2, Header(kMsg, "12:34:56", "   2")}, {3, t}},
       -5, SearchCase::kFails, 0, 0, 0, "", kBadRecordNumber},
      {"passed-over record leading past record 32767",
       {{30000, Header('A', "12:34:56", "5000")}},
       30000, SearchCase::kFails, 0, 0, 0, "", kOverflow},
      {"unsent message reaching past record 32767",
       {{30000, Header(kMsg, "12:34:56", "5000")}, {30001, t}},
       30000, SearchCase::kFails, 0, 0, 0, "", kOverflow},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.records);
    const std::string before = FileBytes();
    pos.currentRecord = static_cast<int16_t>(c.start);
    pos.headerFound = true;  // as the previous pass left it
    switch (c.outcome) {
      case SearchCase::kFound:
        ASSERT_TRUE(SearchStep(file, pos));
        EXPECT_EQ(pos.currentRecord, c.current);
        EXPECT_EQ(pos.nextHeaderRecord, c.next);
        EXPECT_EQ(pos.recordsLeft, c.left);
        EXPECT_EQ(pos.header.MsgNumber, c.number);
        EXPECT_TRUE(pos.headerFound);
        EXPECT_EQ(pos.foundHeaderRecord, c.current);
        break;
      case SearchCase::kNoMail:
        EXPECT_FALSE(SearchStep(file, pos));
        EXPECT_FALSE(pos.headerFound);
        break;
      case SearchCase::kFails:
        EXPECT_EQ(CodeOf([&] { SearchStep(file, pos); }), c.code);
        EXPECT_FALSE(pos.headerFound);
        break;
    }
    EXPECT_EQ(FileBytes(), before) << "the search wrote to the file";
  }
}

// ---------------------------------------------------------------------------
// Text extraction

struct ExtractCase {
  const char* name;
  std::string blocks;              // BlockCount of the header at record 2
  std::vector<std::string> texts;  // text records from record 3 on
  std::string firstLine;
  std::string body;  // with the last CR of EndText
};

TEST_F(MessageFileTest, ExtractText) {
  const std::string dest = "TO:1:234/5";  // 10 bytes
  const ExtractCase cases[] = {
      {"nine-byte destination line, two letters, blanks",
       "   2", {Text("TO:1:23/4" + kLE + "Hi" + kLE)},
       "TO:1:23/4", "Hi\r" + std::string(115, ' ') + "\r"},
      {"line end at position 128: the body begins with the second record",
       "   3", {"TO:1:2/3" + std::string(119, 'x') + kLE, Text("second" + kLE)},
       "TO:1:2/3" + std::string(119, 'x'), "second\r" + std::string(121, ' ') + "\r"},
      {"line end at position 1: empty first line",
       "   2", {Text(kLE + "Hello" + kLE)},
       "", "Hello\r" + std::string(121, ' ') + "\r"},
      {"a line running on into the next record comes out whole",
       "   3", {dest + kLE + std::string(117, 'a'), Text("bcd" + kLE + "end" + kLE)},
       dest, std::string(117, 'a') + "bcd\rend\r" + std::string(120, ' ') + "\r"},
      {"CR, LF and byte 0 in the stored text pass unchanged",
       "   2", {Text(dest + kLE + std::string("a\r\nb\0c", 6) + kLE)},
       dest, std::string("a\r\nb\0c\r", 7) + std::string(110, ' ') + "\r"},
      {"a later text record past the end of the file reads as bytes 0",
       "   3", {Text(dest + kLE + "x" + kLE)},
       dest, "x\r" + std::string(115, ' ') + std::string(128, '\0') + "\r"},
      {"a later text record of bytes 0 is read as it is",
       "   3", {Text(dest + kLE + "x" + kLE), std::string(128, '\0')},
       dest, "x\r" + std::string(115, ' ') + std::string(128, '\0') + "\r"},
      {"BlockCount written left-justified",
       "4   ", {Text(dest + kLE + "1"), Text("2"), Text("3" + kLE)},
       dest, Text("1").substr(0, 117) + Text("2") + "3\r" + std::string(126, ' ') + "\r"},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.name);
    Records records{{2, Header(kMsg, "12:34:56", c.blocks)}};
    for (size_t i = 0; i < c.texts.size(); ++i) records[static_cast<int>(3 + i)] = c.texts[i];
    BuildAndFind(records);
    MessageText t = ExtractText(file, pos);
    EXPECT_FALSE(t.incomplete);
    EXPECT_EQ(t.controlA, 0);
    EXPECT_EQ(t.firstLine, c.firstLine);
    EndText(t.body);
    EXPECT_EQ(t.body, c.body);
    EXPECT_EQ(pos.currentRecord, 2 + std::atoi(c.blocks.c_str()) - 1);
    EXPECT_EQ(pos.recordsLeft, 0);
    EXPECT_EQ(pos.foundHeaderRecord, 2);
  }
}

// Control-A becomes a blank wherever it stands, and every one of them is
// counted (the loop raises the hack warning on any).
TEST_F(MessageFileTest, ExtractTextBlanksAndCountsControlA) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::string firstLine;
    std::string bodyStart;
    int controlA;
  };
  const Case cases[] = {
      {"in the first line only", {Text("TO:\x01" "1:2/3" + kLE + "hi" + kLE)}, "TO: 1:2/3", "hi\r",
       1},
      {"in the body only", {Text("TO:1:2/3" + kLE + "\x01INTL 1:1/1 2:2/2" + kLE)},
       "TO:1:2/3", " INTL 1:1/1 2:2/2\r", 1},
      {"several, in both lines and in a later record",
       {Text("\x01TO:1:2/3\x01" + kLE + "\x01\x01MSGID" + kLE), Text("\x01" "FMPT 3" + kLE)},
       " TO:1:2/3 ", "  MSGID\r", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records records{{2, Header(kMsg, "12:34:56", std::to_string(1 + c.texts.size()))}};
    for (size_t i = 0; i < c.texts.size(); ++i) records[static_cast<int>(3 + i)] = c.texts[i];
    BuildAndFind(records);
    MessageText t = ExtractText(file, pos);
    EXPECT_EQ(t.firstLine, c.firstLine);
    EXPECT_EQ(t.body.substr(0, c.bodyStart.size()), c.bodyStart);
    EXPECT_EQ(t.body.find('\x01'), std::string::npos);
    EXPECT_EQ(t.controlA, c.controlA);
    EXPECT_FALSE(t.incomplete);
  }
}

// A message whose text records the board has not written yet is left as it
// stands: nothing is read past the header and the position stays. On the
// board's own layout (75-81 holds the next free record) the board's CONFIG
// fills the file with blank records and the board writes the header before
// the text, so a first or last text record of blanks is not written yet
// either; in a file without that layout blanks are text like any other.
TEST_F(MessageFileTest, ExtractTextLeavesAMessageStillBeingWritten) {
  struct Case {
    const char* name;
    Records records;
    size_t truncateTo;
    bool boardLayout;
    const char* unfinished;  // nullptr: the message is read
  };
  const std::string t = Text("TO:1:2/3" + kLE + "x" + kLE);
  const std::string blank = Text("");
  const Case cases[] = {
      {"the header is the last record", {{2, Header(kMsg, "12:34:56", "   3")}}, 0, false,
       "its first text record lies past the end of the file"},
      {"the header is a partial last record", {{2, Header(kMsg, "12:34:56", "   2")}}, 128 + 120,
       false, "its first text record lies past the end of the file"},
      {"the first text record holds only bytes 0",
       {{2, Header(kMsg, "12:34:56", "   3")}, {3, std::string(128, '\0')}, {4, t}}, 0, false,
       "its first text record holds only zero bytes"},
      {"the first text record is there, the next is not",
       {{2, Header(kMsg, "12:34:56", "   3")}, {3, t}}, 0, false, nullptr},
      {"a first text record that begins with byte 0",
       {{2, Header(kMsg, "12:34:56", "   2")}, {3, Text(std::string(1, '\0') + "TO:1:2/3" + kLE)}},
       0, false, nullptr},
      {"board layout: the first text record holds only blanks",
       {{2, Header(kMsg, "12:34:56", "   3")}, {3, blank}, {4, t}}, 0, true,
       "its first text record holds only blanks"},
      {"board layout: the first text record holds only bytes 0",
       {{2, Header(kMsg, "12:34:56", "   2")}, {3, std::string(128, '\0')}}, 0, true,
       "its first text record holds only zero bytes"},
      {"board layout: the last of three text records holds only blanks",
       {{2, Header(kMsg, "12:34:56", "   4")}, {3, t}, {4, Text("more" + kLE)}, {5, blank}}, 0,
       true, "its last text record (record 5) holds only blanks"},
      {"board layout: blanks in the middle are text",
       {{2, Header(kMsg, "12:34:56", "   4")}, {3, t}, {4, blank}, {5, Text("end" + kLE)}}, 0,
       true, nullptr},
      {"board layout: a first text record that starts with blanks is text",
       {{2, Header(kMsg, "12:34:56", "   2")}, {3, Text("   TO:1:2/3" + kLE)}}, 0, true, nullptr},
      {"other layout: a last text record of blanks is text",
       {{2, Header(kMsg, "12:34:56", "   3")}, {3, t}, {4, blank}}, 0, false, nullptr},
  };
  // Read again into the strings of the case before (of a text from
  // elsewhere at first): nothing of them is left.
  MessageText reused;
  reused.firstLine = "TO: 1:1/1 and more than fits in a short string";
  reused.body = std::string(300, 'b');
  reused.controlA = 3;
  reused.pastEnd = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildAndFind(c.records, c.truncateTo);
    pos.boardLayout = c.boardLayout;
    const ScanPosition before = pos;
    const std::string bytes = FileBytes();
    MessageText text = ExtractText(file, pos);
    const ScanPosition after = pos;
    pos = before;
    ExtractTextInto(file, pos, reused);
    EXPECT_EQ(std::tie(reused.incomplete, reused.pastEnd, reused.unfinished, reused.firstLine, reused.body,
                       reused.controlA),
              std::tie(text.incomplete, text.pastEnd, text.unfinished, text.firstLine, text.body, text.controlA));
    EXPECT_EQ(std::tie(pos.currentRecord, pos.recordsLeft), std::tie(after.currentRecord, after.recordsLeft));
    EXPECT_EQ(text.incomplete, c.unfinished != nullptr);
    if (c.unfinished != nullptr) {
      EXPECT_EQ(text.unfinished, c.unfinished);
      EXPECT_EQ(text.firstLine, "");
      EXPECT_EQ(text.body, "");
      EXPECT_EQ(text.controlA, 0);
      EXPECT_EQ(pos.currentRecord, before.currentRecord);
      EXPECT_EQ(pos.recordsLeft, before.recordsLeft);
      EXPECT_EQ(pos.nextHeaderRecord, before.nextHeaderRecord);
    } else {
      EXPECT_EQ(pos.recordsLeft, 0);
    }
    EXPECT_EQ(FileBytes(), bytes);
  }

  // Without the board's layout a first text record of blanks is read as
  // text, and refused: it holds no line end.
  BuildAndFind({{2, Header(kMsg, "12:34:56", "   3")}, {3, blank}, {4, t}});
  EXPECT_EQ(CodeOf([&] { ExtractText(file, pos); }), kIllegalArgument);
}

// The checkpoint says which layout the file keeps: a number (or anything
// else) in 75-81 is the board's own; blanks or bytes 0 there are not.
TEST_F(MessageFileTest, CheckpointStepTellsTheBoardsLayout) {
  struct Case {
    std::string nextFree;  // positions 75-81
    bool boardLayout;
  };
  const Case cases[] = {{" 15    ", true},     {"     15", true},
                        {"       ", false},    {std::string(7, '\0'), false},
                        {std::string("  \0  \0 ", 7), false}, {"x      ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "75-81 '" << c.nextFree << "'");
    std::string checkpoint = testfile::Checkpoint("3", "100", "1");
    checkpoint.replace(74, 7, c.nextFree);
    Build({{1, checkpoint}});
    CloseRecordFile(file);
    CheckpointStep(file, path_, pos);
    EXPECT_EQ(pos.boardLayout, c.boardLayout);
    EXPECT_EQ(pos.endRecord, 100);
  }
}

// The body may hold 32,767 bytes, the final CR of EndText included, and no
// more.
TEST_F(MessageFileTest, TheBodyHoldsAtMost32767Bytes) {
  // Line end at position 2: 126 bytes of the first record, 255 records of
  // bytes 0 past the end of the file, the final CR: 32,767 bytes.
  BuildAndFind({{2, Header(kMsg, "12:34:56", " 257")}, {3, Text("X" + kLE)}});
  MessageText t = ExtractText(file, pos);
  EXPECT_EQ(t.firstLine, "X");
  EXPECT_EQ(t.body.size(), 32766u);
  EndText(t.body);
  EXPECT_EQ(t.body.size(), 32767u);
  EXPECT_EQ(t.body.back(), '\r');
  EXPECT_EQ(pos.currentRecord, 258);

  // Line end at position 1: the text fits, the final CR does not.
  BuildAndFind({{2, Header(kMsg, "12:34:56", " 257")}, {3, Text(kLE)}});
  t = ExtractText(file, pos);
  EXPECT_EQ(t.body.size(), 32767u);
  EXPECT_EQ(CodeOf([&] { EndText(t.body); }), kOutOfStringSpace);
  EXPECT_EQ(t.body.size(), 32767u);

  // One record more: the text itself does not fit.
  BuildAndFind({{2, Header(kMsg, "12:34:56", " 258")}, {3, Text("X" + kLE)}});
  EXPECT_EQ(CodeOf([&] { ExtractText(file, pos); }), kOutOfStringSpace);
}

TEST_F(MessageFileTest, ExtractTextFailures) {
  struct Case {
    const char* name;
    std::string blocks;
    std::string text;
    int code;
  };
  const Case cases[] = {
      {"no line end in the first text record", "   2", std::string(128, 'x'), kIllegalArgument},
      {"a header without text records (BlockCount 1)", "   1", Text("TO:1:2/3" + kLE),
       kBadRecordNumber},
      {"a negative BlockCount", "  -3", Text("TO:1:2/3" + kLE), kBadRecordNumber},
      {"a body far past the limit", " 400", Text("TO:1:2/3" + kLE), kOutOfStringSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildAndFind(
        {{2, Header(kMsg, "12:34:56", c.blocks)}, {3, c.text}, {4, Header(kMsg, "01:02:03", "   2")}});
    const std::string before = FileBytes();
    EXPECT_EQ(CodeOf([&] { ExtractText(file, pos); }), c.code);
    EXPECT_EQ(FileBytes(), before);
  }
}

// ---------------------------------------------------------------------------
// Marking a message as sent

// The header as the board wrote it, with the two marks applied by hand.
std::string Marked(std::string header, const std::string& subject) {
  header[63] = '.';
  header.replace(75, 25, subject);
  return header;
}

TEST_F(MessageFileTest, MarkingStarsTheSubjectAndSetsTheExportMark) {
  struct Case {
    std::string subject;  // 25 bytes as stored
    std::string stored;   // 25 bytes after marking
  };
  const Case cases[] = {
      {"SEVENXX" + std::string(18, ' '), "SEVENXX*" + std::string(17, ' ')},
      {std::string(25, ' '), "*" + std::string(24, ' ')},
      {"DONE*" + std::string(20, ' '), "DONE**" + std::string(19, ' ')},
      {std::string(24, 'S') + " ", std::string(24, 'S') + "*"},
      {std::string(25, 'S'), std::string(25, 'S')},
      {"A  B" + std::string(21, ' '), "A  B*" + std::string(20, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    RawHeader raw;
    raw.Subject = c.subject;
    raw.BlockCount = "   3";
    const std::string header = HeaderBytes(raw);
    BuildAndFind({{2, header}, {3, Text("TO:1:2/3" + kLE)}, {4, Text("more" + kLE)},
                  {5, Header(kMsg, "09:09:09", "   2")}});
    const std::string before = FileBytes();
    ExtractText(file, pos);
    MarkMessageSent(file, pos);

    std::string expected = before;
    expected.replace(128, 128, Marked(header, c.stored));
    EXPECT_EQ(FileBytes(), expected);
    EXPECT_EQ(pos.header.MsgTime, "12:34.56");
    std::string held = c.subject;
    while (!held.empty() && held.back() == ' ') held.pop_back();
    EXPECT_EQ(pos.header.Subject, held + "*");

    // The next search passes over the marked message.
    pos.currentRecord = 2;
    pos.searchFloor = 1;
    ASSERT_TRUE(SearchStep(file, pos));
    EXPECT_EQ(pos.currentRecord, 5);
  }
}

TEST_F(MessageFileTest, AFailedMessageIsMarkedAllTheSame) {
  const std::string header = Header(kMsg, "23:59:58", "   2", "   7");
  BuildAndFind({{2, header}, {3, std::string(128, 'x')}});
  const std::string before = FileBytes();
  EXPECT_THROW(ExtractText(file, pos), Failure);
  MarkMessageSent(file, pos);
  std::string expected = before;
  expected.replace(128, 128, Marked(header, "HELLO THERE*" + std::string(13, ' ')));
  EXPECT_EQ(FileBytes(), expected);
}

TEST_F(MessageFileTest, TwoMessagesInOneRunEachMarkedAtItsOwnRecord) {
  const std::string h1 = Header(kMsg, "10:00:00", "   2", "   1");
  const std::string h2 = Header(kMsg, "11:00:00", "   3", "   2");
  const std::string t = Text("TO:1:2/3" + kLE + "x" + kLE);
  BuildAndFind({{1, testfile::Checkpoint("2", "7", "1")}, {2, h1}, {3, t}, {4, h2}, {5, t}, {6, t}});
  const std::string before = FileBytes();

  ExtractText(file, pos);
  MarkMessageSent(file, pos);
  pos.currentRecord = pos.nextHeaderRecord;
  pos.searchFloor = static_cast<int16_t>(pos.foundHeaderRecord + 1);
  ASSERT_TRUE(SearchStep(file, pos));
  EXPECT_EQ(pos.currentRecord, 4);
  EXPECT_EQ(pos.foundHeaderRecord, 4);
  ExtractText(file, pos);
  MarkMessageSent(file, pos);
  EXPECT_EQ(pos.nextHeaderRecord, 7);

  std::string expected = before;
  const std::string starred = "HELLO THERE*" + std::string(13, ' ');
  expected.replace(128, 128, Marked(h1, starred));
  expected.replace(3 * 128, 128, Marked(h2, starred));
  EXPECT_EQ(FileBytes(), expected);
}

// The header is read again right before it is rewritten: a change the board
// made meanwhile stays, and a record that no longer holds the message is
// left alone.
TEST_F(MessageFileTest, MarkingRereadsTheHeaderBeforeTheRewrite) {
  struct Case {
    const char* name;
    bool sameMessage;
    void (*change)(RawHeader&);
  };
  const Case cases[] = {
      {"the board changed the addressee and a field of its own", true,
       [](RawHeader& h) {
         h.ToName = "SOMEONE ELSE";
         h.Field101 = "changed by node";
       }},
      {"the board changed the subject", true, [](RawHeader& h) { h.Subject = "NEW SUBJECT"; }},
      {"another node killed the message (flag changed)", false,
       [](RawHeader& h) { h.HeaderFlag = "\xE2"; }},
      {"the record now holds another message (number changed)", false,
       [](RawHeader& h) { h.MsgNumber = "  99"; }},
      {"the record was blanked", false,
       [](RawHeader& h) {
         h = RawHeader{};
         h.HeaderFlag = " ";
         h.MsgNumber = "    ";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHeader raw;
    raw.MsgNumber = "  12";
    BuildAndFind({{2, HeaderBytes(raw)}, {3, Text("TO:1:2/3" + kLE)}});
    ExtractText(file, pos);

    RawHeader now = raw;
    c.change(now);
    const std::string changed = HeaderBytes(now);
    Poke(2, changed);
    const std::string before = FileBytes();
    MarkMessageSent(file, pos);

    std::string expected = before;
    if (c.sameMessage) {
      std::string subject = now.Subject;
      while (!subject.empty() && subject.back() == ' ') subject.pop_back();
      subject += "*";
      subject.resize(25, ' ');
      expected.replace(128, 128, Marked(changed, subject));
    }
    EXPECT_EQ(FileBytes(), expected);
  }
}

// Marking never changes the length of the file, also when the header is
// its partial last record.
TEST_F(MessageFileTest, MarkingKeepsTheFileLength) {
  const std::string header = Header(kMsg, "12:34:56", "   2", "   5");
  BuildAndFind({{2, header}}, 128 + 120);
  MarkMessageSent(file, pos);
  const std::string after = FileBytes();
  ASSERT_EQ(after.size(), 248u);
  EXPECT_EQ(after.substr(128), Marked(header, "HELLO THERE*" + std::string(13, ' ')).substr(0, 120));
}

// A group's marks (MarkRecordsSent, after the messages' pass) change the
// same two places as marking in the pass; a header that no longer holds
// the message unsent, also one just marked, is left alone.
TEST_F(MessageFileTest, GroupMarksChangeTheSameBytesOnlyWhileTheMessageIsUnsent) {
  struct Case {
    std::string subject;  // 25 bytes as stored
    std::string stored;   // 25 bytes after marking
  };
  const Case cases[] = {
      {"SEVENXX" + std::string(18, ' '), "SEVENXX*" + std::string(17, ' ')},
      {std::string(25, ' '), "*" + std::string(24, ' ')},
      {std::string(24, 'S') + " ", std::string(24, 'S') + "*"},
      {std::string(25, 'S'), std::string(25, 'S')},
      {"A  B" + std::string(21, ' '), "A  B*" + std::string(20, ' ')},
      // Bytes 0 are no blanks: a subject ending in them has no room left.
      {std::string("NUL\0ENDS", 8) + std::string(17, '\0'), std::string("NUL\0ENDS", 8) + std::string(17, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    RawHeader raw;
    raw.Subject = c.subject;
    raw.MsgNumber = "  12";
    const std::string header = HeaderBytes(raw);
    Build({{2, header}, {3, Text("TO:1:2/3" + kLE)}});
    const std::string before = FileBytes();
    EXPECT_EQ(MarkRecordsSent(file, {{2, "  13"}}), 0u) << "another message's number";
    EXPECT_EQ(FileBytes(), before);
    ForgetReadAhead(file);
    EXPECT_EQ(MarkRecordsSent(file, {{2, "  12"}, {2, "  12"}}), 1u) << "marked once";
    std::string expected = before;
    expected.replace(128, 128, Marked(header, c.stored));
    EXPECT_EQ(FileBytes(), expected);
    ForgetReadAhead(file);
    EXPECT_EQ(MarkRecordsSent(file, {{2, "  12"}}), 0u) << "marked already";
    EXPECT_EQ(FileBytes(), expected);
  }
}

// A group's marks over a message file of 1,100 records, read a block of
// 512 records at a time from the first header marked: marks within one
// block and across blocks, headers the board changed after the group was
// planned (left with their bytes), the file's partial last record and a
// record past its end. After the marks the file holds exactly what it held
// before with the two changes of each header marked, and keeps its length.
TEST_F(MessageFileTest, GroupMarksChangeOnlyTheMarkedHeadersInEveryBlock) {
  constexpr int kRecords = 1100;
  // Headers (number = record) at these records; every other record is a
  // text record of its own bytes.
  const std::vector<int> headers = {2, 4, 300, 513, 514, 700, 1025, kRecords};
  auto number = [](int record) {
    std::string n = std::to_string(record);
    return std::string(4 - n.size(), ' ') + n;
  };
  RawHeader killed;
  killed.HeaderFlag = "\xE2";
  killed.MsgNumber = number(4);
  RawHeader renumbered;
  renumbered.MsgNumber = "  99";
  RawHeader sentMeanwhile;
  sentMeanwhile.MsgNumber = number(513);
  sentMeanwhile.MsgTime = "12:34.56";
  struct Case {
    const char* name;
    std::vector<int> earlier;          // marked before, the block kept (as by the action before)
    std::vector<int> marks;            // header records, in the group's order
    std::map<int, std::string> board;  // what the board wrote after the plan
    size_t length;                     // the file's length (0: whole records)
    std::vector<int> marked;
  };
  const size_t whole = static_cast<size_t>(kRecords) * 128;
  const std::vector<Case> cases = {
      {"one block", {}, {2, 4, 300}, {}, 0, {2, 4, 300}},
      {"the last record of a block and the first of the next", {}, {2, 513, 514, 700}, {}, 0, {2, 513, 514, 700}},
      {"three blocks", {}, {2, 300, 514, 700, 1025, kRecords}, {}, 0, {2, 300, 514, 700, 1025, kRecords}},
      {"a block still held from the marks before", {2}, {300, 4, 514}, {}, 0, {2, 4, 300, 514}},
      {"headers the board changed since the plan",
       {},
       {2, 4, 300, 513, 514},
       {{4, HeaderBytes(killed)}, {300, HeaderBytes(renumbered)}, {513, HeaderBytes(sentMeanwhile)}},
       0,
       {2, 514}},
      {"every header changed: nothing written",
       {},
       {4, 300},
       {{4, HeaderBytes(killed)}, {300, HeaderBytes(renumbered)}},
       0,
       {}},
      {"the partial last record", {}, {514, 1025, kRecords}, {}, whole - 8, {514, 1025, kRecords}},
      {"the partial last record alone", {}, {kRecords}, {}, whole - 8, {kRecords}},
      {"a record past the end", {}, {1025, kRecords + 1}, {}, 0, {1025}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records records;
    for (int n = 2; n <= kRecords; ++n) records[n] = std::string(128, static_cast<char>('A' + n % 50));
    for (int h : headers) records[h] = Header(kMsg, "12:34:56", "   2", number(h));
    Build(records, c.length);
    auto marks = [&](const std::vector<int>& at) {
      std::vector<RecordMark> out;
      for (int h : at) out.push_back(RecordMark{static_cast<int16_t>(h), number(h)});
      return out;
    };
    const size_t markedBefore = MarkRecordsSent(file, marks(c.earlier));
    for (const auto& [n, bytes] : c.board) Poke(n, bytes);
    const std::string before = FileBytes();
    ASSERT_EQ(before.size(), c.length != 0 ? c.length : whole);

    EXPECT_EQ(markedBefore + MarkRecordsSent(file, marks(c.marks)), c.marked.size());

    std::string expected = before;
    for (int h : c.marked) {
      const size_t at = static_cast<size_t>(h - 1) * 128;
      const std::string header =
          Marked(Header(kMsg, "12:34:56", "   2", number(h)), "HELLO THERE*" + std::string(13, ' '));
      expected.replace(at, std::min<size_t>(128, expected.size() - at), header.substr(0, expected.size() - at));
    }
    EXPECT_EQ(FileBytes(), expected);
  }
}

}  // namespace
}  // namespace pel
