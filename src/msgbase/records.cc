#include "msgbase/records.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "text/bytes.h"
#include "text/rules.h"

namespace pel {

const CheckpointField kFirstHeaderRecordField = {68, 6};
const CheckpointField kEndRecordField = {82, 7};
const CheckpointField kNodeCountField = {127, 2};
const CheckpointField kLastMessageNumberField = {1, 8};
const CheckpointField kNextFreeRecordField = {75, 7};
const CheckpointField kMaxMessagesField = {89, 7};

namespace {
std::string_view FieldOf(std::string_view record, int position, int width) {
  return record.substr(static_cast<size_t>(position - 1), static_cast<size_t>(width));
}
}  // namespace

CheckpointRecord DecodeCheckpoint(std::string_view record) {
  CheckpointRecord c;
  c.FirstHeaderRecord = ReadNumber(
      FieldOf(record, kFirstHeaderRecordField.position, kFirstHeaderRecordField.width));
  c.EndRecord = ReadNumber(FieldOf(record, kEndRecordField.position, kEndRecordField.width));
  c.NodeCount = ReadNumber(FieldOf(record, kNodeCountField.position, kNodeCountField.width));
  return c;
}

HeaderRecord DecodeHeader(std::string_view record) {
  HeaderRecord h;
  DecodeHeaderInto(record, h);
  return h;
}

namespace {
// One field of a whole record, its place and width known when compiled:
// the copy is a few moves, not a call.
template <size_t I>
void DecodeWholeRecordField(const char* record, HeaderRecord& h) {
  constexpr FieldSpec f = kHeaderFields[I];
  const char* from = record + (f.position - 1);
  std::string& field = h.*f.member;
  if constexpr (f.trimmed) {
    const size_t n = LengthWithoutTrailingBlanks(std::string_view(from, static_cast<size_t>(f.width)));
    field.resize(n);
    if (n != 0) std::memcpy(&field[0], from, n);
  } else {
    field.resize(static_cast<size_t>(f.width));
    std::memcpy(&field[0], from, static_cast<size_t>(f.width));
  }
}

template <size_t... I>
void DecodeWholeRecord(const char* record, HeaderRecord& h, std::index_sequence<I...>) {
  (DecodeWholeRecordField<I>(record, h), ...);
}
}  // namespace

void DecodeHeaderInto(std::string_view record, HeaderRecord& h) {
  // The search decodes every header it passes: a whole record's fields
  // are copied one after another with nothing to look up.
  if (record.size() == kRecordSize) {
    DecodeWholeRecord(record.data(), h, std::make_index_sequence<std::size(kHeaderFields)>());
    return;
  }
  for (const FieldSpec& f : kHeaderFields) {
    std::string_view bytes = FieldOf(record, f.position, f.width);
    if (f.trimmed) bytes = bytes.substr(0, LengthWithoutTrailingBlanks(bytes));
    // Most fields have the same length in every header: sized as it is,
    // the field only takes the new bytes.
    std::string& field = h.*f.member;
    field.resize(bytes.size());
    if (!bytes.empty()) std::memcpy(&field[0], bytes.data(), bytes.size());
  }
}

std::string EncodeHeader(const HeaderRecord& header) {
  std::string out;
  out.reserve(kRecordSize);
  for (const FieldSpec& f : kHeaderFields) {
    out += FixedText(header.*f.member, static_cast<size_t>(f.width));
  }
  return out;
}

bool KeepsNextFreeRecord(std::string_view checkpoint) {
  if (checkpoint.size() < kRecordSize) return false;
  std::string_view field = FieldOf(checkpoint, kNextFreeRecordField.position,
                                   kNextFreeRecordField.width);
  return field.find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos;
}

int16_t BlockCountOf(const HeaderRecord& header) {
  // Digits and blanks, as the board writes the field, read here: the digits
  // together, as the number rule reads them (it passes over blanks
  // anywhere), four of them at most, so the number fits. Anything else by
  // the rule itself.
  const std::string& text = header.BlockCountText;
  if (text.size() <= 4) {
    int value = 0;
    bool digits = false;
    bool plain = true;
    for (const char c : text) {
      if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        digits = true;
      } else if (c != ' ') {
        plain = false;
      }
    }
    if (plain && digits) return static_cast<int16_t>(value);
  }
  return NumberValue16(text);
}

unsigned char HeaderFlagOf(const HeaderRecord& header) {
  return header.HeaderFlag.empty() ? 0 : static_cast<unsigned char>(header.HeaderFlag[0]);
}

char ExportMarkOf(const HeaderRecord& header) {
  return header.MsgTime.size() > kExportMarkIndex ? header.MsgTime[kExportMarkIndex] : ' ';
}

bool IsPelidor(const std::string& name) { return UpperAscii(name) == "PELIDOR"; }

}  // namespace pel
