#include "fido/address.h"

#include <gtest/gtest.h>

#include <string>

#include "text/failure.h"

namespace pel {
namespace {

// What an earlier parse left in the working record; a field the parse must
// not touch keeps it.
FidoAddress Leftover() { return {111, 222, 333, 444}; }

struct ParseCase {
  const char* text;
  long zone, net, node, point;
  const char *netLo, *netHi, *nodeLo, *nodeHi;
  const char *pointLo, *pointHi;  // nullptr: no point read, the point is 0
};

// The numbers read, and the byte texts an outbound name is made of.
TEST(ParseAddress, WorkedExamples) {
  const ParseCase cases[] = {
      {"1:234/56", 1, 234, 56, 0, "EA", "00", "38", "00", nullptr, nullptr},
      {"2:5020/1.15", 2, 5020, 1, 15, "9C", "13", "01", "00", "0F", "00"},
      {"1:4096/300", 1, 4096, 300, 0, "00", "10", "2C", "01", nullptr, nullptr},
      {"1:234/56.", 1, 234, 56, 0, "EA", "00", "38", "00", "00", "00"},
      {"1:234/56.7.8", 1, 234, 56, 7, "EA", "00", "38", "00", "07", "00"},
      {"1: 234/56", 1, 0, 234, 0, "00", "00", "EA", "00", nullptr, nullptr},
      {"1:234.56/7", 1, 234, 56, 0, "EA", "00", "38", "00", nullptr, nullptr},
      {"1:234", 1, 234, 0, 0, "EA", "00", "00", "00", nullptr, nullptr},
      {"1:/56", 1, 0, 56, 0, "00", "00", "38", "00", nullptr, nullptr},
      {"-1:2/3", -1, 2, 3, 0, "02", "00", "03", "00", nullptr, nullptr},
      {"1.5:2/3", 2, 2, 3, 0, "02", "00", "03", "00", nullptr, nullptr},
      {"2.5:2/3", 2, 2, 3, 0, "02", "00", "03", "00", nullptr, nullptr},
      {"1:32767/65.32767", 1, 32767, 65, 32767, "FF", "7F", "41", "00", "FF", "7F"},
      {"3:633/2 John", 3, 633, 2, 0, "79", "02", "02", "00", nullptr, nullptr},
      {"21:1/2.3x", 21, 1, 2, 3, "01", "00", "02", "00", "03", "00"},
      {"1:0007/0010.0002", 1, 7, 10, 2, "07", "00", "0A", "00", "02", "00"},
      {"1:00100/00005.000007", 1, 100, 5, 7, "64", "00", "05", "00", "07", "00"},
      {"1:", 1, 0, 0, 0, "00", "00", "00", "00", nullptr, nullptr},
      {"1:2/", 1, 2, 0, 0, "02", "00", "00", "00", nullptr, nullptr},
      // Zones of four digits and of more, and zones that are no plain digits.
      {"4095:1/1", 4095, 1, 1, 0, "01", "00", "01", "00", nullptr, nullptr},
      {"12345:1/1", 12345, 1, 1, 0, "01", "00", "01", "00", nullptr, nullptr},
      {"00001:2/3", 1, 2, 3, 0, "02", "00", "03", "00", nullptr, nullptr},
      {"+2:1/1", 2, 1, 1, 0, "01", "00", "01", "00", nullptr, nullptr},
      {"2 :1/1", 2, 1, 1, 0, "01", "00", "01", "00", nullptr, nullptr},
      {":1/1", 0, 1, 1, 0, "01", "00", "01", "00", nullptr, nullptr},
      {"7", 7, 0, 0, 0, "00", "00", "00", "00", nullptr, nullptr},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    FidoAddress a = Leftover();
    ParseAddress(c.text, a);
    EXPECT_EQ(a.zone, c.zone);
    EXPECT_EQ(a.net, c.net);
    EXPECT_EQ(a.node, c.node);
    EXPECT_EQ(a.point, c.point);
    EXPECT_EQ(SplitHexBytes(a.net).lo, c.netLo);
    EXPECT_EQ(SplitHexBytes(a.net).hi, c.netHi);
    EXPECT_EQ(SplitHexBytes(a.node).lo, c.nodeLo);
    EXPECT_EQ(SplitHexBytes(a.node).hi, c.nodeHi);
    if (c.pointLo != nullptr) {
      EXPECT_EQ(SplitHexBytes(a.point).lo, c.pointLo);
      EXPECT_EQ(SplitHexBytes(a.point).hi, c.pointHi);
    }
    // Read into a record with nothing in it: the same address.
    FidoAddress fresh;
    ParseAddress(c.text, fresh);
    EXPECT_EQ(fresh, a);
  }
}

// The working record serves one message after another: the point of one
// address does not stay behind for the next address without a point part.
TEST(ParseAddress, ThePointOfAnEarlierAddressDoesNotStay) {
  FidoAddress a;
  ParseAddress("2:5020/1.15", a);
  ParseAddress("1:234/56", a);
  EXPECT_EQ(a, (FidoAddress{1, 234, 56, 0}));
  EXPECT_EQ(AddressText(a), "1:234/56");
}

// A number that does not fit in 16 bits fails with code 6; the fields
// before it are set, the failing one and those after it keep what they
// held.
TEST(ParseAddress, OverflowLeavesTheEarlierFieldsSet) {
  struct Case {
    const char* text;
    long zone, net, node, point;
  };
  const Case cases[] = {
      {"40000:1/1", 111, 222, 333, 444},
      {"1:40000/1", 1, 222, 333, 444},
      {"1:32768/1", 1, 222, 333, 444},
      {"1:234/40000", 1, 234, 333, 444},
      {"1:234/5.40000", 1, 234, 5, 0},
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
  }
}

TEST(SplitHexBytes, LowAndHighByte) {
  struct Case {
    long value;
    const char *lo, *hi;
  };
  const Case cases[] = {
      {0, "00", "00"},     {2, "02", "00"},     {15, "0F", "00"},   {255, "FF", "00"},
      {256, "00", "01"},   {300, "2C", "01"},   {2748, "BC", "0A"}, {4096, "00", "10"},
      {5020, "9C", "13"},  {32767, "FF", "7F"}, {-1, "FF", "FF"},   {-32768, "00", "80"},
      {65535, "FF", "FF"}, {32768, "00", "80"},
  };
  for (const Case& c : cases) {
    HexBytes h = SplitHexBytes(c.value);
    EXPECT_EQ(h.lo, c.lo) << c.value;
    EXPECT_EQ(h.hi, c.hi) << c.value;
  }
}

// The one address type: the configuration's links, the export's messages
// and the import's words all print and compare alike, across the whole
// word a packet carries.
TEST(FidoAddress, Text) {
  struct Case {
    FidoAddress a;
    const char* text;
  };
  const Case cases[] = {
      {{2, 5020, 1, 0}, "2:5020/1"},
      {{1, 234, 567, 3}, "1:234/567.3"},
      {{0, 0, 0, 0}, "0:0/0"},
      {{65535, 65535, 65535, 65535}, "65535:65535/65535.65535"},
      {{1, 32768, 40000, 0}, "1:32768/40000"},
      {{-1, 2, 3, 0}, "-1:2/3"},  // a zone the export's parsing read below 0
      {{3, 0, 0, 1}, "3:0/0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressText(c.a), c.text);
}

TEST(FidoAddress, Comparisons) {
  struct Case {
    FidoAddress a, b;
    bool sameNode, sameAddress;
  };
  const Case cases[] = {
      {{1, 234, 567, 0}, {1, 234, 567, 0}, true, true},
      {{1, 234, 567, 3}, {1, 234, 567, 0}, true, false},
      {{1, 234, 567, 3}, {1, 234, 567, 4}, true, false},
      {{1, 234, 567, 3}, {1, 234, 567, 3}, true, true},
      {{2, 234, 567, 0}, {1, 234, 567, 0}, false, false},
      {{1, 235, 567, 0}, {1, 234, 567, 0}, false, false},
      {{1, 234, 568, 0}, {1, 234, 567, 0}, false, false},
      {{2, 234, 567, 3}, {1, 234, 567, 3}, false, false},  // the point alike, the node not
      // Words above 32767 are numbers like any other, not their 16-bit wrap.
      {{1, 65535, 1, 0}, {1, -1, 1, 0}, false, false},
      {{1, 40000, 65535, 65535}, {1, 40000, 65535, 65535}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AddressText(c.a) + " and " + AddressText(c.b));
    for (bool swapped : {false, true}) {
      const FidoAddress& a = swapped ? c.b : c.a;
      const FidoAddress& b = swapped ? c.a : c.b;
      EXPECT_EQ(SameNode(a, b), c.sameNode);
      EXPECT_EQ(SameAddress(a, b), c.sameAddress);
      EXPECT_EQ(a == b, c.sameAddress);
      EXPECT_EQ(a != b, !c.sameAddress);
    }
  }
}

}  // namespace
}  // namespace pel
