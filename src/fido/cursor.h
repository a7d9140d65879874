// The one reader of FidoNet bytes: a cursor that takes a packet header, a
// packed message or a stored message field by field, by the same rows the
// builders write (fido/layout.h). It trusts nothing it reads: the bytes
// may come from anyone, be of any size and be damaged anywhere, so every
// field is checked against what the file holds and against its row's
// limits, and the first byte that breaks the layout is named with why.
// A file is read a window at a time, never whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fido/layout.h"
#include "platform/handle.h"

namespace pel {

// Where the bytes come from: text in memory, or an open file read in
// windows. A read error ends the bytes where it happened and is kept in
// `error` (the first one), for the caller to raise or to report.
struct FidoSource {
  std::string_view memory;
  FileHandle file;  // read from here when open
  uint64_t size = 0;
  int error = 0;
  std::string window;
  uint64_t windowAt = 0;
  // Bytes [hideFrom, hideTo) read as '*' (a packet's password, when the
  // packet is shown as another kind of file).
  uint64_t hideFrom = 0, hideTo = 0;
  // With `digests` set before the first read, the digest of the bytes read
  // so far, from the start on without a gap (Digest64 of the first
  // `digestedTo` bytes as they came from the file, a password among them as
  // it is): a reader that walks a file once knows what it walked, without
  // reading it a second time.
  bool digests = false;
  uint64_t digest = 0;
  uint64_t digestedTo = 0;
};
FidoSource SourceOfBytes(std::string_view bytes);
FidoSource SourceOfFile(const FileHandle& file, uint64_t size);

// The digest of all `src.size` bytes: those the walk read are digested
// already when the source `digests`; only the rest, if any, is read now. A read error is kept in
// `src.error` as for any read.
uint64_t DigestOfAll(FidoSource& src);

// Up to `length` bytes from `offset`: fewer at the end of the bytes, or
// where a read failed.
std::string ReadSpan(FidoSource& src, uint64_t offset, size_t length);
// The little-endian word at `offset`; -1 when the bytes end before it does.
long WordAt(FidoSource& src, uint64_t offset);

// What is wrong with a field. kCutShort and kTooLong break the layout: the
// cursor stops there, since nothing after can be placed. A zero-filled
// text without its byte 0 (kNoZero) and a value the layout does not allow
// (kBadValue) leave every later field in its place, and the cursor goes on.
enum class FieldFault {
  kNone,
  kCutShort,  // the bytes end inside the field; at: where they end
  kTooLong,   // a text with no byte 0 within its limit; at: its last allowed byte
  kNoZero,    // a zero-filled text fills its width without a byte 0; at: the field
  kBadValue,  // a value the layout does not allow there (a packet or message type); at: the field
};

enum class FidoLayout { kPacketHeader, kPackedMessage, kStoredMessage };

// One field as read.
struct FidoField {
  int row = 0;            // the row's value in its layout's table
  const char* name = "";  // the row's name
  uint64_t offset = 0;    // where the field starts
  uint64_t end = 0;       // the offset after it (after its byte 0 for a text)
  long number = 0;        // a word's or a byte's value (a whole field only)
  std::string text;       // a text's bytes before its byte 0 (as many as there are when
                          // it has none); a field of bytes: its bytes; the body: nothing
  uint64_t length = 0;    // bytes of a text before its byte 0; for the body too
  bool ended = false;     // a text: its byte 0 was found
  FieldFault fault = FieldFault::kNone;
  uint64_t faultAt = 0;
};

// A cursor over one header or message starting at `start`. Each Next
// gives the following field; it returns false once every row is read or a
// field broke the layout (that field is the last one given).
struct FidoCursor {
  FidoSource* src = nullptr;
  FidoLayout layout = FidoLayout::kStoredMessage;
  uint64_t start = 0;
  size_t row = 0;       // the next row
  uint64_t at = 0;      // where a following row starts
  bool stopped = false;
  FidoField last;       // the field that broke the layout, when one did
  // Called with each stretch of a body as it is read (at most a window).
  std::function<void(std::string_view)> onBody;
};
FidoCursor CursorAt(FidoSource& src, FidoLayout layout, uint64_t start);
bool NextField(FidoCursor& c, FidoField& field);
// Whether the cursor went past every row with nothing breaking the layout.
bool CursorWhole(const FidoCursor& c);
// Reads the rows left, for a caller that needs only where the message
// ends (`c.at`) or what broke it (`c.last`); returns CursorWhole.
bool ReadThrough(FidoCursor& c);

// What stands at an offset where a packed message may begin: a message
// (its type word 2), the packet end (a word 0), something else, or the end
// of the bytes before a whole word.
enum class PacketMark { kMessage, kEnd, kBadType, kCutShort };
PacketMark MarkAt(FidoSource& src, uint64_t offset, long& word);

// The fields of the packet header at the start of `src`, as DecodePacketHeader
// gives them from bytes: type 2, 2+ (its capability word confirmed by its
// copy), or 2.2 (see kPacket22Rows).
PacketHeaderValues ReadPacketHeader(FidoSource& src);

}  // namespace pel
