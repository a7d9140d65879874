#include "inbound/incoming.h"

#include <algorithm>

#include "msgbase/posting.h"
#include "msgbase/records.h"
#include "text/bytes.h"
#include "text/rules.h"

namespace pel {

namespace {

constexpr char kKludgeMark = '\x01';
constexpr unsigned char kSoftReturn = 0x8D;

constexpr size_t kFromWidth = 31;
constexpr size_t kToWidth = 22;
constexpr size_t kSubjectWidth = 25;
constexpr size_t kNameBytes = 35;
constexpr size_t kSubjectBytes = 71;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Calls `each(piece, endedByReturn)` for the text's lines as the body
// holds them: the pieces between CRs, the piece after the last CR only
// when it is not empty. Nothing is kept per line: a body of a million
// empty lines costs no more than its bytes.
template <typename Each>
void ForEachRawLine(std::string_view body, Each&& each) {
  size_t start = 0;
  while (start < body.size()) {
    const size_t cr = body.find('\r', start);
    if (cr == std::string_view::npos) {
      each(body.substr(start), false);
      return;
    }
    each(body.substr(start, cr - start), true);
    start = cr + 1;
  }
}

bool IsKludgeLine(std::string_view piece);

// Calls `each(piece)` for the kludge lines among the body's lines (those
// ForEachRawLine hands over), found by their control-A: a body without
// kludges is looked over once, however many lines it has.
template <typename Each>
void ForEachKludgeLine(std::string_view body, Each&& each) {
  size_t at = 0;
  while ((at = body.find(kKludgeMark, at)) != std::string_view::npos) {
    // A line's first byte after its line feeds; each run of line feeds is
    // walked back over once.
    size_t start = at;
    while (start > 0 && body[start - 1] == '\n') --start;
    if (start > 0 && body[start - 1] != '\r') {
      ++at;
      continue;
    }
    size_t end = body.find('\r', at);
    if (end == std::string_view::npos) end = body.size();
    each(body.substr(start, end - start));
    at = end;
  }
}

std::string WithoutLineFeeds(std::string_view piece) {
  std::string out;
  for (char c : piece) {
    if (c != '\n') out.push_back(c);
  }
  return out;
}

bool IsKludgeLine(std::string_view piece) {
  size_t first = piece.find_first_not_of('\n');
  return first != std::string_view::npos && piece[first] == kKludgeMark;
}

// A piece between two CRs without its line feeds and without the soft
// returns (0x8D) that stand directly before a line feed or the CR.
std::string CleanPiece(std::string_view piece, bool endedByReturn) {
  std::string out;
  for (size_t i = 0; i < piece.size(); ++i) {
    char c = piece[i];
    if (c == '\n') continue;
    if (static_cast<unsigned char>(c) == kSoftReturn) {
      bool beforeEnd = i + 1 < piece.size() ? piece[i + 1] == '\n' : endedByReturn;
      if (beforeEnd) continue;
    }
    out.push_back(c);
  }
  return out;
}

// A number 0-65535 written as 1 to 5 digits.
std::optional<long> ReadWord(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

// "zone:net/node" (a ".point" after it is allowed and not taken).
std::optional<FidoAddress> ReadZoneNetNode(std::string_view text) {
  size_t colon = text.find(':');
  size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
    return std::nullopt;
  }
  std::string_view nodePart = text.substr(slash + 1);
  size_t dot = nodePart.find('.');
  if (dot != std::string_view::npos) {
    if (!ReadWord(nodePart.substr(dot + 1))) return std::nullopt;
    nodePart = nodePart.substr(0, dot);
  }
  auto zone = ReadWord(text.substr(0, colon));
  auto net = ReadWord(text.substr(colon + 1, slash - colon - 1));
  auto node = ReadWord(nodePart);
  if (!zone || !net || !node) return std::nullopt;
  FidoAddress a;
  a.zone = *zone;
  a.net = *net;
  a.node = *node;
  return a;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    pos = end;
  }
  return words;
}

std::string Cut(std::string_view text, size_t width) {
  return RTrimBlanks(text.substr(0, std::min(width, text.size())));
}

// The message's name or subject in the board's capitals, blanks around it
// removed (not yet cut).
std::string CapitalsOf(std::string_view bytes, Charset charset) {
  return TrimBlanks(BoardCapitals(ToCp437(bytes, charset)));
}

// Lines each ended by byte 227, and where the last that is not blank ends.
struct LineText {
  std::string text;
  size_t lines = 0;
  size_t keptEnd = 0, keptLines = 0;  // up to the last line not blank
};

// `piece` without the blanks at its end, and at its start unless `keepIndent`.
std::string_view Trimmed(std::string_view piece, bool keepIndent) {
  while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
  if (!keepIndent) {
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
  }
  return piece;
}

void AppendPiece(LineText& out, std::string_view piece) {
  out.text.append(piece.data(), piece.size());
  out.text.push_back(kLineEnd);
  ++out.lines;
  if (!piece.empty()) {
    out.keptEnd = out.text.size();
    out.keptLines = out.lines;
  }
}

// The line wrapped as WrapTextLine (msgbase/posting.h) wraps it at
// kTextLineWidth, each piece put straight into `out`. The blanks where a
// line is wrapped only separated two words: none is kept at the end of a
// piece or at the start of the piece after it (the first piece keeps its
// indent).
void AppendWrapped(LineText& out, std::string_view line) {
  const size_t width = kTextLineWidth;
  bool first = true;
  while (line.size() > width) {
    const size_t blank = line.rfind(' ', width);
    if (blank == std::string_view::npos || blank == 0) {
      AppendPiece(out, Trimmed(line.substr(0, width), first));
      line.remove_prefix(width);
    } else {
      AppendPiece(out, Trimmed(line.substr(0, blank), first));
      line.remove_prefix(blank + 1);
    }
    first = false;
  }
  AppendPiece(out, Trimmed(line, first));
}

// Text lines each ended by byte 227, split back into lines.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(kLineEnd, start)) != std::string_view::npos; start = end + 1) {
    lines.emplace_back(text.substr(start, end - start));
  }
  return lines;
}

bool IsLeapYear(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(long year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsRealDay(const CalendarDay& d) {
  return d.year >= 1 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= DaysInMonth(d.year, d.month);
}

// Digits only, exactly `width` of them.
std::optional<int> FixedDigits(std::string_view text, size_t width) {
  if (text.size() != width) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// One or two digits.
std::optional<int> ShortNumber(std::string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  return FixedDigits(text, text.size());
}

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

int MonthNumber(std::string_view name) {
  static const char* const kNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (int i = 0; i < 12; ++i) {
    if (EqualsNoCase(name, kNames[i])) return i + 1;
  }
  return 0;
}

// SYSOP, PELIDOR or the SYSOP name, as a name key.
bool IsSysopName(const std::string& key, const Recipients& who) {
  return key == "SYSOP" || key == "PELIDOR" || (!who.sysopName.empty() && key == NameKey(who.sysopName));
}

// Whether a sender's name key is one a caller of the board, the sysop or
// Pelidor goes by here: such a name from elsewhere must never read as
// theirs.
bool IsLocalName(const std::string& key, const Recipients& who) {
  if (key.empty()) return false;
  return IsSysopName(key, who) || (who.known != nullptr && who.known->count(key) != 0);
}

bool IsWeekday(std::string_view name) {
  for (const char* day : {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"}) {
    if (EqualsNoCase(name, day)) return true;
  }
  return false;
}

}  // namespace

Kludges ReadKludges(std::string_view body) {
  Kludges k;
  bool seenTopt = false, seenFmpt = false, seenIntl = false, seenMsgid = false,
       seenCharset = false;
  ForEachKludgeLine(body, [&](std::string_view piece) {
    std::string line = WithoutLineFeeds(piece).substr(1);
    if (StartsWith(line, "INTL ") && !seenIntl) {
      seenIntl = true;
      std::vector<std::string_view> words = Words(std::string_view(line).substr(5));
      if (words.size() >= 2) {
        auto dest = ReadZoneNetNode(words[0]);
        auto orig = ReadZoneNetNode(words[1]);
        if (dest && orig) {
          k.hasIntl = true;
          k.intlDest = *dest;
          k.intlOrig = *orig;
        }
      }
    } else if ((StartsWith(line, "TOPT ") && !seenTopt) || (StartsWith(line, "FMPT ") && !seenFmpt)) {
      bool to = line[0] == 'T';
      (to ? seenTopt : seenFmpt) = true;
      auto point = ReadWord(TrimBlanks(std::string_view(line).substr(5)));
      (to ? k.topt : k.fmpt) = point ? *point : 0;
    } else if (StartsWith(line, "MSGID:") && !seenMsgid) {
      seenMsgid = true;
      k.msgid = TrimBlanks(ControlsToBlanks(std::string_view(line).substr(6)));
    } else if ((StartsWith(line, "CHRS:") || StartsWith(line, "CHARSET:")) && !seenCharset) {
      seenCharset = true;
      std::vector<std::string_view> words = Words(std::string_view(line).substr(line.find(':') + 1));
      if (!words.empty()) k.charsetName = std::string(words[0]);
    }
  });
  return k;
}

namespace {

// The address INTL gives when the message has one; else the packet's
// destination zone (the board's main zone where the packet says 0) with
// the net and node of the message's own fields; the point as the caller
// gives it.
FidoAddress AddressOf(const InboundMessage& m, bool hasIntl, const FidoAddress& intl, long net, long node,
                     long point, long mainZone) {
  FidoAddress a;
  if (hasIntl) {
    a = intl;
  } else {
    a.zone = m.packetDestZone != 0 ? m.packetDestZone : mainZone;
    a.net = net;
    a.node = node;
  }
  a.point = point;
  return a;
}

}  // namespace

FidoAddress DestinationOf(const InboundMessage& m, const Kludges& k, long mainZone) {
  return AddressOf(m, k.hasIntl, k.intlDest, m.destNet, m.destNode, k.topt, mainZone);
}

// Without INTL a message stays inside one zone: the origin's zone is the
// destination's, as the packet gives it. The point is FMPT's, else a stored
// message's own point word: a reply must reach the point, not its boss.
FidoAddress OriginOf(const InboundMessage& m, const Kludges& k, long mainZone) {
  return AddressOf(m, k.hasIntl, k.intlOrig, m.origNet, m.origNode, k.fmpt != 0 ? k.fmpt : m.origPoint, mainZone);
}

bool IsBoardAddress(const FidoAddress& dest, const std::vector<FidoAddress>& board) {
  for (const FidoAddress& b : board) {
    if (SameAddress(dest, b)) return true;
  }
  return false;
}

std::string NameKey(std::string_view cp437Name) {
  return Cut(TrimBlanks(BoardCapitals(cp437Name)), kToWidth);
}

std::string BoardLineText(std::string_view bytes, Charset from, TabRule tabs) {
  std::string mapped = ToCp437(bytes, from);
  std::string out;
  out.reserve(mapped.size());
  for (unsigned char c : mapped) {
    if (c == '\t' && tabs == TabRule::kStops) {
      out.append(8 - out.size() % 8, ' ');
    } else if (c < 32 || c == 127) {
      out.push_back(' ');
    } else if (c == static_cast<unsigned char>(kLineEnd)) {
      // Byte 227 ends a line in the message file.
      out.push_back('?');
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The body's lines for the board: kludge lines (control-A), SEEN-BY and
// PATH lines left out; CR ends a line, line feeds are dropped, and a soft
// return (0x8D) directly before either is dropped; the text mapped to code
// page 437 by its CHRS line; tabs to stops every 8 columns, other controls
// blanks, byte 227 "?"; trailing blanks removed; lines wrapped at 72; blank
// lines at the end left out.
ConvertedBody ConvertBody(std::string_view body) {
  ConvertedBody out;
  out.charsetName = ReadKludges(body).charsetName;
  out.charset = CharsetNamed(out.charsetName);
  LineText lines;
  ForEachRawLine(body, [&](std::string_view piece, bool endedByReturn) {
    if (IsKludgeLine(piece)) return;
    std::string line = CleanPiece(piece, endedByReturn);
    if (StartsWith(line, "SEEN-BY:") || StartsWith(line, "PATH:")) return;
    AppendWrapped(lines, BoardLineText(line, out.charset));
  });
  // Blank lines at the end are left out.
  lines.text.resize(lines.keptEnd);
  out.text = std::move(lines.text);
  out.lineCount = lines.keptLines;
  out.nothingToRead = out.lineCount == 0;
  return out;
}

std::vector<std::string> LinesOf(const ConvertedBody& body) { return SplitLines(body.text); }

std::vector<std::string> LinesOf(const PostedPart& part) { return SplitLines(part.text); }

std::optional<BoardDate> ReadFidoDate(std::string_view text) {
  std::vector<std::string_view> words = Words(text);
  size_t first;
  if (words.size() == 4) {
    first = 0;  // DD Mon YY HH:MM:SS
  } else if (words.size() == 5 && IsWeekday(words[0])) {
    first = 1;  // Www DD Mon YY HH:MM
  } else {
    return std::nullopt;
  }
  auto day = ShortNumber(words[first]);
  int month = MonthNumber(words[first + 1]);
  auto year = FixedDigits(words[first + 2], 2);
  if (!day || month == 0 || !year) return std::nullopt;
  // Two-digit years: every year divisible by four is a leap year from
  // 1901 to 2099, which is all that two digits can say.
  if (*day < 1 || *day > DaysInMonth(*year == 0 ? 2000 : *year, month)) return std::nullopt;

  std::string_view clock = words[first + 3];
  std::vector<int> parts;
  size_t pos = 0;
  for (;;) {
    size_t colon = clock.find(':', pos);
    auto part = ShortNumber(clock.substr(pos, colon == std::string_view::npos ? colon : colon - pos));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  if (parts.size() != (first == 0 ? 3u : 2u)) return std::nullopt;
  if (parts.size() == 2) parts.push_back(0);
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  return BoardDate{TwoDigits(month) + "-" + TwoDigits(*day) + "-" + TwoDigits(*year),
                   TwoDigits(parts[0]) + ":" + TwoDigits(parts[1]) + ":" + TwoDigits(parts[2])};
}

PostedMessage PostMessage(const InboundMessage& m, long mainZone, const Recipients& who,
                          const ImportClock& now) {
  PostedMessage out;
  Kludges k = ReadKludges(m.body);
  out.origin = OriginOf(m, k, mainZone);
  out.destination = DestinationOf(m, k, mainZone);
  ConvertedBody body = ConvertBody(m.body);
  const Charset charset = body.charset;
  if (charset == Charset::kOther) out.unshownCharset = body.charsetName;

  // A packed message holds at most 35 bytes of a name and 71 of a
  // subject; nothing longer is taken, so the lines that repeat them in
  // full always leave a part room for its 140 body lines. A tab in them is
  // one blank: they are no columns of text.
  const std::string_view fromName = std::string_view(m.fromName).substr(0, kNameBytes);
  const std::string_view toName = std::string_view(m.toName).substr(0, kNameBytes);
  const std::string_view subject = std::string_view(m.subject).substr(0, kSubjectBytes);
  auto asSent = [&](std::string_view bytes) {
    return TrimBlanks(BoardLineText(bytes, charset, TabRule::kBlank));
  };
  const std::string fromSent = asSent(fromName);
  const std::string toSent = asSent(toName);
  const std::string subjectSent = asSent(subject);

  PostedHeader header;
  const std::string fromCaps = CapitalsOf(fromName, charset);
  const bool marked = IsLocalName(Cut(fromCaps, kToWidth), who);
  const size_t fromRoom = marked ? kFromWidth - std::string_view(kRemoteMark).size() : kFromWidth;
  header.from = Cut(fromCaps, fromRoom);
  if (marked) header.from += kRemoteMark;

  // Mail for the sysop under any of his names goes to the name he reads
  // it under; so does mail for nobody. Mail for ALL is no caller's: it goes
  // to UNKNOWNTO, as does, with a user list, mail for a name not on it.
  const std::string toCaps = CapitalsOf(toName, charset);
  const std::string toKey = Cut(toCaps, kToWidth);
  bool replaced = false;
  if (toKey.empty()) {
    header.to = "SYSOP";
  } else if (IsSysopName(toKey, who)) {
    header.to = "SYSOP";
    replaced = toKey != "SYSOP";
  } else if (toKey == "ALL" || (who.known != nullptr && who.known->count(toKey) == 0)) {
    header.to = NameKey(who.unknownTo);
    replaced = true;
  } else {
    header.to = toKey;
  }

  std::optional<BoardDate> sent = ReadFidoDate(m.dateText);
  if (sent) {
    header.date = sent->date;
    header.time = sent->time;
  } else {
    header.date = now.date.size() == 10 ? now.date.substr(0, 6) + now.date.substr(8) : now.date;
    header.time = now.time;
  }
  if (header.time.size() > kExportMarkIndex) header.time[kExportMarkIndex] = kExportedMark;

  const bool attached = (m.attribute & (kAttrFileAttach | kAttrFileRequest)) != 0;
  out.posted = !body.nothingToRead || attached;

  // The body's lines lie in one text, each ended by byte 227: a part is a
  // span of it, found in one pass, so a message of millions of short lines
  // costs its bytes and no string per line.
  LineText bodyLines;
  if (attached) {
    AppendWrapped(bodyLines, "(A file was attached: " + subjectSent + "; ask the sysop.)");
    bodyLines.text += body.text;
  } else {
    bodyLines.text = std::move(body.text);
  }
  bodyLines.lines += body.lineCount;
  const size_t partCount =
      std::max<size_t>(1, (bodyLines.lines + kPartBodyLines - 1) / kPartBodyLines);

  // In parts the subject makes room for " (n/m)"; the room is the same for
  // every part, that of the widest numbers, so all parts read alike.
  const std::string subjectCaps = CapitalsOf(subject, charset);
  const std::string widestMark =
      partCount == 1 ? "" : " (" + PlainNumber(partCount) + "/" + PlainNumber(partCount) + ")";
  const size_t subjectRoom = kSubjectWidth - std::min(widestMark.size(), kSubjectWidth);

  // The first two lines mark the message as imported and tell a caller how
  // to answer; both fit a line with the widest address and a whole name,
  // so neither is ever wrapped.
  LineText preamble;
  AppendPiece(preamble, "FROM: " + AddressText(out.origin) + " " + fromSent);
  AppendPiece(preamble, "Reply: make the first line of your message   TO: " + AddressText(out.origin));
  if (fromCaps.size() > fromRoom) AppendWrapped(preamble, "Full from: " + fromSent);
  if (replaced) {
    AppendWrapped(preamble, "Originally to: " + toSent);
  } else if (toCaps.size() > kToWidth) {
    AppendWrapped(preamble, "Full to: " + toSent);
  }
  if (subjectCaps.size() > subjectRoom) AppendWrapped(preamble, "Full subject: " + subjectSent);
  AppendWrapped(preamble, std::string());

  out.parts.reserve(partCount);
  const std::string_view text = bodyLines.text;
  size_t begin = 0;
  for (size_t n = 1; n <= partCount; ++n) {
    // The part's body: up to kPartBodyLines lines from `begin`.
    size_t end = begin;
    for (size_t line = 0; line < kPartBodyLines && end < text.size(); ++line) {
      end = text.find(kLineEnd, end) + 1;
    }
    PostedPart part;
    part.header = header;
    const std::string partLine =
        partCount == 1 ? std::string() : "Part " + PlainNumber(n) + " of " + PlainNumber(partCount);
    part.text.reserve(preamble.text.size() + (end - begin) + partLine.size() + 1);
    part.text += preamble.text;
    part.text.append(text.substr(begin, end - begin));
    if (partCount == 1) {
      part.header.subject = Cut(subjectCaps, kSubjectWidth);
    } else {
      part.header.subject = Cut(subjectCaps, subjectRoom) + " (" + PlainNumber(n) + "/" + PlainNumber(partCount) + ")";
      part.text += partLine;
      part.text.push_back(kLineEnd);
    }
    out.parts.push_back(std::move(part));
    begin = end;
  }
  return out;
}

DupeKey DupeKeyOf(const InboundMessage& m) {
  DupeKey key;
  key.msgid = DupeMsgidForm(ReadKludges(m.body).msgid);
  // Each piece led by its length, so that bytes moved from one field to
  // the next make another digest.
  uint64_t digest = kDigest64Start;
  auto feed = [&digest](std::string_view piece) {
    digest = Digest64More(digest, PlainNumber(static_cast<long long>(piece.size())) + ":");
    digest = Digest64More(digest, piece);
  };
  feed(m.fromName);
  feed(m.toName);
  feed(m.subject);
  feed(m.dateText);
  // A router adds its own kludge lines (Via) to a message it passes on;
  // the same message by another way is still the same message.
  // Fed as the one piece the lines make, each ended by its CR, without a
  // copy of them.
  size_t textLength = 0;
  ForEachRawLine(m.body, [&](std::string_view piece, bool) {
    if (!IsKludgeLine(piece)) textLength += piece.size() + 1;
  });
  digest = Digest64More(digest, PlainNumber(static_cast<long long>(textLength)) + ":");
  ForEachRawLine(m.body, [&](std::string_view piece, bool) {
    if (IsKludgeLine(piece)) return;
    digest = Digest64More(digest, piece);
    digest = Digest64More(digest, "\r");
  });
  key.digest = digest;
  return key;
}

std::optional<DupeEntry> ReadDupeLine(std::string_view line) {
  size_t tab1 = line.find('\t');
  if (tab1 == std::string_view::npos) return std::nullopt;
  size_t tab2 = line.find('\t', tab1 + 1);
  if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view date = line.substr(0, tab1);
  std::string_view msgid = line.substr(tab1 + 1, tab2 - tab1 - 1);
  std::string_view digest = line.substr(tab2 + 1);

  if (date.size() != 8) return std::nullopt;
  auto year = FixedDigits(date.substr(0, 4), 4);
  auto month = FixedDigits(date.substr(4, 2), 2);
  auto day = FixedDigits(date.substr(6), 2);
  if (!year || !month || !day) return std::nullopt;
  DupeEntry e;
  e.posted = CalendarDay{*year, *month, *day};
  if (!IsRealDay(e.posted)) return std::nullopt;

  if (msgid.empty() || msgid != TrimBlanks(ControlsToBlanks(msgid))) return std::nullopt;
  e.key.msgid = std::string(msgid);

  if (digest.size() != 16) return std::nullopt;
  uint64_t value = 0;
  for (char c : digest) {
    int nibble;
    if (IsDigit(c)) {
      nibble = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      nibble = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = (value << 4) | static_cast<uint64_t>(nibble);
  }
  e.key.digest = value;
  return e;
}

std::optional<CalendarDay> ClockDay(std::string_view clockDate) {
  if (clockDate.size() != 10 || clockDate[2] != '-' || clockDate[5] != '-') return std::nullopt;
  auto month = FixedDigits(clockDate.substr(0, 2), 2);
  auto day = FixedDigits(clockDate.substr(3, 2), 2);
  auto year = FixedDigits(clockDate.substr(6), 4);
  if (!month || !day || !year) return std::nullopt;
  CalendarDay d{*year, *month, *day};
  if (!IsRealDay(d)) return std::nullopt;
  return d;
}

bool IsImportedFirstLine(std::string_view line) {
  return line.size() > 6 && line.compare(0, 6, "FROM: ") == 0 && line[6] >= '0' && line[6] <= '9';
}

bool IsDupe(const std::vector<DupeEntry>& entries, const DupeKey& key) {
  const DupeKey wanted = DupeKeyForm(key);
  for (const DupeEntry& e : entries) {
    if (e.key.digest == wanted.digest && DupeKeyForm(e.key) == wanted) return true;
  }
  return false;
}

}  // namespace pel
