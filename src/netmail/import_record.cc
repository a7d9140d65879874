#include "netmail/import_record.h"


#include "netmail/inbound_plan.h"
#include "netmail/journal.h"
#include "netmail/record_text.h"
#include "text/bytes.h"
#include "text/rules.h"

namespace pel {

namespace {

// Refuses a number above `most` before narrowing it to long; a layout of 2, for example, fails.
bool Small(const std::string& text, long& v, uint64_t most) {
  uint64_t n = 0;
  if (!RecordNumber(text, n) || n > most) return false;
  v = static_cast<long>(n);
  return true;
}

std::string Header() { return std::string(kJournalName) + " " + std::to_string(kImportRecordVersion) + "\n"; }

// False for an unknown tag, a wrong field count, or a second I/M or W line, since `sawI` and
// `posts` admit each only once; K and S lines append.
bool ReadLine(const std::vector<std::string>& f, ImportRecord& r, bool& sawI) {
  if ((f[0] == "I" || f[0] == "M") && f.size() == 7 && !sawI) {
    sawI = true;
    r.stored = f[0] == "M";
    // The digest is read in hexadecimal, as RecordHex64 writes it, and an empty packet name
    // refuses the line.
    return ReadRecordHexField(f[1], r.inboundDir) && ReadRecordHexField(f[2], r.packet) && !r.packet.empty() &&
           RecordNumber(f[3], r.device) && RecordNumber(f[4], r.inode) && RecordNumber(f[5], r.length) &&
           RecordNumber(f[6], r.digest, 16);
  }
  if (f[0] == "B" && f.size() == 2) return ReadRecordHexField(f[1], r.badDir);
  if (f[0] == "W" && f.size() == 9 && !r.posts) {
    r.posts = true;
    long layout = 0;
    long oldLength = 0;
    // Bounds: first record 2 to 32767, next record above it up to 32768, node records up to 36,
    // old length up to kJournalLargest, both checkpoints exactly 128 bytes.
    if (!Small(f[1], layout, 1) || !Small(f[2], r.firstRecord, 32767) || !Small(f[3], r.nextRecord, 32768) ||
        !Small(f[4], oldLength, kJournalLargest) || !Small(f[5], r.nodeRecords, 36) ||
        !ReadRecordHexField(f[6], r.oldCheckpoint) || !ReadRecordHexField(f[7], r.newCheckpoint) ||
        r.oldCheckpoint.size() != 128 || r.newCheckpoint.size() != 128 || r.nextRecord <= r.firstRecord ||
        r.firstRecord < 2) {
      return false;
    }
    r.boardLayout = layout == 1;
    r.oldLength = oldLength;
    size_t at = 0;
    const std::string& list = f[8];
    // Every comma-separated piece, an empty one included, must pass Small with bound 9999: "5,6"
    // reads 5, then 6.
    while (at <= list.size()) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      long n = 0;
      if (!Small(list.substr(at, comma - at), n, 9999)) return false;
      r.numbers.push_back(n);
      at = comma + 1;
    }
    return true;
  }
  // The new records must be whole 128-byte records.
  if (f[0] == "R" && f.size() == 2) return ReadRecordHexField(f[1], r.records) && r.records.size() % 128 == 0;
  if (f[0] == "X" && f.size() == 2) return ReadRecordHexField(f[1], r.replaced);
  if (f[0] == "K" && f.size() == 3) {
    DupeKey k;
    if (!ReadRecordHexField(f[1], k.msgid) || !RecordNumber(f[2], k.digest, 16)) return false;
    r.keys.push_back(k);
    return true;
  }
  if (f[0] == "S" && f.size() == 4) {
    ImportRecordKept k;
    if (!ReadRecordHexField(f[1], k.name) || k.name.empty() || !RecordNumber(f[2], k.length) ||
        !RecordNumber(f[3], k.digest, 16)) {
      return false;
    }
    r.kept.push_back(k);
    return true;
  }
  return false;
}

// Why the packet or stored message a record names is not one Pelidor
// takes; "" when it is.
std::string NameFault(const ImportRecord& r) {
  unsigned long number = 0;
  if (r.stored ? StoredMessageNumber(r.packet, number) : IsRecordPacketName(r.packet)) return std::string();
  return r.stored ? "its M line names \"" + VisibleAscii(r.packet) +
                        "\", which is no stored message Pelidor takes from MSGIN (one to nine digits and "
                        "\".msg\", never 1.msg)"
                  : "its I line names \"" + VisibleAscii(r.packet) +
                        "\", which is no packet Pelidor takes from INBOUND (a name by itself ending in "
                        "\".pkt\")";
}

}  // namespace

// The fourth byte of the separator set is byte 0, so a name holding one is refused as well.
bool IsRecordPacketName(std::string_view name) {
  // Without a separator a name stays inside INBOUND: "..pkt" is a file
  // there like any other, as the listing takes it.
  return IsPacketName(name) && name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

bool StoredMessageNumber(std::string_view name, unsigned long& number) {
  const size_t dot = name.find('.');
  // Only the first dot splits, so "5.msg.msg" fails.
  if (dot == 0 || dot == std::string_view::npos || dot > 9 || !EqualsNoCase(name.substr(dot), ".msg")) return false;
  number = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    number = number * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  // Nine digits keep the value below 10^9; "001.msg" reads 1 and is refused like "1.msg", while
  // "0.msg" passes.
  return number != 1;
}

bool IsImportRecord(std::string_view bytes) { return bytes.substr(0, Header().size()) == Header(); }

std::string EncodeImportRecord(const ImportRecord& r) {
  std::string out = Header();
  out += (r.stored ? "M " : "I ") + RecordHexField(r.inboundDir) + " " + RecordHexField(r.packet) + " " +
         std::to_string(r.device) + " " + std::to_string(r.inode) + " " + std::to_string(r.length) + " " +
         RecordHex64(r.digest) + "\n";
  out += "B " + RecordHexField(r.badDir) + "\n";
  if (r.posts) {
    std::string numbers;
    for (long n : r.numbers) numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
    out += "W " + std::string(r.boardLayout ? "1" : "0") + " " + std::to_string(r.firstRecord) + " " +
           std::to_string(r.nextRecord) + " " + std::to_string(r.oldLength) + " " + std::to_string(r.nodeRecords) +
           " " + RecordHexField(r.oldCheckpoint) + " " + RecordHexField(r.newCheckpoint) + " " + numbers + "\n";
    out += "R " + RecordHexField(r.records) + "\n";
    out += "X " + RecordHexField(r.replaced) + "\n";
  }
  for (const DupeKey& k : r.keys) out += "K " + RecordHexField(k.msgid) + " " + RecordHex64(k.digest) + "\n";
  for (const ImportRecordKept& k : r.kept) {
    out += "S " + RecordHexField(k.name) + " " + std::to_string(k.length) + " " + RecordHex64(k.digest) + "\n";
  }
  // Every line before the closing one ends in a newline, which the parser relies on to split
  // lines.
  return out + "E " + RecordHex64(Digest64(out)) + "\n";
}

bool ParseImportRecord(std::string_view bytes, ImportRecord& record, std::string& fault) {
  // On a false return the record may still hold fields read before the failure.
  record = ImportRecord{};
  if (!IsImportRecord(bytes)) {
    fault = "it is no import's record";
    return false;
  }
  const size_t endAt = bytes.rfind("\nE ");
  // The header check above means `bytes` is not empty when back() is read.
  if (endAt == std::string_view::npos || bytes.back() != '\n') {
    fault = "it has no closing line";
    return false;
  }
  // For "...\nE 1F\n", `covered` runs through the newline before E and `closing` is "E 1F"; a
  // changed byte anywhere fails here.
  const std::string_view covered = bytes.substr(0, endAt + 1);
  const std::string_view closing = bytes.substr(endAt + 1, bytes.size() - endAt - 2);
  if (closing != "E " + RecordHex64(Digest64(covered))) {
    fault = "its closing digest does not hold";
    return false;
  }
  bool sawI = false;
  size_t at = Header().size();
  while (at < covered.size()) {
    // `covered` ends in a newline, so this find always succeeds.
    const size_t lf = covered.find('\n', at);
    if (!ReadLine(RecordFields(covered.substr(at, lf - at)), record, sawI)) {
      fault = "a line does not read at byte " + std::to_string(at);
      return false;
    }
    at = lf + 1;
  }
  if (!sawI) {
    fault = "it names no packet";
    return false;
  }
  fault = NameFault(record);
  if (!fault.empty()) return false;
  // A record of release 1.2.0 kept each message as a stored message of
  // its own, named by the next free number in BADDIR: all its names are of
  // that form, or all are today's.
  unsigned long number = 0;
  // The first kept name settles the form for all: either every name is a stored message's, or
  // every name is a set-aside name of the packet with "oth".
  record.keptAsMessages = !record.kept.empty() && StoredMessageNumber(record.kept.front().name, number);
  for (const ImportRecordKept& k : record.kept) {
    // The record acts only on a name Pelidor makes in BADDIR.
    const bool made = record.keptAsMessages ? StoredMessageNumber(k.name, number)
                                            : IsSetAsideNameOf(k.name, record.packet, "oth");
    // A record for a stored message may keep no mail at all.
    if (record.stored || !made) {
      fault = "it names \"" + VisibleAscii(k.name) + "\" for the mail kept for other systems, which is not " +
              (record.stored ? std::string("kept from a stored message") :
               record.keptAsMessages
                   ? "a stored message's name as the one before it (one to nine digits and \".msg\", never 1.msg)"
                   : "a name Pelidor gives it in BADDIR (the packet's stem with .oth, or -<n>.oth)");
      return false;
    }
  }
  // Example: first record 2 and next record 5 need exactly 384 bytes of records, and at least one
  // message number.
  if (record.posts && (record.records.size() / 128 != static_cast<size_t>(record.nextRecord - record.firstRecord) ||
                       record.numbers.empty())) {
    fault = "its records do not fit the places it names";
    return false;
  }
  return true;
}

}  // namespace pel
