/*
 * Reads numbers from text as the board's software does, turns them into 16- or 32-bit integers,
 * and supplies the shared text helpers: 1-based slices, blank trimming, ASCII-only case changes
 * and printable escaping. ReadNumber first tries ReadWholeNumber, which scans the view without
 * copying; only when that declines does it build a copy without blanks and send it either to
 * ReadRadix after a leading '&' or to strtod. NumberValue16 and Add16 pass their doubles through
 * ToInt16, so every overflow raises kOverflow.
 */
#include "text/rules.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "text/failure.h"

namespace pel {

namespace {

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Adds up digits of `radix` from index `i` and stops at the first byte that is not one, returning
// what was read so far (0 if nothing). Under radix 8 a 9 also stops it, so "&19" gives 1.
double ReadRadix(const std::string& s, size_t i, int radix) {
  double value = 0;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      break;
    }
    if (d >= radix) break;
    value = value * radix + d;
  }
  return value;
}

}  // namespace

namespace {

// The common case read without copies: a whole number of at most 15
// digits (blanks anywhere skipped), nothing after it that would make it a
// fraction or give it an exponent. Every such number is exact in a double,
// so the result is strtod's. False for anything else.
bool ReadWholeNumber(std::string_view text, double& value) {
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && IsSkipped(text[i])) ++i;
  };
  skip();
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  uint64_t whole = 0;
  int digits = 0;
  // Blanks are skipped after each digit as well, so " 1 2" reads 12. A 16th digit sends the text
  // to the slow path, since 15 digits stay below 2^53 and are exact.
  for (skip(); i < text.size() && IsDigit(text[i]); skip()) {
    if (++digits > 15) return false;
    whole = whole * 10 + static_cast<uint64_t>(text[i++] - '0');
  }
  if (digits == 0) return false;
  // Any other byte after the digits, such as the ':' of "3:1/1", just ends the number, as it would
  // on the slow path.
  if (i < text.size()) {
    const char c = text[i];
    if (c == '.' || c == 'E' || c == 'e' || c == 'D' || c == 'd') return false;
  }
  value = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
  return true;
}

}  // namespace

double ReadNumber(std::string_view text) {
  double whole = 0;
  if (ReadWholeNumber(text, whole)) return whole;
  // The slow path works on a copy without blanks, tabs and line feeds, so "&H 1F" reads as "&H1F",
  // which is 31.
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (!IsSkipped(c)) s.push_back(c);
  }
  if (s.size() >= 1 && s[0] == '&') {
    if (s.size() >= 2 && (s[1] == 'H' || s[1] == 'h')) return ReadRadix(s, 2, 16);
    if (s.size() >= 2 && (s[1] == 'O' || s[1] == 'o')) return ReadRadix(s, 2, 8);
    // A bare "&" reads octal from the next byte: "&17" gives 15.
    return ReadRadix(s, 1, 8);
  }
  // Copy the accepted prefix into a form strtod reads exactly.
  std::string num;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) num.push_back(s[i++]);
  bool digits = false;
  while (i < s.size() && IsDigit(s[i])) {
    num.push_back(s[i++]);
    digits = true;
  }
  if (i < s.size() && s[i] == '.') {
    num.push_back(s[i++]);
    while (i < s.size() && IsDigit(s[i])) {
      num.push_back(s[i++]);
      digits = true;
    }
  }
  if (!digits) return 0;
  // A D is written as 'e' because strtod knows only E. A marker with no digits after it is
  // dropped, so "1E" reads 1 and "1.5D2" reads 150.
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::string exp = "e";
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) exp.push_back(s[j++]);
    bool expDigits = false;
    while (j < s.size() && IsDigit(s[j])) {
      exp.push_back(s[j++]);
      expDigits = true;
    }
    if (expDigits) num += exp;
  }
  return std::strtod(num.c_str(), nullptr);
}

int16_t ToInt16(double value) {
  // nearbyint uses the current rounding mode, by default half to even, so 2.5 gives 2 and 32767.5
  // gives 32768, which raises. The negated test rejects NaN too.
  double r = std::nearbyint(value);
  if (!(r >= -32768.0 && r <= 32767.0)) Raise(kOverflow);
  return static_cast<int16_t>(r);
}

int32_t ToInt32(double value) {
  double r = std::nearbyint(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) Raise(kOverflow);
  return static_cast<int32_t>(r);
}

int16_t NumberValue16(std::string_view text) { return ToInt16(ReadNumber(text)); }

// The sum is taken in double, so 32767 + 1 reaches ToInt16 as 32768 and raises.
int16_t Add16(int a, int b) { return ToInt16(static_cast<double>(a) + b); }

std::string PlainNumber(long long value) { return std::to_string(value); }

std::string NumberText(long long value) {
  if (value < 0) return std::to_string(value);
  // A non-negative value gets a blank where a minus would stand: 5 gives " 5".
  return " " + std::to_string(value);
}

std::string PrintedNumber(long long value) { return NumberText(value) + " "; }

void AppendHexText(std::string& out, uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Eight places hold any 32-bit value. Digits are written from the end, so nothing needs
  // reversing, and the do-while writes "0" for 0.
  char digits[8];
  char* end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = kDigits[value & 15];
    value >>= 4;
  } while (value != 0);
  out.append(p, static_cast<size_t>(end - p));
}

std::string HexText(uint32_t value) {
  std::string text;
  AppendHexText(text, value);
  return text;
}

std::string Left(std::string_view text, long count) {
  if (count < 0) Raise(kIllegalArgument);
  return std::string(text.substr(0, static_cast<size_t>(count)));
}

std::string Mid(std::string_view text, long pos, long count) {
  // -2 is the default and means to the end; -1 is refused. A start past the end gives "", e.g.
  // Mid("ab", 5).
  if (pos < 1 || count < -2 || count == -1) Raise(kIllegalArgument);
  size_t start = static_cast<size_t>(pos - 1);
  if (start >= text.size()) return std::string();
  if (count == -2) return std::string(text.substr(start));
  return std::string(text.substr(start, static_cast<size_t>(count)));
}

long InStr(std::string_view text, std::string_view needle) {
  size_t p = text.find(needle);
  // An empty needle is found at the start and gives 1.
  return p == std::string_view::npos ? 0 : static_cast<long>(p) + 1;
}

std::string_view BeforeColon(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) Raise(kIllegalArgument);
  // The view points into the caller's text and must not outlive it.
  return text.substr(0, colon);
}

std::string RTrimBlanks(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

std::string LTrimBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return std::string(text.substr(i));
}

std::string TrimBlanks(std::string_view text) { return LTrimBlanks(RTrimBlanks(text)); }

// Only ASCII letters change; bytes above 127 keep their case.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::string VisibleAscii(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Bytes are taken as unsigned, so high bytes are escaped too; a carriage return becomes \x0D.
    if (c < 32 || c > 126) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string Quoted(std::string_view text) { return "\"" + VisibleAscii(text) + "\""; }

}  // namespace pel
