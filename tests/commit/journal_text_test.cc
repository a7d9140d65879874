// The fields of the write-ahead records: bytes round-trip through a hex
// field, and anything a writer never puts in a field reads as damage, not
// as a value.
#include "commit/journal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pel {
namespace {

// Three inputs are tried: empty, one holding a blank and a line end, and all 256 byte values. Each
// must encode to a field with no blank or line end and decode back exactly.
TEST(RecordText, AnyBytesRoundTripThroughAHexField) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  for (const std::string& bytes : {std::string(), std::string("a b\n", 4), all}) {
    const std::string field = JournalHexField(bytes);
    EXPECT_EQ(field.find_first_of(" \r\n"), std::string::npos);
    // Starting non-empty shows the reader replaces its output rather than appending; the empty
    // input must come back empty.
    std::string back = "left over";
    ASSERT_TRUE(ReadJournalHexField(field, back));
    EXPECT_EQ(back, bytes);
  }
  // Worked example: bytes 00, ff and 1a give an 'x' followed by two lowercase hex digits per byte.
  EXPECT_EQ(JournalHexField(std::string("\x00\xff\x1a", 3)), "x00ff1a");
  // A 64-bit number is padded with zeros to sixteen lowercase hex digits.
  EXPECT_EQ(JournalHex64(0x1234abcdull), "000000001234abcd");
}

TEST(RecordText, WhatNoWriterPutsInAFieldIsRefused) {
  std::string bytes;
  // Refused fields: empty, no leading 'x', an odd count of digits, a digit outside hex, uppercase
  // digits, and a blank inside.
  for (const char* field : {"", "00", "x0", "x0g", "xAB", "x 00"}) {
    EXPECT_FALSE(ReadJournalHexField(field, bytes)) << '"' << field << '"';
  }
  struct Case {
    const char* text;
    int base;
    bool read;
    uint64_t value;
  } cases[] = {
      {"0", 10, true, 0},
      {"32767", 10, true, 32767},
      {"18446744073709551615", 10, true, 18446744073709551615ull},
      {"ffffffffffffffff", 16, true, 18446744073709551615ull},
      {"18446744073709551616", 10, false, 0},  // past 64 bits
      {"000000000000000000001", 10, false, 0},  // 21 digits
      {"", 10, false, 0},
      {"-1", 10, false, 0},
      {"+5", 10, false, 0},
      {" 5", 10, false, 0},
      {"5 ", 10, false, 0},
      {"0x10", 16, false, 0},
      {"ab", 10, false, 0},
      {"AB", 16, false, 0},
  };
  for (const Case& c : cases) {
    // Starting at 99 makes a stale value visible when a read succeeds.
    uint64_t v = 99;
    EXPECT_EQ(JournalNumber(c.text, v, c.base), c.read) << '"' << c.text << '"';
    if (c.read) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // Two blanks in a row give an empty field between them rather than being merged into one
  // separator.
  EXPECT_EQ(JournalFields("M x41  7"), (std::vector<std::string>{"M", "x41", "", "7"}));
}

}  // namespace
}  // namespace pel
