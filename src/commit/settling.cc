/*
 * Decides which paths a write-ahead record may name, and reads recorded packets and stored
 * messages back to see which of a group's messages are whole. Path checks build from SplitPath
 * through zone and point directories up to IsOwnPacketPath and IsOwnFlagPath, which JournalRefusal
 * applies to the last group's entries and the recorded flags. SurveySettling opens each recorded
 * packet once into OpenPackets, whose handles the PacketViews point at, and JudgePacket reads
 * those views only within ranges checked against the size. Every file read goes through
 * ReadWindow, so a failed or short read raises instead of giving a wrong digest.
 */
#include "commit/settling.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>

#include "commit/journal.h"
#include "config/settings.h"
#include "fido/outbound_names.h"
#include "platform/flags.h"
#include "platform/system.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "text/bytes.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

// The largest read DigestOfRange makes at once: 150,000 bytes are digested as 65,536 + 65,536 +
// 18,928.
constexpr size_t kWindow = 65536;
constexpr uint64_t kPrefixHead = 64;
constexpr uint64_t kPrefixTail = 4096;

// Requires exactly n characters, hex digits of either case.
bool HexDigits(std::string_view text, size_t n) {
  return text.size() == n && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// `path` split at its last separator so that PathIn puts it together again.
bool SplitPath(const std::string& path, std::string& dir, std::string& name) {
  // A split is kept only when PathIn rebuilds the same string, so "/a/b" gives "/a" and "b", while
  // "/b" (separator first) and "a/" (separator last) give none.
  for (char sep : {'/', '\\'}) {
    size_t at = path.rfind(sep);
    if (at == std::string::npos || at == 0 || at + 1 >= path.size()) continue;
    dir = path.substr(0, at);
    name = path.substr(at + 1);
    if (PathIn(dir, name) == path) return true;
  }
  return false;
}

// <outbound>.zzz beside the outbound: its name as found on disk may differ
// from the outbound's in letter case.
bool IsZoneDirectory(const std::string& outbound, const std::string& dir) {
  // An unsplittable path is compared as a bare name with an empty parent, so both paths must
  // split, or both not, for the parents to match.
  std::string outParent, outName, parent, name;
  if (!SplitPath(outbound, outParent, outName)) outName = outbound;
  if (!SplitPath(dir, parent, name)) name = dir;
  // Example: with outbound "/f/out", "/f/OUT.002" has the same parent and starts with "out"
  // ignoring case, then '.', leaving the zone "002".
  if (parent != outParent || name.size() <= outName.size() + 1 ||
      !EqualsNoCase(name.substr(0, outName.size()), outName) || name[outName.size()] != '.') {
    return false;
  }
  std::string_view zone = std::string_view(name).substr(outName.size() + 1);
  return HexDigits(zone, 3) || HexDigits(zone, 4);
}

// The outbound, a zone directory, or a point directory below either.
bool IsOwnOutboundDirectory(const OwnPlaces& places, const std::string& dir) {
  // With no outbound configured, no packet or flag path is accepted.
  if (places.outbound.empty()) return false;
  if (dir == places.outbound || IsZoneDirectory(places.outbound, dir)) return true;
  std::string parent, name;
  if (!SplitPath(dir, parent, name)) return false;
  // A point directory sits one level below the outbound or a zone directory.
  if (parent != places.outbound && !IsZoneDirectory(places.outbound, parent)) return false;
  return name.size() == 12 && HexDigits(std::string_view(name).substr(0, 8), 8) &&
         EqualsNoCase(name.substr(8), kPointDirectoryEnding);
}

bool IsOwnName(const OwnPlaces& places, const std::string& path, bool flag) {
  std::string dir, name;
  if (!SplitPath(path, dir, name) || !IsOwnOutboundDirectory(places, dir)) return false;
  // Packets and flags share the 12-character form: eight hex digits, '.', three characters; flags
  // then match kBusyFlagEnding ignoring case, packets must parse as a packet flavour.
  if (name.size() != 12 || !HexDigits(std::string_view(name).substr(0, 8), 8) || name[8] != '.') return false;
  const std::string ending = name.substr(9);
  if (flag) return EqualsNoCase(name.substr(8), kBusyFlagEnding);
  return ParseFlavor(ending).kind == Flavor::kPacket;
}

std::string ReadWindow(const FileHandle& file, uint64_t offset, size_t length, const std::string& path) {
  int err = 0;
  std::string bytes = ReadAt(file, offset, length, err);
  if (err != 0) RaiseOsError(err, "read", path);
  // A short read is raised as EIO, so no digest is taken over a truncated window.
  if (bytes.size() != length) RaiseOsError(EIO, "read", path);  // shorter than it said it was
  return bytes;
}

}  // namespace

bool IsOwnPacketPath(const OwnPlaces& places, const std::string& path) { return IsOwnName(places, path, false); }

bool IsOwnFlagPath(const OwnPlaces& places, const std::string& path) { return IsOwnName(places, path, true); }

bool IsOwnNetmailDirectory(const OwnPlaces& places, const std::string& dir) {
  return !places.netmail.empty() && dir == places.netmail;
}

uint64_t PacketPrefixDigest(std::string_view packet, uint64_t offset) {
  // Clamping keeps both substrings inside the packet. Example, offset 10,000: head 64, tailFrom
  // 5,904, so [0,64) and [5,904,10,000) are digested; with offset 100, tailFrom is 64 and all 100
  // bytes are taken once.
  offset = std::min<uint64_t>(offset, packet.size());
  const uint64_t head = std::min(offset, kPrefixHead);
  const uint64_t tailFrom = std::max(head, offset > kPrefixTail ? offset - kPrefixTail : 0);
  uint64_t d = Digest64More(kDigest64Start, packet.substr(0, static_cast<size_t>(head)));
  return Digest64More(d, packet.substr(static_cast<size_t>(tailFrom), static_cast<size_t>(offset - tailFrom)));
}

uint64_t PacketPrefixDigestAt(const FileHandle& file, uint64_t offset, const std::string& path) {
  // Unlike PacketPrefixDigest this does not clamp: an offset past the end makes ReadWindow raise.
  const uint64_t head = std::min(offset, kPrefixHead);
  const uint64_t tailFrom = std::max(head, offset > kPrefixTail ? offset - kPrefixTail : 0);
  uint64_t d = Digest64More(kDigest64Start, ReadWindow(file, 0, static_cast<size_t>(head), path));
  return Digest64More(d, ReadWindow(file, tailFrom, static_cast<size_t>(offset - tailFrom), path));
}

uint64_t DigestOfRange(const FileHandle& file, uint64_t offset, uint64_t length, const std::string& path) {
  // A length of 0 returns kDigest64Start without reading.
  uint64_t d = kDigest64Start;
  while (length > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, kWindow));
    d = Digest64More(d, ReadWindow(file, offset, n, path));
    offset += n;
    length -= n;
  }
  return d;
}

PacketView ViewOfOpenPacket(const FileHandle& file, uint64_t device, uint64_t inode, uint64_t size,
                            const std::string& path) {
  PacketView v;
  v.present = true;
  v.device = device;
  v.inode = inode;
  v.size = size;
  // The lambdas hold a pointer to `file`, so the handle must stay open and in place while the view
  // is used.
  const FileHandle* f = &file;
  v.digest = [f, path](uint64_t offset, uint64_t length) { return DigestOfRange(*f, offset, length, path); };
  v.prefix = [f, path](uint64_t offset) { return PacketPrefixDigestAt(*f, offset, path); };
  v.bytes = [f, path](uint64_t offset, size_t length) { return ReadWindow(*f, offset, length, path); };
  return v;
}

PacketJudgement JudgePacket(const PacketView& packet, const std::vector<JournalEntry>& entries) {
  PacketJudgement v;
  // One slot per entry; all stay false, and ours too, when the file is absent or nothing was
  // recorded.
  v.present.assign(entries.size(), false);
  if (!packet.present || entries.empty()) return v;
  const uint64_t size = packet.size;
  v.size = size;
  // Every number from the journal is checked against the size before it is
  // added to or read at.
  auto whole = [&](const JournalEntry& e) {
    // Testing length <= size - offset after offset <= size keeps a damaged entry's sum from
    // overflowing.
    return e.length > 0 && e.offset <= size && e.length <= size - e.offset &&
           packet.digest(e.offset, e.length) == e.digest;
  };
  const JournalEntry& first = entries.front();
  if (first.existed) {
    // The offset must leave room for the two-byte packet end, so the length computed below cannot
    // lie past the file.
    v.ours = packet.device == first.device && packet.inode == first.inode && size >= 2 &&
             first.offset <= size - 2 && packet.prefix(first.offset) == first.before;
  } else {
    v.ours = whole(first);
  }
  if (!v.ours) return v;
  uint64_t endAt = first.offset;
  // Messages count only while contiguous from the first offset; the first gap or mismatch ends the
  // run, leaving later entries absent even if whole.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].offset != endAt || !whole(entries[i])) break;
    v.present[i] = true;
    endAt += entries[i].length;
  }
  // Sound: the packet end right after the last whole message, and nothing
  // after it. `endAt` lies within the file, so the packet grows by its end
  // at most.
  v.length = endAt + 2;
  // Example: first offset 100, whole messages of 50 and 30 bytes give endAt 180 and length 182; a
  // 182-byte file ending in two zero bytes is not cut, a 200-byte one is. The size test comes
  // first, so the two bytes are read only when they lie in the file.
  v.cut = !(size == v.length && packet.bytes(endAt, 2) == std::string(2, '\0'));
  return v;
}

namespace {

// What every refusal to settle ends with.
std::string KeptWords() {
  return std::string("; the record is kept as it is. Check the disk and what else writes in the board "
                     "directory. Moving ") +
         kJournalName + " aside lets the runs go on, but may send the messages of its group twice, with the "
         "same MSGID";
}

std::string Refused(const std::string& why) {
  return "cannot settle " + std::string(kJournalName) + ": " + why + KeptWords();
}

}  // namespace

std::string OwnershipRefusal(const FileOwnership& o) {
  // A journal is believed only when the run's own user made it and nobody
  // else may have changed it.
  if (o.ownersKept && !o.ownedBySelf) {
    // Ownership is tested before the mode, so a foreign journal is refused for its owner even when
    // others may also write it.
    return "cannot settle " + std::string(kJournalName) + ": it belongs to " + o.owner + ", not to " + o.self +
           ", the user this run is, so it is not trusted; if it is Pelidor's, \"chown " + o.selfName + " " +
           kJournalName + "\" and \"chmod 600 " + kJournalName + "\" let the next run settle it";
  }
  if (o.othersMayWrite) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", o.mode);
    return "cannot settle " + std::string(kJournalName) + ": others than its owner may write it (mode " + mode +
           "), so it is not trusted; if it is Pelidor's, \"chmod 600 " + kJournalName +
           "\" lets the next run settle it";
  }
  return "";
}

std::string JournalRefusal(const FileOwnership& o, bool tooLarge, uint64_t size, const JournalState& state,
                          const OwnPlaces& places) {
  // Order: ownership, size, damage; an undamaged journal with no group is accepted without
  // checking places.
  if (std::string owner = OwnershipRefusal(o); !owner.empty()) return owner;
  if (tooLarge) {
    return Refused("it is " + std::to_string(size) + " bytes long, more than any record of Pelidor's");
  }
  if (state.damaged) return Refused(state.damage);
  if (!state.any) return std::string();
  // Every name the journal would have the run touch is one Pelidor makes.
  for (const JournalEntry& e : state.last.entries) {
    // Stored paths must equal the netmail directory string exactly, not merely lie inside it.
    if (e.output == JournalEntry::kPacket && !IsOwnPacketPath(places, e.path)) {
      return Refused("it names " + VisibleAscii(ShownPath(e.path)) +
                     ", which is no packet of Pelidor's in the configured OUTBOUND");
    }
    if (e.output == JournalEntry::kStored && !IsOwnNetmailDirectory(places, e.path)) {
      return Refused("it names " + VisibleAscii(ShownPath(e.path)) + ", which is not the configured NETMAIL directory");
    }
  }
  for (const std::string& flag : state.flags) {
    if (!IsOwnFlagPath(places, flag)) {
      return Refused("it names " + VisibleAscii(ShownPath(flag)) +
                     ", which is no busy flag of Pelidor's in the configured OUTBOUND");
    }
  }
  return std::string();
}

OpenPackets::~OpenPackets() {
  for (auto& f : files) CloseHandle(f.second);
}

PacketView ViewOfPacket(const std::string& path, bool forWriting, FileHandle& file) {
  // Nothing at the path gives a view with present false, and `file` is not opened.
  if (!IdentityOfPath(path).present) return PacketView{};
  std::string notAFile;
  file = OpenSharedFile(path, notAFile, forWriting);
  if (!HandleOpen(file)) return PacketView{};
  // Identity and size come from the open handle, so they describe the very file the view reads.
  FileIdentity id = IdentityOfOpenFile(file, path);
  return ViewOfOpenPacket(file, id.device, id.inode, id.size, path);
}

SettleFindings SurveySettling(const JournalState& state, OpenPackets& open,
                              std::function<bool(int16_t record, const std::string& number)> unsent, bool letters) {
  SettleFindings found;
  found.letters = letters;
  found.unsent = std::move(unsent);
  for (const std::string& flag : state.flags) {
    // Stale own flags are gathered before the early return, so even a finished or version-1
    // journal reports them.
    if (IdentityOfPath(flag).present && LookAtFlag(flag).owner == FlagOwner::kOwnStale) {
      found.staleOwnFlags.insert(flag);
    }
  }
  if (!state.any || state.done || state.version == 1) return found;
  for (const JournalEntry& e : state.last.entries) {
    if (e.output == JournalEntry::kPacket) {
      // Each path is opened once; its handle lives in open.files, whose map entries stay put, so
      // the view's pointer stays valid.
      if (found.packets.count(e.path) == 0) found.packets[e.path] = ViewOfPacket(e.path, false, open.files[e.path]);
    } else {
      // A stored message is looked for among the numbers the group may
      // have given it: from the lowest floor of its directory up.
      int lowest = e.floor;
      // Example: two entries for one directory with floors 40 and 37 both search from 37.
      for (const JournalEntry& other : state.last.entries) {
        if (other.output == JournalEntry::kStored && other.path == e.path) lowest = std::min(lowest, other.floor);
      }
      // Keyed by record: a later entry with the same record replaces the earlier result.
      found.stored[e.record] = FindStoredMessage(e, lowest);
    }
  }
  return found;
}

std::string JudgeStoredMessage(const JournalEntry& entry, int lowest, const std::vector<StoredEntryView>& dir) {
  if (entry.length == 0) return std::string();
  for (const StoredEntryView& d : dir) {
    if (d.isDirectory || d.isLink || d.name.size() < 5 || !EqualsNoCase(d.name.substr(d.name.size() - 4), ".msg")) {
      continue;
    }
    std::string digits = d.name.substr(0, d.name.size() - 4);
    // At most five digits keeps stoi in range; "00042.msg" counts as 42.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(digits) < lowest) {
      continue;
    }
    // The first match in the directory's order wins; holds is asked only of names that passed
    // every test above.
    if (d.holds(entry.length, entry.digest)) return d.name;
  }
  return std::string();
}

std::string FindStoredMessage(const JournalEntry& entry, int lowest) {
  if (entry.length == 0) return std::string();
  std::vector<StoredEntryView> dir;
  for (const DirEntry& d : ListDirectory(entry.path)) {
    StoredEntryView v;
    v.name = d.name;
    v.isDirectory = d.isDirectory;
    v.isLink = d.isLink;
    const std::string file = PathIn(entry.path, d.name);
    v.holds = [file](uint64_t length, uint64_t digest) {
      FileHandle handle;
      try {
        handle = OpenExistingNoFollow(file, false);
        FileIdentity id = IdentityOfOpenFile(handle, file);
        // The size must equal the recorded length before the digest is read, so DigestOfRange
        // never reads past the file's end.
        const bool match = id.size == length && DigestOfRange(handle, 0, length, file) == digest;
        CloseHandle(handle);
        return match;
      } catch (const Failure&) {
        // Another program's file that cannot be read is not the message.
        CloseHandle(handle);
        return false;
      }
    };
    dir.push_back(std::move(v));
  }
  const std::string name = JudgeStoredMessage(entry, lowest, dir);
  // A found name is returned as a full path in the entry's directory.
  return name.empty() ? name : PathIn(entry.path, name);
}

}  // namespace pel
