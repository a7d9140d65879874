// What the settling of a write-ahead record knows of the outbound and the
// netmail directory: which names there are Pelidor's to touch at all, and
// how a recorded message or packet is found whole again. Files are read in
// windows, never whole: a recorded packet may be of any size.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commit/journal_export.h"
#include "platform/durable.h"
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

// A packet as its judgement sees it: whether a regular file with one name
// is there, its identity and size, and how to read within it (the run
// reads the file in windows; the tests give bytes). The judgement reads
// only ranges it has checked against `size`.
struct PacketView {
  bool present = false;
  uint64_t device = 0, inode = 0, size = 0;
  std::function<uint64_t(uint64_t offset, uint64_t length)> digest;  // Digest64 of a range
  std::function<uint64_t(uint64_t offset)> prefix;                   // PacketPrefixDigest at an offset
  std::function<std::string(uint64_t offset, size_t length)> bytes;
};
// A view of the open packet `file`; raises naming `path` when a read fails.
PacketView ViewOfOpenPacket(const FileHandle& file, uint64_t device, uint64_t inode, uint64_t size,
                            const std::string& path);

// Which messages of one packet are whole in it, and where the packet must
// end.
struct PacketJudgement {
  std::vector<bool> present;  // by the entries in offset order
  bool ours = false;  // the file is the one the group wrote to, as far as it went
  bool cut = false;   // it must be given the length `length`
  uint64_t length = 0;
  uint64_t size = 0;
};
// Judges a packet for the group's messages to it (`entries`, sorted by
// offset). A packet that was there before is the group's while it has the
// recorded identity, at least its length before the group and the same
// bytes before the group's first message; a packet the group made, while
// its first message is whole. A message is whole when its recorded length
// and digest match, from where the one before it ended. The packet is then
// given the length of its last whole message and the packet end: cut back,
// or at most given its end again, never grown further.
PacketJudgement JudgePacket(const PacketView& packet, const std::vector<JournalEntry>& entries);

// Whether a journal read from the board directory may be believed at all:
// "" when the run's own user made it and nobody else may change it,
// otherwise why not, in words, with what the sysop can do. Both the
// export's and the import's settling ask this one rule.
std::string OwnershipRefusal(const FileOwnership& ownership);

// Why a record read from the board directory is not settled, in words (""
// when it may be): not the run's own, too long, damaged, or naming a
// place Pelidor does not make.
std::string JournalRefusal(const FileOwnership& ownership, bool tooLarge, uint64_t size,
                          const JournalState& state, const OwnPlaces& places);

// What the settling found on disk and in the message file for the journal's
// last group.
struct SettleFindings {
  std::map<std::string, PacketView> packets;  // by the recorded path
  std::map<int16_t, std::string> stored;      // entry's record -> the .msg found whole, "" for none
  std::set<std::string> staleOwnFlags;        // recorded flags there, judged Pelidor's own and stale
  std::function<bool(int16_t record, const std::string& number)> unsent;  // still unsent in the message file
  bool letters = false;                       // ELVISMODE 1: letters are posted
};

// The packets the journal's last group wrote to, opened for reading while
// the settling is planned (not through a link, nor a file of more than one
// name: those hold none of the group's messages).
struct OpenPackets {
  std::map<std::string, FileHandle> files;
  OpenPackets() = default;
  OpenPackets(const OpenPackets&) = delete;
  OpenPackets& operator=(const OpenPackets&) = delete;
  ~OpenPackets();
};
// What the settling needs to know of the disk: the recorded packets as
// they stand, the stored messages found whole, the recorded flags judged
// Pelidor's own and stale. `unsent` and `letters` come from the run.
SettleFindings SurveySettling(const JournalState& state, OpenPackets& open,
                              std::function<bool(int16_t record, const std::string& number)> unsent, bool letters);

// The packet at `path` opened (for writing, or to read) into `file` and
// seen as a judgement sees it: not present when no regular file of one
// name is there (nor anything opened). Raises naming `path`.
PacketView ViewOfPacket(const std::string& path, bool forWriting, FileHandle& file);

// The stored message of `entry` in its directory: a file "<n>.msg" with n
// at or above `lowest`, of the recorded length and digest. "" when none is.
std::string FindStoredMessage(const JournalEntry& entry, int lowest);

// An entry of the directory a stored message was written to, as the
// judgement sees it: its name and kind, and whether the file holds the
// recorded message (opened only when asked: of the recorded length and
// digest; false when it cannot be read).
struct StoredEntryView {
  std::string name;
  bool isDirectory = false, isLink = false;
  std::function<bool(uint64_t length, uint64_t digest)> holds;
};
// The name of the first entry, in the order given, that is the stored
// message of `entry` (as FindStoredMessage says, which judges by it); ""
// when none is. Asks `holds` of a "<n>.msg" name of at most five digits at
// or above `lowest` only.
std::string JudgeStoredMessage(const JournalEntry& entry, int lowest, const std::vector<StoredEntryView>& dir);

}  // namespace pel
