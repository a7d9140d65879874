#include "msgbase/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "message_file.h"
#include "text/failure.h"

namespace pel {
namespace {

using testfile::HeaderBytes;
using testfile::RawHeader;

struct FieldPlace {
  const char* name;
  std::string HeaderRecord::*member;
  size_t position;  // 1-based
  size_t width;
};

// The fourteen header fields at their places in the record.
const FieldPlace kPlaces[] = {
    {"Status", &HeaderRecord::Status, 1, 1},
    {"MsgNumber", &HeaderRecord::MsgNumber, 2, 4},
    {"FromName", &HeaderRecord::FromName, 6, 31},
    {"ToName", &HeaderRecord::ToName, 37, 22},
    {"MsgTime", &HeaderRecord::MsgTime, 59, 8},
    {"Field67", &HeaderRecord::Field67, 67, 1},
    {"MsgDate", &HeaderRecord::MsgDate, 68, 8},
    {"Subject", &HeaderRecord::Subject, 76, 25},
    {"Field101", &HeaderRecord::Field101, 101, 15},
    {"HeaderFlag", &HeaderRecord::HeaderFlag, 116, 1},
    {"BlockCount", &HeaderRecord::BlockCountText, 117, 4},
    {"Field121", &HeaderRecord::Field121, 121, 2},
    {"Field123", &HeaderRecord::Field123, 123, 3},
    {"Field126", &HeaderRecord::Field126, 126, 3},
};

// A record without blanks whose every byte differs from its neighbours, so
// a field read one byte off shows.
std::string PatternRecord() {
  std::string r(testfile::kRecord, '\0');
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(33 + (i * 7) % 90);
  return r;
}

TEST(DecodeHeader, EachFieldComesFromItsPlace) {
  const std::string record = PatternRecord();
  HeaderRecord h = DecodeHeader(record);
  size_t covered = 0;
  for (const FieldPlace& p : kPlaces) {
    EXPECT_EQ(h.*p.member, record.substr(p.position - 1, p.width)) << p.name;
    covered += p.width;
  }
  EXPECT_EQ(covered, testfile::kRecord);
}

// Only the two names are held without their trailing blanks; every other
// field keeps all its bytes, blanks included.
TEST(DecodeHeader, OtherFieldsKeepTheirBlanks) {
  HeaderRecord h = DecodeHeader(std::string(128, ' '));
  for (const FieldPlace& p : kPlaces) {
    const bool name = p.member == &HeaderRecord::FromName || p.member == &HeaderRecord::ToName;
    EXPECT_EQ(h.*p.member, name ? "" : std::string(p.width, ' ')) << p.name;
  }
}

TEST(DecodeHeader, NamesLoseTrailingBlanksOnly) {
  RawHeader raw;
  raw.FromName = " JOHN  SMITH";
  raw.ToName = "BOB";
  raw.Subject = "HI";
  HeaderRecord h = DecodeHeader(HeaderBytes(raw));
  EXPECT_EQ(h.FromName, " JOHN  SMITH");
  EXPECT_EQ(h.ToName, "BOB");
  EXPECT_EQ(h.Subject, "HI" + std::string(23, ' '));
  EXPECT_EQ(h.MsgTime, "12:34:56");
  EXPECT_EQ(h.BlockCountText, "   2");
  EXPECT_EQ(BlockCountOf(h), 2);
  EXPECT_EQ(HeaderFlagOf(h), 225);
  EXPECT_EQ(ExportMarkOf(h), ':');

  raw.MsgTime = "12:34.56";
  raw.HeaderFlag = std::string(1, '\0');
  h = DecodeHeader(HeaderBytes(raw));
  EXPECT_EQ(ExportMarkOf(h), '.');
  EXPECT_EQ(HeaderFlagOf(h), 0);
}

// Names of every length up to their fields' widths, with blanks inside
// them, come out whole; only the blanks after them go.
TEST(DecodeHeader, NamesOfEveryLengthKeepAllButTheBlanksAfterThem) {
  for (size_t n = 0; n <= 31; ++n) {
    std::string name;
    for (size_t i = 0; i < n; ++i) name.push_back(i % 5 == 3 && i + 1 < n ? ' ' : static_cast<char>('A' + i % 26));
    RawHeader raw;
    raw.FromName = name;
    raw.ToName = name.substr(0, 22);
    const HeaderRecord h = DecodeHeader(HeaderBytes(raw));
    EXPECT_EQ(h.FromName, name) << n;
    EXPECT_EQ(h.ToName, name.substr(0, 22)) << n;
  }
}

// Decoding and encoding an unchanged header gives back the same bytes,
// whatever the record holds: names ending in blanks, names filling their
// fields, bytes 0 and bytes above 127.
TEST(EncodeHeader, RoundTripGivesTheSameBytes) {
  RawHeader blanks;
  blanks.FromName = "A  ";
  blanks.ToName = "  ";
  RawHeader full;
  full.FromName = std::string(31, 'F');
  full.ToName = std::string(22, 'T');
  full.Subject = std::string(25, 'S');
  std::string zeroNames = HeaderBytes(RawHeader{});
  zeroNames.replace(5, 31, std::string("JO\0\0  \0", 7) + std::string(24, ' '));

  const std::string records[] = {
      HeaderBytes(RawHeader{}), HeaderBytes(blanks),       HeaderBytes(full),
      zeroNames,                std::string(128, '\0'),     std::string(128, ' '),
      PatternRecord(),
  };
  for (const std::string& r : records) {
    EXPECT_EQ(EncodeHeader(DecodeHeader(r)), r);
  }

  // Pseudo-random records with many blanks (fixed seed).
  uint32_t seed = 12345;
  for (int n = 0; n < 300; ++n) {
    std::string r(128, ' ');
    for (char& c : r) {
      seed = seed * 1103515245u + 12345u;
      unsigned v = (seed >> 16) & 0xFF;
      c = v < 96 ? ' ' : static_cast<char>(v);
    }
    ASSERT_EQ(EncodeHeader(DecodeHeader(r)), r) << "record " << n;
  }
}

TEST(EncodeHeader, CutsAndFillsEachFieldToItsWidth) {
  HeaderRecord h = DecodeHeader(HeaderBytes(RawHeader{}));
  h.Subject = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 26 characters
  h.FromName = "X";
  h.ToName = std::string(40, 'T');
  h.MsgNumber = "12";
  const std::string r = EncodeHeader(h);
  ASSERT_EQ(r.size(), 128u);
  EXPECT_EQ(r.substr(75, 25), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(r.substr(5, 31), "X" + std::string(30, ' '));
  EXPECT_EQ(r.substr(36, 22), std::string(22, 'T'));
  EXPECT_EQ(r.substr(1, 4), "12  ");
  EXPECT_EQ(r.substr(100, 15), RawHeader{}.Field101);

  EXPECT_EQ(EncodeHeader(HeaderRecord{}), std::string(128, ' '));
}

TEST(BlockCountOf, ReadsTheFieldAsANumber) {
  struct Case {
    std::string text;
    int value;
  };
  const Case cases[] = {
      {"   3", 3},  {"3   ", 3},   {"    ", 0}, {std::string(4, '\0'), 0},
      {"0002", 2},  {" 1 2", 12},  {"  -3", -3}, {"9999", 9999},
      {"1 2 ", 12}, {" 3\t ", 3}, {"2.6 ", 3},  {"+7  ", 7},   {"1e2 ", 100}, {"&H1F", 31},
      {"12x ", 12}, {"x12 ", 0},
  };
  for (const Case& c : cases) {
    HeaderRecord h;
    h.BlockCountText = c.text;
    EXPECT_EQ(BlockCountOf(h), c.value) << "'" << c.text << "'";
  }
  // A count that does not fit a record number is a failure, not a wrap.
  HeaderRecord h;
  h.BlockCountText = "9E99";
  try {
    BlockCountOf(h);
    ADD_FAILURE() << "9E99 gave a block count";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, kOverflow);
  }
}

TEST(DecodeCheckpoint, ReadsTheThreeFieldsFromTheirPlaces) {
  struct Case {
    std::string record;
    double first, end, nodes;
  };
  const Case cases[] = {
      // Digits all around each field: a field read one byte off takes a 9.
      {testfile::Checkpoint("2", "120", "2", '9'), 2, 120, 2},
      {testfile::Checkpoint("32767", "1000000", "99", '9'), 32767, 1000000, 99},
      {testfile::Checkpoint("", "", "", '9'), 0, 0, 0},
      {testfile::Checkpoint("2", "120", "1"), 2, 120, 1},
      {std::string(128, '\0'), 0, 0, 0},
  };
  for (const Case& c : cases) {
    CheckpointRecord cp = DecodeCheckpoint(c.record);
    EXPECT_EQ(cp.FirstHeaderRecord, c.first) << c.record;
    EXPECT_EQ(cp.EndRecord, c.end) << c.record;
    EXPECT_EQ(cp.NodeCount, c.nodes) << c.record;
  }
  // Left-justified numbers read the same.
  std::string left(128, ' ');
  left.replace(67, 6, "2     ");
  left.replace(81, 7, "7      ");
  left.replace(126, 2, "2 ");
  CheckpointRecord cp = DecodeCheckpoint(left);
  EXPECT_EQ(cp.FirstHeaderRecord, 2);
  EXPECT_EQ(cp.EndRecord, 7);
  EXPECT_EQ(cp.NodeCount, 2);
}

}  // namespace
}  // namespace pel
