/*
 * Tests how the link keys (ROUTEn, PKTPWDn, PKTTYPE, CHRS, TZUTC) go from configuration text
 * through ReadSettings into plain strings in Settings, then through ReadLinkSettings into typed
 * routes, passwords and flags. Each test writes its text with CRLF line ends and passes it through
 * Read, so parsing and reading always run in that order. Malformed values are caught as failures
 * and checked for their code, their words and the absence of any password, and the same text is
 * also given to DiagnoseConfig. MatchingRoute and PasswordFor are then checked against the typed
 * LinkSettings.
 */
#include "config/links.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/caught.h"
#include "config/config.h"
#include "config/diagnostics.h"
#include "config/settings.h"

namespace pel {
namespace {

// Every test goes through this pair, so a key's value reaches Settings exactly as ReadSettings
// leaves it after parsing.
Settings Read(const std::string& text) { return ReadSettings(ParseConfigText(text)); }

// The lookup compares a key as the start of a line: a key that begins with
// another key's name would take that key's lines (and the other way round).
TEST(LinkKeys, NoKeyBeginsWithAnotherKeysName) {
  for (const ConfigKey& a : kConfigKeys) {
    for (const ConfigKey& b : kConfigKeys) {
      // Entries are compared by address, since every name begins with itself; two entries holding
      // the same name would still fail the check below.
      if (&a == &b) continue;
      const std::string an = a.name, bn = b.name;
      // substr clips at the length of bn, so a shorter bn never equals a longer an; were ROUTE1
      // and ROUTE10 both listed, that pair would fail here.
      EXPECT_NE(bn.substr(0, an.size()), an) << bn << " begins with " << an;
    }
  }
}

// Every new key reaches its own setting, and only through its own line.
TEST(LinkKeys, EachKeyReadsItsOwnLine) {
  // Keys are numbered from 1 but kept from index 0, so ROUTE1 lands in routes[0] and ROUTE9 in
  // routes[8]; the value is the rest of the line after the key, with inner blanks kept as written
  // ("*  1:234/1").
  Settings s = Read(
      "ROUTE1 2:* 2:5020/1\r\nROUTE9 *  1:234/1\r\nPKTPWD3 2:5020/1 Secret\r\nPKTTYPE 2+\r\n"
      "CHRS CP437 2\r\nTZUTC 1\r\nINTL 1\r\nAKA1 2:5020/999\r\n");
  EXPECT_EQ(s.routes[0], "2:* 2:5020/1");
  EXPECT_EQ(s.routes[8], "*  1:234/1");
  EXPECT_EQ(s.packetPasswords[2], "2:5020/1 Secret");
  EXPECT_EQ(s.packetType, "2+");
  EXPECT_EQ(s.charset, "CP437 2");
  EXPECT_EQ(s.tzutc, "1");
  EXPECT_TRUE(s.intl);
  EXPECT_EQ(s.akas[0], "2:5020/999");
  // ROUTE2 to ROUTE8 are not written, so their slots stay empty strings, which ReadLinkSettings
  // does not turn into routes.
  for (int i = 1; i < 8; ++i) EXPECT_EQ(s.routes[static_cast<size_t>(i)], "") << i;

  LinkSettings links = ReadLinkSettings(s);
  // Only the two filled slots become Route entries, and number keeps the key's digit (1 and 9),
  // not the entry's place in the list.
  ASSERT_EQ(links.routes.size(), 2u);
  EXPECT_EQ(links.routes[0].number, 1);
  EXPECT_EQ(links.routes[0].scope, RouteScope::kZone);
  EXPECT_EQ(AddressText(links.routes[0].via), "2:5020/1");
  EXPECT_EQ(links.routes[1].number, 9);
  EXPECT_EQ(links.routes[1].scope, RouteScope::kAll);
  ASSERT_EQ(links.passwords.size(), 1u);
  EXPECT_EQ(links.passwords[0].password, "Secret");
  // A PKTTYPE of "2+" is what sets typePlus; CHRS passes through as its raw text.
  EXPECT_TRUE(links.typePlus);
  EXPECT_EQ(links.chrs, "CP437 2");
  EXPECT_TRUE(links.tzutc);
}

TEST(LinkKeys, NoneSetMeansNothingChanges) {
  // ADDRESS is no link key, and PKTTYPE 2 with TZUTC 0 are written values that still leave
  // typePlus and tzutc false.
  LinkSettings links = ReadLinkSettings(Read("ADDRESS 1:234/567\r\nPKTTYPE 2\r\nTZUTC 0\r\n"));
  EXPECT_TRUE(links.routes.empty());
  EXPECT_TRUE(links.passwords.empty());
  EXPECT_FALSE(links.typePlus);
  EXPECT_EQ(links.chrs, "");
  EXPECT_FALSE(links.tzutc);
}

// A malformed value stops the run with words naming the key; a password
// never appears in them.
TEST(LinkKeys, MalformedValuesAreConfigurationFailuresInWords) {
  struct Case {
    const char* line;
    const char* words;
  };
  // The expected words need only begin the message after "PELIDOR.CFG: ". The literal "S\xE9"
  // "CRET" is split in two because a hex escape would otherwise also take the hex digit C.
  const Case cases[] = {
      {"PKTPWD1 2:5020/1 NINECHARS", "PKTPWD1: the password has 9 characters"},
      {"PKTPWD2 2:5020/1", "PKTPWD2: needs an address and a password"},
      {"PKTPWD1 2:5020/1 two words", "PKTPWD1: holds more than an address and a password"},
      {"PKTPWD1 5020/1 SECRET", "PKTPWD1: the first word is no address"},
      {"PKTPWD1 SECRET 2:5020/1", "PKTPWD1: the first word is no address"},
      {"PKTPWD1 2:5020/1 S\xE9" "CRET", "PKTPWD1: the password holds a character that is not printable"},
      {"PKTTYPE 3", "PKTTYPE: \"3\" is no packet type"},
      {"PKTTYPE", "PKTTYPE: \"1\" is no packet type"},
      {"PKTTYPE 2 +", "PKTTYPE: \"2 +\" is no packet type"},
      {"ROUTE1 *", "ROUTE1: needs a pattern and a via address"},
      {"ROUTE4 2:* 2:5020", "ROUTE4: the via address \"2:5020\" is not written as zone:net/node"},
      {"ROUTE1 2:5020/1.3 2:5020/1", "ROUTE1: the pattern \"2:5020/1.3\" is none of"},
      {"ROUTE1 2:*/1 2:5020/1", "ROUTE1: the pattern \"2:*/1\" is none of"},
      {"ROUTE1 0:* 2:5020/1", "ROUTE1: the pattern \"0:*\" is none of"},
      {"ROUTE1 * 2:5020/1.4", "ROUTE1: the via address 2:5020/1.4 is a point"},
      {"ROUTE1 * 2:99999/1", "ROUTE1: the via address \"2:99999/1\" is not written"},
      {"ROUTE1 * 2:5020/1 3:*", "ROUTE1: holds more than a pattern and a via address"},
      {"CHRS CP437", "CHRS: needs an identifier and a level"},
      {"CHRS CP437 9", "CHRS: the level \"9\" is not 1, 2, 3 or 4"},
      {"CHRS VERYLONGNAME 2", "CHRS: the identifier is longer than 8 characters"},
      {"TZUTC yes", "TZUTC: \"yes\" is neither 0 nor 1"},
      {"PKTPWD1 2:5020/1 ABC\r\nPKTPWD2 2:5020/1 DEF", "PKTPWD2: names 2:5020/1 again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // CaughtFailure turns the stopped run into a value to inspect; the CRLF is added because the
    // cases carry no line end of their own.
    Failure f = CaughtFailure([&] { ReadLinkSettings(Read(std::string(c.line) + "\r\n")); });
    EXPECT_EQ(f.code, kIllegalArgument) << f.what;
    // Requiring find to return 0 makes the message start with the file name and then the key.
    EXPECT_EQ(f.what.find(std::string("PELIDOR.CFG: ") + c.words), 0u) << f.what;
    // Every secret is checked against every message, so no case's message may show any case's
    // password.
    for (const char* secret : {"NINECHARS", "SECRET", "ABC", "DEF"}) {
      EXPECT_EQ(f.what.find(secret), std::string::npos) << f.what;
    }
    // The check tells the same, in its own line for the key.
    bool reported = false;
    // DiagnoseConfig reports findings instead of stopping, and its findings must not show a
    // password either.
    for (const Finding& finding : DiagnoseConfig(std::string(c.line) + "\r\n").findings) {
      if (finding.severity == Severity::kProblem &&
          finding.text.find("a run stops while reading the configuration") != std::string::npos) {
        reported = true;
      }
      for (const char* secret : {"NINECHARS", "SECRET", "ABC", "DEF"}) {
        EXPECT_EQ(finding.text.find(secret), std::string::npos) << finding.text;
      }
    }
    // Only single-line cases must report the stopping problem; the two-line duplicate-address case
    // is still checked for secrets above.
    if (std::string(c.line).find("\r\n") == std::string::npos) {
      EXPECT_TRUE(reported);
    }
  }
}

TEST(LinkKeys, PasswordsAreShownMasked) {
  // Only the word after the address is replaced, always with eight asterisks whatever the
  // password's length (six letters here).
  EXPECT_EQ(ShownKeyValue("PKTPWD1", "2:5020/1 Secret"), "2:5020/1 ********");
  // Written in the wrong place, it is hidden all the same.
  EXPECT_EQ(ShownKeyValue("PKTPWD1", "Secret"), "********");
  // When the first word is no address, the whole value is masked.
  EXPECT_EQ(ShownKeyValue("PKTPWD1", "Secret 2:5020/1"), "********");
  EXPECT_EQ(ShownKeyValue("PKTPWD1", ""), "");
  EXPECT_EQ(ShownKeyValue("ROUTE1", "* 2:5020/1"), "* 2:5020/1");
  EXPECT_EQ(MaskedPassword(""), "(none)");
  EXPECT_EQ(MaskedPassword("x"), "********");

  // The check's lines for the key, its repetition and a value that begins
  // with a blank never show it.
  const std::string text =
      "PKTPWD1 2:5020/1 Secret\r\nPKTPWD1 2:5020/2 Hidden\r\nPKTPWD2  2:5020/3 Covert\r\n"
      "PKTPWD30 2:5020/4 Veiled\r\n";
  bool shown = false;
  for (const Finding& f : DiagnoseConfig(text).findings) {
    // A finding shows the key, the masked value in quotes and the line it came from.
    if (f.text == "PKTPWD1: \"2:5020/1 ********\" (line 1)") shown = true;
    for (const char* secret : {"Secret", "Hidden", "Covert", "Veiled"}) {
      EXPECT_EQ(f.text.find(secret), std::string::npos) << f.text;
    }
  }
  EXPECT_TRUE(shown);
}

// First matching route in number order; a node pattern covers its points.
TEST(MatchingRoute, FirstMatchInNumberOrder) {
  // ROUTE2 covers net 2:5020, ROUTE3 one node inside it, ROUTE5 zone 2, ROUTE6 one node of zone 3,
  // and ROUTE9 every address.
  Settings s = Read(
      "ROUTE2 2:5020/* 2:5020/100\r\nROUTE3 2:5020/7 2:5020/200\r\nROUTE5 2:* 2:5030/1\r\n"
      "ROUTE6 3:633/2 3:633/1\r\nROUTE9 * 1:234/1\r\n");
  LinkSettings links = ReadLinkSettings(s);
  struct Case {
    FidoAddress destination;
    int route;  // 0: none
  };
  const Case cases[] = {
      {{2, 5020, 7, 0}, 2},    // the net pattern comes first in number order
      {{2, 5020, 9, 4}, 2},    // points too
      {{2, 5030, 7, 0}, 5},    // zone
      {{3, 633, 2, 0}, 6},     // the node
      {{3, 633, 2, 12}, 6},    // its points
      {{3, 633, 3, 0}, 9},     // another node of that net: only *
      {{1, 234, 5, 0}, 9},
      {{4, 1, 1, 0}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AddressText(c.destination));
    // 2:5020/7 matches ROUTE2, ROUTE3 and ROUTE5 alike; the lowest number, 2, is the one returned.
    const Route* r = MatchingRoute(links, c.destination);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->number, c.route);
  }
  // With no "*" route, another node of 1:234, another zone and another net each match nothing.
  LinkSettings some = ReadLinkSettings(Read("ROUTE1 2:* 2:5020/1\r\nROUTE2 1:234/5 1:234/1\r\n"));
  for (FidoAddress none : {FidoAddress{1, 234, 6, 0}, FidoAddress{3, 2, 5, 0},
                           FidoAddress{1, 235, 5, 0}}) {
    EXPECT_EQ(MatchingRoute(some, none), nullptr) << AddressText(none);
  }
}

TEST(PasswordFor, ThePacketsOwnAddressPointsIncluded) {
  LinkSettings links =
      ReadLinkSettings(Read("PKTPWD1 2:5020/1 UPLINK\r\nPKTPWD2 1:234/567.3 POINT\r\n"));
  // Unlike routes, passwords match the whole address, point included: 1:234/567 gets no password,
  // and neither does a point of 2:5020/1.
  EXPECT_EQ(PasswordFor(links, {2, 5020, 1, 0}), "UPLINK");
  EXPECT_EQ(PasswordFor(links, {1, 234, 567, 3}), "POINT");
  EXPECT_EQ(PasswordFor(links, {1, 234, 567, 0}), "");
  EXPECT_EQ(PasswordFor(links, {2, 5020, 1, 1}), "");
  EXPECT_EQ(PasswordFor(links, {1, 5020, 1, 0}), "");
}

}  // namespace
}  // namespace pel
