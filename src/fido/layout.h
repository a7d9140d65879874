// Fixed layouts of the files the writers produce, declared once as tables
// of offsets and widths. Writers append each field in table order and check
// that it lands at its declared offset; readers take fields by the same
// tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pel {

struct LayoutField {
  const char* name;
  size_t offset;
  size_t width;
};

// How the bytes of a message row are laid out.
enum class RowShape {
  kWord,        // a 16-bit little-endian word
  kZeroFilled,  // text of at most width - 1 bytes, then bytes 0 to the width
  kZeroEnded,   // text ended by one byte 0, at most `width` bytes with it
  kBody,        // text of any length ended by one byte 0
};
// A row that follows the one before it wherever that ends has no fixed offset.
constexpr size_t kFollows = static_cast<size_t>(-1);

// One field of a message layout, in the order of the bytes: `value` is its
// index in the layout's table.
struct MessageRow {
  int value;
  const char* name;
  size_t offset;  // from the start of the message, or kFollows
  size_t width;   // bytes of a fixed row; the limit of a kZeroEnded one; 0 for the body
  RowShape shape;
  const char* meaning;
};

// Stored message (.MSG): 190 bytes of header, then the body and a byte 0.
enum StoredField {
  kMsgFrom, kMsgTo, kMsgSubject, kMsgDateTime, kMsgTimesRead, kMsgDestNode, kMsgOrigNode,
  kMsgCost, kMsgOrigNet, kMsgDestNet, kMsgDestZone, kMsgOrigZone, kMsgDestPoint,
  kMsgOrigPoint, kMsgReplyTo, kMsgAttribute, kMsgNextReply, kMsgBody, kStoredFieldCount
};
inline constexpr MessageRow kStoredMessageRows[] = {
    {kMsgFrom, "fromName", 0, 36, RowShape::kZeroFilled, "from name"},
    {kMsgTo, "toName", 36, 36, RowShape::kZeroFilled, "to name"},
    {kMsgSubject, "subject", 72, 72, RowShape::kZeroFilled, "subject"},
    {kMsgDateTime, "dateTime", 144, 20, RowShape::kZeroFilled, "date and time \"DD Mon YY  HH:MM:SS\""},
    {kMsgTimesRead, "timesRead", 164, 2, RowShape::kWord, "times read: 0"},
    {kMsgDestNode, "destNode", 166, 2, RowShape::kWord, "destination node"},
    {kMsgOrigNode, "origNode", 168, 2, RowShape::kWord, "origin node"},
    {kMsgCost, "cost", 170, 2, RowShape::kWord, "cost (0)"},
    {kMsgOrigNet, "origNet", 172, 2, RowShape::kWord, "origin net"},
    {kMsgDestNet, "destNet", 174, 2, RowShape::kWord, "destination net"},
    {kMsgDestZone, "destZone", 176, 2, RowShape::kWord, "destination zone"},
    {kMsgOrigZone, "origZone", 178, 2, RowShape::kWord, "origin zone"},
    {kMsgDestPoint, "destPoint", 180, 2, RowShape::kWord, "destination point"},
    {kMsgOrigPoint, "origPoint", 182, 2, RowShape::kWord, "origin point"},
    {kMsgReplyTo, "replyTo", 184, 2, RowShape::kWord, "reply to (0)"},
    {kMsgAttribute, "attribute", 186, 2, RowShape::kWord, "attribute word"},
    {kMsgNextReply, "nextReply", 188, 2, RowShape::kWord, "next reply (0)"},
    {kMsgBody, "body", 190, 0, RowShape::kBody, "the text, then one byte 0"},
};
constexpr size_t kStoredHeaderSize = 190;

// Packet header, 58 bytes at the start of a packet: type 2 (FTS-0001), or
// type 2+ (FSC-0039, with FSC-0048's rule for an origin that is a point).
// Each row is one field, in the order of the bytes; a field marked `plus`
// is written only in a 2+ header and is bytes 0 in a type-2 header (where
// the twenty bytes from offset 38 are fill). Words are 16-bit little-endian.
enum class PacketValue {
  kOrigNode, kDestNode, kYear, kMonth, kDay, kHour, kMinute, kSecond, kBaud, kPacketType,
  kOrigNet, kDestNet, kProductLow, kRevisionMajor, kPassword, kOrigZone, kDestZone, kAuxNet,
  kCapabilityCopy, kProductHigh, kRevisionMinor, kCapability, kOrigZonePlus, kDestZonePlus,
  kOrigPoint, kDestPoint, kProductData, kCount
};
struct PacketHeaderRow {
  PacketValue value;
  const char* name;
  size_t offset;
  size_t width;
  bool plus;
  const char* meaning;
};
inline constexpr PacketHeaderRow kPacketHeaderRows[] = {
    {PacketValue::kOrigNode, "origNode", 0, 2, false, "origin node"},
    {PacketValue::kDestNode, "destNode", 2, 2, false, "destination node"},
    {PacketValue::kYear, "year", 4, 2, false, "year, in full"},
    {PacketValue::kMonth, "month", 6, 2, false, "month, 0 for January"},
    {PacketValue::kDay, "day", 8, 2, false, "day"},
    {PacketValue::kHour, "hour", 10, 2, false, "hour"},
    {PacketValue::kMinute, "minute", 12, 2, false, "minute"},
    {PacketValue::kSecond, "second", 14, 2, false, "second"},
    {PacketValue::kBaud, "baud", 16, 2, false, "baud (0)"},
    {PacketValue::kPacketType, "type", 18, 2, false, "packet type (2)"},
    {PacketValue::kOrigNet, "origNet", 20, 2, false,
     "origin net (2+ from a point: 0xFFFF, the net in auxNet)"},
    {PacketValue::kDestNet, "destNet", 22, 2, false, "destination net"},
    {PacketValue::kProductLow, "product", 24, 1, false, "product code (210), low byte"},
    {PacketValue::kRevisionMajor, "revisionMajor", 25, 1, true,
     "product revision, major (type 2: serial number 0)"},
    {PacketValue::kPassword, "password", 26, 8, false, "packet password, bytes 0 after it"},
    {PacketValue::kOrigZone, "origZone", 34, 2, false, "origin zone"},
    {PacketValue::kDestZone, "destZone", 36, 2, false, "destination zone"},
    {PacketValue::kAuxNet, "auxNet", 38, 2, true, "origin net when the origin is a point, else 0"},
    {PacketValue::kCapabilityCopy, "capabilityCopy", 40, 2, true,
     "capability word byte-swapped, its validation"},
    {PacketValue::kProductHigh, "productHigh", 42, 1, true, "product code, high byte (0)"},
    {PacketValue::kRevisionMinor, "revisionMinor", 43, 1, true, "product revision, minor"},
    {PacketValue::kCapability, "capability", 44, 2, true, "capability word (1: type 2+)"},
    {PacketValue::kOrigZonePlus, "origZone2", 46, 2, true, "origin zone again"},
    {PacketValue::kDestZonePlus, "destZone2", 48, 2, true, "destination zone again"},
    {PacketValue::kOrigPoint, "origPoint", 50, 2, true, "origin point"},
    {PacketValue::kDestPoint, "destPoint", 52, 2, true, "destination point"},
    {PacketValue::kProductData, "productData", 54, 4, true, "product data (bytes 0)"},
};
constexpr size_t kPacketHeaderSize = 58;
constexpr size_t kPacketPasswordWidth = 8;
constexpr int kProductCode = 210;
constexpr int kCapabilityTypePlus = 0x0001;

constexpr const PacketHeaderRow& PacketRow(PacketValue v) {
  return kPacketHeaderRows[static_cast<size_t>(v)];
}

// The rows in value order, each starting where the one before ends, words
// two bytes wide, filling exactly the header.
constexpr bool PacketHeaderRowsSound() {
  size_t at = 0;
  size_t i = 0;
  for (const PacketHeaderRow& row : kPacketHeaderRows) {
    if (static_cast<size_t>(row.value) != i++ || row.offset != at) return false;
    if (row.width != 1 && row.width != 2 && row.value != PacketValue::kPassword &&
        row.value != PacketValue::kProductData) {
      return false;
    }
    at += row.width;
  }
  return i == static_cast<size_t>(PacketValue::kCount) && at == kPacketHeaderSize &&
         PacketRow(PacketValue::kPassword).width == kPacketPasswordWidth &&
         PacketRow(PacketValue::kAuxNet).offset == 38;
}
static_assert(PacketHeaderRowsSound(), "packet header rows out of place");

// A type 2.2 header has the same 58 bytes and the same type word, but
// gives the date's place to the points and the 2+ fields' place to the
// domains; its word at offset 16 (a type-2 header's baud) is its
// subversion, 2. These rows are where it differs; the others read as the
// rows above.
enum class Packet22Value { kOrigPoint, kDestPoint, kSubVersion, kOrigDomain, kDestDomain, kCount };
struct Packet22Row {
  Packet22Value value;
  const char* name;
  size_t offset;
  size_t width;
};
inline constexpr Packet22Row kPacket22Rows[] = {
    {Packet22Value::kOrigPoint, "origPoint", 4, 2},    {Packet22Value::kDestPoint, "destPoint", 6, 2},
    {Packet22Value::kSubVersion, "subVersion", 16, 2}, {Packet22Value::kOrigDomain, "origDomain", 38, 8},
    {Packet22Value::kDestDomain, "destDomain", 46, 8},
};
constexpr long kPacketSubVersion22 = 2;

// Each 2.2 row, in value order, starts where a header row starts and ends
// where one ends, so the two readings of the bytes agree on every other
// field.
constexpr bool Packet22RowsSound() {
  size_t i = 0;
  for (const Packet22Row& r : kPacket22Rows) {
    if (static_cast<size_t>(r.value) != i++) return false;
    bool starts = false, ends = false;
    for (const PacketHeaderRow& h : kPacketHeaderRows) {
      starts = starts || h.offset == r.offset;
      ends = ends || h.offset + h.width == r.offset + r.width;
    }
    if (!starts || !ends) return false;
  }
  return i == static_cast<size_t>(Packet22Value::kCount) &&
         kPacket22Rows[static_cast<size_t>(Packet22Value::kSubVersion)].offset == PacketRow(PacketValue::kBaud).offset;
}
static_assert(Packet22RowsSound(), "type 2.2 header rows out of place");

// The values of a header's fields, by row. Numbers are the words and bytes
// as unsigned values; the password and the product data are bytes.
struct PacketHeaderValues {
  long number[static_cast<size_t>(PacketValue::kCount)] = {};
  std::string password;     // up to 8 bytes, no byte 0
  std::string productData;  // 4 bytes (bytes 0 when empty)
  bool plus = false;        // write the 2+ fields; when read: the header says 2+
  // When read: the header is a type 2.2 one (not 2+, its subversion word
  // 2). Its points are then in kOrigPoint and kDestPoint, its domains here.
  bool twoTwo = false;
  std::string origDomain, destDomain;
  size_t available = 0;     // when read: bytes of the header the file holds

  long& operator[](PacketValue v) { return number[static_cast<size_t>(v)]; }
  long operator[](PacketValue v) const { return number[static_cast<size_t>(v)]; }
};

// The 58 bytes of a header, row by row. In a type-2 header the 2+ rows are
// bytes 0 whatever their values.
std::string EncodePacketHeader(const PacketHeaderValues& v);
// The fields of the header at the start of `bytes` (as many rows as the
// bytes hold, see `available`); `plus` is set when the capability word
// says 2+ and its byte-swapped copy confirms it. Read by the cursor of
// fido/cursor.h, which reads a header from a file as well.
PacketHeaderValues DecodePacketHeader(std::string_view bytes);
// Whether the row's bytes lie within what was read.
bool RowAvailable(const PacketHeaderValues& v, PacketValue row);

// Packed message: 34 fixed bytes, then to, from, subject and text, each
// written at its full length and ended by one byte 0. A packet ends with
// two bytes 0 after its last packed message.
enum PackedField {
  kPmType, kPmOrigNode, kPmDestNode, kPmOrigNet, kPmDestNet, kPmAttribute, kPmCost,
  kPmDateTime, kPmTo, kPmFrom, kPmSubject, kPmText, kPackedFieldCount
};
inline constexpr MessageRow kPackedMessageRows[] = {
    {kPmType, "type", 0, 2, RowShape::kWord, "message type (2)"},
    {kPmOrigNode, "origNode", 2, 2, RowShape::kWord, "origin node"},
    {kPmDestNode, "destNode", 4, 2, RowShape::kWord, "destination node"},
    {kPmOrigNet, "origNet", 6, 2, RowShape::kWord, "origin net"},
    {kPmDestNet, "destNet", 8, 2, RowShape::kWord, "destination net"},
    {kPmAttribute, "attribute", 10, 2, RowShape::kWord, "attribute (1 when private)"},
    {kPmCost, "cost", 12, 2, RowShape::kWord, "cost (0)"},
    {kPmDateTime, "dateTime", 14, 20, RowShape::kZeroFilled, "date and time text"},
    {kPmTo, "toName", kFollows, 36, RowShape::kZeroEnded, "to name"},
    {kPmFrom, "fromName", kFollows, 36, RowShape::kZeroEnded, "from name"},
    {kPmSubject, "subject", kFollows, 72, RowShape::kZeroEnded, "subject"},
    {kPmText, "text", kFollows, 0, RowShape::kBody, "the text, then one byte 0"},
};
constexpr size_t kPackedFixedSize = 34;
// The packet end: two bytes 0 after the last packed message.
constexpr size_t kPacketEndSize = 2;
constexpr long kPackedMessageType = 2;
// Longest texts of a packed message, each counting its ending byte 0.
constexpr size_t kPackedToLimit = kPackedMessageRows[kPmTo].width;
constexpr size_t kPackedFromLimit = kPackedMessageRows[kPmFrom].width;
constexpr size_t kPackedSubjectLimit = kPackedMessageRows[kPmSubject].width;

// A message layout is sound when its rows are in value order; the fixed
// rows start where the one before ends, from offset 0 to `fixedSize`, words
// two bytes wide; the rows after them follow, each with a limit; and the
// body comes last.
template <size_t N>
constexpr bool MessageRowsSound(const MessageRow (&rows)[N], size_t fixedSize) {
  size_t at = 0;
  bool fixed = true;
  for (size_t i = 0; i < N; ++i) {
    const MessageRow& row = rows[i];
    if (static_cast<size_t>(row.value) != i) return false;
    if (row.shape == RowShape::kWord && row.width != 2) return false;
    if (row.shape == RowShape::kBody) {
      if (i + 1 != N || row.width != 0) return false;
      if (fixed ? row.offset != fixedSize : row.offset != kFollows) return false;
      return at == fixedSize;
    }
    if (row.offset == kFollows) {
      if (row.shape != RowShape::kZeroEnded || row.width < 1) return false;
      fixed = false;
      continue;
    }
    if (!fixed || row.offset != at || row.shape == RowShape::kZeroEnded || row.width == 0) return false;
    at += row.width;
  }
  return false;
}
static_assert(MessageRowsSound(kStoredMessageRows, kStoredHeaderSize) &&
                  sizeof kStoredMessageRows / sizeof kStoredMessageRows[0] == kStoredFieldCount,
              "stored message rows out of place");
static_assert(MessageRowsSound(kPackedMessageRows, kPackedFixedSize) &&
                  sizeof kPackedMessageRows / sizeof kPackedMessageRows[0] == kPackedFieldCount,
              "packed message rows out of place");

// A fixed row as the field the Put functions check.
constexpr LayoutField FieldOf(const MessageRow& row) { return {row.name, row.offset, row.width}; }

// Appends `bytes` as field `f`: it must start at the field's offset (from
// `base` in `out`) and fill exactly its width.
void PutField(std::string& out, size_t base, const LayoutField& f, std::string_view bytes);
void PutWordField(std::string& out, size_t base, const LayoutField& f, int value);
// A text field: the text cut to width - 1 bytes, then bytes 0 to the width.
void PutZeroFilledText(std::string& out, size_t base, const LayoutField& f, std::string_view text);

}  // namespace pel
