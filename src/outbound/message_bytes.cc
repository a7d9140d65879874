/*
 * Turns an outgoing message into the bytes of a stored message, a packed message or a packet
 * header. It fills a MessageParts view from the message and hands it to the builders of the same
 * names. The parts point into the message and into a date buffer that is local to each call, so
 * both must outlive the build.
 */
#include "outbound/message_bytes.h"

#include <string_view>

#include "outbound/targets.h"

namespace pel {

namespace {

// The message's parts, its date and time text written in `room`.
MessageParts PartsOf(const Outgoing& m, char (&room)[kDateTimeSize], long attribute) {
  MessageParts parts;
  // The addresses are kept as pointers to the message's own members, so `m` must stay alive while
  // the parts are used.
  parts.origin = &m.origin;
  parts.destination = &m.destination;
  parts.attribute = attribute;
  parts.fromName = m.fromName;
  parts.toName = m.toName;
  parts.subject = m.subject;
  parts.dateTime = DateTimeInto(m, room);
  parts.body = m.body;
  return parts;
}

}  // namespace

std::string BuildStoredMessage(const Outgoing& m, int attributeWord) {
  // The date text is written into this buffer, which lives until the stored message has been
  // built.
  char dateRoom[kDateTimeSize];
  return BuildStoredMessage(PartsOf(m, dateRoom, attributeWord));
}

std::string BuildPacketHeader(const Outgoing& m) { return EncodePacketHeader(PacketHeaderFor(m)); }

std::string BuildPackedMessage(const Outgoing& m) {
  std::string out;
  AppendPackedMessage(out, m);
  return out;
}

void AppendPackedMessage(std::string& out, const Outgoing& m, size_t spare) {
  char dateRoom[kDateTimeSize];
  // Only an attribute of exactly 1 survives into the packed message; any other value becomes 0.
  AppendPackedMessage(out, PartsOf(m, dateRoom, m.attribute == 1 ? 1 : 0), spare);
}

}  // namespace pel
