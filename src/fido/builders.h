// The bytes of the FidoNet files Pelidor writes, made row by row from the
// tables of fido/layout.h that the cursor (fido/cursor.h) reads
// them by.
#pragma once

#include <string>

#include "outbound/assembly.h"
#include "fido/layout.h"

namespace pel {

// The values of a message's rows, by row: numbers for the words, texts for
// the rest. Sized for the larger of the two message layouts.
struct MessageValues {
  long number[kStoredFieldCount] = {};
  std::string text[kStoredFieldCount];
};
static_assert(static_cast<int>(kStoredFieldCount) >= static_cast<int>(kPackedFieldCount), "message values too small for a packed message");

// A message's bytes, row by row: a word's low 16 bits, a zero-filled text
// cut to its width less one, a zero-ended text cut to its limit less one,
// the body whole; each text ended by its byte 0.
std::string EncodeStoredMessage(const MessageValues& v);
std::string EncodePackedMessage(const MessageValues& v);

// The bytes of a stored message, of a packet header (for the packet that
// carries the message, see outbound/targets.h) and of a packed message. A byte 0 inside a name, the subject or the body is written as a
// blank, so no field can be ended early.
std::string BuildStoredMessage(const Outgoing& m, int attributeWord);
std::string BuildPacketHeader(const Outgoing& m);
std::string BuildPackedMessage(const Outgoing& m);
// The same appended to `out` (a node's pending packet bytes), with no copy
// of its own; room for `spare` bytes more is left after it (the packet end,
// put there as the bytes are written).
void AppendPackedMessage(std::string& out, const Outgoing& m, size_t spare = 0);

}  // namespace pel
