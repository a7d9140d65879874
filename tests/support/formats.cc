/*
 * Builds and reads, byte by byte, the test-side forms of the RBBS-PC message file, the export
 * marking, netmail bodies, stored messages and type-2 packets. Fixed, Put, PutWord and GetWord
 * underlie every encoder and decoder. BuildMessageFile lays out the checkpoint, any blank records,
 * then each header and its text records, and HeaderRecordOf repeats that record arithmetic, so the
 * two must change together. MarkingFault checks a run's output record by record against
 * MarkHeaderRecord. The decoders fill an out structure and return "" or a description of the first
 * problem, so a failed parse may leave the structure partly filled.
 */
#include "formats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace testfmt {

namespace {

// Text of a fixed field: up to its first byte 0.
std::string FieldText(const std::string& bytes, size_t offset, size_t width) {
  std::string field = bytes.substr(offset, width);
  // A field holding no zero byte is returned whole, e.g. a 36-byte name that fills its field.
  size_t zero = field.find('\0');
  return zero == std::string::npos ? field : field.substr(0, zero);
}

std::string TrimmedRight(const std::string& text) {
  // An empty or all-blank text gives "".
  size_t last = text.find_last_not_of(' ');
  return last == std::string::npos ? "" : text.substr(0, last + 1);
}

}  // namespace

// ---------------------------------------------------------------------------

std::string Fixed(const std::string& value, size_t width) {
  // "AB" at width 4 gives "AB  "; a longer value keeps its first `width` characters.
  std::string out = value.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string RightAligned(const std::string& value, size_t width) {
  // "7" at width 4 gives "   7"; a longer value keeps its left part.
  return value.size() >= width ? value.substr(0, width)
                               : std::string(width - value.size(), ' ') + value;
}

void Put(std::string& record, size_t pos, size_t width, const std::string& text) {
  // `pos` is 1-based, hence `pos - 1`; `width` bytes are replaced by `width` bytes, so the
  // record's length never changes.
  record.replace(pos - 1, width, Fixed(text, width));
}

void PutWord(std::string* out, uint16_t value) {
  // Low byte first: 0x1234 is written as 0x34 then 0x12.
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

uint16_t GetWord(const std::string& bytes, size_t offset) {
  // Casting to unsigned char before shifting keeps bytes of 128 and above from being
  // sign-extended; the caller must ensure `offset + 1` is inside `bytes`.
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                               (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      // A real line break follows the escape so multi-line data stays readable in a failure
      // message.
      out += "\\n\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c > 126) {
      char hex[8];
      // "%02X" gives two uppercase digits, so byte 227 prints as \xE3.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Message file

std::string EncodeHeader(const Header& h) {
  // The fourteen fields cover positions 1 to 128 without a gap; the blank start only matters
  // through Put's blank fill of short or empty fields.
  std::string record(kRecord, ' ');
  Put(record, 1, 1, h.status);
  Put(record, 2, 4, h.msgNumber);
  Put(record, 6, 31, h.from);
  Put(record, 37, 22, h.to);
  Put(record, 59, 8, h.time);
  Put(record, 67, 1, h.field67);
  Put(record, 68, 8, h.date);
  Put(record, 76, 25, h.subject);
  Put(record, 101, 15, h.field101);
  Put(record, 116, 1, h.flag);
  Put(record, 117, 4, h.blockCount);
  Put(record, 121, 2, h.field121);
  Put(record, 123, 3, h.field123);
  Put(record, 126, 3, h.field126);
  return record;
}

std::string EncodeHeader(const Header& header, int realBlockCount) {
  Header h = header;
  // Only an empty count is replaced: a real count of 2 becomes "   2", while a given "2" stays
  // left-aligned.
  if (h.blockCount.empty()) h.blockCount = RightAligned(std::to_string(realBlockCount), 4);
  return EncodeHeader(h);
}

Header PostedHeader(const std::string& msgNumber, const std::string& from, const std::string& to,
                    const std::string& time, const std::string& date, const std::string& subject,
                    const std::string& blockCount) {
  Header h;
  h.status = "*";
  h.msgNumber = msgNumber;
  h.from = from;
  h.to = to;
  h.time = time;
  h.field67 = " ";
  h.date = date;
  h.subject = subject;
  h.field101 = "^READ^";
  h.blockCount = blockCount;
  // Empty texts make Put blank-fill positions 121 to 128.
  h.field121 = "";
  h.field123 = "";
  h.field126 = "";
  return h;
}

std::string CheckpointRecord(const std::string& firstHeader, const std::string& endRecord,
                             const std::string& nodeCount, char fill) {
  std::string record(kRecord, fill);
  Put(record, 68, 6, firstHeader);
  Put(record, 82, 7, endRecord);
  Put(record, 127, 2, nodeCount);
  return record;
}

std::string TextRecords(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kLineEnd;
  // Rounds up to whole records: the default lines take 11+1+2+1 = 15 bytes, which is one record
  // padded to 128. No lines at all still give one blank record.
  size_t records = (text.size() + kRecord - 1) / kRecord;
  if (records == 0) records = 1;
  text.resize(records * kRecord, ' ');
  return text;
}

int BlockCount(const Message& message) {
  // The header counts as one block, so the default message has 2. The full text count is used even
  // when recordsWritten later cuts the text.
  return 1 + static_cast<int>(TextRecords(message.lines).size() / kRecord);
}

std::string BuildMessageFile(const MessageFile& file) {
  std::string body;
  for (const Message& message : file.messages) {
    body += EncodeHeader(message.header, BlockCount(message));
    std::string text = TextRecords(message.lines);
    if (message.recordsWritten >= 0)
      text.resize(static_cast<size_t>(message.recordsWritten) * kRecord);
    body += text;
  }
  int end = file.endRecord;
  // With firstHeader 2 and one default message, the body is 2 records, so the end is 1 + 2 + 1 =
  // 4.
  if (end < 0) end = 2 + static_cast<int>(body.size() / kRecord);
  std::string bytes =
      CheckpointRecord(std::to_string(file.firstHeader), std::to_string(end), file.nodeCount);
  // Records between the checkpoint and the first message stay blank.
  if (file.firstHeader > 2)
    bytes += std::string(static_cast<size_t>(file.firstHeader - 2) * kRecord, ' ');
  return bytes + body + file.tail;
}

int HeaderRecordOf(const MessageFile& file, size_t index) {
  // A firstHeader below 2 counts as 2, since BuildMessageFile then writes no blank records. With
  // two default messages, message index 1 starts at record 2 + 2 = 4.
  int record = file.firstHeader < 2 ? 2 : file.firstHeader;
  for (size_t i = 0; i < index; ++i) record += BlockCount(file.messages[i]);
  return record;
}

std::string ExtractedText(const Message& message) {
  std::string text = TextRecords(message.lines);
  // Without any byte 227 (no lines), find gives npos, and npos + 1 wraps to 0, so the whole blank
  // record is kept.
  std::string rest = text.substr(text.find(kLineEnd) + 1);
  for (char& c : rest) {
    // The blanks that fill the last record stay: the default message gives "Hi\r", then 113
    // blanks, then the appended "\r".
    if (c == kLineEnd) c = '\r';
    if (c == '\x01') c = ' ';
  }
  return rest + "\r";
}

// ---------------------------------------------------------------------------
// Marking

Header Marked(Header header) {
  // A subject that fills all 25 positions becomes 26 characters, and EncodeHeader's cut to 25 then
  // drops the "*".
  header.subject = TrimmedRight(Fixed(header.subject, kSubjectWidth)) + "*";
  header.time = Fixed(header.time, 8);
  // Fixed guarantees index 5 exists: "09:05:07" becomes "09:05.07".
  header.time[5] = '.';  // position 64 of the record
  return header;
}

std::string MarkHeaderRecord(std::string record) {
  const size_t length = record.size();
  // A partial last record is padded so that positions 64 to 100 exist, then cut back, which drops
  // any marked bytes the file does not hold.
  record.resize(std::max(length, kRecord), ' ');
  record[kMarkIndex] = '.';
  std::string subject = TrimmedRight(record.substr(kSubjectIndex, kSubjectWidth)) + "*";
  record.replace(kSubjectIndex, kSubjectWidth, Fixed(subject, kSubjectWidth));
  record.resize(length);
  return record;
}

std::string MarkingFault(const std::string& before, const std::string& after) {
  if (before.size() != after.size())
    return "the message file changed its length from " + std::to_string(before.size()) +
           " to " + std::to_string(after.size());
  for (size_t at = 0; at < before.size(); at += kRecord) {
    // The last record may be partial: only the bytes the file holds count.
    std::string old = before.substr(at, kRecord);
    std::string now = after.substr(at, kRecord);
    if (old == now) continue;
    // A record of 115 bytes or fewer never counts as a header, and the length test also keeps
    // index 63 in range.
    bool unsentHeader = old.size() > kFlagIndex &&
                        static_cast<unsigned char>(old[kFlagIndex]) == kHeaderFlag &&
                        old[kMarkIndex] == ':';
    // Comparing whole records means any change beyond the mark and the subject is a fault, even
    // inside an unsent header.
    if (!unsentHeader || now != MarkHeaderRecord(old))
      return "record " + std::to_string(at / kRecord + 1) +
             " changed and is not a marked header:\n  before: " + Printable(old) +
             "\n  after:  " + Printable(now);
  }
  return "";
}

// ---------------------------------------------------------------------------
// Netmail bodies

std::string MsgidSerial(int messageIndex) {
  char hex[16];
  // Index 1 gives 29740D2A; "%X" writes no leading zeros.
  std::snprintf(hex, sizeof hex, "%X", 0x29740D28u + 2u * static_cast<unsigned>(messageIndex));
  return hex;
}

std::string MsgidLine(const std::string& origin, int messageIndex) {
  return "\x01MSGID: " + origin + " " + MsgidSerial(messageIndex) + "\r";
}

std::string IntlLine(const std::string& destination, const std::string& origin) {
  return "\x01INTL " + destination + " " + origin + "\r";
}

// The literal is split so that the hex escape stops at 01 instead of also taking the hex digit F
// of "FMPT".
std::string FmptLine(const std::string& point) { return "\x01" "FMPT " + point + "\r"; }

std::string ToptLine(const std::string& point) { return "\x01TOPT " + point + "\r"; }

std::string TearLine() { return "---Pelidor 1.01 \r\n"; }

std::string ExpectedBody(const Kludges& k, const std::string& text) {
  std::string body;
  // Either INTL part alone writes the line; msgidIndex is ignored when msgidOrigin is empty.
  if (!k.intlDestination.empty() || !k.intlOrigin.empty())
    body += IntlLine(k.intlDestination, k.intlOrigin);
  if (!k.msgidOrigin.empty()) body += MsgidLine(k.msgidOrigin, k.msgidIndex);
  if (!k.fmpt.empty()) body += FmptLine(k.fmpt);
  if (!k.topt.empty()) body += ToptLine(k.topt);
  // The text goes in unchanged, and unlike the kludges the tear line ends in CR LF.
  return body + text + TearLine();
}

std::string DateTimeField(const std::string& date, const std::string& time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month that is not a number gives 0 and so three blanks. "03-07-92" and "09:05:07" give "07
  // Mar 92  09:05:07" plus byte 0, which is 20 bytes.
  int month = std::atoi(date.substr(0, 2).c_str());
  std::string name = (month >= 1 && month <= 12) ? kMonths[month - 1] : "   ";
  return date.substr(3, 2) + " " + name + " " + date.substr(6, 2) + "  " + time +
         std::string(1, '\0');
}

// ---------------------------------------------------------------------------
// Stored message

std::string EncodeStoredMessage(const StoredMessage& m) {
  std::string out;
  auto text = [&](const std::string& value, size_t width) {
    // At most width - 1 characters are kept, so each field ends in at least one zero: a
    // 40-character name keeps 35.
    std::string field = value.substr(0, width - 1);
    field.resize(width, '\0');
    out += field;
  };
  text(m.from, 36);
  text(m.to, 36);
  text(m.subject, 72);
  // The header is 36+36+72+20+26 = 190 bytes only when dateTime is exactly 20 bytes; its length is
  // not checked.
  out += m.dateTime;
  for (uint16_t word : {m.timesRead, m.destNode, m.origNode, m.cost, m.origNet, m.destNet,
                        m.destZone, m.origZone, m.destPoint, m.origPoint, m.replyTo,
                        m.attribute, m.nextReply})
    PutWord(&out, word);
  out += m.body;
  out.push_back('\0');
  return out;
}

std::string DecodeStoredMessage(const std::string& bytes, StoredMessage* out) {
  // 191 is the 190-byte header plus the final zero.
  if (bytes.size() < kStoredHeaderSize + 1)
    return "shorter than 191 bytes: " + std::to_string(bytes.size());
  if (bytes.back() != '\0') return "last byte is not 0";
  out->from = FieldText(bytes, 0, 36);
  out->to = FieldText(bytes, 36, 36);
  out->subject = FieldText(bytes, 72, 72);
  // The date starts at 144 = 36+36+72, and the thirteen words follow it at 164.
  out->dateTime = bytes.substr(144, 20);
  uint16_t* words[] = {&out->timesRead, &out->destNode, &out->origNode, &out->cost,
                       &out->origNet,   &out->destNet,  &out->destZone, &out->origZone,
                       &out->destPoint, &out->origPoint, &out->replyTo, &out->attribute,
                       &out->nextReply};
  for (size_t i = 0; i < 13; ++i) *words[i] = GetWord(bytes, 164 + 2 * i);
  // Only the final zero is dropped; zeros inside the body stay.
  out->body = bytes.substr(kStoredHeaderSize, bytes.size() - kStoredHeaderSize - 1);
  return "";
}

// ---------------------------------------------------------------------------
// Packet

std::string EncodePacketHeader(const PacketHeader& h) {
  std::string out;
  for (uint16_t word : {h.origNode, h.destNode, h.year, h.month, h.day, h.hour, h.minute,
                        h.second, h.baud, h.type, h.origNet, h.destNet})
    PutWord(&out, word);
  out.push_back(static_cast<char>(h.product));
  out.push_back(static_cast<char>(h.serial));
  // A password shorter than 8 is padded with blanks, not zeros.
  out += Fixed(h.password, 8);
  PutWord(&out, h.origZone);
  PutWord(&out, h.destZone);
  // The header is 24+2+8+4+20 = 58 bytes only when fill is 20 bytes.
  out += h.fill;
  return out;
}

std::string EncodePackedMessage(const PackedMessage& m) {
  std::string out;
  for (uint16_t word : {m.type, m.origNode, m.destNode, m.origNet, m.destNet, m.attribute, m.cost})
    PutWord(&out, word);
  out += m.dateTime;
  for (const std::string* text : {&m.to, &m.from, &m.subject, &m.body})
    out += *text + std::string(1, '\0');
  return out;
}

std::string EncodePacket(const Packet& p) {
  std::string out = EncodePacketHeader(p.header);
  for (const PackedMessage& m : p.messages) out += EncodePackedMessage(m);
  // ParsePacket reads these two zero bytes as a message type of 0, which marks the end.
  out += std::string(2, '\0');
  return out;
}

std::string ParsePacket(const std::string& bytes, Packet* out) {
  // The smallest packet is 60 bytes: a header followed directly by the end.
  if (bytes.size() < kPacketHeaderSize + 2) return "shorter than a header and a packet end";
  PacketHeader& h = out->header;
  uint16_t* words[] = {&h.origNode, &h.destNode, &h.year,   &h.month,   &h.day,
                       &h.hour,     &h.minute,   &h.second, &h.baud,    &h.type,
                       &h.origNet,  &h.destNet};
  for (size_t i = 0; i < 12; ++i) *words[i] = GetWord(bytes, 2 * i);
  h.product = static_cast<uint8_t>(bytes[24]);
  h.serial = static_cast<uint8_t>(bytes[25]);
  h.password = bytes.substr(26, 8);
  h.origZone = GetWord(bytes, 34);
  h.destZone = GetWord(bytes, 36);
  h.fill = bytes.substr(38, 20);
  out->messages.clear();
  size_t at = kPacketHeaderSize;
  for (;;) {
    if (at + 2 > bytes.size()) return "no packet end at offset " + std::to_string(at);
    uint16_t type = GetWord(bytes, at);
    if (type == 0) {
      // The end must be the last two bytes; any trailing byte is reported.
      if (at + 2 != bytes.size())
        return "bytes after the packet end at offset " + std::to_string(at);
      return "";
    }
    // 34 bytes is the seven words plus the 20-byte date and time.
    if (at + kPackedFixedSize > bytes.size())
      return "packed message cut short at " + std::to_string(at);
    PackedMessage m;
    uint16_t* fields[] = {&m.type, &m.origNode, &m.destNode, &m.origNet,
                          &m.destNet, &m.attribute, &m.cost};
    for (size_t i = 0; i < 7; ++i) *fields[i] = GetWord(bytes, at + 2 * i);
    m.dateTime = bytes.substr(at + 14, 20);
    at += kPackedFixedSize;
    std::string* texts[] = {&m.to, &m.from, &m.subject, &m.body};
    for (std::string* text : texts) {
      // The texts are read in the order to, from, subject, body, each up to its zero. Messages
      // parsed before a failure stay in out->messages.
      size_t zero = bytes.find('\0', at);
      if (zero == std::string::npos) return "unterminated text at " + std::to_string(at);
      *text = bytes.substr(at, zero - at);
      at = zero + 1;
    }
    out->messages.push_back(m);
  }
}

}  // namespace testfmt
