/*
 * Checks the address helpers against tables of inputs and expected results: the "TO:" first line
 * and its destination, the zone before a colon, the choice of origin among configured
 * alternatives, the leading address part, the address without its point, word capitals and the
 * sender name. Each row runs under SCOPED_TRACE or a streamed message, so a failure names its
 * input. Rows that must fail catch Failure and check for kIllegalArgument.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "address/names.h"
#include "address/routing.h"
#include "text/failure.h"

namespace pel {
namespace {

TEST(DestinationLine, TheToTestAndTheDestinationText) {
  struct Case {
    const char* firstLine;
    bool accepted;
    const char* destination;  // when accepted
  };
  // Only "TO:" at the very start, letters in any case, is accepted; a leading blank or a missing
  // colon refuses the line. The destination skips blanks after the colon and stops at the next
  // blank, and an empty destination is still accepted.
  const Case cases[] = {
      {"TO:1:234/56", true, "1:234/56"},
      {"to: 1:234/56", true, "1:234/56"},
      {"To:   2:345/6 John", true, "2:345/6"},
      {"to:   2:345/6 John", true, "2:345/6"},
      {"tO:1:234/56 please", true, "1:234/56"},
      {"TO:", true, ""},
      {"TO:    ", true, ""},
      {" TO:1:234/56", false, ""},
      {"TO 1:234/56", false, ""},
      {"T", false, ""},
      {"", false, ""},
      {"FROM:1:2/3", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    EXPECT_EQ(HasDestinationLine(c.firstLine), c.accepted);
    // DestinationText is asked only of accepted lines.
    if (c.accepted) {
      EXPECT_EQ(DestinationText(c.firstLine), c.destination);
    }
  }
}

TEST(ZoneValue, NumberBeforeTheColon) {
  EXPECT_EQ(ZoneValue("2:5020/1"), 2);
  EXPECT_EQ(ZoneValue("02:5020/1"), 2);
  EXPECT_EQ(ZoneValue(" 3:1/1"), 3);
  EXPECT_EQ(ZoneValue("x:1/1"), 0);
  EXPECT_EQ(ZoneValue(":1/1"), 0);
  EXPECT_EQ(ZoneValue("1:2:3"), 1);
  // Zones of plain digits up to four and beyond, and zones that are more
  // than digits, as the number rule reads them.
  EXPECT_EQ(ZoneValue("4095:1/1"), 4095);
  EXPECT_EQ(ZoneValue("0002:1/1"), 2);
  EXPECT_EQ(ZoneValue("12345:1/1"), 12345);
  // The zone goes through the number rule, so "1 2" is 12, "&H10" is hexadecimal 16, and reading
  // stops at any other byte, so "3x" is 3.
  EXPECT_EQ(ZoneValue("1 2:1/1"), 12);
  EXPECT_EQ(ZoneValue("2.5:1/1"), 2.5);
  EXPECT_EQ(ZoneValue("-1:1/1"), -1);
  EXPECT_EQ(ZoneValue("&H10:1/1"), 16);
  EXPECT_EQ(ZoneValue("3x:1/1"), 3);
  // With no colon there is no zone. "2.5020/1" has only a full stop and raises, as the empty text
  // does.
  for (const char* bad : {"", "1/1", "2.5020/1"}) {
    try {
      ZoneValue(bad);
      ADD_FAILURE() << "'" << bad << "' has a zone";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kIllegalArgument) << bad;
    }
  }
}

struct OriginCase {
  const char* name;
  // Nine alternatives; entries a case leaves out are empty strings.
  std::array<std::string, 9> akas;
  const char* destination;
  const char* origin;  // nullptr: fails with code 5
};

TEST(ChooseOrigin, ByTheZoneOfTheAlternatives) {
  const char* main = "1:234/56";
  // The origin is the first alternative in the destination's zone, else the main address. AKA1 is
  // compared by number, so 02 matches 2, and later ones as text, so 03 misses 3. An empty later
  // alternative ends the search. An empty or colon-less AKA1 raises, and a colon-less later one
  // raises only if the search reaches it.
  const OriginCase cases[] = {
      {"AKA1 in the destination's zone", {"2:250/1"}, "2:5020/1", "2:250/1"},
      {"AKA1 compared by number", {"02:250/1"}, "2:5020/1", "02:250/1"},
      {"AKA1 compared by number, the other way", {"2:250/1"}, "002:5020/1", "2:250/1"},
      {"AKA2 compared as text", {"2:250/1", "3:633/2"}, "3:712/10", "3:633/2"},
      {"AKA2 as text: 03 is not 3", {"2:250/1", "03:633/2"}, "3:712/10", main},
      {"the first empty alternative ends the search", {"2:250/1", "", "3:633/2"}, "3:712/10", main},
      {"no alternative matches", {"2:250/1", "3:633/2", "4:1/1"}, "5:1/1", main},
      {"AKA9 matches",
       {"2:1/1", "3:1/1", "4:1/1", "5:1/1", "6:1/1", "7:1/1", "8:1/1", "9:1/1", "10:1/1"},
       "10:5/5", "10:1/1"},
      {"the first match wins", {"2:250/1", "3:633/2", "3:999/9"}, "3:712/10", "3:633/2"},
      {"only the zone counts", {"2:250/1.5"}, "2:1/1.2", "2:250/1.5"},
      {"AKA1 empty", {""}, "2:5020/1", nullptr},
      {"AKA1 without a colon", {"2/250/1"}, "2:5020/1", nullptr},
      {"AKA2 without a colon, reached", {"2:250/1", "3/633/2"}, "3:712/10", nullptr},
      {"AKA3 without a colon, not reached", {"2:250/1", "3:633/2", "junk"}, "3:712/10", "3:633/2"},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.origin == nullptr) {
      try {
        ChooseOrigin(c.destination, main, c.akas);
        ADD_FAILURE() << "an origin was chosen";
      } catch (const Failure& f) {
        EXPECT_EQ(f.code, kIllegalArgument);
      }
    } else {
      EXPECT_EQ(ChooseOrigin(c.destination, main, c.akas), c.origin);
    }
  }
}

TEST(AddressPart, LeadingDigitsColonsSlashesAndFullStops) {
  struct Case {
    const char *text, *part;
  };
  // The part is the leading run of digits, ':', '/' and '.'. A blank, carriage return, ';', '-',
  // ',' or a byte above 127 ends it, and any other first byte gives an empty part.
  const Case cases[] = {
      {"2:345/6", "2:345/6"},       {"2:345/6 John", "2:345/6"},   {"1:234/56.7\rPS", "1:234/56.7"},
      {"0123456789:/.x", "0123456789:/."}, {"1:2/3;4", "1:2/3"}, {"1:2/3-4", "1:2/3"},
      {"1:2/3,4", "1:2/3"},         {" 1:2/3", ""},                {"", ""},
      {"x1:2/3", ""},               {"1:2/3\xB7", "1:2/3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddressPart(c.text), c.part) << c.text;
  }
}

TEST(WithoutPoint, TextBeforeTheFirstFullStop) {
  struct Case {
    const char *text, *without;
  };
  // Everything before the first full stop, even one before the slash ("1:2.3/4.5" gives "1:2"). A
  // blank just before the stop goes too.
  const Case cases[] = {
      {"2:345/6.7", "2:345/6"}, {"2:5020/1.3", "2:5020/1"}, {"1:234/56.7", "1:234/56"},
      {"1:234/56", "1:234/56"}, {"1:2/3 .4", "1:2/3"},      {"1:234/56.", "1:234/56"},
      {"1:2.3/4.5", "1:2"},     {"", ""},                   {".5", ""},
      {".", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutPoint(c.text), c.without) << c.text;
  }
}

TEST(CapitaliseWords, WordByWordCapitals) {
  struct Case {
    std::string in, out;
  };
  // The byte at the start or after a blank is capitalised and every other ASCII letter lowered. A
  // tab, hyphen, apostrophe or full stop starts no word, and bytes above 127 keep their case.
  const Case cases[] = {
      {"JOHN SMITH", "John Smith"},
      {"john smith", "John Smith"},
      {"JOHN  SMITH", "John  Smith"},
      {" JOHN", " John"},
      {"JOHN ", "John "},
      {"", ""},
      {" ", " "},
      {"McDONALD", "Mcdonald"},
      {"JEAN-LUC PICARD", "Jean-luc Picard"},
      {"O'BRIEN", "O'brien"},
      {"2ND TRY", "2nd Try"},
      {"RE: HELLO THERE" + std::string(10, ' '), "Re: Hello There" + std::string(10, ' ')},
      {"J.R.R. TOLKIEN", "J.r.r. Tolkien"},
      {"\xE9TIENNE \xC9MILE", "\xE9tienne \xC9mile"},
      {"A\tB C", "A\tb C"},
      // The bytes next to the letters are no letters.
      {"@AZ[ `az{ \x80\xC1\xE1 Q", "@az[ `az{ \x80\xC1\xE1 Q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapitaliseWords(c.in), c.out) << "'" << c.in << "'";
  }
}

// Every byte value at every place of texts longer and shorter than the
// eight bytes taken at a time, after a blank and after a letter: the same
// as the rule taken byte by byte.
TEST(CapitaliseWords, EveryByteAtEveryPlace) {
  // This is the reference rule: a word starts only after a blank.
  auto byByte = [](const std::string& text) {
    std::string out;
    bool wordStart = true;
    for (char c : text) {
      if (c >= 'a' && c <= 'z' && wordStart) c = static_cast<char>(c - 32);
      if (c >= 'A' && c <= 'Z' && !wordStart) c = static_cast<char>(c + 32);
      out.push_back(c);
      wordStart = c == ' ';
    }
    return out;
  };
  // The filler is 21 bytes of mixed case with single and double blanks. Every length, position and
  // byte makes 231 * 256 = 59136 texts, and ASSERT stops at the first difference.
  const std::string filler = "aB cD  eF g hIjK lm N";
  for (size_t length = 1; length <= filler.size(); ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (int b = 0; b < 256; ++b) {
        std::string text = filler.substr(0, length);
        text[at] = static_cast<char>(b);
        ASSERT_EQ(CapitaliseWords(text), byByte(text)) << "length " << length << ", byte " << b << " at " << at;
      }
    }
  }
}

TEST(SenderName, SysopBecomesTheConfiguredName) {
  struct Case {
    const char *from, *sysop, *written;
  };
  // Only a whole sender equal to SYSOP, in any case, is replaced, by the configured name as
  // written, even an empty one. Anything longer, or with a blank before it, just gets word
  // capitals.
  const Case cases[] = {
      {"sysop", "John Smith", "John Smith"},
      {"Sysop", "John Smith", "John Smith"},
      {"SYSOP", "John Smith", "John Smith"},
      {"SYSOP", "JOHN SMITH", "JOHN SMITH"},
      {"SYSOP", "", ""},
      {"Sysop Bob", "John Smith", "Sysop Bob"},
      {" SYSOP", "John Smith", " Sysop"},
      {"SYSOPS", "John Smith", "Sysops"},
      {"JOHN DOE", "John Smith", "John Doe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SenderName(c.from, c.sysop), c.written) << c.from;
  }
}

}  // namespace
}  // namespace pel
