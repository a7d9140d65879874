#include "netmail/fido_bytes.h"

#include "netmail/outbound.h"
#include "text/bytes.h"
#include "text/rules.h"

namespace pel {

namespace {

template <size_t N>
std::string EncodeRows(const MessageRow (&rows)[N], const MessageValues& v) {
  // The whole message's room at once: it is built for every message.
  size_t size = 0;
  for (const MessageRow& row : rows) size += row.shape == RowShape::kBody ? v.text[row.value].size() + 1 : row.width;
  std::string out;
  out.reserve(size);
  for (const MessageRow& row : rows) {
    const std::string& text = v.text[row.value];
    switch (row.shape) {
      case RowShape::kWord:
        PutWordField(out, 0, FieldOf(row), static_cast<int>(v.number[row.value] & 0xFFFF));
        break;
      case RowShape::kZeroFilled:
        PutZeroFilledText(out, 0, FieldOf(row), text);
        break;
      case RowShape::kZeroEnded:
        out.append(text, 0, row.width - 1);
        out.push_back('\0');
        break;
      case RowShape::kBody:
        out += text;
        out.push_back('\0');
        break;
    }
  }
  return out;
}

}  // namespace

std::string EncodeStoredMessage(const MessageValues& v) { return EncodeRows(kStoredMessageRows, v); }

std::string EncodePackedMessage(const MessageValues& v) { return EncodeRows(kPackedMessageRows, v); }

std::string BuildStoredMessage(const Outgoing& m, int attributeWord) {
  const FidoAddress& o = m.origin;
  const FidoAddress& d = m.destination;
  MessageValues v;
  v.text[kMsgFrom] = ZeroToBlank(m.fromName);
  v.text[kMsgTo] = ZeroToBlank(m.toName);
  v.text[kMsgSubject] = ZeroToBlank(m.subject);
  v.text[kMsgDateTime] = DateTimeText(m);
  v.number[kMsgDestNode] = d.node;
  v.number[kMsgOrigNode] = o.node;
  v.number[kMsgOrigNet] = o.net;
  v.number[kMsgDestNet] = d.net;
  v.number[kMsgDestZone] = d.zone;
  v.number[kMsgOrigZone] = o.zone;
  v.number[kMsgDestPoint] = d.point;
  v.number[kMsgOrigPoint] = o.point;
  v.number[kMsgAttribute] = attributeWord;
  v.text[kMsgBody] = ZeroToBlank(m.body);
  return EncodeStoredMessage(v);
}

std::string BuildPacketHeader(const Outgoing& m) { return EncodePacketHeader(PacketHeaderFor(m)); }

std::string BuildPackedMessage(const Outgoing& m) {
  const FidoAddress& o = m.origin;
  const FidoAddress& d = m.destination;
  MessageValues v;
  v.number[kPmType] = kPackedMessageType;
  v.number[kPmOrigNode] = o.node;
  v.number[kPmDestNode] = d.node;
  v.number[kPmOrigNet] = o.net;
  v.number[kPmDestNet] = d.net;
  v.number[kPmAttribute] = m.attribute == 1 ? 1 : 0;
  v.text[kPmDateTime] = DateTimeText(m);
  v.text[kPmTo] = ZeroToBlank(m.toName);
  v.text[kPmFrom] = ZeroToBlank(m.fromName);
  v.text[kPmSubject] = ZeroToBlank(m.subject);
  v.text[kPmText] = ZeroToBlank(m.body);
  return EncodePackedMessage(v);
}

}  // namespace pel
