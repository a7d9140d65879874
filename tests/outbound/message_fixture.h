// A message as the loop leaves it before a writer runs, shared by the
// netmail tests: names, date fields, both addresses parsed, the subject
// and the body (with whatever kludges and tear line a test wants).
#pragma once

#include <string>

#include "fido/address.h"
#include "msgbase/records.h"
#include "outbound/assembly.h"

namespace pel {

// Both addresses parsed as given and the date fields set, nothing else.
inline Outgoing AddressedMessage(const std::string& origin, const std::string& destination) {
  Outgoing m;
  HeaderRecord h;
  h.MsgDate = "03-07-92";
  h.MsgTime = "14:05:09";
  DateFieldsStep(m, h);
  m.originText = origin;
  m.destinationText = destination;
  ParseAddress(m.originText, m.working);
  m.origin = m.working;
  ParseAddress(m.destinationText, m.working);
  m.destination = m.working;
  return m;
}

inline Outgoing WriterMessage(const char* origin, const char* destination, const std::string& subject,
                              const std::string& body) {
  Outgoing m = AddressedMessage(origin, destination);
  m.fromName = "John Smith";
  m.toName = "Bob Jones";
  m.subject = subject;
  m.body = body;
  return m;
}

}  // namespace pel
