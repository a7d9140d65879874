/*
 * Checks the per-message assembly steps one at a time on a RunState: the MSGID serial seed and its
 * hex text, month names, date and time fields, the private attribute, point removal, kludge lines
 * and capitalisation. Each step reads header fields or earlier step outputs from the RunState and
 * writes its own fields back. Addresses are parsed before PointTruncationStep and KludgeStep run,
 * because those steps use both the parsed addresses and their texts.
 */
#include "netmail/assembly.h"

#include <gtest/gtest.h>

#include <string>

#include "address/fido_address.h"
#include "text/failure.h"

namespace pel {
namespace {

// The seed counts the seconds from 1970 to the clock's date and time, month
// and day included, modulo 2^32.
TEST(SeedMsgidSerial, SecondsSince1970ModuloTwoToThe32) {
  // Dates are MM-DD-YYYY here. 02-07-2106 06:28:15 gives 4294967295, which is 2^32 - 1, so the
  // next two seconds wrap to 0 and 1.
  struct Case {
    const char *date, *time;
    double serial;
  };
  // As an example, 01-01-2000 00:00:00 is 10957 days after 1970, and 10957 * 86400 = 946684800.
  const Case cases[] = {
      {"01-15-1992", "10:30:00", 695471400},  {"07-04-1993", "00:00:00", 741744000},
      {"12-31-1993", "00:00:00", 757296000},  {"01-01-1970", "00:00:00", 0},
      {"01-01-2000", "00:00:00", 946684800},  {"02-29-2024", "23:59:59", 1709251199},
      {"02-07-2106", "06:28:15", 4294967295.0}, {"02-07-2106", "06:28:16", 0},
      {"02-07-2106", "06:28:17", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SeedMsgidSerial(c.date, c.time), c.serial) << c.date << " " << c.time;
  }
}

// Serials are reduced modulo 2^32 before formatting: 4294967297 prints as "1". Letters are upper
// case and there is no padding, so 0 prints as "0".
TEST(SerialText, UnsignedHexWithoutLeadingZeros) {
  struct Case {
    double serial;
    const char* text;
  };
  const Case cases[] = {
      {695471400, "29740D28"}, {695471402, "29740D2A"}, {0, "0"},           {255, "FF"},
      {16, "10"},              {4294967295.0, "FFFFFFFF"}, {4294967297.0, "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SerialText(c.serial), c.text) << c.serial;
  }
  // The first message of a run on 01-15-1992 at 10:30:00, and the next.
  double seed = SeedMsgidSerial("01-15-1992", "10:30:00");
  EXPECT_EQ(SerialText(seed), "29740D28");
  // Two serials apart, the last hex digit moves from 8 to A, as 0x29740D28 + 2 = 0x29740D2A.
  EXPECT_EQ(SerialText(seed + 2), "29740D2A");
}

// Only the exact texts "01" to "12" give a name. This includes the leading zero and allows no
// blanks or extra digits.
TEST(MonthName, ByTheExactTwoCharacterMonth) {
  const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* const texts[] = {"01", "02", "03", "04", "05", "06",
                               "07", "08", "09", "10", "11", "12"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(MonthName(texts[i]), names[i]) << texts[i];
  // Out-of-range numbers, one-digit months, padded months, letters, the empty text and three
  // digits all give the empty name.
  for (const char* odd : {"00", "13", "1 ", " 1", "1", "", "ja", "001"}) {
    EXPECT_EQ(MonthName(odd), "") << "'" << odd << "'";
  }
}

// Builds a RunState with only the header date and time set, so any other output comes from the
// step under test.
RunState WithHeaderDate(const std::string& date, const std::string& time) {
  RunState rs;
  rs.CurrentHeader.MsgDate = date;
  rs.CurrentHeader.MsgTime = time;
  return rs;
}

// The header date is MM-DD-YY and the time is HH:MM:SS. Each part is copied from fixed positions
// 0, 3 and 6, with no check of the separators.
TEST(DateFieldsStep, CopiesTheFixedPositions) {
  RunState rs = WithHeaderDate("03-07-92", "14:05:09");
  DateFieldsStep(rs);
  EXPECT_EQ(rs.dayText, "07");
  EXPECT_EQ(rs.monthText, "03");
  EXPECT_EQ(rs.monthName, "Mar");
  EXPECT_EQ(rs.yearText, "92");
  EXPECT_EQ(rs.timeText, "14:05:09");
  EXPECT_EQ(rs.hourText, "14");
  EXPECT_EQ(rs.minuteText, "05");
  EXPECT_EQ(rs.secondText, "09");
  // The text is 2 + 1 + 3 + 1 + 2 + 2 + 8 = 19 visible bytes plus a byte 0, which makes 20.
  EXPECT_EQ(DateTimeText(rs), std::string("07 Mar 92  14:05:09\0", 20));
}

// The date-and-time text is always 20 bytes: a month that matches no row
// keeps the previous message's name, or three blanks before any.
TEST(DateTimeText, AlwaysTwentyBytes) {
  struct Step {
    const char *date, *time;
    std::string text;
  };
  // The first month 13 has no name yet, so three blanks appear. Month 00 keeps "Dec" from the row
  // before. A blank date gives blank day and year but still keeps "Dec". A time with a "." is
  // copied as written.
  const Step run[] = {
      {"13-07-92", "14:05:09", std::string("07     92  14:05:09\0", 20)},
      {"12-31-92", "23:59:59", std::string("31 Dec 92  23:59:59\0", 20)},
      {"00-01-93", "00:00:00", std::string("01 Dec 93  00:00:00\0", 20)},
      {"        ", "        ", std::string("   Dec") + std::string(13, ' ') + std::string(1, '\0')},
      {"01-05-92", "12:34.56", std::string("05 Jan 92  12:34.56\0", 20)},
  };
  // A single RunState serves the whole run, so each step sees the month name left by the message
  // before it.
  RunState rs;
  for (const Step& s : run) {
    rs.CurrentHeader.MsgDate = s.date;
    rs.CurrentHeader.MsgTime = s.time;
    DateFieldsStep(rs);
    EXPECT_EQ(DateTimeText(rs), s.text) << s.date;
  }
}

TEST(AttributeStep, PrivateOnlyForAStar) {
  struct Case {
    std::string status;
    int attribute;
  };
  const Case cases[] = {{"*", 1}, {" ", 0}, {"P", 0}, {std::string(1, '\0'), 0}, {"+", 0}};
  for (const Case& c : cases) {
    RunState rs;
    // The 7 set here must be replaced, not kept or combined, for every status.
    rs.attribute = 7;
    rs.CurrentHeader.Status = c.status;
    AttributeStep(rs);
    EXPECT_EQ(rs.attribute, c.attribute) << "'" << c.status << "'";
  }
}

// Each no-point text is the part before the first ".", and the source texts are left as they were.
TEST(PointTruncationStep, BothTextsLoseTheirPoint) {
  RunState rs;
  rs.FirstLine = "2:5020/1.3";
  rs.OriginAddressText = "1:234/56.7";
  PointTruncationStep(rs);
  EXPECT_EQ(rs.DestinationNoPoint, "2:5020/1");
  EXPECT_EQ(rs.OriginNoPoint, "1:234/56");
  EXPECT_EQ(rs.OriginAddressText, "1:234/56.7");
  EXPECT_EQ(rs.FirstLine, "2:5020/1.3");

  // A text beginning with "." gets an empty text, not the last message's.
  rs.FirstLine = ".5";
  // An origin text with no point is copied whole.
  rs.OriginAddressText = "1:234/56";
  PointTruncationStep(rs);
  EXPECT_EQ(rs.DestinationNoPoint, "");
  EXPECT_EQ(rs.OriginNoPoint, "1:234/56");
}

struct KludgeCase {
  const char* name;
  const char* origin;
  const char* destination;
  int intl;
  double serial;
  std::string kludges;
};

TEST(KludgeStep, LinesAndOrder) {
  // The kludge order is INTL, MSGID, FMPT, TOPT. INTL is written when the zones differ or when
  // IntlFlag is exactly 1, with the destination then the origin, both without points. MSGID keeps
  // the origin's full text, point included. FMPT and TOPT appear only for nonzero points. "\x01"
  // "FMPT" is split so that F is not read as a third hex digit of the escape.
  const KludgeCase cases[] = {
      {"point to point between zones", "1:234/56.7", "2:5020/1.3", 0, 695471400,
       "\x01INTL 2:5020/1 1:234/56\r\x01MSGID: 1:234/56.7 29740D28\r\x01" "FMPT 7\r\x01TOPT 3\r"},
      {"same zone, INTL 0", "1:234/56", "1:100/1", 0, 695471400,
       "\x01MSGID: 1:234/56 29740D28\r"},
      {"same zone, INTL 1", "1:234/56", "1:100/1", 1, 695471400,
       "\x01INTL 1:100/1 1:234/56\r\x01MSGID: 1:234/56 29740D28\r"},
      {"same zone, INTL 2 is not 1", "1:234/56", "1:100/1", 2, 695471400,
       "\x01MSGID: 1:234/56 29740D28\r"},
      {"other zone without points", "1:234/56", "2:5020/1", 0, 695471402,
       "\x01INTL 2:5020/1 1:234/56\r\x01MSGID: 1:234/56 29740D2A\r"},
      {"origin point only", "1:234/56.7", "1:100/1", 0, 695471400,
       "\x01MSGID: 1:234/56.7 29740D28\r\x01" "FMPT 7\r"},
      {"destination point only", "1:234/56", "1:100/1.12", 0, 695471400,
       "\x01MSGID: 1:234/56 29740D28\r\x01TOPT 12\r"},
      {"point 0 written out is no point", "1:234/56.0", "1:100/1.0", 0, 0,
       "\x01MSGID: 1:234/56.0 0\r"},
  };
  for (const KludgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs;
    rs.OriginAddressText = c.origin;
    rs.FirstLine = c.destination;
    // WorkingAddress is shared scratch, so each parse is copied out before the next parse
    // overwrites it.
    ParseAddress(rs.OriginAddressText, rs.WorkingAddress);
    rs.OriginAddress = rs.WorkingAddress;
    ParseAddress(rs.FirstLine, rs.WorkingAddress);
    rs.DestinationAddress = rs.WorkingAddress;
    PointTruncationStep(rs);
    rs.IntlFlag = static_cast<int16_t>(c.intl);
    rs.MsgidSerial = c.serial;
    rs.MessageBody = "Hello\rWorld\r";
    KludgeStep(rs);
    // The kludges go before the body, and the tear line is appended after it.
    EXPECT_EQ(rs.MessageBody, c.kludges + "Hello\rWorld\r---Pelidor 1.01 \r\n");
  }
}

TEST(KludgeStep, TearLine) { EXPECT_EQ(std::string(kTearLine), "---Pelidor 1.01 \r\n"); }

TEST(CapitaliseStep, NamesAndSubjectAsWritten) {
  // A from-name of "SYSOP" is replaced by SysopName as given, without recapitalising. The to-name
  // and subject are title-cased, and trailing blanks are kept.
  RunState rs;
  rs.CurrentHeader.FromName = "SYSOP";
  rs.CurrentHeader.ToName = "BOB JONES";
  rs.CurrentHeader.Subject = "RE: HELLO THERE" + std::string(10, ' ');
  rs.SysopName = "JOHN SMITH";
  CapitaliseStep(rs);
  EXPECT_EQ(rs.fromName, "JOHN SMITH");
  EXPECT_EQ(rs.toName, "Bob Jones");
  EXPECT_EQ(rs.subject, "Re: Hello There" + std::string(10, ' '));
  // With header fields written all in capitals, the run is marked kAllCaps.
  EXPECT_EQ(rs.trap, Trap::kAllCaps);

  rs.CurrentHeader.FromName = "mary o'BRIEN";
  CapitaliseStep(rs);
  // Only the first letter of each blank-separated word is upper case. The letters after the
  // apostrophe are lowered, so "o'BRIEN" becomes "O'brien".
  EXPECT_EQ(rs.fromName, "Mary O'brien");
  // The header itself is not changed.
  EXPECT_EQ(rs.CurrentHeader.FromName, "mary o'BRIEN");
}

}  // namespace
}  // namespace pel
