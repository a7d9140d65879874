// FidoNet's names for the files of the netmail directory and of a
// Binkley-style outbound: a stored message's name, a point directory's and
// a busy flag's endings, and the flag that guards a packet.
#pragma once

#include <string>

namespace pel {

// The highest number a stored message may have.
constexpr int kHighestStoredNumber = 32767;

// The name as the screen and the log show it: "5.MSG".
std::string StoredName(int number);

extern const char kPointDirectoryEnding[];  // ".pnt"
extern const char kBusyFlagEnding[];        // ".bsy"

// The busy flag that guards the packet at `packetPath`.
std::string FlagOfPacket(const std::string& packetPath);

}  // namespace pel
