#include "netmail/assembly.h"

#include <cmath>
#include <cstdint>

#include "address/names.h"
#include "address/routing.h"
#include "console/status.h"
#include "text/rules.h"

namespace pel {

const char kTearLine[] = "---Pelidor 1.01 \r\n";

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, long long m, long long d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

long long Field(std::string_view text, size_t pos, size_t len) {
  return static_cast<long long>(ReadNumber(text.substr(pos, len)));
}

}  // namespace

double SeedMsgidSerial(std::string_view dateText, std::string_view timeText) {
  long long days = DaysFromCivil(Field(dateText, 6, 4), Field(dateText, 0, 2), Field(dateText, 3, 2));
  long long seconds = days * 86400 + Field(timeText, 0, 2) * 3600 + Field(timeText, 3, 2) * 60 +
                      Field(timeText, 6, 2);
  long long modulus = 1LL << 32;
  seconds %= modulus;
  if (seconds < 0) seconds += modulus;
  return static_cast<double>(seconds);
}

std::string SerialText(double serial) {
  double wrapped = std::fmod(std::floor(serial), 4294967296.0);
  if (wrapped < 0) wrapped += 4294967296.0;
  return HexText(static_cast<uint32_t>(wrapped));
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

void AttributeStep(RunState& rs) { rs.attribute = rs.CurrentHeader.Status == "*" ? 1 : 0; }

void DateFieldsStep(RunState& rs) {
  const std::string& date = rs.CurrentHeader.MsgDate;
  const std::string& time = rs.CurrentHeader.MsgTime;
  rs.monthText = Mid(date, 1, 2);
  rs.dayText = Mid(date, 4, 2);
  rs.yearText = Mid(date, 7, 2);
  rs.timeText = time;
  rs.hourText = Mid(time, 1, 2);
  rs.minuteText = Mid(time, 4, 2);
  rs.secondText = Mid(time, 7, 2);
  // A month that matches no row keeps the previous message's name; with none
  // yet, three blanks keep the date field at its fixed width.
  std::string name = MonthName(rs.monthText);
  if (!name.empty()) {
    rs.monthName = name;
  } else if (rs.monthName.empty()) {
    rs.monthName = "   ";
  }
}

std::string DateTimeText(const RunState& rs) {
  std::string t = rs.dayText + " " + rs.monthName + " " + rs.yearText + "  " + rs.timeText;
  t.resize(19, ' ');
  t.push_back('\0');
  return t;
}

void PointTruncationStep(RunState& rs) {
  rs.DestinationNoPoint = WithoutPoint(rs.FirstLine);
  rs.OriginNoPoint = WithoutPoint(rs.OriginAddressText);
}

void KludgeStep(RunState& rs) {
  const FidoAddress& o = rs.OriginAddress;
  const FidoAddress& d = rs.DestinationAddress;
  if (d.zone != o.zone || rs.IntlFlag == 1) {
    rs.KludgeLines += "\x01INTL " + rs.DestinationNoPoint + " " + rs.OriginNoPoint + "\r";
  }
  rs.KludgeLines += "\x01MSGID: " + rs.OriginAddressText + " " + SerialText(rs.MsgidSerial) + "\r";
  if (o.point > 0) rs.KludgeLines += "\x01" "FMPT" + NumberText(o.point) + "\r";
  if (d.point > 0) rs.KludgeLines += "\x01TOPT" + NumberText(d.point) + "\r";
  rs.MessageBody = rs.KludgeLines + rs.MessageBody + kTearLine;
}

void CapitaliseStep(RunState& rs) {
  ShowStatus(rs.screen, kStatusCapitalise);
  InstallTrap(rs, Trap::kAllCaps);
  const HeaderRecord& h = rs.CurrentHeader;
  rs.toName = CapitaliseWords(h.ToName);
  rs.fromName = SenderName(h.FromName, rs.SysopName);
  rs.subject = CapitaliseWords(h.Subject);
}

}  // namespace pel
