#include "fido/builders.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "text/bytes.h"
#include "text/rules.h"

namespace pel {

namespace {

// A row's text as it goes in: a view of the message's own field, and
// whether a byte 0 in it is written as a blank.
struct RowText {
  std::string_view text;
  bool zerosBlank = false;
};

// Makes each byte 0 of [from, to) a blank; a text seldom holds one, and
// the search for it passes over many bytes at a time.
void BlankZeros(char* from, char* to) {
  while (from < to) {
    char* zero = static_cast<char*>(std::memchr(from, '\0', static_cast<size_t>(to - from)));
    if (zero == nullptr) return;
    *zero = ' ';
    from = zero + 1;
  }
}

// Puts `text` at `at`, each byte 0 a blank when `zerosBlank`; returns
// where it ends.
char* PutText(char* at, std::string_view text, bool zerosBlank) {
  if (text.empty()) return at;
  std::memcpy(at, text.data(), text.size());
  if (zerosBlank) BlankZeros(at, at + text.size());
  return at + text.size();
}

// The bytes row `I` of the layout `Rows` takes, with the text it holds.
// A layout's rows are known as the program is compiled: a row's shape,
// width and value are constants here, and only its text is looked at as
// the program runs.
template <const auto& Rows, size_t I>
size_t RowSize(const RowText* texts) {
  constexpr MessageRow row = Rows[I];
  if constexpr (row.shape == RowShape::kWord || row.shape == RowShape::kZeroFilled) {
    return row.width;
  } else if constexpr (row.shape == RowShape::kZeroEnded) {
    return std::min(texts[row.value].text.size(), row.width - 1) + 1;
  } else {
    return texts[row.value].text.size() + 1;
  }
}

// Puts row `I` of the layout `Rows` at `at`, in room of bytes 0.
template <const auto& Rows, size_t I>
void PutRow(char* at, const RowText* texts, const long* numbers) {
  constexpr MessageRow row = Rows[I];
  if constexpr (row.shape == RowShape::kWord) {
    // A word's low 16 bits, the low byte first.
    const auto v = static_cast<unsigned long>(numbers[row.value]) & 0xFFFFu;
    at[0] = static_cast<char>(v & 0xFFu);
    at[1] = static_cast<char>(v >> 8);
  } else if constexpr (row.shape == RowShape::kBody) {
    PutText(at, texts[row.value].text, texts[row.value].zerosBlank);
  } else {
    PutText(at, texts[row.value].text.substr(0, row.width - 1), texts[row.value].zerosBlank);
  }
}

template <const auto& Rows, size_t... I>
void AppendRows(std::string& out, const RowText* texts, const long* numbers, size_t spare,
                std::index_sequence<I...>) {
  const size_t sizes[] = {RowSize<Rows, I>(texts)...};
  size_t size = 0;
  for (size_t rowSize : sizes) size += rowSize;
  const size_t base = out.size();
  const size_t room = base + size + spare;
  if (out.capacity() < room) out.reserve(std::max(room, base == 0 ? room : 2 * out.capacity()));
  out.resize(base + size);
  char* at = &out[base];
  ((PutRow<Rows, I>(at, texts, numbers), at += sizes[I]), ...);
}

// The rows' bytes of the layout `Rows` from `texts` and `numbers` (by row
// value), appended to `out`. The texts are views of the message's fields:
// a message is built from them with no copy of its own, each row written
// in place in room made for the whole message at once. The room starts as
// bytes 0, so a text's ending byte and a field's fill are there already.
// Each row lands at its offset in the layout because the rows follow one
// another in the table's order (MessageRowsSound checks the tables as they
// are compiled). `out` may hold bytes before them (a node's pending
// packet): room is made ahead at least doubling, so a run of appends
// copies each byte a bounded number of times, and `spare` bytes more are
// left free after the message (for the packet end, added as the bytes are
// written).
template <const auto& Rows>
void AppendRowsOf(std::string& out, const RowText* texts, const long* numbers, size_t spare = 0) {
  AppendRows<Rows>(out, texts, numbers, spare, std::make_index_sequence<std::size(Rows)>());
}

template <const auto& Rows>
std::string EncodeRowsOf(const RowText* texts, const long* numbers) {
  std::string out;
  AppendRowsOf<Rows>(out, texts, numbers);
  return out;
}

template <const auto& Rows>
std::string EncodeRows(const MessageValues& v) {
  RowText texts[kStoredFieldCount];
  for (const MessageRow& row : Rows) texts[row.value].text = v.text[row.value];
  return EncodeRowsOf<Rows>(texts, v.number);
}

}  // namespace

std::string EncodeStoredMessage(const MessageValues& v) { return EncodeRows<kStoredMessageRows>(v); }

std::string EncodePackedMessage(const MessageValues& v) { return EncodeRows<kPackedMessageRows>(v); }

std::string BuildStoredMessage(const MessageParts& m) {
  const FidoAddress& o = *m.origin;
  const FidoAddress& d = *m.destination;
  RowText texts[kStoredFieldCount];
  long numbers[kStoredFieldCount] = {};
  texts[kMsgFrom] = {m.fromName, true};
  texts[kMsgTo] = {m.toName, true};
  texts[kMsgSubject] = {m.subject, true};
  texts[kMsgDateTime] = {m.dateTime, false};
  numbers[kMsgDestNode] = d.node;
  numbers[kMsgOrigNode] = o.node;
  numbers[kMsgOrigNet] = o.net;
  numbers[kMsgDestNet] = d.net;
  numbers[kMsgDestZone] = d.zone;
  numbers[kMsgOrigZone] = o.zone;
  numbers[kMsgDestPoint] = d.point;
  numbers[kMsgOrigPoint] = o.point;
  numbers[kMsgAttribute] = m.attribute;
  texts[kMsgBody] = {m.body, true};
  return EncodeRowsOf<kStoredMessageRows>(texts, numbers);
}

void AppendPackedMessage(std::string& out, const MessageParts& m, size_t spare) {
  const FidoAddress& o = *m.origin;
  const FidoAddress& d = *m.destination;
  RowText texts[kStoredFieldCount];
  long numbers[kStoredFieldCount] = {};
  numbers[kPmType] = kPackedMessageType;
  numbers[kPmOrigNode] = o.node;
  numbers[kPmDestNode] = d.node;
  numbers[kPmOrigNet] = o.net;
  numbers[kPmDestNet] = d.net;
  numbers[kPmAttribute] = m.attribute;
  texts[kPmDateTime] = {m.dateTime, false};
  texts[kPmTo] = {m.toName, true};
  texts[kPmFrom] = {m.fromName, true};
  texts[kPmSubject] = {m.subject, true};
  texts[kPmText] = {m.body, true};
  AppendRowsOf<kPackedMessageRows>(out, texts, numbers, spare);
}

std::string SerialText(uint32_t serial) { return HexText(serial); }

}  // namespace pel
