#include "netmail/inbound_read.h"

#include <utility>

#include "netmail/fido_cursor.h"
#include "netmail/packet_walk.h"
#include "platform/os_error.h"

namespace pel {

namespace {

// Reads one packed message from its cursor into `p.messages`; false (and
// nothing kept) when its rows do not read whole.
bool ReadMessage(FidoCursor& c, InboundPacket& p) {
  InboundPacketMessage pm;
  pm.offset = c.start;
  InboundMessage& m = pm.message;
  m.packetDestZone = p.header.destination.zone;
  c.onBody = [&m](std::string_view chunk) { m.body.append(chunk.data(), chunk.size()); };
  FidoField f;
  while (NextField(c, f)) {
    switch (f.row) {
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
  p.messages.push_back(std::move(pm));
  return true;
}

// The verdict on the bytes of `src`, with the messages read.
void ReadPacket(FidoSource& src, InboundPacket& p) {
  if (src.size == 0) {
    p.verdict = InboundReadVerdict::kEmpty;
    return;
  }
  p.headerRead = src.size >= kPacketHeaderSize;
  p.headerBytes = ReadSpan(src, 0, kPacketHeaderSize);
  if (p.headerRead) p.header = InboundHeaderOf(ReadPacketHeader(src));
  const PacketWalk walk = WalkPacketSource(src, [&p](FidoCursor& c) { return ReadMessage(c, p); });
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

InboundPacket ReadInboundBytes(std::string_view bytes) {
  InboundPacket p;
  if (bytes.size() > kInboundPacketLimit) {
    p.verdict = InboundReadVerdict::kTooLarge;
    return p;
  }
  FidoSource src = SourceOfBytes(bytes);
  ReadPacket(src, p);
  return p;
}

InboundPacket ReadInboundPacket(const FileHandle& file, const FileIdentity& before, const std::string& path) {
  InboundPacket p;
  p.before = before;
  if (before.size > kInboundPacketLimit) {
    p.verdict = InboundReadVerdict::kTooLarge;
  } else {
    FidoSource src = SourceOfFile(file, before.size);
    // Digested as it is walked: the packet is read once.
    src.digests = true;
    ReadPacket(src, p);
    if (src.error != 0) RaiseOsError(src.error, "read", path);
  }
  // Taken at the name: a packet renamed over by another while it was read
  // is no longer the file read, and is never removed for it.
  p.after = IdentityOfPath(path);
  p.changed = ChangedWhileRead(before, p.after);
  return p;
}

}  // namespace pel
