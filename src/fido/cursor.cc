#include "fido/cursor.h"

#include <algorithm>

#include "platform/files.h"
#include "text/bytes.h"

namespace pel {

namespace {

constexpr size_t kWindow = 65536;

// The rows of a layout, read as message rows. The packet header's rows
// are all fixed: a byte, a word, or bytes (the password and the product
// data), by their width.
struct Rows {
  const MessageRow* rows = nullptr;
  size_t count = 0;
};

Rows RowsOf(FidoLayout layout) {
  if (layout == FidoLayout::kStoredMessage) {
    return {kStoredMessageRows, sizeof kStoredMessageRows / sizeof kStoredMessageRows[0]};
  }
  return {kPackedMessageRows, sizeof kPackedMessageRows / sizeof kPackedMessageRows[0]};
}

size_t RowCount(FidoLayout layout) {
  if (layout == FidoLayout::kPacketHeader) return sizeof kPacketHeaderRows / sizeof kPacketHeaderRows[0];
  return RowsOf(layout).count;
}

void Fault(FidoField& f, FieldFault fault, uint64_t at) {
  f.fault = fault;
  f.faultAt = at;
}

// A fixed field of `width` bytes at `f.offset`. False (with the fault
// filled) when the bytes end inside it; `f.text` then holds what there is.
bool FixedBytes(FidoSource& src, FidoField& f, size_t width) {
  f.text = ReadSpan(src, f.offset, width);
  f.end = f.offset + f.text.size();
  if (f.text.size() == width) return true;
  Fault(f, FieldFault::kCutShort, src.size);
  return false;
}

// A text of at most `limit` bytes with its byte 0, from `f.offset`.
void ZeroEndedText(FidoSource& src, FidoField& f, size_t limit) {
  std::string bytes = ReadSpan(src, f.offset, limit);
  const size_t zero = bytes.find('\0');
  if (zero != std::string::npos) {
    bytes.resize(zero);
    f.ended = true;
    f.end = f.offset + zero + 1;
  } else if (bytes.size() < limit) {
    f.end = f.offset + bytes.size();
    Fault(f, FieldFault::kCutShort, src.size);
  } else {
    f.end = f.offset + limit;
    Fault(f, FieldFault::kTooLong, f.offset + limit - 1);
  }
  f.length = bytes.size();
  f.text = std::move(bytes);
}

// The bytes from `offset` as far as the source holds them at hand, without
// a copy: the rest of the window when `offset` lies in it, else a window
// read from `offset`. Empty at the end, after a failed read, and where
// bytes read hidden ('*') would be among them.
std::string_view SpanInPlace(FidoSource& src, uint64_t offset) {
  if (offset >= src.size || (offset < src.hideTo && src.hideFrom < src.hideTo)) return std::string_view();
  if (!HandleOpen(src.file)) return src.memory.substr(static_cast<size_t>(offset), static_cast<size_t>(src.size - offset));
  ReadSpan(src, offset, 1);  // the window, moved to `offset` when it does not hold it
  if (offset < src.windowAt || offset - src.windowAt >= src.window.size()) return std::string_view();
  return std::string_view(src.window).substr(static_cast<size_t>(offset - src.windowAt));
}

// A body of any length from `f.offset`, read a window at a time and handed
// to `onBody` as it goes. The window is handed over in place: a packet of
// many short messages reads each window once, not one per message.
void Body(FidoSource& src, FidoField& f, const std::function<void(std::string_view)>& onBody) {
  uint64_t at = f.offset;
  for (;;) {
    std::string copy;
    std::string_view chunk = SpanInPlace(src, at);
    if (chunk.empty() && at < src.size) {
      copy = ReadSpan(src, at, kWindow);
      chunk = copy;
    }
    if (chunk.empty()) {
      f.end = at;
      Fault(f, FieldFault::kCutShort, src.size);
      break;
    }
    const size_t zero = chunk.find('\0');
    const size_t used = zero == std::string::npos ? chunk.size() : zero;
    if (onBody && used > 0) onBody(chunk.substr(0, used));
    at += used;
    if (zero != std::string::npos) {
      f.ended = true;
      f.end = at + 1;
      break;
    }
  }
  f.length = at - f.offset;
}

void HeaderRow(FidoCursor& c, FidoField& f) {
  const PacketHeaderRow& row = kPacketHeaderRows[c.row];
  f.row = static_cast<int>(row.value);
  f.name = row.name;
  f.offset = c.start + row.offset;
  if (!FixedBytes(*c.src, f, row.width)) return;
  if (row.value == PacketValue::kPassword || row.value == PacketValue::kProductData) {
    f.length = f.text.size();
    return;
  }
  f.number = row.width == 1 ? static_cast<unsigned char>(f.text[0])
                            : static_cast<long>(GetWord16LE(f.text, 0)) & 0xFFFF;
  if (row.value == PacketValue::kPacketType && f.number != 2) Fault(f, FieldFault::kBadValue, f.offset);
}

void MessageRowRead(FidoCursor& c, FidoField& f) {
  const MessageRow& row = RowsOf(c.layout).rows[c.row];
  f.row = row.value;
  f.name = row.name;
  f.offset = row.offset == kFollows ? c.at : c.start + row.offset;
  switch (row.shape) {
    case RowShape::kWord:
      if (!FixedBytes(*c.src, f, row.width)) return;
      f.number = static_cast<long>(GetWord16LE(f.text, 0)) & 0xFFFF;
      if (c.layout == FidoLayout::kPackedMessage && row.value == kPmType && f.number != kPackedMessageType) {
        Fault(f, FieldFault::kBadValue, f.offset);
      }
      return;
    case RowShape::kZeroFilled: {
      const bool whole = FixedBytes(*c.src, f, row.width);
      const size_t zero = f.text.find('\0');
      f.ended = zero != std::string::npos;
      if (f.ended) f.text.resize(zero);
      f.length = f.text.size();
      if (whole && !f.ended) Fault(f, FieldFault::kNoZero, f.offset);
      return;
    }
    case RowShape::kZeroEnded:
      ZeroEndedText(*c.src, f, row.width);
      return;
    case RowShape::kBody:
      Body(*c.src, f, c.onBody);
      return;
  }
}

}  // namespace

namespace {

// Adds what a new window holds past the bytes digested so far; a window
// that starts past them leaves a gap, which DigestOfAll reads later.
void DigestWindow(FidoSource& src) {
  if (!src.digests || src.windowAt > src.digestedTo) return;
  const uint64_t end = src.windowAt + src.window.size();
  if (end <= src.digestedTo) return;
  const size_t from = static_cast<size_t>(src.digestedTo - src.windowAt);
  src.digest = Digest64More(src.digest, std::string_view(src.window).substr(from));
  src.digestedTo = end;
}

}  // namespace

FidoSource SourceOfBytes(std::string_view bytes) {
  FidoSource src;
  src.digest = kDigest64Start;
  src.memory = bytes;
  src.size = bytes.size();
  return src;
}

FidoSource SourceOfFile(const FileHandle& file, uint64_t size) {
  FidoSource src;
  src.digest = kDigest64Start;
  src.file = file;
  src.size = size;
  return src;
}

std::string ReadSpan(FidoSource& src, uint64_t offset, size_t length) {
  if (offset >= src.size) return std::string();
  length = static_cast<size_t>(std::min<uint64_t>(length, src.size - offset));
  std::string bytes;
  if (!HandleOpen(src.file)) {
    bytes.assign(src.memory.substr(static_cast<size_t>(offset), length));
  } else {
    if (offset < src.windowAt || offset - src.windowAt + length > src.window.size()) {
      int err = 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(length, kWindow), src.size - offset));
      src.window.clear();
      src.window = ReadAt(src.file, offset, want, err);
      src.windowAt = offset;
      if (err != 0 && src.error == 0) src.error = err;
      // A file that ends sooner than it said ends here.
      if (err == 0 && src.window.size() < want) src.size = offset + src.window.size();
      DigestWindow(src);
    }
    const uint64_t from = offset - src.windowAt;
    if (from >= src.window.size()) return std::string();
    bytes = src.window.substr(static_cast<size_t>(from), length);
  }
  const uint64_t hideFrom = std::max(offset, src.hideFrom);
  const uint64_t hideTo = std::min<uint64_t>(offset + bytes.size(), src.hideTo);
  for (uint64_t at = hideFrom; at < hideTo; ++at) bytes[static_cast<size_t>(at - offset)] = '*';
  return bytes;
}

uint64_t DigestOfAll(FidoSource& src) {
  if (!HandleOpen(src.file)) return Digest64More(kDigest64Start, src.memory.substr(0, static_cast<size_t>(src.size)));
  if (!src.digests) {
    // Nothing read so far was digested: all of it is read now.
    src.digests = true;
    src.digest = kDigest64Start;
    src.digestedTo = 0;
    src.window.clear();
    src.windowAt = 0;
  }
  while (src.digestedTo < src.size && src.error == 0) {
    const uint64_t before = src.digestedTo;
    ReadSpan(src, src.digestedTo, static_cast<size_t>(std::min<uint64_t>(kWindow, src.size - src.digestedTo)));
    if (src.digestedTo == before) break;  // the file ended sooner than it said
  }
  return src.digest;
}

long WordAt(FidoSource& src, uint64_t offset) {
  const std::string bytes = ReadSpan(src, offset, 2);
  if (bytes.size() < 2) return -1;
  return static_cast<long>(GetWord16LE(bytes, 0)) & 0xFFFF;
}

FidoCursor CursorAt(FidoSource& src, FidoLayout layout, uint64_t start) {
  FidoCursor c;
  c.src = &src;
  c.layout = layout;
  c.start = start;
  c.at = start;
  return c;
}

bool NextField(FidoCursor& c, FidoField& field) {
  if (c.stopped || c.row >= RowCount(c.layout)) return false;
  field = FidoField{};
  if (c.layout == FidoLayout::kPacketHeader) {
    HeaderRow(c, field);
  } else {
    MessageRowRead(c, field);
  }
  ++c.row;
  c.at = field.end;
  if (field.fault == FieldFault::kCutShort || field.fault == FieldFault::kTooLong) {
    c.stopped = true;
    c.last = field;
  }
  return true;
}

bool CursorWhole(const FidoCursor& c) { return !c.stopped && c.row >= RowCount(c.layout); }

bool ReadThrough(FidoCursor& c) {
  FidoField f;
  while (NextField(c, f)) {
  }
  return CursorWhole(c);
}

PacketMark MarkAt(FidoSource& src, uint64_t offset, long& word) {
  word = WordAt(src, offset);
  if (word < 0) return PacketMark::kCutShort;
  if (word == 0) return PacketMark::kEnd;
  return word == kPackedMessageType ? PacketMark::kMessage : PacketMark::kBadType;
}

PacketHeaderValues ReadPacketHeader(FidoSource& src) {
  PacketHeaderValues v;
  v.available = static_cast<size_t>(std::min<uint64_t>(src.size, kPacketHeaderSize));
  FidoCursor c = CursorAt(src, FidoLayout::kPacketHeader, 0);
  FidoField f;
  while (NextField(c, f)) {
    if (f.fault == FieldFault::kCutShort) break;
    const auto value = static_cast<PacketValue>(f.row);
    if (value == PacketValue::kPassword) {
      v.password = f.text.substr(0, f.text.find('\0'));
    } else if (value == PacketValue::kProductData) {
      v.productData = f.text;
    } else {
      v[value] = f.number;
    }
  }
  // The capability word counts only when its byte-swapped copy agrees
  // with it.
  const long cw = v[PacketValue::kCapability];
  const long copy = v[PacketValue::kCapabilityCopy];
  v.plus = v.available == kPacketHeaderSize && (cw & kCapabilityTypePlus) != 0 &&
           copy == (((cw & 0xFF) << 8) | (cw >> 8));
  v.twoTwo = !v.plus && v.available == kPacketHeaderSize && v[PacketValue::kBaud] == kPacketSubVersion22;
  if (!v.twoTwo) return v;
  for (const Packet22Row& row : kPacket22Rows) {
    std::string bytes = ReadSpan(src, row.offset, row.width);
    if (bytes.size() != row.width) break;  // the file shrank under the reader
    const long word = static_cast<long>(GetWord16LE(bytes, 0)) & 0xFFFF;
    switch (row.value) {
      case Packet22Value::kOrigPoint: v[PacketValue::kOrigPoint] = word; break;
      case Packet22Value::kDestPoint: v[PacketValue::kDestPoint] = word; break;
      case Packet22Value::kOrigDomain: v.origDomain = bytes.substr(0, bytes.find('\0')); break;
      case Packet22Value::kDestDomain: v.destDomain = bytes.substr(0, bytes.find('\0')); break;
      default: break;
    }
  }
  return v;
}

PacketHeaderValues DecodePacketHeader(std::string_view bytes) {
  FidoSource src = SourceOfBytes(bytes);
  return ReadPacketHeader(src);
}

}  // namespace pel
