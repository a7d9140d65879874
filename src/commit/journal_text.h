// The text of the write-ahead records (commit/journal_export.h for the export's,
// commit/journal_import.h for the import's): lines of fields apart by one
// blank, numbers in decimal or lower-case hexadecimal digits only, and any
// bytes (a path, a name, a record's 128 bytes) as "x" and two hex digits a
// byte, so that a field is never empty and never holds a blank or a line
// end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

// Sixteen lower-case hex digits.
std::string JournalHex64(uint64_t v);

// Any bytes as a field: "x", then two lower-case hex digits a byte.
std::string JournalHexField(std::string_view bytes);
// The bytes of such a field; false for anything else (no "x", an odd
// digit, a digit that is not 0-9 or a-f).
bool ReadJournalHexField(const std::string& field, std::string& bytes);

// The fields of a line, split at each blank (two blanks give an empty
// field, which no field written is).
std::vector<std::string> JournalFields(std::string_view line);

// A number written in `base` 10 or 16: digits only (no sign, blank or
// "0x"), at most 20 of them, and within 64 bits.
bool JournalNumber(const std::string& text, uint64_t& v, int base = 10);

}  // namespace pel
