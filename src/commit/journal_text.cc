/*
 * Turns values into the blank-free fields of a journal line and back: JournalHex64 and
 * JournalHexField write fields, JournalFields splits a line, and ReadJournalHexField and
 * JournalNumber read fields, returning false on anything a writer does not produce.
 */
#include "commit/journal_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pel {

std::string JournalHex64(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string JournalHexField(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "x";  // never empty, so fields stay apart
  out.reserve(1 + bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

bool ReadJournalHexField(const std::string& field, std::string& bytes) {
  // A well-formed field is "x" plus two digits per byte, so its size is always odd; a lone "x"
  // reads as no bytes.
  if (field.empty() || field[0] != 'x' || field.size() % 2 != 1) return false;
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  bytes.clear();
  bytes.reserve(field.size() / 2);
  for (size_t i = 1; i < field.size(); i += 2) {
    int hi = nibble(field[i]);
    int lo = nibble(field[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

std::vector<std::string> JournalFields(std::string_view line) {
  std::vector<std::string> out;
  size_t at = 0;
  // The <= lets a blank at the end, or an empty line, yield a final empty field: "K a b" gives
  // three fields, and "K a " also gives three, the last one empty.
  while (at <= line.size()) {
    size_t blank = line.find(' ', at);
    if (blank == std::string_view::npos) blank = line.size();
    out.emplace_back(line.substr(at, blank - at));
    at = blank + 1;
  }
  return out;
}

bool JournalNumber(const std::string& text, uint64_t& v, int base) {
  if (text.empty() || text.size() > 20) return false;
  // strtoull alone would take a sign, leading blanks and "0x": none of
  // them is written, so a field holding one is damage.
  for (char c : text) {
    const bool digit = (c >= '0' && c <= '9') || (base == 16 && c >= 'a' && c <= 'f');
    if (!digit) return false;
  }
  errno = 0;
  char* end = nullptr;
  v = std::strtoull(text.c_str(), &end, base);
  // Twenty decimal digits can still exceed 64 bits; strtoull then sets ERANGE, and the read fails.
  return errno == 0 && end != nullptr && *end == '\0';
}

}  // namespace pel
