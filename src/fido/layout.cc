/*
 * Turns a packet header's values into its 58 bytes and appends message fields to an output buffer.
 * Each field is checked to start exactly at its declared offset from `base`, and a misplaced field
 * throws std::logic_error. Fields therefore have to be appended in table order.
 */
#include "fido/layout.h"

#include <stdexcept>

#include "text/bytes.h"

namespace pel {

std::string EncodePacketHeader(const PacketHeaderValues& v) {
  std::string out;
  out.reserve(kPacketHeaderSize);
  for (const PacketHeaderRow& row : kPacketHeaderRows) {
    std::string bytes;
    // In a type-2 header the 2+ rows are written as zeros whatever values they hold.
    if (row.plus && !v.plus) {
      bytes.assign(row.width, '\0');
    } else if (row.value == PacketValue::kPassword) {
      // A password longer than the row is cut to it, and a shorter one is padded with bytes 0.
      bytes = v.password.substr(0, row.width);
      bytes.resize(row.width, '\0');
    } else if (row.value == PacketValue::kProductData) {
      bytes = v.productData.substr(0, row.width);
      bytes.resize(row.width, '\0');
    } else if (row.width == 1) {
      // Only the low bits are kept: a value of 0x1234 in a one-byte row is written as 0x34.
      bytes.push_back(static_cast<char>(v[row.value] & 0xFF));
    } else {
      PutWord16LE(bytes, static_cast<int>(v[row.value] & 0xFFFF));
    }
    PutField(out, 0, {row.name, row.offset, row.width}, bytes);
  }
  return out;
}

bool RowAvailable(const PacketHeaderValues& v, PacketValue row) {
  const PacketHeaderRow& r = PacketRow(row);
  // With 20 bytes available the type row (18+2) counts as available but destNet (22+2) does not.
  return r.offset + r.width <= v.available;
}

void PutField(std::string& out, size_t base, const LayoutField& f, std::string_view bytes) {
  if (out.size() != base + f.offset || bytes.size() != f.width) {
    throw std::logic_error(std::string("layout field out of place: ") + f.name);
  }
  out.append(bytes.data(), bytes.size());
}

void PutWordField(std::string& out, size_t base, const LayoutField& f, int value) {
  if (out.size() != base + f.offset || f.width != 2) {
    throw std::logic_error(std::string("layout field out of place: ") + f.name);
  }
  PutWord16LE(out, value);
}

void PutZeroFilledText(std::string& out, size_t base, const LayoutField& f, std::string_view text) {
  // Appended in place: a field of every message, built with no copy of its own.
  if (out.size() != base + f.offset || f.width == 0) {
    throw std::logic_error(std::string("layout field out of place: ") + f.name);
  }
  // One byte is left over for a byte 0. A 40-byte text in a 36-wide field keeps 35 bytes and then
  // one 0, and an empty text gives 36 zeros.
  const std::string_view kept = text.substr(0, f.width - 1);
  out.append(kept.data(), kept.size());
  out.append(f.width - kept.size(), '\0');
}

}  // namespace pel
