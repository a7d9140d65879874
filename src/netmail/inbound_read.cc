#include "netmail/inbound_read.h"

#include <utility>

#include "netmail/fido_cursor.h"
#include "netmail/packet_walk.h"
#include "platform/os_error.h"

namespace pel {

namespace {

using V = PacketValue;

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
    p.verdict = PacketVerdict::kEmpty;
    return;
  }
  p.headerRead = src.size >= kPacketHeaderSize;
  if (p.headerRead) p.header = HeaderOf(ReadPacketHeader(src));
  const PacketWalk walk = WalkPacketSource(src, [&p](FidoCursor& c) { return ReadMessage(c, p); });
  if (!walk.ok) {
    p.verdict = PacketVerdict::kDamaged;
    p.damageAt = walk.failOffset;
    p.damage = walk.reason;
    return;
  }
  p.verdict = PacketVerdict::kWhole;
  for (const InboundPacketMessage& pm : p.messages) {
    if (IsEchomail(pm.message.body)) {
      p.verdict = PacketVerdict::kEchomail;
      p.echomailAt = pm.offset;
      return;
    }
  }
}

}  // namespace

InboundHeader HeaderOf(const PacketHeaderValues& v) {
  InboundHeader h;
  h.values = v;
  h.password = v.password;
  h.kind = v.plus ? PacketKind::kType2Plus : v.twoTwo ? PacketKind::kType22 : PacketKind::kType2;
  h.origin = {v[V::kOrigZone], v[V::kOrigNet], v[V::kOrigNode], 0};
  h.destination = {v[V::kDestZone], v[V::kDestNet], v[V::kDestNode], 0};
  if (h.kind == PacketKind::kType2Plus) {
    // The 2+ fields' own zones where they are filled; the older place
    // (34 and 36) where a writer left them 0.
    if (v[V::kOrigZonePlus] != 0) h.origin.zone = v[V::kOrigZonePlus];
    if (v[V::kDestZonePlus] != 0) h.destination.zone = v[V::kDestZonePlus];
    h.origin.point = v[V::kOrigPoint];
    h.destination.point = v[V::kDestPoint];
    // From a point, a writer that follows FSC-0048 says net 0xFFFF and
    // gives the real net in the auxiliary word.
    if (v[V::kOrigNet] == 0xFFFF && h.origin.point != 0 && v[V::kAuxNet] != 0) h.origin.net = v[V::kAuxNet];
  } else if (h.kind == PacketKind::kType22) {
    h.origin.point = v[V::kOrigPoint];
    h.destination.point = v[V::kDestPoint];
  }
  return h;
}

bool IsEchomail(std::string_view body) { return body.substr(0, 5) == "AREA:"; }

bool ChangedWhileRead(const FileIdentity& before, const FileIdentity& after) {
  return !before.present || !after.present || before.device != after.device || before.inode != after.inode ||
         before.size != after.size;
}

InboundPacket ReadInboundBytes(std::string_view bytes) {
  InboundPacket p;
  if (bytes.size() > kInboundPacketLimit) {
    p.verdict = PacketVerdict::kTooLarge;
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
    p.verdict = PacketVerdict::kTooLarge;
  } else {
    FidoSource src = SourceOfFile(file, before.size);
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
