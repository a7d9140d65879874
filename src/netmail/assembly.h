// The outgoing message: attribute, date and time fields, kludge lines, the
// tear line and the MSGID serial.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "address/fido_address.h"
#include "msgbase/records.h"

namespace pel {

// Everything the writers put on disk for one message. A member a pass does
// not set keeps what the previous message left in it.
struct Outgoing {
  std::string destinationText;  // the address after "TO:"
  std::string originText;       // the board address it is sent from
  std::string body;             // the caller's text; later kludges + text + tear line
  FidoAddress working;          // filled by every parse, never cleared
  FidoAddress origin;
  FidoAddress destination;
  std::string destinationNoPoint;
  std::string originNoPoint;
  std::string kludgeLines;
  std::string dayText, monthText, yearText, monthName, timeText;
  std::string hourText, minuteText, secondText;
  int attribute = 0;  // 1 when private
  std::string toName, fromName, subject;
  uint32_t serial = 0;  // the MSGID serial of this message
  bool intl = false;    // INTL line on every message, not only across zones
};

// The seconds from 1970-01-01 00:00:00 to a local date (MM-DD-YYYY) and
// time (HH:MM:SS), month and day included, modulo 2^32. A year of two
// digits counts 70-99 as 1970-1999 and 00-69 as 2000-2069.
uint32_t LocalSeconds(std::string_view dateText, std::string_view timeText);

// The serial at start-up: LocalSeconds of the clock. Month and day count,
// so a board that runs at the same hour every day does not start every day
// at the same serial when PELIDOR.MID is missing.
uint32_t SeedMsgidSerial(std::string_view dateText, std::string_view timeText);

// The serial as it stands in a MSGID line: upper-case hexadecimal without
// leading zeros.
std::string SerialText(uint32_t serial);

// "Jan" to "Dec" for "01" to "12"; empty for anything else.
std::string MonthName(std::string_view monthText);

void AttributeStep(Outgoing& m, const HeaderRecord& h);
void DateFieldsStep(Outgoing& m, const HeaderRecord& h);
void PointTruncationStep(Outgoing& m);
// Kludge lines in their order, then the text, then the tear line.
void KludgeStep(Outgoing& m);

// The 20-byte date and time text: "DD Mon YY  HH:MM:SS" and byte 0.
std::string DateTimeText(const Outgoing& m);

// Sets toName, fromName and subject in their written form (word-by-word
// capitals; the system operator's name for a sender named SYSOP).
void CapitaliseStep(Outgoing& m, const HeaderRecord& h, const std::string& sysopName);

extern const char kTearLine[];

}  // namespace pel
