// The names of the files an import meets in INBOUND and gives in BADDIR:
// a packet's name, the names a packet set aside takes there, and the
// names of a directory looked up in any letter case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pel {

// The largest packet an import reads, and a move copies across file systems.
constexpr uint64_t kLargestInboundPacket = 16ull * 1024 * 1024;

// Whether a name is a packet: a stem of at least one character and the
// extension "pkt" in any letter case.
bool IsPacketName(std::string_view name);
// Whether a name is a bundle of compressed mail: a stem and an extension
// of three characters, the first two a day of the week ("mo", "tu", "we",
// "th", "fr", "sa", "su") in any letter case, the third a digit or letter.
bool IsBundleName(std::string_view name);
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
