#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>

#include "fido/address.h"
#include "address/names.h"
#include "address/routing.h"
#include "text/failure.h"

namespace pel {
namespace {

// What an earlier parse left in the working record; a field the parse must
// not touch keeps it.
FidoAddress Leftover() {
  FidoAddress a;
  a.zone = 111;
  a.net = 222;
  a.node = 333;
  a.point = 444;
  a.netLo = "n1";
  a.netHi = "n2";
  a.nodeLo = "d1";
  a.nodeHi = "d2";
  a.pointLo = "p1";
  a.pointHi = "p2";
  return a;
}

struct ParseCase {
  const char* text;
  int zone, net, node, point;
  const char *netLo, *netHi, *nodeLo, *nodeHi;
  const char *pointLo, *pointHi;  // "p1"/"p2": left as they were
};

TEST(ParseAddress, WorkedExamples) {
  const ParseCase cases[] = {
      {"1:234/56", 1, 234, 56, 0, "EA", "00", "38", "00", "p1", "p2"},
      {"2:5020/1.15", 2, 5020, 1, 15, "9C", "13", "01", "00", "0F", "00"},
      {"1:4096/300", 1, 4096, 300, 0, "00", "10", "2C", "01", "p1", "p2"},
      {"1:234/56.", 1, 234, 56, 0, "EA", "00", "38", "00", "00", "00"},
      {"1:234/56.7.8", 1, 234, 56, 7, "EA", "00", "38", "00", "07", "00"},
      {"1: 234/56", 1, 0, 234, 0, "00", "00", "EA", "00", "p1", "p2"},
      {"1:234.56/7", 1, 234, 56, 0, "EA", "00", "38", "00", "p1", "p2"},
      {"1:234", 1, 234, 0, 0, "EA", "00", "00", "00", "p1", "p2"},
      {"1:/56", 1, 0, 56, 0, "00", "00", "38", "00", "p1", "p2"},
      {"-1:2/3", -1, 2, 3, 0, "02", "00", "03", "00", "p1", "p2"},
      {"1.5:2/3", 2, 2, 3, 0, "02", "00", "03", "00", "p1", "p2"},
      {"2.5:2/3", 2, 2, 3, 0, "02", "00", "03", "00", "p1", "p2"},
      {"1:32767/65.32767", 1, 32767, 65, 32767, "FF", "7F", "41", "00", "FF", "7F"},
      {"3:633/2 John", 3, 633, 2, 0, "79", "02", "02", "00", "p1", "p2"},
      {"21:1/2.3x", 21, 1, 2, 3, "01", "00", "02", "00", "03", "00"},
      {"1:0007/0010.0002", 1, 7, 10, 2, "07", "00", "0A", "00", "02", "00"},
      {"1:00100/00005.000007", 1, 100, 5, 7, "64", "00", "05", "00", "07", "00"},
      {"1:", 1, 0, 0, 0, "00", "00", "00", "00", "p1", "p2"},
      {"1:2/", 1, 2, 0, 0, "02", "00", "00", "00", "p1", "p2"},
      // Zones of four digits and of more, and zones that are no plain digits.
      {"4095:1/1", 4095, 1, 1, 0, "01", "00", "01", "00", "p1", "p2"},
      {"12345:1/1", 12345, 1, 1, 0, "01", "00", "01", "00", "p1", "p2"},
      {"00001:2/3", 1, 2, 3, 0, "02", "00", "03", "00", "p1", "p2"},
      {"+2:1/1", 2, 1, 1, 0, "01", "00", "01", "00", "p1", "p2"},
      {"2 :1/1", 2, 1, 1, 0, "01", "00", "01", "00", "p1", "p2"},
      {":1/1", 0, 1, 1, 0, "01", "00", "01", "00", "p1", "p2"},
      {"7", 7, 0, 0, 0, "00", "00", "00", "00", "p1", "p2"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    FidoAddress a = Leftover();
    ParseAddress(c.text, a);
    EXPECT_EQ(a.zone, c.zone);
    EXPECT_EQ(a.net, c.net);
    EXPECT_EQ(a.node, c.node);
    EXPECT_EQ(a.point, c.point);
    EXPECT_EQ(a.netLo, c.netLo);
    EXPECT_EQ(a.netHi, c.netHi);
    EXPECT_EQ(a.nodeLo, c.nodeLo);
    EXPECT_EQ(a.nodeHi, c.nodeHi);
    EXPECT_EQ(a.pointLo, c.pointLo);
    EXPECT_EQ(a.pointHi, c.pointHi);
    // Read once into a record with nothing in it, then taken again into a
    // working record: the same as parsing the text again.
    FidoAddress read;
    ParseAddress(c.text, read);
    FidoAddress again = Leftover();
    ParseAgain(read, again);
    EXPECT_EQ(std::tie(again.zone, again.net, again.node, again.point, again.netLo, again.netHi, again.nodeLo,
                       again.nodeHi, again.pointLo, again.pointHi),
              std::tie(a.zone, a.net, a.node, a.point, a.netLo, a.netHi, a.nodeLo, a.nodeHi, a.pointLo, a.pointHi));
  }
}

// The working record is never cleared: the point bytes of one address stay
// behind for the next address without a point part.
TEST(ParseAddress, WorkingRecordIsNeverCleared) {
  FidoAddress a;
  ParseAddress("2:5020/1.15", a);
  ParseAddress("1:234/56", a);
  EXPECT_EQ(a.point, 0);
  EXPECT_EQ(a.pointLo, "0F");
  EXPECT_EQ(a.pointHi, "00");
  EXPECT_EQ(a.zone, 1);
  EXPECT_EQ(a.netLo, "EA");
}

// A number that does not fit in 16 bits fails with code 6; the fields
// before it are set, the failing one and those after it keep what they
// held.
TEST(ParseAddress, OverflowLeavesTheEarlierFieldsSet) {
  struct Case {
    const char* text;
    int zone, net, node, point;
    const char *netLo, *nodeLo;
  };
  const Case cases[] = {
      {"40000:1/1", 111, 222, 333, 444, "n1", "d1"},
      {"1:40000/1", 1, 222, 333, 444, "n1", "d1"},
      {"1:32768/1", 1, 222, 333, 444, "n1", "d1"},
      {"1:234/40000", 1, 234, 333, 444, "EA", "d1"},
      {"1:234/5.40000", 1, 234, 5, 0, "EA", "05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FidoAddress a = Leftover();
    try {
      ParseAddress(c.text, a);
      ADD_FAILURE() << "no overflow";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kOverflow);
    }
    EXPECT_EQ(a.zone, c.zone);
    EXPECT_EQ(a.net, c.net);
    EXPECT_EQ(a.node, c.node);
    EXPECT_EQ(a.point, c.point);
    EXPECT_EQ(a.netLo, c.netLo);
    EXPECT_EQ(a.nodeLo, c.nodeLo);
    EXPECT_EQ(a.pointLo, "p1");
  }
}

TEST(SplitHexBytes, LowAndHighByte) {
  struct Case {
    int value;
    const char *lo, *hi;
  };
  const Case cases[] = {
      {0, "00", "00"},     {2, "02", "00"},     {15, "0F", "00"},   {255, "FF", "00"},
      {256, "00", "01"},   {300, "2C", "01"},   {2748, "BC", "0A"}, {4096, "00", "10"},
      {5020, "9C", "13"},  {32767, "FF", "7F"}, {-1, "FF", "FF"},   {-32768, "00", "80"},
  };
  for (const Case& c : cases) {
    HexBytes h = SplitHexBytes(c.value);
    EXPECT_EQ(h.lo, c.lo) << c.value;
    EXPECT_EQ(h.hi, c.hi) << c.value;
  }
}

TEST(DestinationLine, TheToTestAndTheDestinationText) {
  struct Case {
    const char* firstLine;
    bool accepted;
    const char* destination;  // when accepted
  };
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
  EXPECT_EQ(ZoneValue("1 2:1/1"), 12);
  EXPECT_EQ(ZoneValue("2.5:1/1"), 2.5);
  EXPECT_EQ(ZoneValue("-1:1/1"), -1);
  EXPECT_EQ(ZoneValue("&H10:1/1"), 16);
  EXPECT_EQ(ZoneValue("3x:1/1"), 3);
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
  std::array<std::string, 9> akas;
  const char* destination;
  const char* origin;  // nullptr: fails with code 5
};

TEST(ChooseOrigin, ByTheZoneOfTheAlternatives) {
  const char* main = "1:234/56";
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
