// What the settling of a write-ahead record knows of the outbound and the
// netmail directory: which names there are Pelidor's to touch at all, and
// how a recorded message or packet is found whole again. Files are read in
// windows, never whole: a recorded packet may be of any size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/journal.h"
#include "platform/handle.h"

namespace pel {

// The places a record may name, as this run's configuration resolves them
// ("" when the setting names no existing directory).
struct OwnPlaces {
  std::string outbound;
  std::string netmail;
};

// A packet of ours: eight hex digits and a packet flavour's ending, in the
// outbound, one of its zone directories (<outbound>.zzz) or a point
// directory (nnnnnnnn.pnt) below either.
bool IsOwnPacketPath(const OwnPlaces& places, const std::string& path);
// A busy flag of such a packet: the same places, eight hex digits, ".bsy".
bool IsOwnFlagPath(const OwnPlaces& places, const std::string& path);
// The configured netmail directory.
bool IsOwnNetmailDirectory(const OwnPlaces& places, const std::string& dir);

// The digest by which a packet that was there before a group is known
// again: taken over its first 64 bytes and the 4,096 bytes before `offset`
// (fewer when the packet is shorter), so that reading it stays cheap
// whatever the packet's size, and another packet given the same file
// number still differs in its header or its last messages.
uint64_t PacketPrefixDigest(std::string_view packet, uint64_t offset);
// The same, read from an open packet; raises naming `path`.
uint64_t PacketPrefixDigestAt(const FileHandle& file, uint64_t offset, const std::string& path);

// The digest of `length` bytes of an open file from `offset`, read in
// windows; raises naming `path`. The caller has checked the range against
// the file's size.
uint64_t DigestOfRange(const FileHandle& file, uint64_t offset, uint64_t length, const std::string& path);

// Which messages of one packet are whole in it, and where the packet must
// end. `entries` are the group's messages to that packet, sorted by offset
// here.
struct PacketVerdict {
  std::vector<bool> present;
  bool ours = false;  // the file is the one the group wrote to, as far as it went
  bool cut = false;   // it must be given the length `length`
  uint64_t length = 0;
  uint64_t size = 0;
};
// Judges the open packet `file` (of identity `device`/`inode`, `size`
// bytes). Nothing is read outside the file: a recorded offset or length
// past its end makes the file not the group's, or the message not whole.
PacketVerdict JudgePacket(const FileHandle& file, uint64_t device, uint64_t inode, uint64_t size,
                          std::vector<const JournalEntry*>& entries, const std::string& path);

// The stored message of `entry` in its directory: a file "<n>.msg" with n
// at or above `lowest`, of the recorded length and digest. "" when none is.
std::string FindStoredMessage(const JournalEntry& entry, int lowest);

}  // namespace pel
