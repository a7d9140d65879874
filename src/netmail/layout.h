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

// Stored message (.MSG), 190 bytes of header, then the body and a byte 0.
// Words are 16-bit little-endian two's complement.
//   offset width field
//      0    36  fromName, then bytes 0 to the end of the field
//     36    36  toName, the same
//     72    72  subject, the same
//    144    20  date and time text "DD Mon YY  HH:MM:SS" and byte 0
//    164     2  times read (0)
//    166     2  destination node
//    168     2  origin node
//    170     2  cost (0)
//    172     2  origin net
//    174     2  destination net
//    176     2  destination zone
//    178     2  origin zone
//    180     2  destination point
//    182     2  origin point
//    184     2  reply to (0)
//    186     2  attribute word
//    188     2  next reply (0)
//    190     n  body, then one byte 0
enum StoredField {
  kMsgFrom, kMsgTo, kMsgSubject, kMsgDateTime, kMsgTimesRead, kMsgDestNode, kMsgOrigNode,
  kMsgCost, kMsgOrigNet, kMsgDestNet, kMsgDestZone, kMsgOrigZone, kMsgDestPoint,
  kMsgOrigPoint, kMsgReplyTo, kMsgAttribute, kMsgNextReply, kStoredFieldCount
};
extern const LayoutField kStoredMessageLayout[kStoredFieldCount];
constexpr size_t kStoredHeaderSize = 190;

// Packet header (type 2), 58 bytes at the start of a packet.
//   offset width field
//      0     2  origin node
//      2     2  destination node
//      4     2  year, in full
//      6     2  month, 0 for January
//      8     2  day
//     10     2  hour
//     12     2  minute
//     14     2  second
//     16     2  baud (0)
//     18     2  packet type (2)
//     20     2  origin net
//     22     2  destination net
//     24     1  product code (210)
//     25     1  serial number (0)
//     26     8  password (bytes 0)
//     34     2  origin zone
//     36     2  destination zone
//     38    20  fill (bytes 0)
enum PacketField {
  kPktOrigNode, kPktDestNode, kPktYear, kPktMonth, kPktDay, kPktHour, kPktMinute, kPktSecond,
  kPktBaud, kPktType, kPktOrigNet, kPktDestNet, kPktProduct, kPktSerial, kPktPassword,
  kPktOrigZone, kPktDestZone, kPktFill, kPacketFieldCount
};
extern const LayoutField kPacketHeaderLayout[kPacketFieldCount];
constexpr size_t kPacketHeaderSize = 58;

// Packed message: 34 fixed bytes, then to, from, subject and text, each
// written at its full length and ended by one byte 0. A packet ends with
// two bytes 0 after its last packed message.
//   offset width field
//      0     2  message type (2)
//      2     2  origin node
//      4     2  destination node
//      6     2  origin net
//      8     2  destination net
//     10     2  attribute (1 when private)
//     12     2  cost (0)
//     14    20  date and time text
enum PackedField {
  kPmType, kPmOrigNode, kPmDestNode, kPmOrigNet, kPmDestNet, kPmAttribute, kPmCost,
  kPmDateTime, kPackedFieldCount
};
extern const LayoutField kPackedMessageLayout[kPackedFieldCount];
constexpr size_t kPackedFixedSize = 34;
// Longest texts of a packed message, each counting its ending byte 0.
constexpr size_t kPackedToLimit = 36;
constexpr size_t kPackedFromLimit = 36;
constexpr size_t kPackedSubjectLimit = 72;

// Appends `bytes` as field `f`: it must start at the field's offset (from
// `base` in `out`) and fill exactly its width.
void PutField(std::string& out, size_t base, const LayoutField& f, std::string_view bytes);
void PutWordField(std::string& out, size_t base, const LayoutField& f, int value);
// A text field: the text cut to width - 1 bytes, then bytes 0 to the width.
void PutZeroFilledText(std::string& out, size_t base, const LayoutField& f, std::string_view text);

}  // namespace pel
