#include "outbound/assembly.h"
#include "fido/builders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fido/address.h"
#include "config/config.h"
#include "config/settings.h"
#include "msgbase/records.h"
#include "../support/environment.h"

namespace pel {
namespace {

// The seed: seconds from 1970-01-01 to the local date and time, month and
// day included, modulo 2^32 (values computed with Python's calendar.timegm).
TEST(SeedMsgidSerial, SecondsSince1970ToTheLocalDateAndTime) {
  struct Case {
    const char *date, *time;
    uint32_t serial;
  };
  const Case cases[] = {
      {"01-15-1992", "10:30:00", 695471400u},  // 29740D28
      {"07-04-1993", "00:00:00", 741744000u},  // month and day count: two days differ
      {"12-31-1993", "00:00:00", 757296000u},
      {"01-01-1970", "00:00:00", 0u},
      {"06-30-1971", "00:00:01", 47088001u},
      {"01-01-1999", "23:59:59", 915235199u},
      {"02-29-2000", "12:00:00", 951825600u},  // a leap day
      {"12-12-2026", "21:03:00", 1797109380u},
      {"01-01-2069", "00:00:00", 3124224000u},
      {"02-07-2106", "06:28:16", 0u},  // modulo 2^32
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SeedMsgidSerial(c.date, c.time), c.serial) << c.date << " " << c.time;
  }
  // The same hour on two days gives two seeds a day apart.
  EXPECT_EQ(SeedMsgidSerial("01-16-1992", "03:00:00") - SeedMsgidSerial("01-15-1992", "03:00:00"),
            86400u);
}

TEST(SerialText, UnsignedHexWithoutLeadingZeros) {
  struct Case {
    uint32_t serial;
    const char* text;
  };
  const Case cases[] = {
      {694348200u, "2962E9A8"}, {694348202u, "2962E9AA"}, {0u, "0"},
      {255u, "FF"},             {16u, "10"},              {4294967295u, "FFFFFFFF"},
      {0x80000000u, "80000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SerialText(c.serial), c.text) << c.serial;
  }
  // The first message of a run on 01-15-1992 at 10:30:00, and the next.
  uint32_t seed = SeedMsgidSerial("01-15-1992", "10:30:00");
  EXPECT_EQ(SerialText(seed), "29740D28");
  EXPECT_EQ(SerialText(seed + 2), "29740D2A");
}

TEST(MonthName, ByTheExactTwoCharacterMonth) {
  const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* const texts[] = {"01", "02", "03", "04", "05", "06",
                               "07", "08", "09", "10", "11", "12"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(MonthName(texts[i]), names[i]) << texts[i];
  for (const char* odd : {"00", "13", "1 ", " 1", "1", "", "ja", "001"}) {
    EXPECT_EQ(MonthName(odd), "") << "'" << odd << "'";
  }
}

HeaderRecord Dated(const std::string& date, const std::string& time) {
  HeaderRecord h;
  h.MsgDate = date;
  h.MsgTime = time;
  return h;
}

TEST(DateFieldsStep, CopiesTheFixedPositions) {
  Outgoing m;
  DateFieldsStep(m, Dated("03-07-92", "14:05:09"));
  EXPECT_EQ(m.dayText, "07");
  EXPECT_EQ(m.monthText, "03");
  EXPECT_EQ(m.monthName, "Mar");
  EXPECT_EQ(m.yearText, "92");
  EXPECT_EQ(m.timeText, "14:05:09");
  EXPECT_EQ(m.hourText, "14");
  EXPECT_EQ(m.minuteText, "05");
  EXPECT_EQ(m.secondText, "09");
  EXPECT_EQ(DateTimeText(m), std::string("07 Mar 92  14:05:09\0", 20));
}

// The date-and-time text is always 20 bytes: a month that matches no row
// keeps the previous message's name, or three blanks before any.
TEST(DateTimeText, AlwaysTwentyBytes) {
  struct Step {
    const char *date, *time;
    std::string text;
  };
  const Step run[] = {
      {"13-07-92", "14:05:09", std::string("07     92  14:05:09\0", 20)},
      {"12-31-92", "23:59:59", std::string("31 Dec 92  23:59:59\0", 20)},
      {"00-01-93", "00:00:00", std::string("01 Dec 93  00:00:00\0", 20)},
      {"        ", "        ", std::string("   Dec") + std::string(13, ' ') + std::string(1, '\0')},
      {"01-05-92", "12:34.56", std::string("05 Jan 92  12:34.56\0", 20)},
  };
  Outgoing m;  // one message after another, as in a run
  for (const Step& s : run) {
    DateFieldsStep(m, Dated(s.date, s.time));
    EXPECT_EQ(DateTimeText(m), s.text) << s.date;
  }
}

TEST(AttributeStep, PrivateOnlyForAStar) {
  struct Case {
    std::string status;
    int attribute;
  };
  const Case cases[] = {{"*", 1}, {" ", 0}, {"P", 0}, {std::string(1, '\0'), 0}, {"+", 0}};
  for (const Case& c : cases) {
    Outgoing m;
    m.attribute = 7;
    HeaderRecord h;
    h.Status = c.status;
    AttributeStep(m, h);
    EXPECT_EQ(m.attribute, c.attribute) << "'" << c.status << "'";
  }
}

TEST(PointTruncationStep, BothTextsLoseTheirPoint) {
  Outgoing m;
  m.destinationText = "2:5020/1.3";
  m.originText = "1:234/56.7";
  PointTruncationStep(m);
  EXPECT_EQ(m.destinationNoPoint, "2:5020/1");
  EXPECT_EQ(m.originNoPoint, "1:234/56");
  EXPECT_EQ(m.originText, "1:234/56.7");
  EXPECT_EQ(m.destinationText, "2:5020/1.3");

  // A text beginning with "." gets an empty text, not the last message's.
  m.destinationText = ".5";
  m.originText = "1:234/56";
  PointTruncationStep(m);
  EXPECT_EQ(m.destinationNoPoint, "");
  EXPECT_EQ(m.originNoPoint, "1:234/56");
}

struct KludgeCase {
  const char* name;
  const char* origin;
  const char* destination;
  const char* intl;  // the INTL line of PELIDOR.CFG
  uint32_t serial;
  std::string kludges;
};

TEST(KludgeStep, LinesAndOrder) {
  const KludgeCase cases[] = {
      {"point to point between zones", "1:234/56.7", "2:5020/1.3", "INTL 0", 694348200u,
       "\x01INTL 2:5020/1 1:234/56\r\x01MSGID: 1:234/56.7 2962E9A8\r\x01" "FMPT 7\r\x01TOPT 3\r"},
      {"same zone, INTL 0", "1:234/56", "1:100/1", "INTL 0", 694348200u,
       "\x01MSGID: 1:234/56 2962E9A8\r"},
      {"same zone, INTL 1", "1:234/56", "1:100/1", "INTL 1", 694348200u,
       "\x01INTL 1:100/1 1:234/56\r\x01MSGID: 1:234/56 2962E9A8\r"},
      {"same zone, INTL alone on its line is 1", "1:234/56", "1:100/1", "INTL", 694348200u,
       "\x01INTL 1:100/1 1:234/56\r\x01MSGID: 1:234/56 2962E9A8\r"},
      {"same zone, INTL 2 is not 1", "1:234/56", "1:100/1", "INTL 2", 694348200u,
       "\x01MSGID: 1:234/56 2962E9A8\r"},
      {"other zone without points", "1:234/56", "2:5020/1", "INTL 0", 694348202u,
       "\x01INTL 2:5020/1 1:234/56\r\x01MSGID: 1:234/56 2962E9AA\r"},
      {"origin point only", "1:234/56.7", "1:100/1", "INTL 0", 694348200u,
       "\x01MSGID: 1:234/56.7 2962E9A8\r\x01" "FMPT 7\r"},
      {"destination point only", "1:234/56", "1:100/1.12", "INTL 0", 694348200u,
       "\x01MSGID: 1:234/56 2962E9A8\r\x01TOPT 12\r"},
      {"point 0 written out is no point", "1:234/56.0", "1:100/1.0", "INTL 0", 0u,
       "\x01MSGID: 1:234/56.0 0\r"},
      {"the largest serial", "1:234/56", "1:100/1", "INTL 0", 4294967295u,
       "\x01MSGID: 1:234/56 FFFFFFFF\r"},
  };
  for (const KludgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outgoing m;
    m.originText = c.origin;
    m.destinationText = c.destination;
    ParseAddress(m.originText, m.working);
    m.origin = m.working;
    ParseAddress(m.destinationText, m.working);
    m.destination = m.working;
    PointTruncationStep(m);
    m.intl = ReadSettings(ParseConfigText(std::string(c.intl) + "\r\n")).intl;
    m.serial = c.serial;
    m.body = "Hello\rWorld\r";
    KludgeStep(m);
    EXPECT_EQ(m.kludgeLines, c.kludges);
    EXPECT_EQ(m.body, c.kludges + "Hello\rWorld\r---Pelidor 1.01 \r\n");
  }
}

// CHRS after TOPT, only for a message with a byte of 128 or more in its
// text, names or subject; TZUTC after it, with the offset in force at the
// message's own date (the zone is given as a POSIX rule, no tz database).
TEST(KludgeStep, ChrsAndTzutcLines) {
  const char* saved = getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  // The United States' rule before 2007: summer time from the first Sunday
  // in April to the last Sunday in October.
  SetEnvironment("TZ", "EST5EDT,M4.1.0,M10.5.0");
  struct Case {
    const char* name;
    const char* date;  // MM-DD-YY
    const char* time;
    std::string text, from, to, subject;
    const char* chrs;
    bool tzutc;
    std::string lines;  // after MSGID and TOPT
  };
  const std::string ascii = "Hello\r";
  const Case cases[] = {
      {"8-bit text, winter", "01-15-92", "10:30:00", "Caf\x82 au lait\r", "JOHN", "BOB", "Hi",
       "CP437 2", true, "\x01" "CHRS: CP437 2\r\x01TZUTC: -0500\r"},
      {"8-bit subject, summer", "07-04-92", "12:00:00", ascii, "JOHN", "BOB", "\x81" "ber",
       "CP437 2", true, "\x01" "CHRS: CP437 2\r\x01TZUTC: -0400\r"},
      {"8-bit sender", "01-15-92", "10:30:00", ascii, "J\x94RG", "BOB", "Hi", "CP437 2", false,
       "\x01" "CHRS: CP437 2\r"},
      {"8-bit addressee", "01-15-92", "10:30:00", ascii, "JOHN", "\x8ENNE", "Hi", "LATIN-1 2",
       false, "\x01" "CHRS: LATIN-1 2\r"},
      {"plain ASCII: no CHRS", "01-15-92", "10:30:00", ascii, "JOHN", "BOB", "Hi", "CP437 2", true,
       "\x01TZUTC: -0500\r"},
      {"CHRS not set", "01-15-92", "10:30:00", "Caf\x82\r", "JOHN", "BOB", "Hi", "", false, ""},
      // Written an hour before the clocks went forward in 2005, and an hour after.
      {"before the change", "04-03-05", "01:30:00", ascii, "JOHN", "BOB", "Hi", "", true,
       "\x01TZUTC: -0500\r"},
      {"after the change", "04-03-05", "03:30:00", ascii, "JOHN", "BOB", "Hi", "", true,
       "\x01TZUTC: -0400\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outgoing m;
    m.originText = "1:234/56";
    m.destinationText = "1:100/1.3";
    ParseAddress(m.originText, m.working);
    m.origin = m.working;
    ParseAddress(m.destinationText, m.working);
    m.destination = m.working;
    HeaderRecord h = Dated(c.date, c.time);
    h.FromName = c.from;
    h.ToName = c.to;
    h.Subject = c.subject;
    DateFieldsStep(m, h);
    m.body = c.text;
    m.serial = 694348200u;
    m.chrs = c.chrs;
    m.highBytes = HoldsHighBytes(m, h, "SYSOP NAME");
    m.tzutc = c.tzutc;
    KludgeStep(m);
    EXPECT_EQ(m.body, "\x01MSGID: 1:234/56 2962E9A8\r\x01TOPT 3\r" + c.lines + c.text + kTearLine);
  }
  // The system operator's own name counts when the sender is SYSOP.
  Outgoing m;
  m.body = "plain\r";
  HeaderRecord h = Dated("01-15-92", "10:30:00");
  h.FromName = "SYSOP";
  h.ToName = "BOB";
  h.Subject = "Hi";
  EXPECT_TRUE(HoldsHighBytes(m, h, "J\x94RG"));
  EXPECT_FALSE(HoldsHighBytes(m, h, "JORG"));
  if (saved != nullptr) {
    SetEnvironment("TZ", before);
  } else {
    UnsetEnvironment("TZ");
  }
  tzset();
}

// A high byte is found at any place of a text, among the eight bytes
// looked at together or in the few left after them; 127 is no high byte.
TEST(HoldsHighBytes, AByteOf128OrMoreAtAnyPlace) {
  HeaderRecord h = Dated("01-15-92", "10:30:00");
  h.FromName = "JOHN";
  h.ToName = "BOB";
  h.Subject = "Hi";
  for (size_t length : {1, 7, 8, 9, 16, 21}) {
    for (size_t at = 0; at < length; ++at) {
      for (int b : {0x7F, 0x80, 0xC9, 0xFF}) {
        Outgoing m;
        m.body = std::string(length, 'a');
        m.body[at] = static_cast<char>(b);
        EXPECT_EQ(HoldsHighBytes(m, h, "SYSOP NAME"), b >= 0x80) << "length " << length << ", byte " << b << " at " << at;
      }
    }
  }
}

TEST(TzutcText, SignOnlyWhenWest) {
  EXPECT_EQ(TzutcText(-300), "-0500");
  EXPECT_EQ(TzutcText(60), "0100");
  EXPECT_EQ(TzutcText(0), "0000");
  EXPECT_EQ(TzutcText(330), "0530");
  EXPECT_EQ(TzutcText(-570), "-0930");
  EXPECT_EQ(TzutcText(765), "1245");
}

TEST(KludgeStep, TearLine) { EXPECT_EQ(std::string(kTearLine), "---Pelidor 1.01 \r\n"); }

TEST(CapitaliseStep, NamesAndSubjectAsWritten) {
  Outgoing m;
  HeaderRecord h;
  h.FromName = "SYSOP";
  h.ToName = "BOB JONES";
  h.Subject = "RE: HELLO THERE" + std::string(10, ' ');
  CapitaliseStep(m, h, "JOHN SMITH");
  EXPECT_EQ(m.fromName, "JOHN SMITH");
  EXPECT_EQ(m.toName, "Bob Jones");
  EXPECT_EQ(m.subject, "Re: Hello There" + std::string(10, ' '));

  h.FromName = "mary o'BRIEN";
  CapitaliseStep(m, h, "JOHN SMITH");
  EXPECT_EQ(m.fromName, "Mary O'brien");

  // The same message read again for a shorter header: nothing of the
  // longer texts before is left.
  h.FromName = "sysop";
  h.ToName = "AL";
  h.Subject = "HI";
  CapitaliseStep(m, h, "JOHN SMITH");
  EXPECT_EQ(m.fromName, "JOHN SMITH");
  EXPECT_EQ(m.toName, "Al");
  EXPECT_EQ(m.subject, "Hi");
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

TEST(Msgid, ReadsBackWhatItWritesAndOtherProgramsLines) {
  for (uint32_t serial : {0u, 1u, 0x2962E9A8u, 0xFFFFFFFFu}) {
    for (const char* origin : {"1:234/56", "1:234/56.7", "2:5020/1@fidonet"}) {
      Msgid id;
      std::string line;
      AppendMsgidLine(line, origin, serial);
      ASSERT_TRUE(ParseMsgidLine(line, id)) << origin << " " << serial;
      EXPECT_EQ(id.origin, origin);
      EXPECT_EQ(id.serial, serial);
    }
  }
  // Written after the lines before it.
  std::string lines = "\x01INTL 1:234/5 1:234/56\r";
  AppendMsgidLine(lines, "1:234/56", 0x2962E9A8u);
  EXPECT_EQ(lines, "\x01INTL 1:234/5 1:234/56\r\x01MSGID: 1:234/56 2962E9A8\r");
  struct Case {
    const char* line;
    bool ok;
    const char* origin;
    uint32_t serial;
  } cases[] = {
      {"\x01MSGID: 2:5020/1 0badcafe\r", true, "2:5020/1", 0x0BADCAFEu},  // lower case, leading zero
      {"MSGID: 2:5020/1 1", true, "2:5020/1", 1},                        // without kludge byte and CR
      {"\x01MSGID: 2:5020/1 123456789", false, "", 0},                   // nine digits
      {"\x01MSGID: 2:5020/1 12G4", false, "", 0},
      {"\x01MSGID: 2:5020/1 ", false, "", 0},
      {"\x01MSGID:  1", false, "", 0},                                   // no origin
      {"\x01MSGID: 1", false, "", 0},
      {"\x01REPLY: 2:5020/1 1", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    Msgid id;
    EXPECT_EQ(ParseMsgidLine(c.line, id), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(id.origin, c.origin) << c.line;
    EXPECT_EQ(id.serial, c.serial) << c.line;
  }
}

}  // namespace
}  // namespace pel
