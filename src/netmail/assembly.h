// The outgoing message: attribute, date and time fields, kludge lines, the
// tear line and the MSGID serial.
#pragma once

#include <string>
#include <string_view>

#include "run/run_state.h"

namespace pel {

// The serial at start-up: the seconds from 1970-01-01 00:00:00 to the
// clock's local date and time, modulo 2^32. Every day and second gives
// another seed, so boards that run at the same time each day never send two
// messages with the same MSGID.
double SeedMsgidSerial(std::string_view dateText, std::string_view timeText);

// The serial as it stands in a MSGID line: the unsigned 32-bit value in
// upper-case hexadecimal without leading zeros.
std::string SerialText(double serial);

// "Jan" to "Dec" for "01" to "12"; empty for anything else.
std::string MonthName(std::string_view monthText);

void AttributeStep(RunState& rs);
void DateFieldsStep(RunState& rs);
void PointTruncationStep(RunState& rs);
void KludgeStep(RunState& rs);

// The 20-byte date and time text: "DD Mon YY  HH:MM:SS" and byte 0.
std::string DateTimeText(const RunState& rs);

// Sets toName, fromName and subject in their written form (word-by-word
// capitals; the system operator's name for a sender named SYSOP). Both
// writers run it first, with its own status text and trap.
void CapitaliseStep(RunState& rs);

extern const char kTearLine[];

}  // namespace pel
