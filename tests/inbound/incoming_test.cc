/*
 * Tests how a FidoNet message from a packet becomes one or more board posts, and how its dupe key
 * is made, written, read and pruned. Letter builds one baseline message and each test changes only
 * the fields it is about. Posted runs PostMessage with a fixed import clock and the board's
 * recipients, and LinesOf and Shown turn the results into text that gtest can compare and print.
 * The sections follow the conversion: addresses from the INTL, TOPT and FMPT kludges, header
 * names, dates and routing, the body's bytes and wrapping, the split into numbered parts, and
 * finally dupe keys, dupe lines and pruning.
 */
#include "inbound/incoming.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../support/formats.h"
#include "fido/address.h"
#include "text/rules.h"

namespace pel {
namespace {

using Lines = std::vector<std::string>;

// A message from net 250 node 1 to 234/567 in a packet for zone 1, as a
// reader would hand it over (without INTL both are in zone 1); each test
// changes what it is about.
InboundMessage Letter(std::string body = "Hello there.\r") {
  // Each field is set so that a test which leaves it alone gets a known result; the header and
  // first-line expectations below depend on these exact values.
  InboundMessage m;
  m.fromName = "Anna Berg";
  m.toName = "John Smith";
  m.subject = "Your question";
  m.dateText = "05 Jan 92  10:30:15";
  m.origNet = 250;
  m.origNode = 1;
  m.destNet = 234;
  m.destNode = 567;
  // Without INTL the addresses take this zone, which is why later expected FROM: lines read
  // 1:250/1.
  m.packetDestZone = 1;
  m.body = std::move(body);
  return m;
}

// When a message's own date does not read, the header takes this clock instead, shortened to
// "03-14-26" and "21:05.09", as the date test checks.
const ImportClock kNow{"03-14-2026", "21:05:09"};
// The name given here is routed to SYSOP when mail is addressed to it, and a remote sender using
// it gets the [R] mark, as the routing and sender tests show.
const Recipients kBoard{"Fred Flint"};

// The 1 passed here matches the value given to DestinationOf and OriginOf in the address test,
// where a packet zone of 0 resolves to zone 1.
PostedMessage Posted(const InboundMessage& m, const Recipients& who = kBoard) {
  return PostMessage(m, 1, who, kNow);
}

// The bytes with control and high bytes as \xNN, for a readable difference.
std::string Shown(const std::string& bytes) { return testfmt::Printable(bytes); }

// Each line is bracketed, so empty lines and trailing blanks show up in a failure message instead
// of vanishing.
std::string Shown(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += "[" + Shown(l) + "]\n";
  return out;
}

// The point defaults to 0, which AddressText leaves out, so Addr(1, 234, 567) reads "1:234/567".
FidoAddress Addr(long zone, long net, long node, long point = 0) {
  FidoAddress a;
  a.zone = zone;
  a.net = net;
  a.node = node;
  a.point = point;
  return a;
}

// ---- Addresses

TEST(IncomingAddresses, IntlElseThePackedHeaderInThePacketsZoneAndPointsFromToptFmpt) {
  // dest and orig are the addresses expected after resolution; packetZone replaces the packet
  // destination zone that Letter sets.
  struct Case {
    const char* what;
    std::string body;
    long packetZone;
    FidoAddress dest, orig;
  };
  // INTL is read only when both of its addresses carry a zone and every part is at most 65535;
  // otherwise the packed header's net and node are used with the packet's zone. Points come only
  // from TOPT and FMPT, never from points written in INTL. Only the first INTL and the first TOPT
  // count, and a value that is not a number, or is above 65535, gives point 0.
  const Case cases[] = {
      {"no INTL: the packet's zone", "Hi\r", 2, Addr(2, 234, 567), Addr(2, 250, 1)},
      {"no INTL, packet zone 0: the main zone", "Hi\r", 0, Addr(1, 234, 567), Addr(1, 250, 1)},
      {"INTL wins over the packed header and the packet's zone",
       "\x01INTL 3:30/300 4:40/400\rHi\r", 2, Addr(3, 30, 300), Addr(4, 40, 400)},
      {"INTL with points", "\x01INTL 3:30/300 4:40/400\r\x01TOPT 7\r\x01" "FMPT 9\rHi\r", 2,
       Addr(3, 30, 300, 7), Addr(4, 40, 400, 9)},
      {"TOPT without INTL: a point of the packed header's node", "\x01TOPT 12\rHi\r", 0,
       Addr(1, 234, 567, 12), Addr(1, 250, 1)},
      {"CR LF line ends", "\x01INTL 3:30/300 4:40/400\r\n\x01TOPT 7\r\nHi\r\n", 2,
       Addr(3, 30, 300, 7), Addr(4, 40, 400)},
      {"INTL with one address: not read", "\x01INTL 3:30/300\rHi\r", 2, Addr(2, 234, 567),
       Addr(2, 250, 1)},
      {"INTL without zones: not read", "\x01INTL 30/300 40/400\rHi\r", 2, Addr(2, 234, 567),
       Addr(2, 250, 1)},
      {"INTL above 65535: not read", "\x01INTL 3:70000/300 4:40/400\rHi\r", 2,
       Addr(2, 234, 567), Addr(2, 250, 1)},
      {"INTL with points written: the points are not taken from it",
       "\x01INTL 3:30/300.5 4:40/400.6\rHi\r", 2, Addr(3, 30, 300), Addr(4, 40, 400)},
      {"TOPT not a number: point 0", "\x01TOPT x7\r\x01" "FMPT 99999\rHi\r", 1,
       Addr(1, 234, 567), Addr(1, 250, 1)},
      {"the first INTL and TOPT count",
       "\x01INTL 3:30/300 4:40/400\r\x01INTL 5:5/5 6:6/6\r\x01TOPT 1\r\x01TOPT 2\r", 2,
       Addr(3, 30, 300, 1), Addr(4, 40, 400)},
      {"a kludge name inside the text is no kludge", "INTL 3:30/300 4:40/400\rTOPT 5\r", 2,
       Addr(2, 234, 567), Addr(2, 250, 1)},
  };
  // Each case is checked twice: once through the standalone resolvers and once through the full
  // PostMessage, so the two paths cannot drift apart.
  for (const Case& c : cases) {
    InboundMessage m = Letter(c.body);
    m.packetDestZone = c.packetZone;
    // The kludges are parsed once and handed to both resolvers, which read the same INTL, TOPT and
    // FMPT values.
    Kludges k = ReadKludges(m.body);
    EXPECT_EQ(AddressText(DestinationOf(m, k, 1)), AddressText(c.dest)) << c.what;
    EXPECT_EQ(AddressText(OriginOf(m, k, 1)), AddressText(c.orig)) << c.what;
    PostedMessage p = Posted(m);
    EXPECT_EQ(p.destination, c.dest) << c.what;
    EXPECT_EQ(p.origin, c.orig) << c.what;
  }
}

// A destination belongs to the board only when zone, net, node and point all equal one of the
// board's addresses.
TEST(IncomingAddresses, ForTheBoardWhenAllFourPartsEqualAnAddressOfTheBoard) {
  FidoAddress main, aka, pointAka;
  ParseAddress("1:234/567", main);
  ParseAddress("2:250/1", aka);
  ParseAddress("3:33/3.4", pointAka);
  // The third address carries point 4, so only 3:33/3.4 matches it, and a plain 3:33/3 does not.
  const std::vector<FidoAddress> board = {main, aka, pointAka};
  struct Case {
    FidoAddress dest;
    bool ours;
  };
  // Zone 0 is not treated as a wildcard, and a point of the main address is someone else's mail.
  const Case cases[] = {
      {Addr(1, 234, 567), true},    {Addr(2, 250, 1), true},     {Addr(3, 33, 3, 4), true},
      {Addr(1, 234, 567, 1), false}, {Addr(3, 33, 3), false},    {Addr(4, 234, 567), false},
      {Addr(1, 234, 568), false},   {Addr(1, 235, 567), false},  {Addr(0, 234, 567), false},
      {Addr(1, 65535, 567), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBoardAddress(c.dest, board), c.ours) << AddressText(c.dest);
  }
  // With no board addresses nothing is the board's.
  EXPECT_FALSE(IsBoardAddress(Addr(1, 234, 567), {}));
}

TEST(IncomingAddresses, TextWithThePointOnlyWhenThereIsOne) {
  // The point is written only when it is nonzero; 0:0/0 still prints every part.
  EXPECT_EQ(AddressText(Addr(1, 234, 567)), "1:234/567");
  EXPECT_EQ(AddressText(Addr(2, 250, 1, 5)), "2:250/1.5");
  EXPECT_EQ(AddressText(Addr(65535, 65535, 65535, 65535)), "65535:65535/65535.65535");
  EXPECT_EQ(AddressText(Addr(0, 0, 0)), "0:0/0");
}

// ---- The whole message

TEST(PostMessage, AnOrdinaryReplyLineByLine) {
  // INTL gives 2:250/1 as the origin, and that address appears on both the FROM line and the Reply
  // line; the MSGID and INTL kludge lines do not appear in the body.
  InboundMessage m = Letter("\x01INTL 1:234/567 2:250/1\r\x01MSGID: 2:250/1 12345678\r"
                            "Hello John,\r\rthe answer is yes.\r--- editor\r");
  PostedMessage p = Posted(m);
  // No CHRS line is present, so no character set goes unshown.
  EXPECT_TRUE(p.posted);
  EXPECT_EQ(p.unshownCharset, "");
  ASSERT_EQ(p.parts.size(), 1u);
  const PostedHeader& h = p.parts[0].header;
  // Header fields are upper-cased, while the FROM line keeps the name as it was sent.
  EXPECT_EQ(h.from, "ANNA BERG");
  EXPECT_EQ(h.to, "JOHN SMITH");
  EXPECT_EQ(h.subject, "YOUR QUESTION");
  // "05 Jan 92  10:30:15" becomes MM-DD-YY "01-05-92" and "10:30.15", with a dot before the
  // seconds.
  EXPECT_EQ(h.date, "01-05-92");
  EXPECT_EQ(h.time, "10:30.15");
  // The post starts with the FROM line, the reply hint naming the origin and a blank line; the
  // body follows, with its blank line and the "--- editor" line kept.
  const Lines expected = {
      "FROM: 2:250/1 Anna Berg",
      "Reply: make the first line of your message   TO: 2:250/1",
      "",
      "Hello John,",
      "",
      "the answer is yes.",
      "--- editor",
  };
  EXPECT_EQ(Shown(LinesOf(p.parts[0])), Shown(expected));
}

TEST(PostMessage, AFidoDateThatDoesNotReadGivesTheImportsOwnDateAndTime) {
  // Empty text, free text, day 32 and hour 25 all fall back to the import clock kNow.
  for (const char* date : {"", "yesterday", "32 Jan 92  10:30:15", "05 Jan 92  25:00:00"}) {
    InboundMessage m = Letter();
    m.dateText = date;
    const PostedMessage p = Posted(m);
    const PostedHeader& h = p.parts.at(0).header;
    EXPECT_EQ(h.date, "03-14-26") << date;
    EXPECT_EQ(h.time, "21:05.09") << date;
  }
  // This second date form has no seconds, so the time is given as ".00".
  InboundMessage seadog = Letter();
  seadog.dateText = "Sun  5 Jan 92 10:30";
  EXPECT_EQ(Posted(seadog).parts.at(0).header.date, "01-05-92");
  EXPECT_EQ(Posted(seadog).parts.at(0).header.time, "10:30.00");
}

TEST(ReadFidoDate, BothFormsAndOnlyRealDatesAndTimes) {
  struct Case {
    const char* text;
    const char* date;  // empty: does not read
    const char* time;
  };
  // The first form is "DD Mon YY  HH:MM:SS" and the second is "Day DD Mon YY HH:MM" without
  // seconds. Each form rejects the other's time, a four-digit year, an impossible day, hour 24,
  // minute or second 60, trailing text, and malformed clock fields.
  const Case cases[] = {
      {"05 Jan 92  10:30:15", "01-05-92", "10:30:15"},
      {"31 Dec 99  23:59:59", "12-31-99", "23:59:59"},
      {" 5 Jan 92  10:30:15", "01-05-92", "10:30:15"},
      {"05 jan 92  00:00:00", "01-05-92", "00:00:00"},
      {"29 Feb 00  12:00:00", "02-29-00", "12:00:00"},  // 2000 was a leap year
      {"29 Feb 96  12:00:00", "02-29-96", "12:00:00"},
      {"30 Apr 26  1:02:03", "04-30-26", "01:02:03"},
      {"Sun  5 Jan 92 10:30", "01-05-92", "10:30:00"},
      {"Thu 12 Mar 26 21:03", "03-12-26", "21:03:00"},
      {"29 Feb 97  12:00:00", "", ""},
      {"31 Apr 92  10:30:15", "", ""},
      {"00 Jan 92  10:30:15", "", ""},
      {"05 Foo 92  10:30:15", "", ""},
      {"05 Jan 1992 10:30:15", "", ""},
      {"05 Jan 92  24:00:00", "", ""},
      {"05 Jan 92  10:60:00", "", ""},
      {"05 Jan 92  10:30:60", "", ""},
      {"05 Jan 92  10:30", "", ""},           // the first form needs seconds
      {"Sun  5 Jan 92 10:30:15", "", ""},     // the second form has none
      {"Xyz  5 Jan 92 10:30", "", ""},
      {"05 Jan 92  10:30:15 extra", "", ""},
      {"05 Jan 92  10::15", "", ""},
      {"05 Jan 92  103:0:15", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::optional<BoardDate> d = ReadFidoDate(c.text);
    // A case with an empty date string must not read at all; otherwise both the date and the time
    // are compared.
    EXPECT_EQ(d.has_value(), *c.date != '\0') << c.text;
    if (d) {
      EXPECT_EQ(d->date, c.date) << c.text;
      EXPECT_EQ(d->time, c.time) << c.text;
    }
  }
}

// ---- Header names

TEST(PostMessage, NamesInTheBoardsCapitalsAfterTheCharacterSetIsMapped) {
  struct Case {
    const char* what;
    std::string chrs;  // the CHRS line, empty for none
    std::string from, fromHeader, fromLine;
  };
  // The CHRS line selects how the name's bytes are mapped into the board's character set. The
  // header's capitals then drop the marks from marked letters, while the FROM line keeps the
  // mapped bytes. A letter with no glyph becomes "?". In the header, odd bytes such as underscore,
  // braces, controls and high bytes become blanks, and byte 227 becomes a blank in the header but
  // "?" on the FROM line.
  const Case cases[] = {
      {"code page 437 marks", "", "J\x94rg M\x81ller", "JORG MULLER", "FROM: 1:250/1 J\x94rg M\x81ller"},
      {"Latin-1 marks", "\x01" "CHRS: LATIN-1 2\r", "J\xF6rg M\xFCller", "JORG MULLER",
       "FROM: 1:250/1 J\x94rg M\x81ller"},
      {"UTF-8 marks", "\x01" "CHRS: UTF-8 4\r", "Ren\xC3\xA9 Stra\xC3\x9F" "e", "RENE STRASSE",
       "FROM: 1:250/1 Ren\x82 Stra\xE1" "e"},
      {"a letter with no glyph", "\x01" "CHRS: UTF-8 4\r", "Jo\xC3\xA3o", "JO?O",
       "FROM: 1:250/1 Jo?o"},
      {"odd bytes to blanks", "", "a_b{c}\x01\xB0z", "A B C   Z", "FROM: 1:250/1 a_b{c} \xB0z"},
      {"blanks around removed", "", "  Anna  ", "ANNA", "FROM: 1:250/1 Anna"},
      {"byte 227 in a name", "", "Pi \xE3 man", "PI   MAN", "FROM: 1:250/1 Pi ? man"},
  };
  for (const Case& c : cases) {
    // The CHRS line, when a case has one, comes first in the body, so the name is mapped with that
    // character set.
    InboundMessage m = Letter(c.chrs + "Hi\r");
    m.fromName = c.from;
    PostedMessage p = Posted(m);
    EXPECT_EQ(Shown(p.parts.at(0).header.from), Shown(c.fromHeader)) << c.what;
    EXPECT_EQ(Shown(LinesOf(p.parts.at(0)).at(0)), Shown(c.fromLine)) << c.what;
  }
}

TEST(PostMessage, CutsAtTheFieldWidthsWithTheFullTextsInTheBody) {
  // The header fields are 31, 22 and 25 bytes wide; these values sit exactly at each width.
  const std::string from31(31, 'f'), to22(22, 't'), subject25(25, 's');
  struct Case {
    std::string from, to, subject;
    std::string fromHeader, toHeader, subjectHeader;
    Lines extra;  // the lines between the reply hint and the blank line
  };
  // One byte past a width adds a "Full from:", "Full to:" or "Full subject:" line holding the
  // whole text. Trailing blanks are trimmed before the length is measured, so they never add a
  // line. A cut that ends on a blank drops that blank, so the 22-byte cut of the 25-byte name
  // leaves 21 bytes.
  const Case cases[] = {
      {from31, to22, subject25, std::string(31, 'F'), std::string(22, 'T'), std::string(25, 'S'),
       {}},
      {from31 + "x", to22, subject25, std::string(31, 'F'), std::string(22, 'T'),
       std::string(25, 'S'), {"Full from: " + from31 + "x"}},
      {from31, to22 + "x", subject25, std::string(31, 'F'), std::string(22, 'T'),
       std::string(25, 'S'), {"Full to: " + to22 + "x"}},
      {from31, to22, subject25 + "x", std::string(31, 'F'), std::string(22, 'T'),
       std::string(25, 'S'), {"Full subject: " + subject25 + "x"}},
      {"Bartholomew Alexander Higginbotham", "Maximilian Theodor Wolfgang",
       "Re: the meeting next Tuesday", "BARTHOLOMEW ALEXANDER HIGGINBOT", "MAXIMILIAN THEODOR WOL",
       "RE: THE MEETING NEXT TUES",
       {"Full from: Bartholomew Alexander Higginbotham", "Full to: Maximilian Theodor Wolfgang",
        "Full subject: Re: the meeting next Tuesday"}},
      // Trailing blanks make nothing longer; a blank at the cut is not kept.
      {from31 + "   ", "John Smith   ", "Short   ", std::string(31, 'F'), "JOHN SMITH", "SHORT", {}},
      {"Anna", "Maximilian Theodor Wo xyz", "Hi", "ANNA", "MAXIMILIAN THEODOR WO", "HI",
       {"Full to: Maximilian Theodor Wo xyz"}},
  };
  for (const Case& c : cases) {
    InboundMessage m = Letter();
    m.fromName = c.from;
    m.toName = c.to;
    m.subject = c.subject;
    PostedMessage p = Posted(m);
    const PostedPart& part = p.parts.at(0);
    const Lines partLines = LinesOf(part);
    EXPECT_EQ(part.header.from, c.fromHeader) << c.from;
    EXPECT_EQ(part.header.to, c.toHeader) << c.to;
    EXPECT_EQ(part.header.subject, c.subjectHeader) << c.subject;
    // Letter's body is one line, so what lies between the first two lines and the blank line plus
    // that body line is exactly the set of extra Full lines.
    Lines between(partLines.begin() + 2, partLines.end() - 2);
    EXPECT_EQ(Shown(between), Shown(c.extra)) << c.from << " / " << c.to << " / " << c.subject;
    // The blank line always separates the lines before the body from the body itself.
    EXPECT_EQ(partLines.end()[-2], "");
  }
}

TEST(PostMessage, MailForTheSysopGoesToSysopAndForAllOrAnUnknownNameToUnknownTo) {
  // The user list holds name keys, which are capitals already cut to 22.
  const std::set<std::string> users = {"JOHN SMITH", "ANNA BERG", "ALL"};
  struct Case {
    const char* to;
    bool userList;
    const char* header;
    const char* originally;  // empty: no such line
  };
  // The board's own name, the SYSOP name and All are routed with an "Originally to:" line; SYSOP
  // itself and an empty name go to SYSOP without one. A name is recognised only when its name key
  // matches, so extra inner blanks make it another name. With a list, unknown names go to the
  // unknownTo name; without one, they are posted as written.
  const Case cases[] = {
      {"SYSOP", false, "SYSOP", ""},
      {"Sysop", false, "SYSOP", ""},
      {"Pelidor", false, "SYSOP", "Originally to: Pelidor"},
      {"fred flint", false, "SYSOP", "Originally to: fred flint"},
      {" Fred  Flint", false, "FRED  FLINT", ""},  // another name, byte for byte
      {"John Smith", false, "JOHN SMITH", ""},
      {"Nobody Known", false, "NOBODY KNOWN", ""},
      {"", false, "SYSOP", ""},
      {"John Smith", true, "JOHN SMITH", ""},
      {"john smith  ", true, "JOHN SMITH", ""},
      {"Nobody Known", true, "CO-SYSOP", "Originally to: Nobody Known"},
      {"Fred Flint", true, "SYSOP", "Originally to: Fred Flint"},
      {"Sysop", true, "SYSOP", ""},
      // Mail to all is no caller's, with or without a user list (even one
      // that names ALL).
      {"All", false, "CO-SYSOP", "Originally to: All"},
      {" ALL ", true, "CO-SYSOP", "Originally to: ALL"},
      {"Allan", false, "ALLAN", ""},
      {"All Users", false, "ALL USERS", ""},
  };
  for (const Case& c : cases) {
    Recipients who = kBoard;
    // The unknown-to name is upper-cased in the header, giving "CO-SYSOP".
    who.unknownTo = "Co-Sysop";
    // The list is used only when it is given; without it every other name is posted to as written.
    if (c.userList) who.known = &users;
    InboundMessage m = Letter();
    m.toName = c.to;
    PostedMessage p = Posted(m, who);
    const PostedPart& part = p.parts.at(0);
    const Lines partLines = LinesOf(part);
    EXPECT_EQ(part.header.to, c.header) << "'" << c.to << "'";
    Lines between(partLines.begin() + 2, partLines.end() - 2);
    Lines expected;
    if (*c.originally) expected.push_back(c.originally);
    EXPECT_EQ(Shown(between), Shown(expected)) << "'" << c.to << "'";
  }
}

// A sender from elsewhere under a name the board knows as its own (SYSOP,
// PELIDOR, the SYSOP name, a USERLIST name; compared as name keys) is
// marked in the header's From, so that no caller, nor Pelidor, is taken
// for him; the FROM: line keeps the name as sent.
TEST(PostMessage, ARemoteSenderUnderALocalNameIsMarked) {
  // The third entry is only 21 bytes long, so it matches any longer name that has those same 22
  // leading bytes once the key cut and trim are applied.
  const std::set<std::string> users = {"JOHN SMITH", "JORG MULLER", "BARTHOLOMEW ALEXANDER"};
  struct Case {
    std::string from;
    bool userList;
    std::string header;
    Lines extra;  // the lines between the reply hint and the blank line
  };
  // A mark of " [R]" is added when the sender's name key is SYSOP, the board's name, the sysop's
  // name or a listed user. Names are compared as keys, so case and outer blanks do not matter, but
  // inner blanks do. To fit the 31-byte header, the name is first cut to 27 bytes, which brings a
  // Full from line even when the unmarked name would have fit.
  const Case cases[] = {
      {"SYSOP", false, "SYSOP [R]", {}},
      {"  sysop ", false, "SYSOP [R]", {}},
      {"Pelidor", false, "PELIDOR [R]", {}},
      {"PELIDOR", true, "PELIDOR [R]", {}},
      {"fred flint", false, "FRED FLINT [R]", {}},
      {"Fred Flint", true, "FRED FLINT [R]", {}},
      {" Fred  Flint", false, "FRED  FLINT", {}},  // another name, byte for byte
      {"John Smith", false, "JOHN SMITH", {}},      // no list: nobody known
      {"John Smith", true, "JOHN SMITH [R]", {}},
      {"Anna Berg", true, "ANNA BERG", {}},
      {"J\x94rg M\x81ller", true, "JORG MULLER [R]", {}},
      {"Pelidor Smith", false, "PELIDOR SMITH", {}},
      {"", false, "", {}},
      // Known by its first 22: cut to 27 to make room for the mark.
      {"Bartholomew Alexander Higginbotham", true, "BARTHOLOMEW ALEXANDER HIGGI [R]",
       {"Full from: Bartholomew Alexander Higginbotham"}},
      {"Bartholomew Alexander Higgins", true, "BARTHOLOMEW ALEXANDER HIGGI [R]",
       {"Full from: Bartholomew Alexander Higgins"}},
      {"Bartholomew Alexander Higgins", false, "BARTHOLOMEW ALEXANDER HIGGINS", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.from + "'" + (c.userList ? " with USERLIST" : ""));
    Recipients who = kBoard;
    if (c.userList) who.known = &users;
    InboundMessage m = Letter();
    m.fromName = c.from;
    PostedMessage p = Posted(m, who);
    const PostedPart& part = p.parts.at(0);
    EXPECT_EQ(Shown(part.header.from), Shown(c.header));
    // The mark never pushes the header past its 31-byte width.
    EXPECT_LE(part.header.from.size(), 31u);
    const Lines lines = LinesOf(part);
    // The FROM line shows the sender's name with only its outer blanks trimmed: never marked, cut
    // or mapped.
    EXPECT_EQ(Shown(lines.at(0)), Shown("FROM: 1:250/1 " + TrimBlanks(c.from)));
    Lines between(lines.begin() + 2, lines.end() - 2);
    EXPECT_EQ(Shown(between), Shown(c.extra));
  }
}

// A name key is built by trimming outer blanks, upper-casing after the character mapping, and
// cutting to 22 bytes; a blank left at the cut is dropped as well, so the 25-byte name gives 21
// bytes.
TEST(NameKey, CapitalsWithoutTheBlanksAroundCutTo22) {
  EXPECT_EQ(NameKey("  john smith  "), "JOHN SMITH");
  EXPECT_EQ(NameKey("J\x94rg"), "JORG");
  EXPECT_EQ(NameKey(std::string(30, 'a')), std::string(22, 'A'));
  EXPECT_EQ(NameKey("Maximilian Theodor Wo xyz"), "MAXIMILIAN THEODOR WO");
  EXPECT_EQ(NameKey(""), "");
}

// ---- The body

struct BodyCase {
  // lines is the expected output of LinesOf for the converted body, with no header lines.
  const char* what;
  std::string body;
  Lines lines;
};

void ExpectBodies(const std::vector<BodyCase>& cases) {
  for (const BodyCase& c : cases) {
    EXPECT_EQ(Shown(LinesOf(ConvertBody(c.body))), Shown(c.lines)) << c.what;
  }
}

TEST(ConvertBody, LineEndsSoftReturnsControlsTabsAndByte227) {
  // CR ends a line and LF is only dropped. Byte 0x8D is dropped when it directly precedes CR or
  // LF, and an LF after it goes too, but elsewhere it is kept. The controls case has an explicit
  // length of 12, so its embedded NUL reaches ConvertBody and becomes a blank. Tab stops are every
  // 8 columns, and trailing blanks and blank lines at the end are removed, but not blank lines at
  // the start or inside.
  ExpectBodies({
      {"CR ends a line, LF is dropped", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF alone ends nothing", "one\ntwo\r", {"onetwo"}},
      {"the last line needs no CR", "one\rtwo", {"one", "two"}},
      {"0x8D before CR is dropped", "one\x8D\rtwo\r", {"one", "two"}},
      {"0x8D before LF is dropped, and the LF", "one \x8D\ntwo\r", {"one two"}},
      {"0x8D elsewhere is a letter", "\x8Dx \x8D\x8Dy\r", {"\x8Dx \x8D\x8Dy"}},
      {"0x8D at the very end stays", "one\x8D", {"one\x8D"}},
      {"controls become blanks", std::string("a\x01" "b\x1A" "c\x7F" "d\0e\x1B" "f\r", 12),
       {"a b c d e f"}},
      {"tabs to stops every 8 columns", "\tx\rabc\tx\r12345678\tx\rab\t\tx\r",
       {"        x", "abc     x", "12345678        x", "ab              x"}},
      {"byte 227 is a question mark", "pi \xE3 r\r", {"pi ? r"}},
      {"trailing blanks removed, blank lines at the end dropped", "text   \r\r  \r\r",
       {"text"}},
      {"blank lines at the start and inside stay", "\r\rtext\r\rmore\r",
       {"", "", "text", "", "more"}},
  });
}

TEST(ConvertBody, KludgeSeenByAndPathLinesAreLeftOut) {
  // A line starting with control-A is a kludge and is dropped, whether it follows a CR or a CR LF.
  // SEEN-BY: and PATH: are dropped only at a line's start and in capitals; elsewhere control-A is
  // just a blank.
  ExpectBodies({
      {"kludges anywhere", "\x01MSGID: 1:2/3 4\r\x01PID: x\rtext\r\x01Via 1:2/3\r", {"text"}},
      {"kludges after LF", "\x01MSGID: 1:2/3 4\r\n\x01PID: x\r\ntext\r\n", {"text"}},
      {"SEEN-BY and PATH", "text\rSEEN-BY: 1/2 3\rPATH: 1/2\r\x01PATH: 1/2\r", {"text"}},
      {"only at a line's start and in capitals",
       "a SEEN-BY: 1\rseen-by: 2\rPATHWAY 3\r PATH: 4\r",
       {"a SEEN-BY: 1", "seen-by: 2", "PATHWAY 3", " PATH: 4"}},
      {"a control-A inside a line is a blank", "a\x01" "b\r", {"a b"}},
  });
}

TEST(ConvertBody, CharacterSetsByTheirChrsLine) {
  // Without a CHRS line the bytes pass through unchanged. CP437, IBMPC and ASCII are also kept.
  // LATIN-1, whether from CHRS or CHARSET, and UTF-8 are mapped, with "?" for characters that have
  // no glyph and for malformed UTF-8 runs. Only the first CHRS line counts. Tab stops after UTF-8
  // count characters, so a two-byte letter takes one column.
  ExpectBodies({
      {"none: as is", "caf\xE9 \x82\r", {"caf\xE9 \x82"}},
      {"CP437", "\x01" "CHRS: CP437 2\rcaf\x82\r", {"caf\x82"}},
      {"IBMPC", "\x01" "CHRS: IBMPC 2\rcaf\x82\r", {"caf\x82"}},
      {"ASCII", "\x01" "CHRS: ASCII 1\rplain\r", {"plain"}},
      {"LATIN-1", "\x01" "CHRS: LATIN-1 2\rcaf\xE9 \xA9\r", {"caf\x82 ?"}},
      {"CHARSET: LATIN-1", "\x01" "CHARSET: LATIN-1\rcaf\xE9\r", {"caf\x82"}},
      {"UTF-8", "\x01" "CHRS: UTF-8 4\rcaf\xC3\xA9 \xE2\x82\xAC\r", {"caf\x82 ?"}},
      {"UTF-8 pi is byte 227, a question mark", "\x01" "CHRS: UTF-8 4\r\xCF\x80=3\r", {"?=3"}},
      {"Latin-1 a with tilde: no glyph", "\x01" "CHRS: LATIN-1 2\r\xE3\r", {"?"}},
      {"malformed UTF-8", "\x01" "CHRS: UTF-8 4\ra\xC3\rb\x80\x80" "c\r\xED\xA0\x80\r",
       {"a?", "b?c", "?"}},
      {"the first CHRS line counts", "\x01" "CHRS: UTF-8 4\r\x01" "CHRS: LATIN-1 2\r\xC3\xA9\r",
       {"\x82"}},
      {"unknown: kept, controls still blanked, 227 still a question mark",
       "\x01" "CHRS: KOI8-R 2\r\xF0\xD2\xC9\x01\xE3\r", {"\xF0\xD2\xC9 ?"}},
      {"UTF-8 tabs count characters, not bytes", "\x01" "CHRS: UTF-8 4\r\xC3\xA9\tx\r",
       {"\x82       x"}},
  });
  ConvertedBody unknown = ConvertBody("\x01" "CHRS: KOI8-R 2\rtext\r");
  // An unknown set is reported by name so that PostMessage can surface it as unshownCharset, while
  // the body bytes are kept.
  EXPECT_EQ(unknown.charset, Charset::kOther);
  EXPECT_EQ(unknown.charsetName, "KOI8-R");
  PostedMessage p = Posted(Letter("\x01" "CHRS: KOI8-R 2\rtext\r"));
  EXPECT_EQ(p.unshownCharset, "KOI8-R");
  // A set that can be mapped leaves unshownCharset empty.
  EXPECT_EQ(Posted(Letter("\x01" "CHRS: LATIN-1 2\rtext\r")).unshownCharset, "");
}

TEST(ConvertBody, LinesWrapAt72) {
  // The first line breaks at the last blank within 72 columns, and "the" no longer fits after
  // "into".
  const std::string words = "The quick brown fox jumps over the lazy dog and keeps running far "
                            "into the woods beyond.";
  const std::string word80(80, 'w');
  ExpectBodies({
      {"at the last blank that fits", words + "\r",
       {"The quick brown fox jumps over the lazy dog and keeps running far into",
        "the woods beyond."}},
      {"exactly 72 stays whole", std::string(72, 'x') + "\r", {std::string(72, 'x')}},
      {"a word longer than a line is cut", word80 + "\r",
       {std::string(72, 'w'), std::string(8, 'w')}},
      {"tabs count before the wrap", "\t\t\t\t\t\t\t\tabc def\r",
       {std::string(64, ' ') + "abc def"}},
      {"tabs past the width: no blanks kept at a cut", "\t\t\t\t\t\t\t\t\tabc\r", {"", "abc"}},
      {"blanks before a cut", std::string(70, 'x') + "    abc\r", {std::string(70, 'x'), "abc"}},
  });
  // 500 letters fill six lines of 72, which is 432 bytes, leaving 68; " b" then fits after those
  // 68 on a seventh line of 70.
  const ConvertedBody long500 = ConvertBody(std::string(500, 'a') + " b\r");
  EXPECT_EQ(LinesOf(long500).size(), 7u);
  for (const std::string& line : LinesOf(long500)) {
    EXPECT_LE(line.size(), 72u);
  }
}

TEST(PostMessage, AMessageWithNothingButKludgesIsNotPostedUnlessAFileCameWithIt) {
  // A message is posted only if its converted body has a visible line, unless it has the
  // file-attach or file-request attribute. Other attribute bits, such as 0x0001 and 0x0100, do not
  // make an empty message postable.
  struct Case {
    const char* what;
    std::string body;
    int attribute;
    bool posted;
  };
  const Case cases[] = {
      {"kludges only", "\x01INTL 1:234/567 2:250/1\r\x01MSGID: 2:250/1 1\r", 0, false},
      {"kludges and blank lines", "\x01MSGID: 2:250/1 1\r\r   \r\n", 0, false},
      {"kludges, SEEN-BY and PATH", "\x01MSGID: 2:250/1 1\rSEEN-BY: 1/2\rPATH: 1/2\r", 0, false},
      {"no body at all", "", 0, false},
      {"one word", "\x01MSGID: 2:250/1 1\rok\r", 0, true},
      {"a file attached", "\x01MSGID: 2:250/1 1\r", kAttrFileAttach, true},
      {"a file requested", "", kAttrFileRequest, true},
      {"other attributes", "", 0x0001 | 0x0100, false},
  };
  for (const Case& c : cases) {
    InboundMessage m = Letter(c.body);
    m.attribute = c.attribute;
    EXPECT_EQ(Posted(m).posted, c.posted) << c.what;
  }
}

TEST(PostMessage, AFileAttachOrRequestSaysSoBeforeTheText) {
  // Either attribute, also combined with other bits, puts the same notice before the text, naming
  // the file from the subject, and leaves the subject as the header's subject.
  for (int attribute : {kAttrFileAttach, kAttrFileRequest, kAttrFileAttach | 0x0001}) {
    InboundMessage m = Letter("See the file.\r");
    m.attribute = attribute;
    m.subject = "NODELIST.Z12";
    const Lines expected = {
        "FROM: 1:250/1 Anna Berg",
        "Reply: make the first line of your message   TO: 1:250/1",
        "",
        "(A file was attached: NODELIST.Z12; ask the sysop.)",
        "See the file.",
    };
    PostedMessage p = Posted(m);
    EXPECT_EQ(Shown(LinesOf(p.parts.at(0))), Shown(expected)) << attribute;
    EXPECT_EQ(p.parts.at(0).header.subject, "NODELIST.Z12") << attribute;
  }
}

// ---- Parts

std::string BodyOfLines(size_t count) {
  // The MSGID kludge is dropped during conversion, so exactly count body lines remain, numbered
  // from 1.
  std::string body = "\x01MSGID: 2:250/1 1\r";
  for (size_t i = 1; i <= count; ++i) body += "line " + std::to_string(i) + "\r";
  return body;
}

TEST(PostMessage, UpTo140BodyLinesIsOnePartWithoutANumber) {
  // At 140 lines the message fits one part: 3 lines before the body and 140 after them, with no
  // part number and no closing "Part" line. The 25-byte subject needs no Full subject line.
  InboundMessage m = Letter(BodyOfLines(140));
  m.subject = "A subject of 25 bytes ok.";
  PostedMessage p = Posted(m);
  ASSERT_EQ(p.parts.size(), 1u);
  EXPECT_EQ(p.parts[0].header.subject, "A SUBJECT OF 25 BYTES OK.");
  EXPECT_EQ(LinesOf(p.parts[0]).size(), 3u + 140u);
  EXPECT_EQ(LinesOf(p.parts[0]).back(), "line 140");
}

TEST(PostMessage, Over140BodyLinesComeInPartsEachWithTheReplyLines) {
  // At 141 lines the message splits into two parts. Each part repeats the FROM, Reply, Full
  // subject and blank lines, and the subject is cut to 25 − 6 = 19 bytes to make room for "
  // (1/2)".
  InboundMessage m = Letter(BodyOfLines(141));
  m.subject = "Minutes of the annual meeting";
  PostedMessage p = Posted(m);
  ASSERT_EQ(p.parts.size(), 2u);
  const Lines preamble = {
      "FROM: 1:250/1 Anna Berg",
      "Reply: make the first line of your message   TO: 1:250/1",
      "Full subject: Minutes of the annual meeting",
      "",
  };
  for (size_t n = 0; n < 2; ++n) {
    const PostedPart& part = p.parts[n];
    const Lines partLines = LinesOf(part);
    EXPECT_EQ(Shown(Lines(partLines.begin(), partLines.begin() + 4)), Shown(preamble)) << n;
    EXPECT_EQ(part.header.from, "ANNA BERG");
    EXPECT_EQ(part.header.date, "01-05-92");
  }
  EXPECT_EQ(p.parts[0].header.subject, "MINUTES OF THE ANNU (1/2)");
  EXPECT_EQ(p.parts[1].header.subject, "MINUTES OF THE ANNU (2/2)");
  // The first part holds 4 lines before the body, 140 body lines and the closing "Part 1 of 2".
  EXPECT_EQ(LinesOf(p.parts[0]).size(), 4u + 140u + 1u);
  EXPECT_EQ(LinesOf(p.parts[0])[4], "line 1");
  EXPECT_EQ(LinesOf(p.parts[0]).end()[-2], "line 140");
  EXPECT_EQ(LinesOf(p.parts[0]).back(), "Part 1 of 2");
  const Lines second = LinesOf(p.parts[1]);
  EXPECT_EQ(Shown(Lines(second.begin() + 4, second.end())),
            Shown(Lines{"line 141", "Part 2 of 2"}));
}

TEST(PostMessage, PartsCountLinesAfterWrapping) {
  // 70 lines that wrap into two each, and one more: 141 lines on the board.
  std::string body;
  // Each 101-byte line wraps into the 60 a's and the 40 b's, so 70 × 2 + 1 = 141 board lines,
  // which is one line over a single part.
  for (int i = 0; i < 70; ++i) body += std::string(60, 'a') + " " + std::string(40, 'b') + "\r";
  body += "last\r";
  PostedMessage p = Posted(Letter(body));
  ASSERT_EQ(p.parts.size(), 2u);
  EXPECT_EQ(LinesOf(p.parts[1]).end()[-2], "last");
}

TEST(PostMessage, ManyPartsAllFitTheBoardAndTheSubjectMakesRoomForTheirNumbers) {
  // 1500 lines make 11 parts: ten of 140 lines and one of 100. With Full from, Full to and Full
  // subject the part has 6 lines before the body, and with the Part line that gives 6 + 140 + 1 =
  // 147, within 150. Every subject is cut to 17 bytes, so that " (10/11)", 8 bytes long, still
  // fits in 25.
  InboundMessage m = Letter(BodyOfLines(1500));
  m.subject = "A long subject line here";
  m.fromName = std::string(35, 'f');
  m.toName = std::string(35, 't');
  PostedMessage p = Posted(m);
  ASSERT_EQ(p.parts.size(), 11u);
  size_t bodyLines = 0;
  for (size_t n = 0; n < p.parts.size(); ++n) {
    const PostedPart& part = p.parts[n];
    const Lines partLines = LinesOf(part);
    std::string mark = " (" + std::to_string(n + 1) + "/11)";
    EXPECT_EQ(part.header.subject, "A LONG SUBJECT LI" + mark);
    EXPECT_LE(part.header.subject.size(), 25u);
    EXPECT_LE(partLines.size(), 150u) << n;  // the board shows 150 lines
    EXPECT_EQ(partLines.back(), "Part " + std::to_string(n + 1) + " of 11");
    EXPECT_EQ(partLines[0].rfind("FROM: 1:250/1 ", 0), 0u);
    EXPECT_EQ(partLines[2], "Full from: " + m.fromName);
    EXPECT_EQ(partLines[3], "Full to: " + m.toName);
    EXPECT_EQ(partLines[4], "Full subject: A long subject line here");
    // Counting each part's body lines adds back up to all 1500, so nothing is lost or repeated at
    // the part boundaries.
    bodyLines += partLines.size() - 6 - 1;
  }
  EXPECT_EQ(bodyLines, 1500u);
  EXPECT_EQ(LinesOf(p.parts[10]).end()[-2], "line 1500");
}

// A body of a million lines, empty or not, with line feeds and kludges
// among them: every line is counted into its part, the blank lines at the
// end are left out, and each part holds 140 body lines.
TEST(PostMessage, AMessageOfAMillionLinesIsSplitIntoItsParts) {
  struct Case {
    const char* what;
    std::string body;
    size_t bodyLines;  // on the board
    std::string first, last;  // the first and last body line
  };
  // One million bare CRs give a million empty lines; together with the a and b lines they make the
  // sizes in the cases below.
  const std::string crs(1000000, '\r');
  // In the first case the million blank lines sit between a and b, so 1,000,002 lines are kept. In
  // the second they are trailing and are dropped, leaving one. In the third, each LF after a CR is
  // dropped, and the leading MSGID kludge is removed as well.
  const Case cases[] = {
      {"empty lines between two", "a\r" + crs + "b\r", 1000002, "a", "b"},
      {"empty lines at the end are left out", "a\r" + crs, 1, "a", "a"},
      {"CR LF lines of one letter", [] {
         std::string b;
         for (int i = 0; i < 1000000; ++i) b += "x\r\n";
         return "\x01MSGID: 2:250/1 1\r" + b + "end\r";
       }(), 1000001, "x", "end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PostedMessage p = Posted(Letter(c.body));
    // Parts are the ceiling of body lines over kPartBodyLines. For 1,000,002 lines this is 7143
    // parts, so the last part holds 1,000,002 − 7142 × 140 = 122 lines.
    const size_t parts = (c.bodyLines + kPartBodyLines - 1) / kPartBodyLines;
    ASSERT_EQ(p.parts.size(), parts);
    const Lines first = LinesOf(p.parts.front());
    const Lines last = LinesOf(p.parts.back());
    // FROM, Reply, the blank line, then the body.
    EXPECT_EQ(first.at(3), c.first);
    const size_t lastBody = c.bodyLines - (parts - 1) * kPartBodyLines;
    // A single part ends without a Part line, so the extra line is counted only when there is more
    // than one part.
    EXPECT_EQ(last.size(), 3 + lastBody + (parts > 1 ? 1 : 0));
    EXPECT_EQ(last.at(3 + lastBody - 1), c.last);
    if (parts > 1) {
      EXPECT_EQ(first.size(), 3 + kPartBodyLines + 1);
      EXPECT_EQ(last.back(), "Part " + std::to_string(parts) + " of " + std::to_string(parts));
      // A middle part is checked as well, so that the size check is not limited to the first and
      // last parts.
      EXPECT_EQ(LinesOf(p.parts[parts / 2]).size(), 3 + kPartBodyLines + 1);
    }
  }
}

TEST(PostMessage, NamesAndSubjectAreTakenToWhatAPackedMessageHolds) {
  // The widest addresses and names longer than a packet's fields allow:
  // the first two lines still hold and nothing pushes them apart.
  InboundMessage m = Letter("\x01INTL 65535:65535/65535 65535:65535/65535\r\x01" "FMPT 65535\rHi\r");
  // The names are capped at 35 bytes (4 + 1 + 30 for the sender), and the subject is capped at 71
  // bytes, so "TAIL" is cut off.
  m.fromName = "Anna " + std::string(80, 'b');
  m.toName = std::string(40, 't');
  m.subject = std::string(71, 's') + "TAIL";
  PostedMessage p = Posted(m);
  const Lines expected = {
      "FROM: 65535:65535/65535.65535 Anna " + std::string(30, 'b'),
      "Reply: make the first line of your message   TO: 65535:65535/65535.65535",
      "Full from: Anna " + std::string(30, 'b'),
      "Full to: " + std::string(35, 't'),
      "Full subject:",  // no blank to wrap at in the subject itself
      std::string(71, 's'),
      "",
      "Hi",
  };
  // "Full subject: " with 71 more bytes would exceed 72, and the subject has no blank to wrap at,
  // so it moves whole onto its own line.
  EXPECT_EQ(Shown(LinesOf(p.parts.at(0))), Shown(expected));
}

TEST(PostMessage, TabsInNamesAndSubjectAreOneBlank) {
  // Each tab becomes one blank; two tabs give two blanks, and a leading tab is trimmed away with
  // the outer blanks.
  InboundMessage m = Letter();
  m.fromName = "Anna\tBerg";
  m.toName = "John\t\tSmith";
  m.subject = "\tRe:\tnews";
  PostedMessage p = Posted(m);
  const PostedPart& part = p.parts.at(0);
  const Lines partLines = LinesOf(part);
  EXPECT_EQ(part.header.from, "ANNA BERG");
  EXPECT_EQ(part.header.to, "JOHN  SMITH");
  EXPECT_EQ(part.header.subject, "RE: NEWS");
  EXPECT_EQ(partLines.at(0), "FROM: 1:250/1 Anna Berg");
}

TEST(PostMessage, TheLongestLinesBeforeTheBodyStillLeaveAPartWithinTheBoardsLimit) {
  // "Full subject: " plus eleven words is 68 bytes, and one more " word" would make 73, so the
  // remaining three words wrap to a sixth line. That gives 7 lines before the body, and 7 + 140 +
  // 1 = 148 still stays within 150.
  InboundMessage m = Letter(BodyOfLines(141));
  m.fromName = std::string(35, 'f');
  m.toName = std::string(35, 't');
  m.subject = "word word word word word word word word word word word word word word";
  PostedMessage p = Posted(m);
  ASSERT_EQ(p.parts.size(), 2u);
  // FROM, Reply, Full from, Full to, Full subject on two lines, the blank.
  EXPECT_EQ(LinesOf(p.parts[0]).size(), 7u + 140u + 1u);
  EXPECT_EQ(LinesOf(p.parts[0])[5], "word word word");
  EXPECT_EQ(LinesOf(p.parts[0])[6], "");
  EXPECT_LE(LinesOf(p.parts[0]).size(), 150u);
}

TEST(PostMessage, EveryLineFitsTheBoard) {
  // The body has a 200-byte run, a tab and a UTF-8 character that maps to byte 227. Together with
  // an overlong name, a 71-byte subject and the attach notice, every line still has to fit 72
  // bytes and contain no byte 227.
  InboundMessage m = Letter("\x01" "CHRS: UTF-8 4\r" + std::string(200, 'x') + "\t\xCF\x80\r");
  m.fromName = std::string(36, 'F');
  m.subject = std::string(71, 'S');
  m.attribute = kAttrFileAttach;
  const PostedMessage p = Posted(m);
  for (const std::string& line : LinesOf(p.parts.at(0))) {
    EXPECT_LE(line.size(), 72u) << line;
    EXPECT_EQ(line.find('\xE3'), std::string::npos) << line;
  }
}

// ---- Dupe keys and the dupe base

TEST(DupeKeyOf, SameMessageSameKeyAndAnyChangeOfContentAnother) {
  // The MSGID is taken from the kludge. The digest covers the content and does not depend on the
  // MSGID.
  const InboundMessage base = Letter("\x01MSGID: 2:250/1 0badcafe\rHello\rworld\r");
  const DupeKey key = DupeKeyOf(base);
  EXPECT_EQ(key.msgid, "2:250/1 0badcafe");
  EXPECT_EQ(DupeKeyOf(base), key);

  // Routed another way: other Via lines and other packet words.
  InboundMessage rerouted = base;
  // Via lines, the packet zone and attribute bits are left out of the digest, so the same message
  // routed two ways gets the same key.
  rerouted.body = "\x01MSGID: 2:250/1 0badcafe\r\x01Via 1:2/3\rHello\rworld\r\x01Via 4:5/6\r";
  rerouted.packetDestZone = 0;
  rerouted.attribute = 0x0100;
  EXPECT_EQ(DupeKeyOf(rerouted), key);

  struct Change {
    const char* what;
    void (*apply)(InboundMessage&);
  };
  // Each change keeps the MSGID but must change the digest. The byte moved between names shows
  // that the fields are hashed as separate fields, not as one run of bytes.
  const Change changes[] = {
      {"body", [](InboundMessage& m) { m.body += "!"; }},
      {"a line end", [](InboundMessage& m) { m.body = "\x01MSGID: 2:250/1 0badcafe\rHello world\r"; }},
      {"from", [](InboundMessage& m) { m.fromName = "Anna Bergh"; }},
      {"to", [](InboundMessage& m) { m.toName = "John Smyth"; }},
      {"subject", [](InboundMessage& m) { m.subject = "Your questions"; }},
      {"date", [](InboundMessage& m) { m.dateText = "05 Jan 92  10:30:16"; }},
      {"a byte moved from one name to the other", [](InboundMessage& m) {
         m.fromName = "Anna Ber";
         m.toName = "gJohn Smith";
       }},
  };
  for (const Change& c : changes) {
    InboundMessage m = base;
    c.apply(m);
    DupeKey other = DupeKeyOf(m);
    EXPECT_EQ(other.msgid, key.msgid) << c.what;  // a reused MSGID...
    EXPECT_NE(other.digest, key.digest) << c.what;  // ...with other content
    EXPECT_FALSE(other == key) << c.what;
  }

  // Only the MSGID differs, so the digest matches but the keys differ; a dupe needs both fields to
  // match.
  InboundMessage otherId = base;
  otherId.body = "\x01MSGID: 2:250/1 0badcaff\rHello\rworld\r";
  EXPECT_EQ(DupeKeyOf(otherId).digest, key.digest);
  EXPECT_FALSE(DupeKeyOf(otherId) == key);

  InboundMessage none = base;
  none.body = "Hello\rworld\r";
  // With no MSGID the key holds "-" and the same content digest.
  EXPECT_EQ(DupeKeyOf(none).msgid, "-");
  EXPECT_EQ(DupeKeyOf(none).digest, key.digest);
}

TEST(DupeBase, LinesReadBackAsTheyWereWritten) {
  struct Case {
    DupeEntry entry;
    const char* line;
  };
  // A line is eight-digit YYYYMMDD, a tab, the MSGID, a tab and 16 upper-case hex digits. ~0ull
  // gives all F's, and 0 gives all zeros.
  const Case cases[] = {
      {{{2026, 3, 14}, {"2:250/1 0badcafe", 0x0123456789ABCDEFull}},
       "20260314\t2:250/1 0badcafe\t0123456789ABCDEF"},
      {{{1999, 12, 31}, {"-", 0}}, "19991231\t-\t0000000000000000"},
      {{{2000, 2, 29}, {"1:1/1.1@fidonet 1", ~0ull}}, "20000229\t1:1/1.1@fidonet 1\tFFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DupeLineText(c.entry), c.line);
    std::optional<DupeEntry> back = ReadDupeLine(c.line);
    ASSERT_TRUE(back.has_value()) << c.line;
    EXPECT_EQ(back->posted.year, c.entry.posted.year);
    EXPECT_EQ(back->posted.month, c.entry.posted.month);
    EXPECT_EQ(back->posted.day, c.entry.posted.day);
    EXPECT_EQ(back->key, c.entry.key) << c.line;
  }
  // A message's own key goes through the line unchanged.
  DupeEntry e{{2026, 1, 2}, DupeKeyOf(Letter("\x01MSGID: 2:250/1 1\rHi\r"))};
  std::optional<DupeEntry> back = ReadDupeLine(DupeLineText(e));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->key, e.key);
}

TEST(DupeBase, MalformedLinesAreRefused) {
  const std::string good = "20260314\t2:250/1 1\t0123456789ABCDEF";
  ASSERT_TRUE(ReadDupeLine(good).has_value());
  // Refused lines include empty or version lines, a missing or extra field, an empty MSGID, a date
  // that is not exactly 8 digits or is not a real day, and a digest that is not exactly 16
  // upper-case hex digits. A trailing CR is refused too, as is an MSGID that starts with a blank
  // or holds a control byte.
  const std::string bad[] = {
      "",
      "PELIDOR.DUP 1",
      "20260314\t2:250/1 1",
      "20260314\t2:250/1 1\t0123456789ABCDEF\textra",
      "20260314\t\t0123456789ABCDEF",
      "2026031\t-\t0123456789ABCDEF",
      "202603141\t-\t0123456789ABCDEF",
      "2026-3-1\t-\t0123456789ABCDEF",
      "20260230\t-\t0123456789ABCDEF",
      "20261301\t-\t0123456789ABCDEF",
      "20260300\t-\t0123456789ABCDEF",
      "20250229\t-\t0123456789ABCDEF",
      "20260314\t-\t0123456789ABCDE",
      "20260314\t-\t0123456789ABCDEF0",
      "20260314\t-\t0123456789abcdef",
      "20260314\t-\t0123456789ABCDEG",
      "20260314\t-\t0123456789ABCDEF\r",
      "20260314\t a\t0123456789ABCDEF",
      "20260314\ta\x01" "b\t0123456789ABCDEF",
  };
  for (const std::string& line : bad) {
    EXPECT_FALSE(ReadDupeLine(line).has_value()) << Shown(line);
  }
}

TEST(DupeBase, ADupeMatchesBothFields) {
  // Of the three entries, each matches the key in only one field, so none is a dupe; the appended
  // entry matches in both.
  const DupeKey key{"2:250/1 1", 42};
  const std::vector<DupeEntry> entries = {{{2026, 1, 1}, {"2:250/1 2", 42}},
                                          {{2026, 1, 1}, {"2:250/1 1", 41}},
                                          {{2026, 1, 1}, {"-", 42}}};
  EXPECT_FALSE(IsDupe(entries, key));
  std::vector<DupeEntry> with = entries;
  with.push_back({{2026, 1, 2}, key});
  EXPECT_TRUE(IsDupe(with, key));
  EXPECT_FALSE(IsDupe({}, key));
}

TEST(DupeBase, PruningDropsWhatIsOlderThan180DaysAndKeepsTheLast20000) {
  // 180 days before 2026-03-14 is 2025-09-15.
  const CalendarDay today{2026, 3, 14};
  const std::vector<DupeEntry> entries = {
      {{2025, 9, 14}, {"old", 1}},  {{2025, 9, 15}, {"edge", 2}},
      {{2026, 3, 14}, {"today", 3}}, {{2026, 3, 20}, {"clock set back", 4}},
      {{2024, 3, 14}, {"two years", 5}}, {{2025, 12, 31}, {"new year", 6}},
  };
  std::vector<DupeEntry> kept = PruneDupeEntries(entries, today);
  std::vector<std::string> ids;
  for (const DupeEntry& e : kept) ids.push_back(e.key.msgid);
  EXPECT_EQ(ids, (std::vector<std::string>{"edge", "today", "clock set back", "new year"}));

  // Across a leap day: 180 days before 2024-08-27 is 2024-02-29.
  EXPECT_EQ(PruneDupeEntries({{{2024, 2, 29}, {"a", 1}}, {{2024, 2, 28}, {"b", 2}}},
                             CalendarDay{2024, 8, 27}).size(),
            1u);

  std::vector<DupeEntry> many;
  // 20,005 recent entries follow one ancient entry. The ancient one is dropped by age, and keeping
  // the last 20,000 then drops "0" to "4", so the kept entries run from "5" to "20004".
  for (int i = 0; i < 20005; ++i) many.push_back({{2026, 3, 1}, {std::to_string(i), 0}});
  many.insert(many.begin(), DupeEntry{{2020, 1, 1}, {"ancient", 0}});
  kept = PruneDupeEntries(many, today);
  ASSERT_EQ(kept.size(), 20000u);
  EXPECT_EQ(kept.front().key.msgid, "5");
  EXPECT_EQ(kept.back().key.msgid, "20004");
}

TEST(DupeBase, TheClocksDate) {
  // The clock date must be MM-DD-YYYY with two-digit month and day, dashes and a four-digit year,
  // and it must be a real day; any other shape gives no value.
  std::optional<CalendarDay> d = ClockDay("03-14-2026");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->year, 2026);
  EXPECT_EQ(d->month, 3);
  EXPECT_EQ(d->day, 14);
  for (const char* bad : {"", "3-14-2026", "03/14/2026", "02-30-2026", "13-01-2026", "03-14-26"}) {
    EXPECT_FALSE(ClockDay(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace pel
