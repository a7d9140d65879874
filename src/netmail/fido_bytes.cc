#include "netmail/fido_bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "netmail/outbound.h"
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

// Appends `text`, each byte 0 a blank when `zerosBlank`.
// Makes each byte 0 of out[from, to) a blank; a text seldom holds one, and
// the search for it passes over many bytes at a time.
void BlankZeros(std::string& out, size_t from, size_t to) {
  while (from < to) {
    const void* zero = std::memchr(out.data() + from, '\0', to - from);
    if (zero == nullptr) return;
    from = static_cast<size_t>(static_cast<const char*>(zero) - out.data());
    out[from++] = ' ';
  }
}

// Appends `text`, each byte 0 a blank when `zerosBlank`.
void AppendText(std::string& out, std::string_view text, bool zerosBlank) {
  const size_t at = out.size();
  out.append(text.data(), text.size());
  if (zerosBlank) BlankZeros(out, at, out.size());
}

// The rows' bytes from `texts` and `numbers` (by row value). The texts are
// views of the message's fields: a message is built from them with no copy
// of its own, into room made for it at once.
// Appended to `out`, which may hold bytes before them (a node's pending
// packet): room is made ahead at least doubling, so a run of appends
// copies each byte a bounded number of times.
template <size_t N>
void AppendRowsOf(std::string& out, const MessageRow (&rows)[N], const RowText* texts, const long* numbers) {
  size_t size = 0;
  for (const MessageRow& row : rows) size += row.shape == RowShape::kBody ? texts[row.value].text.size() + 1 : row.width;
  const size_t base = out.size();
  if (out.capacity() < base + size) out.reserve(std::max(base + size, base == 0 ? size : 2 * out.capacity()));
  for (const MessageRow& row : rows) {
    const RowText& t = texts[row.value];
    switch (row.shape) {
      case RowShape::kWord:
        PutWordField(out, base, FieldOf(row), static_cast<int>(numbers[row.value] & 0xFFFF));
        break;
      case RowShape::kZeroFilled: {
        const size_t at = out.size();
        PutZeroFilledText(out, base, FieldOf(row), t.text);
        if (t.zerosBlank) BlankZeros(out, at, at + std::min(t.text.size(), row.width - 1));
        break;
      }
      case RowShape::kZeroEnded:
        AppendText(out, t.text.substr(0, row.width - 1), t.zerosBlank);
        out.push_back('\0');
        break;
      case RowShape::kBody:
        AppendText(out, t.text, t.zerosBlank);
        out.push_back('\0');
        break;
    }
  }
}

template <size_t N>
std::string EncodeRowsOf(const MessageRow (&rows)[N], const RowText* texts, const long* numbers) {
  std::string out;
  AppendRowsOf(out, rows, texts, numbers);
  return out;
}

template <size_t N>
std::string EncodeRows(const MessageRow (&rows)[N], const MessageValues& v) {
  RowText texts[kStoredFieldCount];
  for (size_t i = 0; i < N; ++i) texts[rows[i].value].text = v.text[rows[i].value];
  return EncodeRowsOf(rows, texts, v.number);
}

}  // namespace

std::string EncodeStoredMessage(const MessageValues& v) { return EncodeRows(kStoredMessageRows, v); }

std::string EncodePackedMessage(const MessageValues& v) { return EncodeRows(kPackedMessageRows, v); }

std::string BuildStoredMessage(const Outgoing& m, int attributeWord) {
  const FidoAddress& o = m.origin;
  const FidoAddress& d = m.destination;
  const std::string dateTime = DateTimeText(m);
  RowText texts[kStoredFieldCount];
  long numbers[kStoredFieldCount] = {};
  texts[kMsgFrom] = {m.fromName, true};
  texts[kMsgTo] = {m.toName, true};
  texts[kMsgSubject] = {m.subject, true};
  texts[kMsgDateTime] = {dateTime, false};
  numbers[kMsgDestNode] = d.node;
  numbers[kMsgOrigNode] = o.node;
  numbers[kMsgOrigNet] = o.net;
  numbers[kMsgDestNet] = d.net;
  numbers[kMsgDestZone] = d.zone;
  numbers[kMsgOrigZone] = o.zone;
  numbers[kMsgDestPoint] = d.point;
  numbers[kMsgOrigPoint] = o.point;
  numbers[kMsgAttribute] = attributeWord;
  texts[kMsgBody] = {m.body, true};
  return EncodeRowsOf(kStoredMessageRows, texts, numbers);
}

std::string BuildPacketHeader(const Outgoing& m) { return EncodePacketHeader(PacketHeaderFor(m)); }

std::string BuildPackedMessage(const Outgoing& m) {
  std::string out;
  AppendPackedMessage(out, m);
  return out;
}

void AppendPackedMessage(std::string& out, const Outgoing& m) {
  const FidoAddress& o = m.origin;
  const FidoAddress& d = m.destination;
  char dateRoom[kDateTimeSize];
  const std::string_view dateTime = DateTimeInto(m, dateRoom);
  RowText texts[kStoredFieldCount];
  long numbers[kStoredFieldCount] = {};
  numbers[kPmType] = kPackedMessageType;
  numbers[kPmOrigNode] = o.node;
  numbers[kPmDestNode] = d.node;
  numbers[kPmOrigNet] = o.net;
  numbers[kPmDestNet] = d.net;
  numbers[kPmAttribute] = m.attribute == 1 ? 1 : 0;
  texts[kPmDateTime] = {dateTime, false};
  texts[kPmTo] = {m.toName, true};
  texts[kPmFrom] = {m.fromName, true};
  texts[kPmSubject] = {m.subject, true};
  texts[kPmText] = {m.body, true};
  AppendRowsOf(out, kPackedMessageRows, texts, numbers);
}

}  // namespace pel
