/*
 * Tests the board's number and text rules and the byte helpers. Number reading skips blanks
 * anywhere, and rounding to 16 and 32 bits raises Failure on overflow. The number and hex texts,
 * the substring helpers and the ASCII-only case functions are checked, and so are little-endian
 * words and fixed-width fields. The tests after the namespace check Digest64 against FNV-1a values
 * and against a digest split into two pieces. They also check the word-at-a-time byte scans
 * against the same rule run one byte at a time. Each test stands alone, mostly driven by a table
 * of cases.
 */
#include "text/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/bytes.h"
#include "text/failure.h"

namespace pel {
namespace {

struct NumberCase {
  std::string text;
  double value;
};

// Each case pairs a text with the value ReadNumber must give. Blanks, tabs and newlines are
// skipped even inside a number. Reading stops at the first byte that cannot continue it, so
// "2.5:2/3" gives 2.5 and "1:234/56" gives 1. D works like E for the exponent, and &H reads hex
// while &O or a bare & reads octal. A text with no digit gives 0.
TEST(ReadNumber, FollowsTheBoardsNumberRule) {
  const NumberCase cases[] = {
      {"", 0},          {"abc", 0},       {"12", 12},         {"1 2", 12},
      {" \t\n7", 7},    {"-3", -3},       {"+4", 4},          {"1.5", 1.5},
      {".5", 0.5},      {"2.5:2/3", 2.5}, {"1E3", 1000},      {"1D2", 100},
      {"1e-1", 0.1},    {"1E", 1},        {"12abc", 12},      {"&HFF", 255},
      {"&hff", 255},    {"&O17", 15},     {"&17", 15},        {"&H", 0},
      {"3   ", 3},      {"   3", 3},      {"    ", 0},        {std::string(4, '\0'), 0},
      {"1:234/56", 1},  {"-", 0},         {"0007", 7},        {"README", 0},
      // Blanks before what makes a whole number a fraction or a power, and
      // numbers longer than a double holds exactly.
      {"1 e2", 100},    {"5 . 5", 5.5},   {"- 5", -5},        {"2 d 1", 20},
      {"123456789012345", 123456789012345.0}, {"1234567890123456789", 1234567890123456789.0},
  };
  for (const NumberCase& c : cases) {
    EXPECT_DOUBLE_EQ(ReadNumber(c.text), c.value) << "text: '" << c.text << "'";
  }
}

// The strings are built with an explicit length so their zero bytes are part of the text. A zero
// byte neither stops reading nor counts as a digit: four of them read as 0, and "3" followed by
// them reads as 3.
TEST(ReadNumber, ByteZeroEndsNothingButReadsAsNoDigit) {
  EXPECT_DOUBLE_EQ(ReadNumber(std::string("\0\0\0\0", 4)), 0);
  EXPECT_DOUBLE_EQ(ReadNumber(std::string("3\0\0\0", 4)), 3);
}

TEST(ToInt16, RoundsHalfToEvenAndRaisesOverflow) {
  EXPECT_EQ(ToInt16(1.5), 2);
  EXPECT_EQ(ToInt16(2.5), 2);
  EXPECT_EQ(ToInt16(-2.5), -2);
  EXPECT_EQ(ToInt16(3.49), 3);
  EXPECT_EQ(ToInt16(32767), 32767);
  EXPECT_EQ(ToInt16(-32768), -32768);
  EXPECT_EQ(ToInt16(32767.4), 32767);
  // ADD_FAILURE records a value that threw nothing; the catch block checks that the failure code
  // is the overflow code.
  for (double bad : {32767.5, 32768.0, -32768.6, 1e300}) {
    try {
      ToInt16(bad);
      ADD_FAILURE() << bad << " did not overflow";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kOverflow);
    }
  }
  // ToInt32 applies the same rule at 32 bits: 2147483647 fits and the next whole number throws.
  EXPECT_EQ(ToInt32(2147483647.0), 2147483647);
  EXPECT_THROW(ToInt32(2147483648.0), Failure);
}

// NumberText puts a blank before a number that is not negative and the minus sign before a
// negative one. PrintedNumber also adds a trailing blank, and PlainNumber has neither.
TEST(NumberTexts, LeadingBlankOrMinus) {
  EXPECT_EQ(NumberText(3), " 3");
  EXPECT_EQ(NumberText(0), " 0");
  EXPECT_EQ(NumberText(-17), "-17");
  EXPECT_EQ(PrintedNumber(53), " 53 ");
  EXPECT_EQ(PlainNumber(13), "13");
}

TEST(HexText, UpperCaseWithoutLeadingZeros) {
  EXPECT_EQ(HexText(0), "0");
  EXPECT_EQ(HexText(255), "FF");
  EXPECT_EQ(HexText(694348200u), "2962E9A8");
  EXPECT_EQ(HexText(0xFFFFFFFFu), "FFFFFFFF");
}

TEST(TextParts, NegativeLengthOrPositionBelowOneRaisesCode5) {
  EXPECT_EQ(Left("abc", 2), "ab");
  EXPECT_EQ(Left("abc", 9), "abc");
  EXPECT_EQ(Mid("abcdef", 4), "def");
  EXPECT_EQ(Mid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Mid("abc", 9), "");
  EXPECT_EQ(BeforeColon("2:5020/1"), "2");
  EXPECT_EQ(BeforeColon(":1"), "");
  // The unary + turns each capture-less lambda into a plain function pointer, so all four share
  // one type in the list. Each call must raise kIllegalArgument: a negative length, a position of
  // 0, or a text without a colon, the empty one included.
  for (auto bad : {+[] { Left("abc", -1); }, +[] { Mid("abc", 0); },
                   +[] { BeforeColon("no colon"); }, +[] { BeforeColon(""); }}) {
    try {
      bad();
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kIllegalArgument);
    }
  }
}

// Only a-z change case, so 0xE9 stays as it is and EqualsNoCase does not pair it with 0xC9.
// RTrimBlanks removes blanks only, which leaves a trailing zero byte in place.
TEST(TextCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(UpperAscii("abz\xe9{"), "ABZ\xe9{");
  EXPECT_TRUE(EqualsNoCase("Outbound.002", "OUTBOUND.002"));
  EXPECT_FALSE(EqualsNoCase("a\xe9", "A\xc9"));
  EXPECT_EQ(RTrimBlanks("  a b  "), "  a b");
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(RTrimBlanks(std::string("a\0 ", 3)), std::string("a\0", 2));
}

// Each value is written as two bytes, low byte first: -1 and 65535 both give FF FF, and 0x139C
// gives 9C 13, read back here from offset 12. FixedText pads with blanks or cuts to the width.
TEST(Bytes, LittleEndianWordsAndFixedFields) {
  std::string out;
  for (int v : {0, 1, 256, 32767, -1, 65535, 0x139C}) PutWord16LE(out, v);
  EXPECT_EQ(out, std::string("\x00\x00\x01\x00\x00\x01\xFF\x7F\xFF\xFF\xFF\xFF\x9C\x13", 14));
  EXPECT_EQ(GetWord16LE(out, 12), 0x139C);
  EXPECT_EQ(FixedText("abc", 5), "abc  ");
  EXPECT_EQ(FixedText("abcdef", 5), "abcde");
  EXPECT_EQ(ZeroToBlank(std::string("a\0b", 3)), "a b");
}

// A text set over one of the same length, a longer one, a shorter one and
// an empty one: the bytes set, whatever the string held before.
TEST(Bytes, AssignTextOverWhatWasThere) {
  for (const char* before : {"", "ab", "abcd", "a much longer text than any set here"}) {
    // One source holds a zero byte and 0xFF, so AssignText must copy the full length rather than
    // stop at byte 0.
    for (const std::string& from : {std::string(), std::string("xy"), std::string("wxyz"), std::string("a\0b\xFF", 4)}) {
      std::string to = before;
      AssignText(to, from);
      EXPECT_EQ(to, from) << "over '" << before << "'";
    }
  }
}

TEST(VisibleAscii, EveryByteOutsidePrintableAsciiAsHex) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text ~", "plain text ~"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[2J\x07", "\\x1B[2J\\x07"},
      {"\x7f\x80\xff", "\\x7F\\x80\\xFF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleAscii(c.first), c.second);
}

}  // namespace
}  // namespace pel

// The digest the state files keep: FNV-1a over 64 bits, checked against the
// published test vectors of the algorithm.
TEST(TextDigest, IsFnv1aOverSixtyFourBits) {
  struct Row {
    const char* bytes;
    uint64_t digest;
  };
  const Row rows[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"foobar", 0x85944171f73967e8ull},
  };
  for (const Row& r : rows) EXPECT_EQ(pel::Digest64(r.bytes), r.digest) << '"' << r.bytes << '"';
}

// Every length and every split into two pieces gives the value of the
// algorithm taken one byte at a time (bytes from 128 up included).
TEST(TextDigest, AnyLengthAndAnySplitGiveTheByteByByteValue) {
  std::string bytes;
  // Stepping 0x61 by 37 wraps past 255, so the 23 bytes include values of 128 and up.
  for (int i = 0; i < 23; ++i) bytes.push_back(static_cast<char>(0x61 + i * 37));
  for (size_t n = 0; n <= bytes.size(); ++n) {
    const std::string_view text(bytes.data(), n);
    uint64_t expected = 0xcbf29ce484222325ull;
    // The reference starts from the offset basis, then XORs in each byte and multiplies by the
    // 64-bit prime, wrapping modulo 2^64.
    for (unsigned char c : text) expected = (expected ^ c) * 0x100000001b3ull;
    EXPECT_EQ(pel::Digest64(text), expected) << n;
    for (size_t cut = 0; cut <= n; ++cut) {
      // Digest64More continues from a running value. Digesting the first cut bytes from
      // kDigest64Start and then the rest must equal the whole. The cuts at 0 and at n feed it an
      // empty piece.
      const uint64_t first = pel::Digest64More(pel::kDigest64Start, text.substr(0, cut));
      EXPECT_EQ(pel::Digest64More(first, text.substr(cut)), expected) << n << " at " << cut;
    }
  }
}

// The word-at-a-time byte rules against the same rule taken byte by byte:
// every length up to three words, and a kept byte at every place.
TEST(ByteWords, AgreeWithTheRuleTakenByteByByte) {
  auto slowLength = [](std::string_view t) {
    size_t n = t.size();
    while (n > 0 && t[n - 1] == ' ') --n;
    return n;
  };
  auto isDigit = [](unsigned char b) { return b >= '0' && b <= '9'; };
  // This is the word test handed to AnyByteIn along with the per-byte isDigit. It looks at each of
  // a 64-bit word's eight bytes, lowest first.
  auto digitInWord = [&](uint64_t x) {
    for (int k = 0; k < 8; ++k)
      if (isDigit(static_cast<unsigned char>(x >> (8 * k)))) return true;
    return false;
  };
  // Sizes 0 to 24 cover less than one word, one to three whole words and every remainder in
  // between. A single kept byte is moved to every position.
  for (size_t size = 0; size <= 24; ++size) {
    SCOPED_TRACE(size);
    const std::string blanks(size, ' ');
    EXPECT_EQ(pel::LengthWithoutTrailingBlanks(blanks), 0u);
    EXPECT_FALSE(pel::AnyByteIn(blanks, digitInWord, isDigit));
    for (size_t at = 0; at < size; ++at) {
      std::string text = blanks;
      text[at] = '7';
      EXPECT_EQ(pel::LengthWithoutTrailingBlanks(text), slowLength(text)) << at;
      EXPECT_TRUE(pel::AnyByteIn(text, digitInWord, isDigit)) << at;
      // With 'x' at position at, no digit is left, and the length without trailing blanks is
      // exactly at + 1.
      text[at] = 'x';
      EXPECT_EQ(pel::LengthWithoutTrailingBlanks(text), at + 1) << at;
      EXPECT_FALSE(pel::AnyByteIn(text, digitInWord, isDigit)) << at;
    }
  }
}
