/*
 * Encodes and decodes the fixed byte layouts: the stored and packed message tables give offsets
 * and widths, the packet header is built and read row by row from kPacketHeaderRows, and every
 * write goes through PutField, which throws unless each field lands exactly at its declared offset
 * and fills its width. Fields must therefore be appended in table order.
 */
#include "netmail/layout.h"

#include <algorithm>
#include <stdexcept>

#include "text/bytes.h"

namespace pel {

// Each offset is the previous offset plus its width, ending at 188 + 2 = 190, kStoredHeaderSize.
const LayoutField kStoredMessageLayout[kStoredFieldCount] = {
    {"fromName", 0, 36},      {"toName", 36, 36},        {"subject", 72, 72},
    {"dateTime", 144, 20},    {"timesRead", 164, 2},     {"destNode", 166, 2},
    {"origNode", 168, 2},     {"cost", 170, 2},          {"origNet", 172, 2},
    {"destNet", 174, 2},      {"destZone", 176, 2},      {"origZone", 178, 2},
    {"destPoint", 180, 2},    {"origPoint", 182, 2},     {"replyTo", 184, 2},
    {"attribute", 186, 2},    {"nextReply", 188, 2},
};

// Ends at 14 + 20 = 34, kPackedFixedSize.
const LayoutField kPackedMessageLayout[kPackedFieldCount] = {
    {"type", 0, 2},    {"origNode", 2, 2},   {"destNode", 4, 2}, {"origNet", 6, 2},
    {"destNet", 8, 2}, {"attribute", 10, 2}, {"cost", 12, 2},    {"dateTime", 14, 20},
};

std::string EncodePacketHeader(const PacketHeaderValues& v) {
  std::string out;
  out.reserve(kPacketHeaderSize);
  for (const PacketHeaderRow& row : kPacketHeaderRows) {
    std::string bytes;
    // A plus-only row in a plain header is written as zero bytes of its full width.
    if (row.plus && !v.plus) {
      bytes.assign(row.width, '\0');
    } else if (row.value == PacketValue::kPassword) {
      // Cut, then padded with zeros, so the field is exactly its width.
      bytes = v.password.substr(0, row.width);
      bytes.resize(row.width, '\0');
    } else if (row.value == PacketValue::kProductData) {
      bytes = v.productData.substr(0, row.width);
      bytes.resize(row.width, '\0');
    } else if (row.width == 1) {
      bytes.push_back(static_cast<char>(v[row.value] & 0xFF));
    } else {
      // Only the low 16 bits are kept: 65537 is written as 1.
      PutWord16LE(bytes, static_cast<int>(v[row.value] & 0xFFFF));
    }
    PutField(out, 0, {row.name, row.offset, row.width}, bytes);
  }
  return out;
}

PacketHeaderValues DecodePacketHeader(std::string_view bytes) {
  PacketHeaderValues v;
  v.available = std::min(bytes.size(), kPacketHeaderSize);
  for (const PacketHeaderRow& row : kPacketHeaderRows) {
    // Reading stops at the first row past the available bytes; later rows keep their defaults.
    if (row.offset + row.width > v.available) break;
    std::string_view field = bytes.substr(row.offset, row.width);
    if (row.value == PacketValue::kPassword) {
      // The password ends at its first zero byte, or fills the field if it has none.
      v.password = std::string(field.substr(0, field.find('\0')));
    } else if (row.value == PacketValue::kProductData) {
      v.productData = std::string(field);
    } else if (row.width == 1) {
      v[row.value] = static_cast<unsigned char>(field[0]);
    } else {
      v[row.value] = static_cast<long>(GetWord16LE(field, 0)) & 0xFFFF;
    }
  }
  // FSC-0039: the capability word counts only when its byte-swapped copy
  // agrees with it.
  long cw = v[PacketValue::kCapability];
  long copy = v[PacketValue::kCapabilityCopy];
  // A capability word of 0x0001 counts only with a copy of 0x0100, and only in a full 58-byte
  // header.
  v.plus = v.available == kPacketHeaderSize && (cw & kCapabilityTypePlus) != 0 &&
           copy == (((cw & 0xFF) << 8) | (cw >> 8));
  return v;
}

bool RowAvailable(const PacketHeaderValues& v, PacketValue row) {
  const PacketHeaderRow& r = PacketRow(row);
  return r.offset + r.width <= v.available;
}

void PutField(std::string& out, size_t base, const LayoutField& f, std::string_view bytes) {
  if (out.size() != base + f.offset || bytes.size() != f.width) {
    throw std::logic_error(std::string("layout field out of place: ") + f.name);
  }
  out.append(bytes.data(), bytes.size());
}

void PutWordField(std::string& out, size_t base, const LayoutField& f, int value) {
  std::string word;
  PutWord16LE(word, value);
  PutField(out, base, f, word);
}

void PutZeroFilledText(std::string& out, size_t base, const LayoutField& f, std::string_view text) {
  // Width - 1 leaves at least one ending zero byte: a 36-byte field holds at most 35 text bytes.
  std::string field(text.substr(0, f.width - 1));
  field.resize(f.width, '\0');
  PutField(out, base, f, field);
}

}  // namespace pel
