// Runs the reader of FidoNet bytes over the fuzzer's bytes as each layout
// and as a packet. Besides not crashing or reading outside the bytes: the
// fields come in order and inside the file, a fault is named inside the
// file, a cursor stops where it says, a packed message read whole writes
// back as the same bytes, and the packet walk and pelidor-dump agree on
// whether a packet is whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dump.h"
#include "fido/builders.h"
#include "fido/cursor.h"
#include "fido/packet_walk.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

// Reads one layout from `start`; returns where the cursor ended.
pel::FidoCursor ReadLayout(pel::FidoSource& src, pel::FidoLayout layout, uint64_t start, pel::MessageValues* values) {
  pel::FidoCursor c = pel::CursorAt(src, layout, start);
  uint64_t bodyBytes = 0;
  c.onBody = [&bodyBytes](std::string_view chunk) {
    Check(!chunk.empty() && chunk.find('\0') == std::string_view::npos, "a body stretch with a byte 0");
    bodyBytes += chunk.size();
  };
  pel::FidoField f;
  uint64_t previous = start;
  while (pel::NextField(c, f)) {
    Check(f.offset >= previous, "a field before the one before it");
    Check(f.offset <= src.size, "a field starting past the end");
    Check(f.end <= src.size && f.end >= f.offset, "a field ending past the end");
    Check(f.fault == pel::FieldFault::kNone || f.faultAt <= src.size, "a fault named past the end");
    Check(f.text.size() <= 72, "a text longer than any limit");
    if (f.ended) Check(f.length == f.text.size() || f.text.empty(), "a text's length and bytes differ");
    if (values != nullptr) {
      values->number[f.row] = f.number;
      values->text[f.row] = f.text;
    }
    const int rows = layout == pel::FidoLayout::kPackedMessage ? static_cast<int>(pel::kPackedFieldCount)
                                                               : static_cast<int>(pel::kStoredFieldCount);
    if (layout != pel::FidoLayout::kPacketHeader && f.row + 1 == rows) {
      Check(bodyBytes == f.length, "the body handed out differs from its length");
    }
    previous = f.offset;
  }
  Check(c.stopped != pel::CursorWhole(c), "a cursor both whole and stopped");
  Check(c.at <= src.size, "a cursor past the end");
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  pel::FidoSource src = pel::SourceOfBytes(bytes);
  ReadLayout(src, pel::FidoLayout::kPacketHeader, 0, nullptr);
  ReadLayout(src, pel::FidoLayout::kStoredMessage, 0, nullptr);
  ReadLayout(src, pel::FidoLayout::kPackedMessage, 0, nullptr);
  pel::PacketHeaderValues header = pel::ReadPacketHeader(src);
  Check(header.available == (size < 58 ? size : 58), "header bytes miscounted");
  Check(!(header.plus && header.twoTwo), "a header both 2+ and 2.2");
  Check(header.origDomain.size() <= 8 && header.destDomain.size() <= 8, "a domain longer than its field");

  // The messages of a packet, one after another, each written back.
  uint64_t at = pel::kPacketHeaderSize;
  for (int n = 0; n < 1000; ++n) {
    long word = 0;
    if (pel::MarkAt(src, at, word) != pel::PacketMark::kMessage) break;
    pel::MessageValues v;
    pel::FidoCursor c = ReadLayout(src, pel::FidoLayout::kPackedMessage, at, &v);
    if (!pel::CursorWhole(c)) break;
    Check(c.at > at, "a whole message of no bytes");
    // The body's bytes, between the subject's end and the final byte 0.
    pel::FidoCursor again = pel::CursorAt(src, pel::FidoLayout::kPackedMessage, at);
    pel::FidoField f;
    while (pel::NextField(again, f)) {
      if (f.row == pel::kPmText) v.text[pel::kPmText] = std::string(bytes.substr(f.offset, f.length));
    }
    std::string written = pel::EncodePackedMessage(v);
    std::string read(bytes.substr(at, c.at - at));
    // The date field is written as its text and bytes 0: compare it by its text.
    const size_t dateAt = pel::kPackedMessageRows[pel::kPmDateTime].offset;
    written.replace(dateAt, 20, 20, '\0');
    read.replace(dateAt, 20, 20, '\0');
    Check(written == read, "a packed message read whole writes back differently");
    at = c.at;
  }

  const bool walked = pel::WalkPacket(bytes).ok;
  const bool dumped = pel::DumpPacket(bytes).damages.empty();
  Check(walked == dumped, "the packet walk and pelidor-dump disagree on a packet");
  return 0;
}
