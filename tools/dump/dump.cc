#include "dump.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "config/links.h"
#include "fido/address.h"
#include "msgbase/records.h"
#include "outbound/targets.h"
#include "fido/cursor.h"
#include "inbound/incoming.h"
#include "fido/layout.h"
#include "run/arguments.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "text/bytes.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

// ---------------------------------------------------------------------------
// Text helpers

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return "";
  return std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

std::string Number(unsigned long long value) { return std::to_string(value); }

// "1 byte", "2 bytes".
std::string Bytes(size_t count) { return Number(count) + (count == 1 ? " byte" : " bytes"); }

std::string Escaped(std::string_view bytes, bool quoted) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 32) {
      out += '^';
      out += static_cast<char>(c + 64);
    } else if (c == 127) {
      out += "^?";
    } else if (c >= 128) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == '\\' || c == '^' || (quoted && c == '"')) {
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Quoted(std::string_view bytes) { return "\"" + Escaped(bytes, true) + "\""; }

// `text` filled out with blanks to `width` (never cut).
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

void Line(std::string& out, const std::string& label, const std::string& value) {
  out += "  " + Padded(label, 14) + value + "\n";
}

void AddDamage(DumpReport& report, size_t offset, const std::string& what) {
  report.listing += "*** damaged at offset " + Number(offset) + ": " + what + "\n";
  report.damages.push_back({offset, what});
}

// Sends what the listing holds so far to the report's sink, if it has one,
// so that a large file is listed in bounded memory.
void Spill(DumpReport& report) {
  if (report.sink == nullptr) return;
  *report.sink << report.listing;
  report.listing.clear();
}

// A file being read: whole in memory, or read from an open file a window
// at a time by the reader of netmail/, so that no file is ever held whole.
using Source = FidoSource;

std::string Read(Source& s, size_t offset, size_t length) { return ReadSpan(s, offset, length); }

// A file that holds a packet's type word where a packet has it is a packet,
// whatever it is read as: its password is never shown, its eight bytes read
// as "*". (No stored message or message file the program writes has a
// byte 2 and a byte 0 there.)
void MaskPacketPassword(Source& s) {
  if (WordAt(s, PacketRow(PacketValue::kPacketType).offset) != 2) return;
  const PacketHeaderRow& row = PacketRow(PacketValue::kPassword);
  s.hideFrom = row.offset;
  s.hideTo = row.offset + row.width;
}

// The 16-bit word at `offset`, when the file holds both of its bytes.
std::optional<unsigned> WordIn(std::string_view bytes, size_t offset) {
  if (offset + 2 > bytes.size()) return std::nullopt;
  return static_cast<unsigned>(GetWord16LE(bytes, offset));
}

// A message text from its offset to its byte 0 (or the end of the file),
// found by the cursor and shown a chunk at a time.
struct TextSpan {
  size_t end = 0;       // offset of its byte 0, or the size of the file
  bool ended = false;   // a byte 0 ends it
  size_t lines = 0;
  bool lastCr = false;  // its last byte is a CR
  size_t crs = 0;
};

constexpr size_t kTextChunk = 64 * 1024;

// Has the cursor count the lines of the body it reads into `span`.
void CountLines(FidoCursor& c, TextSpan& span) {
  c.onBody = [&span](std::string_view chunk) {
    span.crs += static_cast<size_t>(std::count(chunk.begin(), chunk.end(), '\r'));
    span.lastCr = chunk.back() == '\r';
  };
}

// The body the cursor read as `f`, with the lines counted while it did.
TextSpan BodySpan(const FidoField& f, TextSpan span) {
  span.end = static_cast<size_t>(f.offset + f.length);
  span.ended = f.ended;
  span.lines = span.crs + (f.length > 0 && !span.lastCr ? 1 : 0);
  return span;
}

// A message text: one line per CR, each shown indented.
void TextLines(DumpReport& report, Source& s, size_t offset, const TextSpan& span) {
  std::string& out = report.listing;
  Line(out, "text",
       Number(span.end - offset) + " bytes, " + Number(span.lines) +
           (span.lines == 1 ? " line" : " lines"));
  bool lineStart = true;
  for (size_t at = offset; at < span.end;) {
    std::string chunk = Read(s, at, std::min(kTextChunk, span.end - at));
    if (chunk.empty()) break;
    size_t i = 0;
    while (i < chunk.size()) {
      if (lineStart) out += "    ";
      lineStart = false;
      size_t cr = chunk.find('\r', i);
      size_t end = cr == std::string::npos ? chunk.size() : cr;
      out += Escaped(std::string_view(chunk).substr(i, end - i), false);
      if (cr == std::string::npos) break;
      out += "\n";
      lineStart = true;
      i = cr + 1;
    }
    at += chunk.size();
    Spill(report);
  }
  if (!lineStart) out += "\n    (no CR after the last line)\n";
}

// ---------------------------------------------------------------------------
// Packets

std::string BytesInHex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (!out.empty()) out += ' ';
    out += Format("%02X", static_cast<unsigned char>(c));
  }
  return out;
}

// Where a run puts a packet between these two addresses in the outbound
// tree, as the writer names it; "?" when the header does not hold them.
std::string OutboundPlaceText(const std::string& origin, const std::string& destination,
                              bool plus) {
  FidoAddress o, d;
  try {
    ParseAddress(origin, o);
    ParseAddress(destination, d);
  } catch (const Failure&) {
    return "?";
  }
  if (origin.find('?') != std::string::npos || destination.find('?') != std::string::npos) {
    return "?";
  }
  // The own zone taken as the destination's: the zone directory is told
  // in words, since it depends on the board.
  OutboundNames n = OutboundNamesFor(o, d, static_cast<int16_t>(d.zone), "*");
  std::string place = n.baseName + ".*";
  if (n.pointDirectory) {
    place = n.nodeText + kPointDirectoryEnding + "/" + place;
  } else if (!plus && o.node == d.node && o.net == d.net && o.zone == d.zone) {
    // A type-2 header cannot name the point it is for.
    place += ", or " + n.nodeText + kPointDirectoryEnding + "/0000pppp.* for one of its points";
  }
  return place + " in OUTBOUND (OUTBOUND." + n.zoneText + " on a board of another zone)";
}

// The header as its rows give it; "?" for a field the file does not hold.
// The password is never shown: "********", or "(none)".
void PacketHeaderLines(std::string& out, std::string_view bytes) {
  using V = PacketValue;
  const PacketHeaderValues v = DecodePacketHeader(bytes);
  auto has = [&](V f) { return RowAvailable(v, f); };
  auto text = [&](V f) { return has(f) ? Number(static_cast<unsigned long long>(v[f])) : "?"; };
  auto address = [&](V zone, V net, V node, V point, bool origin) {
    std::string netText = text(net);
    // FSC-0048: a point origin's net word is 0xFFFF, the real net aside.
    if (v.plus && origin && v[net] == 0xFFFF) netText = text(V::kAuxNet);
    std::string a = text(zone) + ":" + netText + "/" + text(node);
    if (v.plus && v[point] != 0) a += "." + text(point);
    return a;
  };
  out += std::string(v.plus ? "packet header, type 2+" : "packet header") + " (offset 0, 58 bytes)\n";
  const std::string origin = address(V::kOrigZone, V::kOrigNet, V::kOrigNode, V::kOrigPoint, true);
  const std::string destination =
      address(V::kDestZone, V::kDestNet, V::kDestNode, V::kDestPoint, false);
  Line(out, "origin", origin);
  Line(out, "destination", destination);
  Line(out, "outbound", OutboundPlaceText(origin, destination, v.plus));
  std::string date = "?";
  if (has(V::kSecond)) {
    unsigned long month = static_cast<unsigned long>(v[V::kMonth]);
    date = Format("%04ld-%02lu-%02ld %02ld:%02ld:%02ld", v[V::kYear], month + 1, v[V::kDay],
                  v[V::kHour], v[V::kMinute], v[V::kSecond]);
    date += " (month word " + Number(month) + (month > 11 ? ", out of range)" : ")");
  }
  Line(out, "date", date);
  Line(out, "baud", text(V::kBaud));
  Line(out, "type", text(V::kPacketType));
  std::string productText = "?";
  if (v.plus) {
    unsigned long code = static_cast<unsigned long>(v[V::kProductLow] | (v[V::kProductHigh] << 8));
    productText = Format("%lu (0x%04lX), revision %ld.%ld", code, code, v[V::kRevisionMajor],
                         v[V::kRevisionMinor]);
  } else if (has(V::kRevisionMajor)) {
    productText = Format("%ld (0x%02lX), serial %ld", v[V::kProductLow], v[V::kProductLow],
                         v[V::kRevisionMajor]);
  }
  Line(out, "product", productText);
  Line(out, "password", has(V::kPassword) ? MaskedPassword(v.password) : "?");
  if (v.plus) {
    Line(out, "capability",
         Format("0x%04lX, copy 0x%04lX: type 2+", v[V::kCapability], v[V::kCapabilityCopy]));
    Line(out, "zones again", text(V::kOrigZonePlus) + " and " + text(V::kDestZonePlus));
    Line(out, "aux net", text(V::kAuxNet));
    Line(out, "product data", BytesInHex(v.productData));
    return;
  }
  const size_t fillAt = PacketRow(V::kAuxNet).offset;
  std::string fillText = "?";
  if (bytes.size() >= kPacketHeaderSize) {
    std::string_view f = bytes.substr(fillAt, kPacketHeaderSize - fillAt);
    fillText = f.find_first_not_of('\0') == std::string_view::npos ? "20 bytes 0" : BytesInHex(f);
  }
  Line(out, "fill", fillText);
}

// One packed message at `p` (its type word already read as 2). Returns the
// offset after it, or nothing when the file went wrong inside it.
std::optional<size_t> PackedMessage(DumpReport& report, Source& src, size_t p,
                                    size_t n) {
  std::string& out = report.listing;
  out += "message " + Number(n) + " at offset " + Number(p) + "\n";
  FidoCursor c = CursorAt(src, FidoLayout::kPackedMessage, p);
  TextSpan span;
  CountLines(c, span);
  FidoField fields[kPackedFieldCount];
  for (int row = kPmType; row <= kPmDateTime; ++row) {
    NextField(c, fields[row]);
    if (c.stopped) {
      AddDamage(report, c.last.faultAt,
                "cut short in the fixed part of message " + Number(n) + " (34 bytes from offset " +
                    Number(p) + ")");
      return std::nullopt;
    }
  }
  auto word = [&](PackedField f) { return Number(static_cast<unsigned long>(fields[f].number)); };
  Line(out, "origin", word(kPmOrigNet) + "/" + word(kPmOrigNode));
  Line(out, "destination", word(kPmDestNet) + "/" + word(kPmDestNode));
  Line(out, "attribute", AttributeText(static_cast<unsigned>(fields[kPmAttribute].number)));
  Line(out, "cost", word(kPmCost));
  const FidoField& date = fields[kPmDateTime];
  Line(out, "date", Quoted(date.text) + (date.ended ? "" : " (no byte 0 in its 20 bytes)"));

  struct Name {
    PackedField row;
    const char* label;
    const char* what;
  };
  const Name names[] = {{kPmTo, "to", "to name"}, {kPmFrom, "from", "from name"}, {kPmSubject, "subject", "subject"}};
  for (const Name& name : names) {
    FidoField& z = fields[name.row];
    NextField(c, z);
    Line(out, name.label, Quoted(z.text));
    if (z.fault == FieldFault::kCutShort) {
      AddDamage(report, z.faultAt,
                std::string("cut short in the ") + name.what + " of message " + Number(n) +
                    " (from offset " + Number(z.offset) + ")");
      return std::nullopt;
    }
    if (z.fault == FieldFault::kTooLong) {
      const size_t limit = kPackedMessageRows[name.row].width;
      AddDamage(report, z.faultAt,
                std::string("the ") + name.what + " of message " + Number(n) + " at offset " +
                    Number(z.offset) + " has no byte 0 within " + Number(limit) + " bytes");
      return std::nullopt;
    }
  }
  FidoField& body = fields[kPmText];
  NextField(c, body);
  const size_t q = static_cast<size_t>(body.offset);
  TextSpan text = BodySpan(body, span);
  TextLines(report, src, q, text);
  if (!text.ended) {
    AddDamage(report, body.faultAt,
              "cut short in the text of message " + Number(n) + " (from offset " + Number(q) +
                  "): no byte 0 before the end of the file");
    return std::nullopt;
  }
  return text.end + 1;
}

// ---------------------------------------------------------------------------
// Message file

constexpr size_t kHeaderFlagOffset = 115;
constexpr size_t kBlockCountOffset = 116;

size_t RecordOffset(long record) { return static_cast<size_t>(record - 1) * kRecordSize; }

std::string CheckpointFieldText(std::string_view record, const CheckpointField& f) {
  return std::string(
      record.substr(static_cast<size_t>(f.position - 1), static_cast<size_t>(f.width)));
}

// A checkpoint number as a record number (16-bit); nothing when it does
// not fit.
std::optional<long> RecordNumberOf(double value) {
  try {
    return ToInt16(value);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

void CheckpointLine(std::string& out, const char* label, std::string_view record,
                    const CheckpointField& f, std::optional<long> value) {
  Line(out, label,
       (value ? std::to_string(*value) : "?") +
           Format(" (positions %d-%d: ", f.position, f.position + f.width - 1) +
           Quoted(CheckpointFieldText(record, f)) + ")");
}

// The text records r+1 .. last that the file holds, cut at the first line
// end: the destination line.
std::string FirstLineOf(Source& src, long header, long last) {
  std::string text;
  for (long r = header + 1; r <= last; ++r) {
    size_t offset = RecordOffset(r);
    if (offset >= src.size) break;
    const std::string record = Read(src, offset, kRecordSize);
    size_t end = record.find(kLineEnd);
    if (end != std::string_view::npos) return text + std::string(record.substr(0, end));
    text += std::string(record);
  }
  return text;
}

std::string MessageRowText(const std::string& record, const std::string& blocks,
                           const std::string& number, const std::string& status,
                           const std::string& state, const std::string& from, const std::string& to,
                           const std::string& subject, const std::string& firstLine) {
  return "  " + Padded(std::string(6 - std::min<size_t>(6, record.size()), ' ') + record, 6) + " " +
         Padded(std::string(6 - std::min<size_t>(6, blocks.size()), ' ') + blocks, 6) + " " +
         Padded(number, 6) + " " + Padded(status, 2) + " " + Padded(state, 8) + " " +
         Padded(from, 31) + " " + Padded(to, 22) + " " + Padded(subject, 25) + " " + firstLine;
}

// The header's message number (written by the board with blanks around
// it); -1 when the field holds no number.
long NumberOfMessage(const HeaderRecord& h) {
  const std::string text = TrimBlanks(h.MsgNumber);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(text);
}

// What a message is, as the export tells it: a letter of Pelidor's own and
// a reply the import posted are never sent out, whatever their mark says;
// the mark alone tells unsent from exported. A refused message carries the
// same mark as an exported one: the file does not tell them apart.
enum class MessageState { kUnsent, kExported, kLetter, kReceived, kPassedOver };

MessageState StateOf(unsigned char flag, const HeaderRecord& h, std::string_view firstLine) {
  if (flag != kHeaderMessage) return MessageState::kPassedOver;
  if (IsPelidor(h.FromName)) return MessageState::kLetter;
  if (IsImportedFirstLine(firstLine)) return MessageState::kReceived;
  return ExportMarkOf(h) == kUnsentMark ? MessageState::kUnsent : MessageState::kExported;
}

std::string StateText(MessageState state, unsigned char flag) {
  switch (state) {
    case MessageState::kUnsent: return "unsent";
    case MessageState::kExported: return "exported";
    case MessageState::kLetter: return "letter";
    case MessageState::kReceived: return "received";
    case MessageState::kPassedOver: break;
  }
  return "flag=" + Number(flag);
}

}  // namespace

// ---------------------------------------------------------------------------

std::string VisibleBytes(std::string_view bytes) { return Escaped(bytes, false); }

bool WildcardMatches(std::string_view pattern, std::string_view name) {
  // Backtracking to the last "*" only: linear enough for file names.
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || EqualsNoCase(pattern.substr(p, 1), name.substr(n, 1)))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> ExpandedArgument(const std::string& arg, std::string& why) {
  why.clear();
  if (ThisSystem() != HostSystem::kWindows) return {arg};
  const size_t cut = arg.find_last_of("/\\:");
  const std::string dir = cut == std::string::npos ? "" : arg.substr(0, cut + 1);
  const std::string pattern = cut == std::string::npos ? arg : arg.substr(cut + 1);
  if (pattern.find_first_of("*?") == std::string::npos) return {arg};
  std::vector<std::string> names;
  try {
    for (const DirEntry& e : ListDirectory(NativeSeparators(dir))) {
      if (!e.isDirectory && WildcardMatches(pattern, e.name)) names.push_back(e.name);
    }
  } catch (const Failure& f) {
    why = f.what;
    return {};
  }
  // Opening the pattern as a name would only say "invalid argument".
  if (names.empty()) why = "no file matches";
  std::sort(names.begin(), names.end());
  for (std::string& name : names) name = dir + name;
  return names;
}

std::string ShownFileName(std::string_view path) {
  if (ThisSystem() != HostSystem::kWindows) return VisibleBytes(path);
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('\\', start);
    out += VisibleBytes(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    out += '\\';
    start = slash + 1;
  }
}

std::string MessageTextAsSeen(std::string_view text) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(kLineEnd, start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (end == std::string_view::npos) {
      // The rest of the last record: its blank fill, or a last line that
      // no byte 227 ends.
      const size_t kept = line.find_last_not_of(' ');
      line = kept == std::string_view::npos ? std::string_view() : line.substr(0, kept + 1);
      if (line.empty()) return out;
    }
    const bool kludge = (!line.empty() && line[0] == '\x01') || line.substr(0, 8) == "SEEN-BY:";
    if (!kludge) out += VisibleBytes(line) + "\n";
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::string AttributeText(unsigned word) {
  // clang-format off
  static const char* const kNames[16] = {
      "Private",      "Crash",     "Recd",   "Sent",
      "FileAttached", "InTransit", "Orphan", "KillSent",
      "Local",        "Hold",      "Bit10",  "FileRequest",
      "ReturnReceiptRequest", "IsReturnReceipt", "AuditRequest", "FileUpdateRequest"};
  // clang-format on
  std::string text = Format("0x%04X", word & 0xFFFFu);
  if ((word & 0xFFFFu) == 0) return text + " (none)";
  for (int bit = 0; bit < 16; ++bit) {
    if (word & (1u << bit)) text += std::string(" ") + kNames[bit];
  }
  return text;
}

namespace {

void DumpPacketFrom(DumpReport& report, Source& src) {
  std::string& out = report.listing;
  out += "type-2 packet, " + Number(src.size) + " bytes\n";
  PacketHeaderLines(out, Read(src, 0, kPacketHeaderSize));
  // The header's rows as the cursor reads them: a type word other than 2
  // says this is no packet at all, before anything is said of its length.
  FidoCursor header = CursorAt(src, FidoLayout::kPacketHeader, 0);
  FidoField field;
  while (NextField(header, field)) {
    if (field.fault == FieldFault::kBadValue) {
      AddDamage(report, field.faultAt,
                "packet type is " + Number(static_cast<unsigned long>(field.number)) +
                    ", not 2: no type-2 packet");
      return;
    }
  }
  if (src.size < kPacketHeaderSize) {
    AddDamage(
        report, src.size,
        "cut short in the packet header: it needs 58 bytes, the file has " + Number(src.size));
    return;
  }
  size_t p = kPacketHeaderSize;
  size_t n = 0;
  for (;;) {
    long word = 0;
    const PacketMark mark = MarkAt(src, p, word);
    if (mark == PacketMark::kCutShort) {
      AddDamage(report, src.size,
                "cut short: the file ends without the packet end (two bytes 0) after " + Number(n) +
                    (n == 1 ? " message" : " messages"));
      return;
    }
    if (mark == PacketMark::kEnd) {
      out += "packet end at offset " + Number(p) + ", " + Number(n) +
             (n == 1 ? " message\n" : " messages\n");
      if (p + 2 < src.size) {
        AddDamage(report, p + 2, "junk after the packet end: " + Bytes(src.size - p - 2));
      }
      return;
    }
    if (mark == PacketMark::kBadType) {
      AddDamage(report, p,
                "packed message type is " + Number(static_cast<unsigned long>(word)) +
                    ", not 2 (a message) or 0 (the packet end): the chain of messages breaks here");
      return;
    }
    std::optional<size_t> next = PackedMessage(report, src, p, ++n);
    Spill(report);
    if (!next) return;
    p = *next;
  }
}

void DumpStoredMessageFrom(DumpReport& report, Source& src) {
  MaskPacketPassword(src);
  std::string& out = report.listing;
  out += "stored message, " + Number(src.size) + " bytes\n";
  // The header's fields, row by row as far as the file holds them.
  FidoCursor c = CursorAt(src, FidoLayout::kStoredMessage, 0);
  TextSpan span;
  CountLines(c, span);
  FidoField fields[kStoredFieldCount];
  for (int row = kMsgFrom; row < kMsgBody && NextField(c, fields[row]) && !c.stopped; ++row) {
  }
  auto whole = [&](StoredField f) {
    return f < static_cast<StoredField>(c.row) && fields[f].fault != FieldFault::kCutShort;
  };
  auto text = [&](StoredField f) {
    return whole(f) ? Number(static_cast<unsigned long>(fields[f].number)) : std::string("?");
  };
  struct TextField {
    StoredField field;
    const char* label;
    const char* what;
  };
  const TextField textFields[] = {{kMsgFrom, "from", "from name"},
                                  {kMsgTo, "to", "to name"},
                                  {kMsgSubject, "subject", "subject"},
                                  {kMsgDateTime, "date", "date"}};
  std::vector<Damage> fieldFaults;
  for (const TextField& t : textFields) {
    if (!whole(t.field)) {
      Line(out, t.label, "?");
      continue;
    }
    const FidoField& z = fields[t.field];
    Line(out, t.label, Quoted(z.text) + (z.ended ? "" : " (no byte 0)"));
    if (z.fault == FieldFault::kNoZero) {
      fieldFaults.push_back({static_cast<size_t>(z.faultAt),
                             std::string("the ") + t.what + " fills its " +
                                 Number(kStoredMessageRows[t.field].width) + " bytes without a byte 0"});
    }
  }
  Line(out, "times read", text(kMsgTimesRead));
  Line(out, "origin",
       text(kMsgOrigZone) + ":" + text(kMsgOrigNet) + "/" + text(kMsgOrigNode) + "." +
           text(kMsgOrigPoint));
  Line(out, "destination",
       text(kMsgDestZone) + ":" + text(kMsgDestNet) + "/" + text(kMsgDestNode) + "." +
           text(kMsgDestPoint));
  Line(out, "cost", text(kMsgCost));
  Line(out, "reply to", text(kMsgReplyTo));
  Line(out, "next reply", text(kMsgNextReply));
  Line(out, "attribute",
       whole(kMsgAttribute) ? AttributeText(static_cast<unsigned>(fields[kMsgAttribute].number)) : "?");
  for (const Damage& d : fieldFaults) AddDamage(report, d.offset, d.what);
  if (c.stopped) {
    AddDamage(report, c.last.faultAt,
              "cut short in the header: it needs 190 bytes, the file has " + Number(src.size));
    return;
  }
  FidoField& bodyField = fields[kMsgBody];
  NextField(c, bodyField);
  TextSpan body = BodySpan(bodyField, span);
  TextLines(report, src, kStoredHeaderSize, body);
  if (!body.ended) {
    AddDamage(report, bodyField.faultAt, "cut short in the text: no byte 0 after it");
    return;
  }
  size_t next = body.end + 1;
  size_t rest = src.size - next;
  if (rest == 0) return;
  bool zeros = true;
  for (size_t at = next; zeros && at < src.size;) {
    std::string chunk = Read(src, at, kTextChunk);
    if (chunk.empty()) break;
    zeros = chunk.find_first_not_of('\0') == std::string::npos;
    at += chunk.size();
  }
  if (zeros) {
    out += "  " + Bytes(rest) + " 0 follow the text's byte 0\n";
  } else {
    AddDamage(report, next, "junk after the text's byte 0: " + Bytes(rest));
  }
}

// The message a --text asks for, and where the chain of headers found it.
struct WantedMessage {
  long number = 0;
  bool found = false;
  long record = 0;  // its header record
  long blocks = 0;  // header included
};

// The message file listed; with `wanted`, the chain is followed only until
// that message is found (the first with its number), and the listing is
// the caller's to drop.
void DumpMessageFileFrom(DumpReport& report, Source& src, WantedMessage* wanted = nullptr) {
  MaskPacketPassword(src);
  std::string& out = report.listing;
  size_t records = (src.size + kRecordSize - 1) / kRecordSize;
  out += "RBBS-PC message file, " + Number(src.size) + " bytes, " + Number(records) +
         (records == 1 ? " record\n" : " records\n");

  std::string checkpoint(Read(src, 0, kRecordSize));
  bool checkpointWhole = checkpoint.size() == kRecordSize;
  checkpoint.resize(kRecordSize, '\0');
  CheckpointRecord c = DecodeCheckpoint(checkpoint);
  std::optional<long> first = RecordNumberOf(c.FirstHeaderRecord);
  std::optional<long> end = RecordNumberOf(c.EndRecord);
  std::optional<long> nodes = RecordNumberOf(c.NodeCount);
  out += "checkpoint (record 1)\n";
  CheckpointLine(out, "first header", checkpoint, kFirstHeaderRecordField, first);
  CheckpointLine(out, "end record", checkpoint, kEndRecordField, end);
  CheckpointLine(out, "node count", checkpoint, kNodeCountField, nodes);
  Line(out, "record", Quoted(Read(src, 0, kRecordSize)));
  if (!checkpointWhole) {
    AddDamage(report, src.size,
              "cut short in the checkpoint: record 1 needs 128 bytes, the file has " +
                  Number(src.size));
    return;
  }
  auto fieldOffset = [](const CheckpointField& f) { return static_cast<size_t>(f.position - 1); };
  if (!first || *first < 2) {
    AddDamage(report, fieldOffset(kFirstHeaderRecordField),
              "the first header record must be 2 or more, the checkpoint gives " +
                  Quoted(CheckpointFieldText(checkpoint, kFirstHeaderRecordField)));
    return;
  }
  if (!end || *end < *first) {
    AddDamage(report, fieldOffset(kEndRecordField),
              "the end record " + Quoted(CheckpointFieldText(checkpoint, kEndRecordField)) +
                  " lies before the first header record " + Number(*first));
    return;
  }
  if (*first > 2) {
    out += "records 2 to " + Number(*first - 1) + " come before the first header\n";
  }

  out += "messages\n";
  out += MessageRowText("record", "blocks", "number", "st", "state", "from", "to", "subject",
                        "first line") +
         "\n";
  size_t counts[5] = {};
  // The board's own CONFIG makes the file to its last record (82-88) at
  // once and keeps the next free record at 75-81: there the messages end
  // at the first record that holds none yet.
  const bool boardLayout = KeepsNextFreeRecord(checkpoint);
  bool endsAtFree = false;
  long r = *first;
  while (r != *end) {
    size_t offset = RecordOffset(r);
    if (offset >= src.size) {
      AddDamage(report, src.size,
                "the file ends before the checkpoint's end record " + Number(*end) + ": record " +
                    Number(r) + " should hold a header");
      return;
    }
    if (offset + kRecordSize > src.size) {
      AddDamage(report, offset,
                "cut short: the header record " + Number(r) + " holds only " +
                    Number(src.size - offset) + " of its 128 bytes");
      return;
    }
    const std::string record = Read(src, offset, kRecordSize);
    HeaderRecord h = DecodeHeader(record);
    unsigned char flag = HeaderFlagOf(h);
    if ((flag == ' ' || flag == 0) && boardLayout) {
      out += "records " + Number(r) + " to " + Number(*end) +
             " hold no message yet (75-81 keeps the next free record: the board's own layout)\n";
      endsAtFree = true;
      break;
    }
    if (flag == ' ' || flag == 0) {
      AddDamage(report, offset + kHeaderFlagOffset,
                "record " + Number(r) + " holds no header (flag byte " + Number(flag) +
                    ") before the checkpoint's end record " + Number(*end) +
                    ": the chain of headers breaks here");
      return;
    }
    std::optional<long> blocks = RecordNumberOf(ReadNumber(h.BlockCountText));
    long least = flag == kHeaderMessage ? 2 : 1;
    std::string firstLine;
    if (blocks && *blocks >= least) firstLine = FirstLineOf(src, r, r + *blocks - 1);
    const MessageState state = StateOf(flag, h, firstLine);
    out += MessageRowText(Number(r), blocks ? std::to_string(*blocks) : "?",
                          VisibleBytes(h.MsgNumber), VisibleBytes(h.Status), StateText(state, flag),
                          VisibleBytes(h.FromName), VisibleBytes(h.ToName),
                          VisibleBytes(RTrimBlanks(h.Subject)), VisibleBytes(firstLine)) +
           "\n";
    Spill(report);
    if (!blocks || *blocks < least) {
      AddDamage(report, offset + kBlockCountOffset,
                "record " + Number(r) + " has the block count " + Quoted(h.BlockCountText) +
                    "; a " + (least == 2 ? "message" : "record") + " there needs at least " +
                    Number(least) + ": the chain of headers breaks here");
      return;
    }
    ++counts[static_cast<int>(state)];
    long next = r + *blocks;
    if (next > *end) {
      AddDamage(report, offset + kBlockCountOffset,
                "the message at record " + Number(r) + " runs to record " + Number(next - 1) +
                    ", past the checkpoint's end record " + Number(*end) +
                    ": the chain of headers misses it");
      return;
    }
    if (RecordOffset(next) > src.size) {
      AddDamage(report, src.size,
                "cut short: the message at record " + Number(r) + " needs records up to " +
                    Number(next - 1) + ", the file ends inside record " + Number(records));
      return;
    }
    if (wanted != nullptr && flag == kHeaderMessage && NumberOfMessage(h) == wanted->number) {
      wanted->found = true;
      wanted->record = r;
      wanted->blocks = *blocks;
      return;
    }
    r = next;
  }
  using S = MessageState;
  auto count = [&](S state) { return Number(counts[static_cast<int>(state)]); };
  size_t all = 0;
  for (size_t n : counts) all += n;
  out += Number(all) + " messages: " + count(S::kUnsent) + " unsent, " + count(S::kExported) +
         " exported, " + count(S::kLetter) + " letters, " + count(S::kReceived) + " received, " +
         count(S::kPassedOver) + " passed over\n";
  if (!endsAtFree && records >= static_cast<size_t>(*end)) {
    size_t after = records - static_cast<size_t>(*end) + 1;
    out += Number(after) + (after == 1 ? " record" : " records") +
           " from the end record on, not part of the chain\n";
  }
}

}  // namespace

DumpReport DumpPacket(std::string_view bytes) {
  DumpReport report;
  Source src = SourceOfBytes(bytes);
  DumpPacketFrom(report, src);
  return report;
}

DumpReport DumpStoredMessage(std::string_view bytes) {
  DumpReport report;
  Source src = SourceOfBytes(bytes);
  DumpStoredMessageFrom(report, src);
  return report;
}

DumpReport DumpMessageFile(std::string_view bytes) {
  DumpReport report;
  Source src = SourceOfBytes(bytes);
  DumpMessageFileFrom(report, src);
  return report;
}

DumpKind RecogniseKind(std::string_view bytes, std::string_view fileName) {
  // Content first. A packet's type word is 2; no text field of the other
  // two kinds has a byte 2 followed by a byte 0 there.
  std::optional<unsigned> type = WordIn(bytes, PacketRow(PacketValue::kPacketType).offset);
  if (type && *type == 2) return DumpKind::kPacket;
  // A message file opens with the checkpoint, whose numbers are text: the
  // first header is record 2 or later and the end record not before it.
  if (bytes.size() >= kRecordSize) {
    CheckpointRecord c = DecodeCheckpoint(bytes.substr(0, kRecordSize));
    std::optional<long> first = RecordNumberOf(c.FirstHeaderRecord);
    std::optional<long> end = RecordNumberOf(c.EndRecord);
    auto numeric = [&](const CheckpointField& f) {
      std::string_view text =
          bytes.substr(static_cast<size_t>(f.position - 1), static_cast<size_t>(f.width));
      return text.find_first_not_of(" 0123456789") == std::string_view::npos;
    };
    if (first && end && *first >= 2 && *end >= *first && numeric(kFirstHeaderRecordField) &&
        numeric(kEndRecordField)) {
      return DumpKind::kMessageFile;
    }
  }
  // Then the name.
  std::string name(fileName.substr(fileName.find_last_of('/') + 1));
  size_t dot = name.find_last_of('.');
  std::string base = LowerAscii(name.substr(0, dot));
  std::string extension = dot == std::string::npos ? "" : LowerAscii(name.substr(dot + 1));
  if (extension == "msg") return DumpKind::kStoredMessage;
  if (extension == "def") return DumpKind::kMessageFile;
  if (extension == "pkt" || extension == "out" || extension == "cut" || extension == "hut" ||
      extension == "dut") {
    return DumpKind::kPacket;
  }
  bool hexBase =
      base.size() == 8 && base.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (hexBase && !extension.empty() && extension != "bsy") return DumpKind::kPacket;
  // Last, a stored message under another name: a byte 0 ends each of its
  // names and its date, and none of them holds a control byte.
  if (bytes.size() > kStoredHeaderSize) {
    Source src = SourceOfBytes(bytes);
    FidoCursor cursor = CursorAt(src, FidoLayout::kStoredMessage, 0);
    FidoField field;
    while (NextField(cursor, field) && field.row <= kMsgDateTime) {
      if (!field.ended) return DumpKind::kUnknown;
      for (char c : field.text) {
        if (static_cast<unsigned char>(c) < 32) return DumpKind::kUnknown;
      }
    }
    return DumpKind::kStoredMessage;
  }
  return DumpKind::kUnknown;
}

// ---------------------------------------------------------------------------
// The command

namespace {

// Enough of a file's start to tell its kind.
constexpr size_t kKindBytes = 256;

const char kUsage[] =
    "usage: pelidor-dump [--packet | --msg | --msgbase] FILE...\n"
    "       pelidor-dump [--msgbase] --text N FILE\n"
    "       pelidor-dump --help | --version\n";

const char kHelp[] =
    "Shows the files Pelidor reads and writes in readable form: type-2 packets,\n"
    "stored messages (.msg) and the RBBS-PC message file. The kind of each file\n"
    "is found from its content, or from its name when the content does not tell.\n"
    "\n"
    "  --packet          read every FILE as a type-2 packet\n"
    "  --msg             read every FILE as a stored message\n"
    "  --msgbase         read every FILE as an RBBS-PC message file\n"
    "  --text N          show the text of message N of the message file FILE as a\n"
    "                    caller reads it (kludge and SEEN-BY: lines hidden)\n"
    "  -h, --help        show this text\n"
    "  --version         show the version\n"
    "\n"
    "A packet password is never shown: it reads ******** (or (none)); read as\n"
    "another kind (--msg, --msgbase), its eight bytes show as *.\n"
    "Control bytes are shown as ^X, bytes from 128 up as \\xNN, \"\\\" as \\\\ and\n"
    "\"^\" as \\^. A damaged file is listed as far as it can be read and named\n"
    "with the byte offset where it goes wrong.\n"
    "\n"
    "Exit status: 0 every file was read cleanly; 1 a file was damaged, unreadable\n"
    "or of no known kind; 64 a bad option.\n"
    "\n"
    "The manual: man pelidor-dump.\n";

// Opens a file to list it: a regular file only (a link to one is
// followed), never waited on. No file, with the reason in `why`, otherwise.
FileHandle OpenForListing(const std::string& path, std::string& why) {
  try {
    FileHandle file = OpenRegularForReading(path, true);
    if (!HandleOpen(file)) why = std::strerror(ENOENT);
    return file;
  } catch (const Failure& f) {
    // The words name the path; the command names it itself, shown safely.
    why = f.what;
    const std::string shown = ShownPath(path);
    for (const std::string& lead : {path + ": ", "cannot open " + path + ": ", shown + ": ",
                                    "cannot open " + shown + ": "}) {
      if (why.compare(0, lead.size(), lead) == 0) why = why.substr(lead.size());
    }
    return FileHandle{};
  }
}

int Usage(std::ostream& err, const std::string& why) {
  err << "pelidor-dump: " << why << "\n" << kUsage;
  return 64;
}

// A message number as --text takes it, as the board writes them: 1 to
// 9999; nothing for anything else.
std::optional<long> MessageNumberArgument(const std::string& text) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  long number = std::stol(text);
  if (number < 1) return std::nullopt;
  return number;
}

// Opens the file a listing names, with its size; false, with the words
// said on `err`, when it cannot be opened or its size told.
bool OpenWithSize(const std::string& path, const std::string& shownPath, FileHandle& file, long long& size,
                  std::ostream& err) {
  std::string why;
  file = OpenForListing(path, why);
  int sizeError = 0;
  size = !HandleOpen(file) ? -1 : SizeOfOpenFile(file, sizeError);
  if (HandleOpen(file) && size < 0) why = std::strerror(sizeError);
  if (HandleOpen(file) && size >= 0) return true;
  CloseHandle(file);
  err << "pelidor-dump: " << shownPath << ": " << why << "\n";
  return false;
}

// --text: the text of message `number` of the message file `path`, as a
// caller reads it. 0 when it was shown; 1 when the file cannot be read,
// its chain of headers breaks before the message, or it holds none with
// that number.
int ShowMessageText(const std::string& path, const std::string& unmatched, long number,
                    std::ostream& out, std::ostream& err) {
  const std::string shownPath = ShownFileName(path);
  if (!unmatched.empty()) {
    err << "pelidor-dump: " << shownPath << ": " << unmatched << "\n";
    return 1;
  }
  FileHandle file;
  long long size = -1;
  if (!OpenWithSize(path, shownPath, file, size, err)) return 1;
  Source src = SourceOfFile(file, static_cast<uint64_t>(size));
  WantedMessage wanted;
  wanted.number = number;
  // The listing the search makes is not shown: only its damage is.
  std::ostream dropped(nullptr);
  DumpReport report;
  report.sink = &dropped;
  int status = 0;
  try {
    DumpMessageFileFrom(report, src, &wanted);
    if (wanted.found && src.error == 0) {
      const std::string text =
          Read(src, RecordOffset(wanted.record + 1),
               static_cast<size_t>(wanted.blocks - 1) * kRecordSize);
      if (src.error == 0) out << MessageTextAsSeen(text);
    }
  } catch (const std::exception& e) {
    err << "pelidor-dump: " << shownPath << ": cannot be listed: " << e.what() << "\n";
    status = 1;
  }
  out.flush();
  CloseHandle(file);
  if (src.error != 0) {
    err << "pelidor-dump: " << shownPath << ": read error: " << std::strerror(src.error) << "\n";
    return 1;
  }
  for (const Damage& d : report.damages) {
    err << "pelidor-dump: " << shownPath << ": damaged at offset " << d.offset << ": " << d.what
        << "\n";
    status = 1;
  }
  if (!wanted.found && status == 0) {
    err << "pelidor-dump: " << shownPath << ": no message " << number
        << " in the chain of headers\n";
    status = 1;
  }
  return status;
}

}  // namespace

int RunDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  DumpKind forced = DumpKind::kUnknown;
  // Each file named, with why it cannot be listed when that is known
  // already (a pattern that names no file).
  std::vector<std::pair<std::string, std::string>> files;
  bool optionsEnd = false;
  std::optional<std::string> textNumber;  // --text N
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      std::string why;
      std::vector<std::string> matched = ExpandedArgument(arg, why);
      if (!why.empty()) files.push_back({arg, why});
      for (std::string& file : matched) files.push_back({std::move(file), ""});
      continue;
    }
    DumpKind kind = DumpKind::kUnknown;
    if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--help" || arg == "-h") {
      out << kUsage << "\n" << kHelp;
      return 0;
    } else if (arg == "--version") {
      out << "pelidor-dump (" << kProgramVersion << ")\n";
      return 0;
    } else if (arg == "--packet") {
      kind = DumpKind::kPacket;
    } else if (arg == "--msg") {
      kind = DumpKind::kStoredMessage;
    } else if (arg == "--msgbase") {
      kind = DumpKind::kMessageFile;
    } else if (arg == "--text") {
      if (i + 1 == args.size()) return Usage(err, "--text takes a message number");
      textNumber = args[++i];
    } else {
      return Usage(err, "unknown option \"" + VisibleBytes(arg) + "\"");
    }
    if (kind != DumpKind::kUnknown) {
      if (forced != DumpKind::kUnknown && forced != kind) {
        return Usage(err, "give only one of --packet, --msg and --msgbase");
      }
      forced = kind;
    }
  }
  if (files.empty()) return Usage(err, "no file given");
  if (textNumber) {
    std::optional<long> number = MessageNumberArgument(*textNumber);
    if (!number) {
      return Usage(err, "--text takes a message number from 1 to 9999, not \"" +
                            VisibleBytes(*textNumber) + "\"");
    }
    if (forced != DumpKind::kUnknown && forced != DumpKind::kMessageFile) {
      return Usage(err, "--text reads a message file: give no --packet or --msg with it");
    }
    if (files.size() != 1) return Usage(err, "--text reads one message file");
    return ShowMessageText(files[0].first, files[0].second, *number, out, err);
  }

  int status = 0;
  bool firstFile = true;
  for (const auto& [path, unmatched] : files) {
    std::string shownPath = ShownFileName(path);
    if (!unmatched.empty()) {
      err << "pelidor-dump: " << shownPath << ": " << unmatched << "\n";
      status = 1;
      continue;
    }
    if (!firstFile) out << "\n";
    firstFile = false;
    FileHandle file;
    long long size = -1;
    if (!OpenWithSize(path, shownPath, file, size, err)) {
      status = 1;
      continue;
    }
    Source src = SourceOfFile(file, static_cast<uint64_t>(size));
    DumpKind kind =
        forced != DumpKind::kUnknown ? forced : RecogniseKind(Read(src, 0, kKindBytes), path);
    if (kind == DumpKind::kUnknown) {
      CloseHandle(file);
      if (src.error != 0) {
        err << "pelidor-dump: " << shownPath << ": " << std::strerror(src.error) << "\n";
      } else {
        err << "pelidor-dump: " << shownPath
            << ": cannot tell what kind of file this is; give --packet, --msg or --msgbase\n";
      }
      status = 1;
      continue;
    }
    out << "== " << shownPath << ": ";
    DumpReport report;
    report.sink = &out;
    try {
      if (kind == DumpKind::kPacket) {
        DumpPacketFrom(report, src);
      } else if (kind == DumpKind::kStoredMessage) {
        DumpStoredMessageFrom(report, src);
      } else {
        DumpMessageFileFrom(report, src);
      }
      Spill(report);
    } catch (const std::exception& e) {
      // Whatever the file holds, the command says what went wrong and goes on.
      out << "\n";
      err << "pelidor-dump: " << shownPath << ": cannot be listed: " << e.what() << "\n";
      status = 1;
    }
    out.flush();
    CloseHandle(file);
    if (src.error != 0) {
      // What was listed stops where the file could no longer be read.
      err << "pelidor-dump: " << shownPath << ": read error: " << std::strerror(src.error)
          << "\n";
      status = 1;
    }
    for (const Damage& d : report.damages) {
      err << "pelidor-dump: " << shownPath << ": damaged at offset " << d.offset << ": " << d.what
          << "\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace pel
