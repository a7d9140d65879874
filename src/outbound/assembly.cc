#include "outbound/assembly.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdint>

#include "address/names.h"
#include "address/routing.h"
#include "platform/clock.h"
#include "text/bytes.h"
#include "text/rules.h"

namespace pel {

const char kTearLine[] = "---Pelidor 1.01 \r\n";

namespace {

long long Field(std::string_view text, size_t pos, size_t len) {
  return static_cast<long long>(ReadNumber(text.substr(pos, len)));
}

}  // namespace

uint32_t LocalSeconds(std::string_view dateText, std::string_view timeText) {
  long long month = Field(dateText, 0, 2);
  long long day = Field(dateText, 3, 2);
  long long year = Field(dateText, 6, dateText.size() > 6 ? dateText.size() - 6 : 0);
  if (dateText.size() <= 8) year = year >= 70 ? 1900 + year : 2000 + year;
  // Days from 1970-01-01 to the date (the proleptic Gregorian calendar;
  // a month out of range is carried into the year).
  long long y = year + (month - 1 >= 0 ? (month - 1) / 12 : (month - 12) / 12);
  long long m = ((month - 1) % 12 + 12) % 12 + 1;
  y -= m <= 2 ? 1 : 0;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long long days = era * 146097 + doe - 719468;
  long long seconds = days * 86400 + Field(timeText, 0, 2) * 3600 + Field(timeText, 3, 2) * 60 +
                      Field(timeText, 6, 2);
  long long modulus = 1LL << 32;
  seconds %= modulus;
  if (seconds < 0) seconds += modulus;
  return static_cast<uint32_t>(seconds);
}

uint32_t SeedMsgidSerial(std::string_view dateText, std::string_view timeText) {
  return LocalSeconds(dateText, timeText);
}

namespace {
constexpr char kMsgidStart[] = "\x01MSGID: ";
}  // namespace

void AppendMsgidLine(std::string& out, std::string_view origin, uint32_t serial) {
  out += kMsgidStart;
  out += origin;
  out += ' ';
  AppendHexText(out, serial);  // as SerialText writes it
  out += '\r';
}

bool ParseMsgidLine(std::string_view line, Msgid& id) {
  const std::string_view start(kMsgidStart);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!line.empty() && line.front() == start.front()) line.remove_prefix(1);
  if (line.substr(0, start.size() - 1) != start.substr(1)) return false;
  line.remove_prefix(start.size() - 1);
  const size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos || blank == 0) return false;
  const std::string_view digits = line.substr(blank + 1);
  if (digits.empty() || digits.size() > 8 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
    return false;
  }
  uint32_t serial = 0;
  for (char c : digits) {
    const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    serial = (serial << 4) | static_cast<uint32_t>(v);
  }
  id.origin = std::string(line.substr(0, blank));
  id.serial = serial;
  return true;
}

std::string MonthName(std::string_view monthText) {
  static const char* const kNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kTexts[12] = {"01", "02", "03", "04", "05", "06",
                                         "07", "08", "09", "10", "11", "12"};
  for (int i = 0; i < 12; ++i) {
    if (monthText == kTexts[i]) return kNames[i];
  }
  return std::string();
}

void AttributeStep(Outgoing& m, const HeaderRecord& h) { m.attribute = h.Status == "*" ? 1 : 0; }

namespace {

// Two characters of `text` from `start` (0-based), fewer at its end, into
// `to`; written in place when `to` already has that length, as it has from
// the second message on.
void SetPair(std::string& to, std::string_view text, size_t start) {
  const std::string_view part = start < text.size() ? text.substr(start, 2) : std::string_view();
  if (to.size() == part.size() && part.size() == 2) {
    to[0] = part[0];
    to[1] = part[1];
  } else {
    to.assign(part.data(), part.size());
  }
}

}  // namespace

void DateFieldsStep(Outgoing& m, const HeaderRecord& h) {
  const std::string& date = h.MsgDate;
  const std::string& time = h.MsgTime;
  SetPair(m.monthText, date, 0);
  SetPair(m.dayText, date, 3);
  SetPair(m.yearText, date, 6);
  AssignText(m.timeText, time);
  SetPair(m.hourText, time, 0);
  SetPair(m.minuteText, time, 3);
  SetPair(m.secondText, time, 6);
  // A month that matches no row keeps the previous message's name; with none
  // yet, three blanks keep the date field at its fixed width.
  static const char* const kNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string& month = m.monthText;
  int number = month.size() == 2 && month[0] >= '0' && month[0] <= '1' && month[1] >= '0' && month[1] <= '9'
                   ? (month[0] - '0') * 10 + (month[1] - '0')
                   : 0;
  if (number >= 1 && number <= 12) {
    AssignText(m.monthName, kNames[number - 1]);
  } else if (m.monthName.empty()) {
    m.monthName = "   ";
  }
}

std::string_view DateTimeInto(const Outgoing& m, char (&room)[kDateTimeSize]) {
  // The pieces one after another, cut at 19 bytes or made up to them with
  // blanks, then byte 0.
  constexpr size_t kText = kDateTimeSize - 1;
  size_t n = 0;
  for (std::string_view piece : {std::string_view(m.dayText), std::string_view(" "), std::string_view(m.monthName),
                                 std::string_view(" "), std::string_view(m.yearText), std::string_view("  "),
                                 std::string_view(m.timeText)}) {
    const size_t k = std::min(piece.size(), kText - n);
    if (k != 0) std::memcpy(room + n, piece.data(), k);
    n += k;
  }
  for (; n < kText; ++n) room[n] = ' ';
  room[kText] = '\0';
  return std::string_view(room, kDateTimeSize);
}

std::string DateTimeText(const Outgoing& m) {
  char room[kDateTimeSize];
  return std::string(DateTimeInto(m, room));
}

void PointTruncationStep(Outgoing& m) {
  // Only the address itself reaches the INTL line: whatever a caller wrote
  // after it (a CR and a line of their own) stays out of the kludge area.
  AssignText(m.destinationNoPoint, WithoutPoint(AddressPart(m.destinationText)));
  AssignText(m.originNoPoint, WithoutPoint(m.originText));
}

void KludgeStep(Outgoing& m) {
  const FidoAddress& o = m.origin;
  const FidoAddress& d = m.destination;
  // A routed message passes through another node, which needs the zones.
  // Each line is written piece by piece at the end of the lines before it.
  std::string& lines = m.kludgeLines;
  if (d.zone != o.zone || m.intl || m.routed) {
    lines += "\x01INTL ";
    lines += m.destinationNoPoint;
    lines += ' ';
    lines += m.originNoPoint;
    lines += '\r';
  }
  AppendMsgidLine(lines, m.originText, m.serial);
  if (o.point > 0) {
    lines += "\x01" "FMPT";
    lines += NumberText(o.point);
    lines += '\r';
  }
  if (d.point > 0) {
    lines += "\x01TOPT";
    lines += NumberText(d.point);
    lines += '\r';
  }
  if (!m.chrs.empty() && m.highBytes) {
    lines += "\x01" "CHRS: ";
    lines += m.chrs;
    lines += '\r';
  }
  if (m.tzutc) {
    // The offset in force at the message's own date and time.
    int yy = NumberValue16(m.yearText);
    int minutes = LocalUtcOffsetMinutes(yy < 70 ? 2000 + yy : 1900 + yy, NumberValue16(m.monthText),
                                        NumberValue16(m.dayText), NumberValue16(m.hourText),
                                        NumberValue16(m.minuteText), NumberValue16(m.secondText));
    lines += "\x01TZUTC: ";
    lines += TzutcText(minutes);
    lines += '\r';
  }
  // The kludge lines go in front of the text in place: the text is moved
  // up once, not copied into a new string.
  m.body.insert(0, lines);
  m.body += kTearLine;
}

bool HoldsHighBytes(const Outgoing& m, const HeaderRecord& h, const std::string& sysopName) {
  // Every byte looked at, eight a turn, with no early way out: most texts
  // hold no high byte at all.
  auto high = [](std::string_view text) {
    uint64_t any = 0;
    size_t k = 0;
    for (; k + 8 <= text.size(); k += 8) {
      uint64_t eight = 0;
      std::memcpy(&eight, text.data() + k, 8);
      any |= eight;
    }
    for (; k < text.size(); ++k) any |= static_cast<unsigned char>(text[k]);
    return (any & 0x8080808080808080ull) != 0;
  };
  // Capitals change ASCII letters only: the sender's high bytes are those
  // of the header's name, or of the sysop's name that replaces it.
  const std::string_view sender = IsSysopAlias(h.FromName) ? std::string_view(sysopName) : h.FromName;
  return high(m.body) || high(sender) || high(h.ToName) || high(h.Subject);
}

std::string TzutcText(int minutesEast) {
  int a = minutesEast < 0 ? -minutesEast : minutesEast;
  char text[16];
  std::snprintf(text, sizeof text, "%s%02d%02d", minutesEast < 0 ? "-" : "", a / 60 % 100, a % 60);
  return text;
}

void CapitaliseStep(Outgoing& m, const HeaderRecord& h, const std::string& sysopName) {
  CapitaliseWordsInto(m.toName, h.ToName);
  if (IsSysopAlias(h.FromName)) {
    m.fromName = sysopName;
  } else {
    CapitaliseWordsInto(m.fromName, h.FromName);
  }
  CapitaliseWordsInto(m.subject, h.Subject);
}

}  // namespace pel
