#include "netmail/assembly.h"

#include <cmath>
#include <cstdint>

#include "address/names.h"
#include "address/routing.h"
#include "text/rules.h"

namespace pel {

const char kTearLine[] = "---Pelidor 1.01 \r\n";

namespace {

long long Field(std::string_view text, size_t pos, size_t len) {
  return static_cast<long long>(ReadNumber(text.substr(pos, len)));
}

}  // namespace

uint32_t SeedMsgidSerial(std::string_view dateText, std::string_view timeText) {
  // Years from 1970 by the year within its century: 70 to 99 are 1970 to
  // 1999, 00 to 69 are 2000 to 2069 (d = 30 to 99).
  long long y = Field(dateText, dateText.size() >= 2 ? dateText.size() - 2 : 0, 2);
  long long d = y >= 70 ? y - 70 : y + 30;
  long long leapDays = (d + 2) / 4;  // 1972, 1976, ... before the year
  long long days = 365 * d + leapDays;
  long long seconds = days * 86400 + Field(timeText, 0, 2) * 3600 + Field(timeText, 3, 2) * 60 +
                      Field(timeText, 6, 2);
  long long modulus = 1LL << 32;
  seconds %= modulus;
  if (seconds < 0) seconds += modulus;
  return static_cast<uint32_t>(seconds);
}

std::string SerialText(uint32_t serial) { return HexText(serial); }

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

void DateFieldsStep(Outgoing& m, const HeaderRecord& h) {
  const std::string& date = h.MsgDate;
  const std::string& time = h.MsgTime;
  m.monthText = Mid(date, 1, 2);
  m.dayText = Mid(date, 4, 2);
  m.yearText = Mid(date, 7, 2);
  m.timeText = time;
  m.hourText = Mid(time, 1, 2);
  m.minuteText = Mid(time, 4, 2);
  m.secondText = Mid(time, 7, 2);
  // A month that matches no row keeps the previous message's name; with none
  // yet, three blanks keep the date field at its fixed width.
  std::string name = MonthName(m.monthText);
  if (!name.empty()) {
    m.monthName = name;
  } else if (m.monthName.empty()) {
    m.monthName = "   ";
  }
}

std::string DateTimeText(const Outgoing& m) {
  std::string t = m.dayText + " " + m.monthName + " " + m.yearText + "  " + m.timeText;
  t.resize(19, ' ');
  t.push_back('\0');
  return t;
}

void PointTruncationStep(Outgoing& m) {
  // Only the address itself reaches the INTL line: whatever a caller wrote
  // after it (a CR and a line of their own) stays out of the kludge area.
  m.destinationNoPoint = WithoutPoint(AddressPart(m.destinationText));
  m.originNoPoint = WithoutPoint(m.originText);
}

void KludgeStep(Outgoing& m) {
  const FidoAddress& o = m.origin;
  const FidoAddress& d = m.destination;
  if (d.zone != o.zone || m.intl) {
    m.kludgeLines += "\x01INTL " + m.destinationNoPoint + " " + m.originNoPoint + "\r";
  }
  m.kludgeLines += "\x01MSGID: " + m.originText + " " + SerialText(m.serial) + "\r";
  if (o.point > 0) m.kludgeLines += "\x01" "FMPT" + NumberText(o.point) + "\r";
  if (d.point > 0) m.kludgeLines += "\x01TOPT" + NumberText(d.point) + "\r";
  m.body = m.kludgeLines + m.body + kTearLine;
}

void CapitaliseStep(Outgoing& m, const HeaderRecord& h, const std::string& sysopName) {
  m.toName = CapitaliseWords(h.ToName);
  m.fromName = SenderName(h.FromName, sysopName);
  m.subject = CapitaliseWords(h.Subject);
}

}  // namespace pel
