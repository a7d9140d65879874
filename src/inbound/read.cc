#include "inbound/read.h"

#include <utility>

#include "fido/cursor.h"
#include "fido/packet_walk.h"
#include "platform/os_error.h"

namespace pel {

namespace {

// Reads one packed message from its cursor into `p.messages`; false (and
// nothing kept) when its rows do not read whole.
bool ReadMessage(FidoCursor& c, InboundPacket& p, const KeepBytesOf& keepBytes) {
  InboundPacketMessage pm;
  pm.offset = c.start;
  InboundMessage& m = pm.message;
  m.packetDestZone = p.header.destination.zone;
  c.onBody = [&m](std::string_view chunk) { m.body.append(chunk.data(), chunk.size()); };
  FidoField f;
  uint64_t textAt = 0;
  while (NextField(c, f)) {
    switch (f.row) {
      case kPmText: textAt = f.offset; break;
      case kPmOrigNode: m.origNode = f.number; break;
      case kPmDestNode: m.destNode = f.number; break;
      case kPmOrigNet: m.origNet = f.number; break;
      case kPmDestNet: m.destNet = f.number; break;
      case kPmAttribute: m.attribute = static_cast<int>(f.number); break;
      case kPmDateTime: m.dateText = f.text; break;
      case kPmTo: m.toName = f.text; break;
      case kPmFrom: m.fromName = f.text; break;
      case kPmSubject: m.subject = f.text; break;
      default: break;
    }
  }
  c.onBody = nullptr;
  if (!CursorWhole(c)) return false;
  if (keepBytes && keepBytes(m)) {
    // The text as the walk read it; only the fixed part and the names
    // before it are read again.
    const size_t head = static_cast<size_t>(textAt - c.start);
    pm.bytes = ReadSpan(*c.src, c.start, head);
    if (pm.bytes.size() != head) return false;
    pm.bytes += m.body;
    pm.bytes += '\0';
  }
  p.messages.push_back(std::move(pm));
  return true;
}

// The verdict on the bytes of `src`, with the messages read.
void ReadPacket(FidoSource& src, InboundPacket& p, const KeepBytesOf& keepBytes) {
  if (src.size == 0) {
    p.verdict = InboundReadVerdict::kEmpty;
    return;
  }
  p.headerRead = src.size >= kPacketHeaderSize;
  p.headerBytes = ReadSpan(src, 0, kPacketHeaderSize);
  if (p.headerRead) p.header = InboundHeaderOf(ReadPacketHeader(src));
  const PacketWalk walk = WalkPacketSource(src, [&](FidoCursor& c) { return ReadMessage(c, p, keepBytes); });
  if (!walk.ok) {
    p.verdict = InboundReadVerdict::kDamaged;
    p.damageAt = walk.failOffset;
    p.damage = walk.reason;
    return;
  }
  p.verdict = InboundReadVerdict::kWhole;
  p.digest = DigestOfAll(src);
  for (const InboundPacketMessage& pm : p.messages) {
    if (IsEchomail(pm.message.body)) {
      p.verdict = InboundReadVerdict::kEchomail;
      p.echomailAt = pm.offset;
      return;
    }
  }
}

}  // namespace

bool IsEchomail(std::string_view body) { return body.substr(0, 5) == "AREA:"; }

bool ChangedWhileRead(const FileIdentity& before, const FileIdentity& after) {
  return !before.present || !after.present || before.device != after.device || before.inode != after.inode ||
         before.size != after.size;
}

InboundPacket ReadInboundBytes(std::string_view bytes, const KeepBytesOf& keepBytes) {
  InboundPacket p;
  if (bytes.size() > kInboundPacketLimit) {
    p.verdict = InboundReadVerdict::kTooLarge;
    return p;
  }
  FidoSource src = SourceOfBytes(bytes);
  ReadPacket(src, p, keepBytes);
  return p;
}

InboundPacket ReadInboundPacket(const FileHandle& file, const FileIdentity& before, const std::string& path,
                                const KeepBytesOf& keepBytes) {
  InboundPacket p;
  p.before = before;
  if (before.size > kInboundPacketLimit) {
    p.verdict = InboundReadVerdict::kTooLarge;
  } else {
    FidoSource src = SourceOfFile(file, before.size);
    // Digested as it is walked: the packet is read once.
    src.digests = true;
    ReadPacket(src, p, keepBytes);
    if (src.error != 0) RaiseOsError(src.error, "read", path);
  }
  // Taken at the name: a packet renamed over by another while it was read
  // is no longer the file read, and is never removed for it.
  p.after = IdentityOfPath(path);
  p.changed = ChangedWhileRead(before, p.after);
  return p;
}

}  // namespace pel
