/*
 * Checks a type 2 packet from its header to its end mark and reports the first offset that breaks
 * it. Every entry point goes through Walk, which checks the header's type word, then steps from
 * message to message with MarkAt and a FidoCursor until the end mark. A caller may supply its own
 * message reader; otherwise ReadThrough is used.
 */
#include "fido/packet_walk.h"

#include <utility>

#include "fido/cursor.h"
#include "fido/layout.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace pel {

namespace {

PacketWalk Fail(uint64_t at, std::string reason) {
  PacketWalk w;
  w.failOffset = static_cast<size_t>(at);
  w.reason = std::move(reason);
  return w;
}

// Why a packed message's field breaks the packet, in the walk's words.
PacketWalk MessageFailure(const FidoField& f) {
  // A row other than the four texts means the fault lay in the message's fixed header bytes.
  const char* what = f.row == kPmTo        ? "to-name"
                     : f.row == kPmFrom    ? "from-name"
                     : f.row == kPmSubject ? "subject"
                     : f.row == kPmText    ? "message text"
                                           : nullptr;
  if (what == nullptr) return Fail(f.faultAt, "cut short in a message header");
  if (f.fault == FieldFault::kCutShort) return Fail(f.faultAt, std::string("cut short in the ") + what);
  const size_t limit = kPackedMessageRows[f.row].width;
  return Fail(f.faultAt, std::string(what) + " longer than " + std::to_string(limit - 1) + " bytes");
}

PacketWalk Walk(FidoSource& src, const std::function<bool(FidoCursor&)>& readMessage) {
  if (src.size < kPacketHeaderSize) return Fail(src.size, "cut short in the packet header");
  const uint64_t typeAt = PacketRow(PacketValue::kPacketType).offset;
  if (WordAt(src, typeAt) != 2) return Fail(typeAt, "not a type 2 packet");
  uint64_t at = kPacketHeaderSize;
  size_t messages = 0;
  for (;;) {
    long word = 0;
    const PacketMark mark = MarkAt(src, at, word);
    if (mark == PacketMark::kCutShort) {
      // A cut at the mark's own offset means there is no end word at all; otherwise a partial word
      // follows the last message and is reported at the file's length.
      return at >= src.size ? Fail(at, "no packet end") : Fail(src.size, "cut short after a message");
    }
    if (mark == PacketMark::kEnd) break;
    if (mark == PacketMark::kBadType) return Fail(at, "bad message type " + std::to_string(word));
    FidoCursor c = CursorAt(src, FidoLayout::kPackedMessage, at);
    if (!(readMessage ? readMessage(c) : ReadThrough(c))) return MessageFailure(c.last);
    at = c.at;
    ++messages;
  }
  // The end word takes the two bytes at `at`; any byte past them is junk.
  if (at + 2 < src.size) return Fail(at + 2, "junk after the packet end");
  PacketWalk w;
  w.ok = true;
  w.messages = messages;
  return w;
}

}  // namespace

PacketWalk WalkPacket(std::string_view bytes) {
  FidoSource src = SourceOfBytes(bytes);
  return Walk(src, nullptr);
}

PacketWalk WalkPacketSource(FidoSource& src, const std::function<bool(FidoCursor&)>& readMessage) {
  return Walk(src, readMessage);
}

PacketWalk WalkPacketFile(const FileHandle& file, std::string_view path) {
  int err = 0;
  long long size = SizeOfOpenFile(file, err);
  if (size < 0) RaiseOsError(err, "read", path);
  FidoSource src = SourceOfFile(file, static_cast<uint64_t>(size));
  PacketWalk w = Walk(src, nullptr);
  // A read error met during the walk is raised only after Walk returns.
  if (src.error != 0) RaiseOsError(src.error, "read", path);
  return w;
}

}  // namespace pel
