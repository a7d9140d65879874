#include "text/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/formats.h"

namespace pel {
namespace {

// The bytes with control and high bytes as \xNN, for a readable difference.
std::string Shown(const std::string& bytes) { return testfmt::Printable(bytes); }

TEST(CharsetNamed, TheBoardsOwnSetsLatin1Utf8AndTheRest) {
  struct Case {
    const char* identifier;
    Charset charset;
  };
  const Case cases[] = {
      {"", Charset::kCp437},           {"CP437", Charset::kCp437},
      {"cp437", Charset::kCp437},      {"IBMPC", Charset::kCp437},
      {"ASCII", Charset::kCp437},      {"LATIN-1", Charset::kLatin1},
      {"Latin-1", Charset::kLatin1},   {"ISO-8859-1", Charset::kLatin1},
      {"UTF-8", Charset::kUtf8},       {"utf-8", Charset::kUtf8},
      {"CP850", Charset::kOther},      {"CP866", Charset::kOther},
      {"KOI8-R", Charset::kOther},     {"LATIN-2", Charset::kOther},
      {"UTF8", Charset::kOther},       {"CP4370", Charset::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharsetNamed(c.identifier), c.charset) << "'" << c.identifier << "'";
  }
}

struct Mapping {
  std::string in;
  std::string out;
};

TEST(ToCp437, Latin1LettersToTheirGlyphsAndTheRestToQuestionMarks) {
  const Mapping cases[] = {
      {"plain ASCII ~{}", "plain ASCII ~{}"},
      {"caf\xE9", "caf\x82"},
      {"\xC4\xD6\xDC\xE4\xF6\xFC\xDF", "\x8E\x99\x9A\x84\x94\x81\xE1"},  // German
      {"\xC7\xE7\xF1\xD1\xE6\xC6\xC5\xE5", "\x80\x87\xA4\xA5\x91\x92\x8F\x86"},
      {"\xA0\xB0\xB1\xB5\xF7\xBF\xA1\xAB\xBB", "\xFF\xF8\xF1\xE6\xF6\xA8\xAD\xAE\xAF"},
      {"\xA2\xA3\xA5\xAA\xBA\xBC\xBD\xAC\xB2\xB7", "\x9B\x9C\x9D\xA6\xA7\xAC\xAB\xAA\xFD\xFA"},
      // No glyph on the board: letters the code page lacks, signs.
      {"\xC0\xC3\xD8\xF8\xA9\xAE\xA7", "???????"},
      // Bytes 128-159 are no Latin-1 characters.
      {"\x80\x8D\x93\x9F", "????"},
      {std::string("a\0b\r\n", 5), std::string("a\0b\r\n", 5)},
  };
  for (const Mapping& c : cases) {
    EXPECT_EQ(Shown(ToCp437(c.in, Charset::kLatin1)), Shown(c.out)) << Shown(c.in);
  }
}

TEST(ToCp437, Utf8CharactersTheCodePageHasAndStandInsForTypographicMarks) {
  const Mapping cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\x82"},
      {"\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F", "\x8E\x99\x9A\xE1"},
      {"\xCF\x80 \xCE\xA3 \xE2\x88\x9E", "\xE3 \xE4 \xEC"},   // pi, sigma, infinity
      {"\xE2\x94\x80\xE2\x95\x90\xE2\x96\x88", "\xC4\xCD\xDB"},  // box drawing
      {"\xE2\x82\xA7\xC6\x92\xE2\x81\xBF", "\x9E\x9F\xFC"},      // the odd ones
      {"\xC2\xA0", "\xFF"},
      // Four-byte and three-byte characters the board lacks.
      {"\xF0\x9F\x98\x80!", "?!"},
      {"\xE2\x82\xAC 5", "? 5"},
      {"\xC3\x80", "?"},
      // Quotes, dashes and the ellipsis as their plain marks.
      {"don\xE2\x80\x99t \xE2\x80\x9Cso\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\x94 end\xE2\x80\xA6",
       "don't \"so\" - - end..."},
      // A byte order mark says nothing to the reader.
      {"\xEF\xBB\xBFHi", "Hi"},
  };
  for (const Mapping& c : cases) {
    EXPECT_EQ(Shown(ToCp437(c.in, Charset::kUtf8)), Shown(c.out)) << Shown(c.in);
  }
}

TEST(ToCp437, MalformedUtf8BecomesOneQuestionMarkPerBadPieceAndReadingGoesOn) {
  const Mapping cases[] = {
      {"\x80", "?"},                       // a continuation byte alone
      {"a\x80\x80\x80z", "a?z"},           // a run of them
      {"a\xC3", "a?"},                     // cut short at the end
      {"\xC3(", "?("},                     // cut short by an ASCII byte
      {"\xE2\x82(", "?("},                 // three bytes cut after two
      {"\xF0\x9F\x98", "?"},               // four bytes cut after three
      {"\xC3\xC3\xA9", "?\x82"},           // a new lead byte starts afresh
      {"\xC0\xAF", "?"},                   // overlong "/"
      {"\xC1\xBF", "?"},
      {"\xE0\x80\xAF", "?"},               // overlong three-byte form
      {"\xF0\x80\x80\xAF", "?"},           // overlong four-byte form
      {"\xED\xA0\x80", "?"},               // a surrogate
      {"\xF4\x90\x80\x80", "?"},           // above U+10FFFF
      {"\xF5\x80\x80\x80", "?"},
      {"\xFE\xFF", "??"},
      {"\xF4\x8F\xBF\xBF", "?"},           // the last character: well formed, no glyph
      {"\xED\x9F\xBF", "?"},               // the last before the surrogates
      {"x\xE0\xA0\x80y", "x?y"},           // the first three-byte form
  };
  for (const Mapping& c : cases) {
    EXPECT_EQ(Shown(ToCp437(c.in, Charset::kUtf8)), Shown(c.out)) << Shown(c.in);
  }
}

TEST(ToCp437, TheBoardsOwnSetAndUnknownSetsKeepEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(ToCp437(all, Charset::kCp437), all);
  EXPECT_EQ(ToCp437(all, Charset::kOther), all);
}

TEST(BoardCapitals, LettersToCapitalsMarksToTheirBaseAndOtherBytesToBlanks) {
  const Mapping cases[] = {
      {"John Smith", "JOHN SMITH"},
      {"J\x94rg M\x81ller", "JORG MULLER"},                  // code page 437 letters
      {"\x80\x87\x82\x90\x83\x84\x85\x86\x8E\x8F\xA0", "CCEEAAAAAAA"},
      {"\x88\x89\x8A\x8B\x8C\x8D\xA1", "EEEIIII"},
      {"\x93\x94\x95\x99\xA2\x96\x97\x9A\xA3\x98\xA4\xA5", "OOOOOUUUUYNN"},
      {"\x91\x92", "AEAE"},
      {"Stra\xE1" "e", "STRASSE"},
      // Bytes 32-90 stay; 91-96 and 123-127 are outside and become blanks.
      {" !\"#0:@AZ", " !\"#0:@AZ"},
      {"a_b[c]{d}~`\\^|", "A B C  D      "},
      {"\x01\t\x1A\x7F", "    "},
      {"\xE3\xB0\xDB\xFF\xE0", "     "},  // 227, box, block, blank 255, alpha
  };
  for (const Mapping& c : cases) {
    EXPECT_EQ(Shown(BoardCapitals(c.in)), Shown(c.out)) << Shown(c.in);
  }
}

}  // namespace
}  // namespace pel
