/*
 * Builds outbound file names: a stored message's name from its number, and the busy flag for a
 * packet.
 */
#include "fido/outbound_names.h"

#include "text/rules.h"

namespace pel {

const char kPointDirectoryEnding[] = ".pnt";
const char kBusyFlagEnding[] = ".bsy";

std::string StoredName(int number) { return PlainNumber(number) + ".MSG"; }

std::string FlagOfPacket(const std::string& packetPath) {
  size_t slash = packetPath.rfind('/');
  size_t dot = packetPath.rfind('.');
  // A dot that lies only in a directory name is not an extension, so "out.d/pkt" gives
  // "out.d/pkt.bsy".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = packetPath.size();
  return packetPath.substr(0, dot) + kBusyFlagEnding;
}

}  // namespace pel
