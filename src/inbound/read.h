// Reading an inbound packet whole before any of it is used: its header,
// then every packed message walked through the cursor (fido/cursor.h)
// into the form the import decides on (inbound/incoming.h). Nothing of a
// packet is posted unless all of it walks: a packet cut short or damaged in
// its middle is known as such before its first message is looked at.
//
// The file is read in windows through an open handle, never whole into one
// buffer; what is kept is the list of messages, which the 16 MiB cap on a
// packet's size bounds. Whether the file changed while it was read (another
// program still writing it, or replacing it) is told from its identity as
// the caller took it before and as it is after: such a packet is left for
// the next run, whatever it held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "inbound/incoming.h"
#include "fido/layout.h"
#include "inbound/packet_verdict.h"
#include "platform/durable.h"
#include "platform/handle.h"

namespace pel {

// The largest packet read; a longer one is set aside unread.
constexpr uint64_t kInboundPacketLimit = uint64_t{16} << 20;

// A packed message as read, with the offset of its type word.
struct InboundPacketMessage {
  uint64_t offset = 0;
  InboundMessage message;
  // The packed message's bytes as they came (type word to the byte 0 after
  // the text), when the reader's `keepBytes` asked for them; else empty.
  std::string bytes;
};

// Which messages a reader wants the bytes of, as they came.
using KeepBytesOf = std::function<bool(const InboundMessage&)>;

enum class InboundReadVerdict {
  kWhole,     // walked whole; every message is in `messages`
  kDamaged,   // does not walk: `damageAt` and `damage`
  kTooLarge,  // longer than kInboundPacketLimit: not read
  kEchomail,  // walked whole, and a message is echomail: left for a tosser
  kEmpty,     // no bytes at all
};

struct InboundPacket {
  InboundReadVerdict verdict = InboundReadVerdict::kEmpty;
  bool headerRead = false;  // the 58 header bytes were there to read
  InboundHeader header;     // as InboundHeaderOf reads it (fido/packet_verdict.h)
  // The messages walked whole, in the order of the file: all of them when
  // the packet is whole or echomail, those before the damage otherwise.
  std::vector<InboundPacketMessage> messages;
  uint64_t damageAt = 0;
  std::string damage;       // in the walk's words: "cut short in the subject"
  uint64_t echomailAt = 0;  // the first echomail message's offset
  // The header's bytes as read (at most kPacketHeaderSize), judged from the
  // file that was read and never from whatever its name leads to later.
  std::string headerBytes;
  // Digest64 of every byte of a packet read whole (kWhole), taken in the
  // same pass as the walk: the bytes walked are the bytes digested, so a
  // packet rewritten after the walk no longer matches it.
  uint64_t digest = 0;
  FileIdentity before, after;
  bool changed = false;  // its size or identity changed while it was read
};

// Whether a body is echomail's: its first line begins "AREA:".
bool IsEchomail(std::string_view body);

// Whether the file read is not the one the caller looked at: another file,
// another size, or one whose identity could not be taken.
bool ChangedWhileRead(const FileIdentity& before, const FileIdentity& after);

// Reads packet bytes in memory (the verdict and the messages; `before`,
// `after` and `changed` are left as they are).
InboundPacket ReadInboundBytes(std::string_view bytes, const KeepBytesOf& keepBytes = nullptr);

// Reads the open packet file `file`, `before.size` bytes of it, as the
// caller's identity `before` found it (nothing read when that is more than
// kInboundPacketLimit); after reading, the identity is taken again at
// `path`, its native path, without following a link, so that a packet
// another program replaced by a rename meanwhile counts as changed. A read
// error raises with words naming `path`. Each message `keepBytes` takes
// (when given) keeps its bytes as they came.
InboundPacket ReadInboundPacket(const FileHandle& file, const FileIdentity& before, const std::string& path,
                                const KeepBytesOf& keepBytes = nullptr);

}  // namespace pel
