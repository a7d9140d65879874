/*
 * Tests that ParseFlavor turns a FLAVOR value into a kind, a lower-case packet extension and the
 * original text. They also check that ReadRunSettings carries the parsed value into Settings, and
 * that a run stops when the value is unknown or missing. FlavorProblem is expected to be empty
 * just for known kinds, and every name in kPacketFlavors must parse as a packet.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/caught.h"
#include "config/config.h"

namespace pel {
namespace {

struct FlavorCase {
  std::string value;
  Flavor::Kind kind;
  std::string extension;
};

TEST(ParseFlavor, EachFlavourInAnyCaseStoredAndTheRest) {
  // Matching ignores case but not length: a leading dot, a trailing blank, an extra letter or an
  // embedded NUL all give kUnknown, and MSG has no extension.
  const FlavorCase cases[] = {
      {"MSG", Flavor::kStored, ""},      {"msg", Flavor::kStored, ""},
      {"Msg", Flavor::kStored, ""},      {"OUT", Flavor::kPacket, "out"},
      {"out", Flavor::kPacket, "out"},   {"CUT", Flavor::kPacket, "cut"},
      {"Hut", Flavor::kPacket, "hut"},   {"dUT", Flavor::kPacket, "dut"},
      {"iut", Flavor::kPacket, "iut"},   {"", Flavor::kUnknown, ""},
      {"crash", Flavor::kUnknown, ""},   {".OUT", Flavor::kUnknown, ""},
      {"OUT ", Flavor::kUnknown, ""},    {"OU", Flavor::kUnknown, ""},
      {"OUTT", Flavor::kUnknown, ""},    {"MSGS", Flavor::kUnknown, ""},
      {"BSY", Flavor::kUnknown, ""},     {std::string("OUT\0", 4), Flavor::kUnknown, ""},
  };
  for (const FlavorCase& c : cases) {
    const Flavor f = ParseFlavor(c.value);
    EXPECT_EQ(f.kind, c.kind) << '"' << c.value << '"';
    EXPECT_EQ(f.extension, c.extension) << '"' << c.value << '"';
    // text keeps the value exactly as given, even when it is unknown.
    EXPECT_EQ(f.text, c.value);
    EXPECT_EQ(FlavorProblem(f).empty(), c.kind != Flavor::kUnknown) << '"' << c.value << '"';
  }
  for (const PacketFlavor& packet : kPacketFlavors) {
    EXPECT_EQ(ParseFlavor(packet.name).kind, Flavor::kPacket) << packet.name;
  }
}

// The key is read into its meaning with the others, and a run stops on a
// value that is neither, naming it.
TEST(ParseFlavor, ARunTakesTheParsedValueAndStopsOnAnUnknownOne) {
  const Settings s = ReadRunSettings(ParseConfigText("FLAVOR Cut\r\n"));
  EXPECT_EQ(s.flavor.kind, Flavor::kPacket);
  EXPECT_EQ(s.flavor.extension, "cut");
  // A packet flavour such as CUT means messages are not stored.
  EXPECT_FALSE(s.storedMessages());
  EXPECT_TRUE(ReadRunSettings(ParseConfigText("FLAVOR msg\r\n")).storedMessages());

  const Failure unknown = CaughtFailure([] { ReadRunSettings(ParseConfigText("FLAVOR crash\r\n")); });
  EXPECT_EQ(unknown.code, kIllegalArgument);
  EXPECT_EQ(unknown.what,
            "FLAVOR \"crash\" is not a flavour a mailer sends: set MSG for stored messages, or OUT, "
            "CUT, HUT, DUT or IUT (normal, crash, hold, direct, immediate) for packets");
  // A configuration without FLAVOR fails as well; rfind at position 0 checks only the start of the
  // message.
  const Failure unset = CaughtFailure([] { ReadRunSettings(ParseConfigText("SYSOP Joe\r\n")); });
  EXPECT_EQ(unset.code, kIllegalArgument);
  EXPECT_EQ(unset.what.rfind("FLAVOR is not set in PELIDOR.CFG: set MSG", 0), 0u) << unset.what;
}

}  // namespace
}  // namespace pel
