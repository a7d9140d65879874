/*
 * Carries a message's MSGID serial from a settled export record into the run: Write and Tell both
 * hand it to the board, while Undo and StillAsPlanned have nothing to do. The C lines are encoded
 * and decoded here, and moved into and out of a JournalGroup's carried list.
 */
#include "commit/kinds/carry.h"

#include <cstdio>

#include "commit/seam.h"
#include "commit/journal_text.h"

namespace pel {

std::string StillAsPlanned(const Carry&, const Seam&) { return std::string(); }

void Write(const Carry& carry, const Seam& seam, Written&) {
  seam.board.carry(JournalCarried{carry.record, carry.number, carry.serial});
}

std::string Undo(const Carry&, const TakeBack&, const Seam&, std::set<std::string>&) { return std::string(); }

Sentence Words(const Carry&) { return Sentence{}; }

void EncodeLine(const Carry& carry, std::string& out) {
  char serial[9];
  // Eight hex digits always fit a uint32_t: record 12, number "34" and serial 31 give "C 12 x3334
  // 0000001f".
  std::snprintf(serial, sizeof serial, "%08x", carry.serial);
  out += "C " + std::to_string(carry.record) + " " + JournalHexField(carry.number) + " " + serial + "\n";
}

bool DecodeLine(const std::vector<std::string>& f, Carry& carry) {
  uint64_t record = 0, serial = 0;
  std::string number;
  // JournalNumber accepts no sign, so the bound of 32767 keeps the int16_t cast exact.
  if (f.size() != 4 || f[0] != "C" || !JournalNumber(f[1], record) || record > 32767 ||
      !ReadJournalHexField(f[2], number) || !JournalNumber(f[3], serial, 16) || serial > 0xffffffffull) {
    return false;
  }
  carry.record = static_cast<int16_t>(record);
  carry.number = std::move(number);
  carry.serial = static_cast<uint32_t>(serial);
  return true;
}

void Tell(const Carry& carry, const Seam& seam, Overlay&) {
  seam.board.carry(JournalCarried{carry.record, carry.number, carry.serial});
}

void TakeLines(std::vector<Carry>& lines, JournalGroup& group) {
  // The numbers are moved out, so the read lines no longer hold theirs afterwards.
  for (Carry& c : lines) group.carried.push_back(JournalCarried{c.record, std::move(c.number), c.serial});
}

void PutLines(const JournalGroup& group, const Carry*, std::string& out) {
  for (const JournalCarried& c : group.carried) EncodeLine(Carry{c.record, c.number, c.serial}, out);
}

}  // namespace pel
