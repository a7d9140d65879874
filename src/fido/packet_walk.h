// Checks that a packet is whole before anything is appended to it: the
// header, every packed message and the packet end, with nothing after it.
// The packet is read by the cursor of fido/cursor.h.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "fido/cursor.h"
#include "fido/layout.h"
#include "platform/handle.h"

namespace pel {

// The outcome of a walk. When `ok` is false, `failOffset` is the offset of
// the first byte that breaks the packet (the file's length when it is cut
// short) and `reason` says how, in lower-case words. `messages` counts the
// packed messages walked whole.
struct PacketWalk {
  bool ok = false;
  size_t failOffset = 0;
  std::string reason;
  size_t messages = 0;
};

// Walks a packet: a 58-byte header with the packet type word 2 at offset 18;
// packed messages, each the message type word 2, the rest of 34 fixed bytes
// and four texts ended by byte 0 (to and from up to 36 bytes, the subject up
// to 72, the text of any length); then the packet end, a word 0, as the
// last two bytes.
PacketWalk WalkPacket(std::string_view bytes);

// The same walk over an open file, read in chunks from its start. A read
// error raises with words naming `path`.
PacketWalk WalkPacketFile(const FileHandle& file, std::string_view path = {});

// The walk over `src`, each packed message read by `readMessage` from a
// cursor at its start (its type word): it reads the message's rows and
// returns whether they were whole, as ReadThrough does; the walk goes on
// from where the cursor stopped. A read error is left in `src.error`.
PacketWalk WalkPacketSource(FidoSource& src, const std::function<bool(FidoCursor&)>& readMessage);

}  // namespace pel
