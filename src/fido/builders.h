// The bytes of the FidoNet files Pelidor writes, made row by row from the
// tables of fido/layout.h that the cursor (fido/cursor.h) reads
// them by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fido/address.h"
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

// What a message's bytes are made of: its two addresses, the word its
// attribute row holds, and views of its texts (the date and time text as
// its row takes it, "DD Mon YY  HH:MM:SS"). All of them are the sender's
// own: the builders copy nothing of them but into the bytes they make.
struct MessageParts {
  const FidoAddress* origin = nullptr;
  const FidoAddress* destination = nullptr;
  long attribute = 0;
  std::string_view fromName, toName, subject, dateTime, body;
};

// The bytes of a stored message and of a packed message. A byte 0 inside a
// name, the subject or the body is written as a blank, so no field can be
// ended early.
std::string BuildStoredMessage(const MessageParts& m);
// The packed message appended to `out` (a node's pending packet bytes),
// with no copy of its own; room for `spare` bytes more is left after it
// (the packet end, put there as the bytes are written).
void AppendPackedMessage(std::string& out, const MessageParts& m, size_t spare = 0);

// The serial as it stands in a MSGID line: upper-case hexadecimal without
// leading zeros.
std::string SerialText(uint32_t serial);

}  // namespace pel
