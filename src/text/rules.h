// The text and number rules every part shares.
//
// Texts are byte strings; only ASCII letters ever change case. Numbers are
// read from texts the way the board's own software reads them: blanks, tabs
// and line feeds are skipped anywhere, then a sign, digits, a decimal point
// and an exponent (E or D); "&H" starts hexadecimal, "&O" or "&" octal; a
// text with no digits reads as 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pel {

double ReadNumber(std::string_view text);

// Nearest whole number, a half going to the even neighbour; out of range
// raises kOverflow.
int16_t ToInt16(double value);
int32_t ToInt32(double value);

// ReadNumber then ToInt16.
int16_t NumberValue16(std::string_view text);

// 16-bit sum that raises kOverflow instead of wrapping.
int16_t Add16(int a, int b);

// Decimal digits after one leading character: a blank, or "-" when negative.
std::string NumberText(long long value);
// The same with one trailing blank, as numbers are printed on the screen
// and in the log.
std::string PrintedNumber(long long value);
// Decimal digits only, "-" for negatives, no blanks.
std::string PlainNumber(long long value);

// Upper-case hexadecimal digits, no leading zeros, at least one digit.
std::string HexText(uint32_t value);
// The same digits appended to `out`.
void AppendHexText(std::string& out, uint32_t value);

// The first `count` bytes; a negative count raises kIllegalArgument.
std::string Left(std::string_view text, long count);
// Bytes from 1-based `pos`, `count` of them (npos: to the end). A position
// below 1 or a negative count raises kIllegalArgument.
std::string Mid(std::string_view text, long pos, long count = -2);
// 1-based position of `needle` in `text`, 0 when absent.
long InStr(std::string_view text, std::string_view needle);
// Part of the text before its first ":" (a view of it); raises
// kIllegalArgument when the text has no ":" (what taking LEFT of position
// 0 - 1 would do).
std::string_view BeforeColon(std::string_view text);

std::string RTrimBlanks(std::string_view text);
std::string LTrimBlanks(std::string_view text);
std::string TrimBlanks(std::string_view text);
std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);
char UpperAscii(char c);
char LowerAscii(char c);
bool EqualsNoCase(std::string_view a, std::string_view b);
// The text with every byte outside printable ASCII written as \xNN, so that
// bytes from a file or a caller never reach a terminal as controls.
std::string VisibleAscii(std::string_view text);
// The text in double quotes, bytes below 32 and above 126 as \xNN.
std::string Quoted(std::string_view text);

}  // namespace pel
