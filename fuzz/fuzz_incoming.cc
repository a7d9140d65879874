// An inbound message made of arbitrary bytes, turned into what the board
// will hold: never crash, and every line and header field fits the board
// (widths, no controls, no byte 227 that would end a line early), every
// part carries the reply lines, and the dupe key reads back from its line.
// The input is the from, to, subject and date texts, each ended by a byte
// 0, then the body; the first byte also chooses the attribute.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "inbound/incoming.h"
#include "text/charset.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Takes the bytes up to the next byte 0 (or all that is left).
std::string TakeField(std::string_view& rest) {
  size_t end = rest.find('\0');
  std::string field(rest.substr(0, end));
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return field;
}

bool FitsHeader(const std::string& text, size_t width) {
  if (text.size() > width) return false;
  for (unsigned char c : text) {
    if (c < 32 || c > 90) return false;
  }
  return true;
}

bool FitsLine(const std::string& line) {
  if (line.size() > 72) return false;
  for (unsigned char c : line) {
    if (c < 32 || c == 127 || c == 227) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  pel::InboundMessage m;
  m.attribute = size > 0 ? (data[0] & 1 ? pel::kAttrFileAttach : 0) : 0;
  m.fromName = TakeField(rest);
  m.toName = TakeField(rest);
  m.subject = TakeField(rest);
  m.dateText = TakeField(rest);
  m.body = std::string(rest);
  m.origNet = 250;
  m.origNode = 1;
  m.destNet = 234;
  m.destNode = 567;
  m.packetDestZone = size % 3;

  const std::set<std::string> users = {"JOHN SMITH"};
  pel::Recipients who{"Fuzz Sysop"};
  if (size % 2) who.known = &users;
  pel::PostedMessage p = pel::PostMessage(m, 1, who, {"03-14-2026", "21:05:09"});
  if (p.parts.empty()) Fail("no part");
  for (size_t n = 0; n < p.parts.size(); ++n) {
    const pel::PostedPart& part = p.parts[n];
    const pel::PostedHeader& h = part.header;
    const std::vector<std::string> lines = pel::LinesOf(part);
    // Every line ended by byte 227, none left over.
    if (part.text.empty() || part.text.back() != '\xE3') Fail("a part's text without its last line end");
    // A sender from elsewhere under one of the board's own names carries
    // the mark " [R]", the only bytes outside the caller's range a header
    // may hold; the name before it is cut to leave room for it.
    const std::string mark = " [R]";
    const bool marked = h.from.size() >= mark.size() && h.from.compare(h.from.size() - mark.size(), mark.size(), mark) == 0;
    const std::string fromName = marked ? h.from.substr(0, h.from.size() - mark.size()) : h.from;
    if (!FitsHeader(fromName, marked ? 27 : 31) || !FitsHeader(h.to, 22) || !FitsHeader(h.subject, 25)) {
      Fail("a header field does not fit");
    }
    if (h.date.size() != 8 || h.time.size() != 8 || h.time[2] != ':' || h.time[5] != '.') {
      Fail("date or time not in the board's form");
    }
    if (lines.size() > 150) Fail("a part longer than the board shows");
    if (lines.size() < 3 || lines[0].rfind("FROM: ", 0) != 0 ||
        lines[1].rfind("Reply: ", 0) != 0) {
      Fail("a part without the reply lines");
    }
    for (const std::string& line : lines) {
      if (!FitsLine(line)) Fail("a line that does not fit the board");
    }
    if (p.parts.size() > 1 &&
        lines.back() != "Part " + std::to_string(n + 1) + " of " + std::to_string(p.parts.size())) {
      Fail("a part without its number");
    }
  }

  pel::DupeEntry e{{2026, 3, 14}, pel::DupeKeyOf(m)};
  std::optional<pel::DupeEntry> back = pel::ReadDupeLine(pel::DupeLineText(e));
  if (!back || !(back->key == e.key)) Fail("the dupe key does not read back from its line");
  // A line that reads is written back byte for byte.
  std::string asLine(reinterpret_cast<const char*>(data), size);
  if (std::optional<pel::DupeEntry> read = pel::ReadDupeLine(asLine)) {
    if (pel::DupeLineText(*read) != asLine) Fail("a dupe line reads but is written otherwise");
  }

  // Mapping never makes a text longer, so a name cut after it stays cut.
  if (pel::ToCp437(m.body, pel::Charset::kUtf8).size() > m.body.size() ||
      pel::ToCp437(m.body, pel::Charset::kLatin1).size() != m.body.size()) {
    Fail("mapping changed the length beyond its rule");
  }
  return 0;
}
