// Which files of INBOUND an import takes, in what order, and the names it
// gives what it puts in BADDIR. Pure functions over a listing handed over
// as values and the clock: the import lists the directory, plans, and
// only then opens a packet.
//
// A packet is "*.pkt" in any letter case. It is read only when it is a
// regular file with one link (never through a link, never a name that
// another name shares); an empty packet is left while a mailer may still
// be writing it and set aside once it has stayed empty for ten minutes; a
// packet larger than any mail a board takes in is set aside unread.
// Bundles of compressed mail ("*.mo0" ... "*.su9" and the like) are for a
// tosser: never read, only counted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pel {

// One entry of INBOUND as the platform listed it.
struct InboundEntry {
  std::string name;
  bool regular = true;   // a regular file, not followed through a link
  long links = 1;        // names the file has
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970, UTC
};

constexpr uint64_t kLargestInboundPacket = 16ull * 1024 * 1024;
constexpr int64_t kEmptyPacketWait = 10 * 60;

// Whether a name is a packet: a stem of at least one character and the
// extension "pkt" in any letter case.
bool IsPacketName(std::string_view name);
// Whether a name is a bundle of compressed mail: a stem and an extension
// of three characters, the first two a day of the week ("mo", "tu", "we",
// "th", "fr", "sa", "su") in any letter case, the third a digit or letter.
bool IsBundleName(std::string_view name);

// What the import does with one packet.
enum class PacketStep {
  kRead,      // read and walked, then posted or set aside by what it holds
  kSetAside,  // moved whole to BADDIR under `asideExtension`, unread
  kLeave,     // left in INBOUND for a later run
};

struct PlannedPacket {
  std::string name;
  PacketStep step = PacketStep::kRead;
  std::string asideExtension;  // "bad" when set aside; "" otherwise
  std::string why;             // in words, for the log and --check; "" when read
};

struct InboundPlan {
  std::vector<PlannedPacket> packets;  // oldest first: time, then name
  std::vector<std::string> bundles;    // in name order, never read
};

// The plan for a listing at the clock's `now`.
InboundPlan PlanInbound(const std::vector<InboundEntry>& listing, int64_t now);

// The name of a packet without its extension: "0A1B2C3D" of "0A1B2C3D.PKT".
std::string PacketStem(std::string_view packetName);

// The names of a directory (BADDIR, INBOUND), looked up in any letter case,
// as a directory on Windows compares them, each in constant time.
struct DirNames {
  std::unordered_map<std::string, std::string> byLowerCase;  // the name in lower case -> as on disk
};
DirNames DirNamesOf(const std::vector<std::string>& names);
void AddDirName(DirNames& names, const std::string& name);
bool HasDirName(const DirNames& names, std::string_view name);

// The name a packet is set aside as: "<stem>.<extension>", or on a clash
// "<stem>-<n>.<extension>" with the lowest n from 1 that is free among
// `existing`. Also the name of the mail for other systems a packet holds
// ("oth") and of a packet too large to be copied into BADDIR ("big").
std::string SetAsideName(std::string_view packetName, std::string_view extension, const DirNames& existing);

// The names "<stem>.<extension>", "<stem>-1.<extension>", ... that
// `existing` holds, as on disk, in that order up to the first free one:
// where an earlier run may have put what it made of the same packet.
std::vector<std::string> SetAsideNamesTaken(std::string_view packetName, std::string_view extension,
                                            const DirNames& existing);

// Whether `name` is one SetAsideName gives a packet named `packetName`
// with `extension`: "<stem>.<extension>" or "<stem>-<n>.<extension>" (n a
// number from 1 without leading zeros), the stem that of the packet and a
// plain one: not empty, no directory separator, no drive, no "..", no
// control byte.
bool IsSetAsideNameOf(std::string_view name, std::string_view packetName, std::string_view extension);

}  // namespace pel
