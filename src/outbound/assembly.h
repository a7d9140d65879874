// The outgoing message: attribute, date and time fields, kludge lines, the
// tear line and the MSGID serial.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fido/address.h"
#include "msgbase/records.h"

namespace pel {

// Everything the writers put on disk for one message. A member a pass does
// not set keeps what the previous message left in it.
struct Outgoing {
  std::string destinationText;  // the address after "TO:"
  std::string originText;       // the board address it is sent from
  std::string body;             // the caller's text; later kludges + text + tear line
  FidoAddress working;          // each parse's, taken as origin or destination once it reads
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

  // The packet that carries the message, set for every message by the
  // route step (outbound/targets.h). Unrouted, it is the destination's own.
  bool routed = false;           // through the packet of another node
  int routeNumber = 0;           // n of the ROUTEn that decided
  std::string viaText;           // that node, "2:5020/1"
  FidoAddress via;
  std::string packetOriginText;  // the board's address in the via node's zone
  FidoAddress packetOrigin;
  std::string packetPassword;    // for a packet created for this message
  bool packetPlus = false;       // a type 2+ header for such a packet

  std::string chrs;        // "CP437 2": a CHRS line when the message holds 8-bit bytes
  bool highBytes = false;  // text, names or subject hold a byte of 128 or more (looked at for CHRS only)
  bool tzutc = false;      // a TZUTC line with the offset at the message's date
};

// The seconds from 1970-01-01 00:00:00 to a local date (MM-DD-YYYY) and
// time (HH:MM:SS), month and day included, modulo 2^32. A year of two
// digits counts 70-99 as 1970-1999 and 00-69 as 2000-2069.
uint32_t LocalSeconds(std::string_view dateText, std::string_view timeText);

// The serial at start-up: LocalSeconds of the clock. Month and day count,
// so a board that runs at the same hour every day does not start every day
// at the same serial when PELIDOR.MID is missing.
uint32_t SeedMsgidSerial(std::string_view dateText, std::string_view timeText);

// The MSGID line, written and read in this one place: the kludge byte,
// "MSGID: ", the origin, one blank, the serial's text, then a CR. Written
// at the end of `out` (the message's kludge lines).
void AppendMsgidLine(std::string& out, std::string_view origin, uint32_t serial);
// The origin and serial of a MSGID line (its kludge byte and its CR may be
// there or not); false for any other line. The serial is what follows the
// last blank: one to eight hexadecimal digits in either case, as other
// programs write them too; the origin is everything before that blank.
struct Msgid {
  std::string origin;
  uint32_t serial = 0;
};
bool ParseMsgidLine(std::string_view line, Msgid& id);

// "Jan" to "Dec" for "01" to "12"; empty for anything else.
std::string MonthName(std::string_view monthText);

void AttributeStep(Outgoing& m, const HeaderRecord& h);
void DateFieldsStep(Outgoing& m, const HeaderRecord& h);
void PointTruncationStep(Outgoing& m);
// Kludge lines in their order (INTL, MSGID, FMPT, TOPT, CHRS, TZUTC), then
// the text, then the tear line.
void KludgeStep(Outgoing& m);

// Whether the message's text, names or subject hold a byte of 128 or more;
// the sender as written (the system operator's name for SYSOP) counts.
bool HoldsHighBytes(const Outgoing& m, const HeaderRecord& h, const std::string& sysopName);

// "-0500", "0100", "0000": the offset from UTC, in minutes east, as the
// TZUTC kludge writes it.
std::string TzutcText(int minutesEast);

// The 20-byte date and time text: "DD Mon YY  HH:MM:SS" and byte 0.
constexpr size_t kDateTimeSize = 20;
std::string DateTimeText(const Outgoing& m);
// The same bytes written into `room`, and seen there (every message sent
// has them: no string of their own).
std::string_view DateTimeInto(const Outgoing& m, char (&room)[kDateTimeSize]);

// Sets toName, fromName and subject in their written form (word-by-word
// capitals; the system operator's name for a sender named SYSOP).
void CapitaliseStep(Outgoing& m, const HeaderRecord& h, const std::string& sysopName);

extern const char kTearLine[];

}  // namespace pel
