#include "netmail/settling.h"

#include <algorithm>
#include <cerrno>

#include "config/settings.h"
#include "netmail/outbound.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "text/bytes.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

constexpr size_t kWindow = 65536;
constexpr uint64_t kPrefixHead = 64;
constexpr uint64_t kPrefixTail = 4096;

bool HexDigits(std::string_view text, size_t n) {
  return text.size() == n && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// `path` split at its last separator so that PathIn puts it together again.
bool SplitPath(const std::string& path, std::string& dir, std::string& name) {
  for (char sep : {'/', '\\'}) {
    size_t at = path.rfind(sep);
    if (at == std::string::npos || at == 0 || at + 1 >= path.size()) continue;
    dir = path.substr(0, at);
    name = path.substr(at + 1);
    if (PathIn(dir, name) == path) return true;
  }
  return false;
}

bool IsZoneDirectory(const std::string& outbound, const std::string& dir) {
  if (dir.size() <= outbound.size() + 1 || dir.compare(0, outbound.size(), outbound) != 0 ||
      dir[outbound.size()] != '.') {
    return false;
  }
  std::string_view zone = std::string_view(dir).substr(outbound.size() + 1);
  return HexDigits(zone, 3) || HexDigits(zone, 4);
}

// The outbound, a zone directory, or a point directory below either.
bool IsOwnOutboundDirectory(const OwnPlaces& places, const std::string& dir) {
  if (places.outbound.empty()) return false;
  if (dir == places.outbound || IsZoneDirectory(places.outbound, dir)) return true;
  std::string parent, name;
  if (!SplitPath(dir, parent, name)) return false;
  if (parent != places.outbound && !IsZoneDirectory(places.outbound, parent)) return false;
  return name.size() == 12 && HexDigits(std::string_view(name).substr(0, 8), 8) &&
         EqualsNoCase(name.substr(8), kPointDirectoryEnding);
}

bool IsOwnName(const OwnPlaces& places, const std::string& path, bool flag) {
  std::string dir, name;
  if (!SplitPath(path, dir, name) || !IsOwnOutboundDirectory(places, dir)) return false;
  if (name.size() != 12 || !HexDigits(std::string_view(name).substr(0, 8), 8) || name[8] != '.') return false;
  const std::string ending = name.substr(9);
  if (flag) return EqualsNoCase(name.substr(8), kBusyFlagEnding);
  return KnownFlavor(ending) && !EqualsNoCase(ending, "MSG");
}

std::string ReadWindow(const FileHandle& file, uint64_t offset, size_t length, const std::string& path) {
  int err = 0;
  std::string bytes = ReadAt(file, offset, length, err);
  if (err != 0) RaiseOsError(err, "read", path);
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
  offset = std::min<uint64_t>(offset, packet.size());
  const uint64_t head = std::min(offset, kPrefixHead);
  const uint64_t tailFrom = std::max(head, offset > kPrefixTail ? offset - kPrefixTail : 0);
  uint64_t d = Digest64More(kDigest64Start, packet.substr(0, static_cast<size_t>(head)));
  return Digest64More(d, packet.substr(static_cast<size_t>(tailFrom), static_cast<size_t>(offset - tailFrom)));
}

uint64_t PacketPrefixDigestAt(const FileHandle& file, uint64_t offset, const std::string& path) {
  const uint64_t head = std::min(offset, kPrefixHead);
  const uint64_t tailFrom = std::max(head, offset > kPrefixTail ? offset - kPrefixTail : 0);
  uint64_t d = Digest64More(kDigest64Start, ReadWindow(file, 0, static_cast<size_t>(head), path));
  return Digest64More(d, ReadWindow(file, tailFrom, static_cast<size_t>(offset - tailFrom), path));
}

uint64_t DigestOfRange(const FileHandle& file, uint64_t offset, uint64_t length, const std::string& path) {
  uint64_t d = kDigest64Start;
  while (length > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, kWindow));
    d = Digest64More(d, ReadWindow(file, offset, n, path));
    offset += n;
    length -= n;
  }
  return d;
}

PacketVerdict JudgePacket(const FileHandle& file, uint64_t device, uint64_t inode, uint64_t size,
                          std::vector<const JournalEntry*>& entries, const std::string& path) {
  PacketVerdict v;
  v.present.assign(entries.size(), false);
  v.size = size;
  std::sort(entries.begin(), entries.end(),
            [](const JournalEntry* a, const JournalEntry* b) { return a->offset < b->offset; });
  // Whether the message of `e` lies whole at its offset: every number is
  // checked against the size before it is added to.
  auto whole = [&](const JournalEntry& e) {
    return e.length > 0 && e.offset <= size && e.length <= size - e.offset &&
           DigestOfRange(file, e.offset, e.length, path) == e.digest;
  };
  const JournalEntry& first = *entries.front();
  if (first.existed) {
    // The packet that was there: the same file, at least as long as it
    // was before the group (its packet end after `offset`), with the same
    // bytes before the group's first message.
    v.ours = device == first.device && inode == first.inode && size >= 2 && first.offset <= size - 2 &&
             PacketPrefixDigestAt(file, first.offset, path) == first.before;
  } else {
    // A packet the group made is known by its first message.
    v.ours = whole(first);
  }
  if (!v.ours) return v;
  uint64_t endAt = first.offset;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i]->offset != endAt || !whole(*entries[i])) break;
    v.present[i] = true;
    endAt += entries[i]->length;
  }
  // Sound: the packet end right after the last whole message, and nothing
  // after it. `endAt` lies within the file, so the packet grows by its end
  // at most.
  v.length = endAt + 2;
  bool sound = size == v.length;
  if (sound) sound = ReadWindow(file, endAt, 2, path) == std::string(2, '\0');
  v.cut = !sound;
  return v;
}

std::string FindStoredMessage(const JournalEntry& entry, int lowest) {
  if (entry.length == 0) return std::string();
  for (const DirEntry& d : ListDirectory(entry.path)) {
    if (d.isDirectory || d.isLink || d.name.size() < 5 || !EqualsNoCase(d.name.substr(d.name.size() - 4), ".msg")) {
      continue;
    }
    std::string digits = d.name.substr(0, d.name.size() - 4);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(digits) < lowest) {
      continue;
    }
    const std::string file = PathIn(entry.path, d.name);
    FileHandle handle;
    try {
      handle = OpenExistingNoFollow(file, false);
      FileIdentity id = IdentityOfOpenFile(handle, file);
      const bool match = id.size == entry.length && DigestOfRange(handle, 0, entry.length, file) == entry.digest;
      CloseHandle(handle);
      if (match) return file;
    } catch (const Failure&) {
      // Another program's file that cannot be read is not the message.
      CloseHandle(handle);
    }
  }
  return std::string();
}

}  // namespace pel
