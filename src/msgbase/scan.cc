#include "msgbase/scan.h"

#include <algorithm>
#include <cmath>

#include "platform/paths.h"
#include "platform/system.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {
constexpr size_t kMaxText = 32767;
constexpr size_t kTextRoomAround = 512;
}  // namespace

namespace {
std::string CheckpointFieldText(const std::string& record, const CheckpointField& f) {
  return VisibleAscii(TrimBlanks(record.substr(static_cast<size_t>(f.position - 1),
                                               static_cast<size_t>(f.width))));
}
}  // namespace

bool CheckpointStep(RecordFile& file, const std::string& path, ScanPosition& pos, bool readOnly) {
  if (path.empty()) {
    Raise(kPathFileAccess, "MSGBASE is not set in PELIDOR.CFG in " + ShownPath(CurrentDirectory()) +
                               ": no message file to read");
  }
  OpenRecordFile(file, path, !readOnly);
  size_t present = 0;
  std::string record = ReadRecord(file, 1, &present);
  CheckpointRecord c = DecodeCheckpoint(record);
  // The three fields are whole numbers: each is taken to the nearest one, a
  // half to the even neighbour, before its range is judged.
  const double first = std::nearbyint(c.FirstHeaderRecord);
  const double end = std::nearbyint(c.EndRecord);
  const double nodes = std::nearbyint(c.NodeCount);
  // Record 1 is the checkpoint, so the first header lies at 2 or later; the
  // end record lies within the 32767 records a file can have, or just past
  // them when the file is full.
  bool sound = present == kRecordSize && first >= 2 && first <= 32767 && end >= -32768 &&
               end <= kFullFileEnd && nodes >= -32768 && nodes <= 32767;
  if (!sound) {
    std::string says = present == 0 ? "it is empty"
                       : present < kRecordSize
                           ? "it is shorter than one record (" + std::to_string(present) + " bytes)"
                           : "its checkpoint record says first header record \"" +
                                 CheckpointFieldText(record, kFirstHeaderRecordField) +
                                 "\" and end record \"" +
                                 CheckpointFieldText(record, kEndRecordField) + "\"";
    Raise(kBadRecordNumber, ShownPath(file.path) + " is not an RBBS-PC message file: " + says);
  }
  pos.currentRecord = static_cast<int16_t>(first);
  pos.endRecord = static_cast<int32_t>(end);
  pos.boardLayout = KeepsNextFreeRecord(record);
  return nodes > 1;
}

std::string HeaderFaultWords(const ScanPosition& pos, int code) {
  const std::string at = "the header at record " + std::to_string(pos.currentRecord);
  const HeaderRecord& h = pos.header;
  if (code == kBadRecordNumber && pos.currentRecord < pos.searchFloor) {
    return "the chain of headers leads back to record " + std::to_string(pos.currentRecord) +
           ", before record " + std::to_string(pos.searchFloor) + " already passed";
  }
  std::string count = "\"" + VisibleAscii(TrimBlanks(h.BlockCountText)) + "\"";
  if (code == kOverflow) {
    return at + " (message " + VisibleAscii(TrimBlanks(h.MsgNumber)) + ") counts " + count +
           " records, which leads past the last record a message file can have";
  }
  return at + " (message " + VisibleAscii(TrimBlanks(h.MsgNumber)) + ") counts " + count +
         " records; the chain of headers is broken there";
}

std::string TextFaultWords(const ScanPosition& pos, int code) {
  const HeaderRecord& h = pos.header;
  const std::string which = "message " + VisibleAscii(TrimBlanks(h.MsgNumber)) + " (record " +
                            std::to_string(pos.foundHeaderRecord) + ")";
  switch (code) {
    case kBadRecordNumber:
      return which + " counts \"" + VisibleAscii(TrimBlanks(h.BlockCountText)) +
             "\" records: a message needs its header and at least one text record";
    case kIllegalArgument:
      return "the first text record of " + which + " holds no line end";
    case kOutOfStringSpace:
      return "the text of " + which + " is longer than 32767 bytes";
    case kOverflow:
      return "the text of " + which + " runs past the last record a message file can have";
    default:
      return "the text of " + which + " cannot be read";
  }
}

bool SearchStep(const RecordFile& file, ScanPosition& pos) {
  pos.headerFound = false;
  for (;;) {
    if (pos.currentRecord < pos.searchFloor) Raise(kBadRecordNumber);
    DecodeHeaderInto(ViewRecordAhead(file, pos.currentRecord), pos.header);
    const HeaderRecord& h = pos.header;
    int16_t blocks = BlockCountOf(h);
    long next = static_cast<long>(pos.currentRecord) + blocks;
    pos.recordsLeft = blocks;
    // A message may end at the file's last record, when the end record
    // says the file is full.
    const bool fits = next >= -32768 && (next <= 32767 || (next == kFullFileEnd && pos.endRecord == kFullFileEnd));
    if (fits) pos.nextHeaderRecord = static_cast<int32_t>(next);
    unsigned char flag = HeaderFlagOf(h);
    if (flag == kHeaderMessage && ExportMarkOf(h) == kUnsentMark) {
      // The no-new-mail test: a blank time or an empty message ends the run.
      if (h.MsgTime[0] == ' ' || blocks == 0) return false;
      if (!fits) Raise(kOverflow);
      pos.foundHeaderRecord = static_cast<int16_t>(pos.currentRecord);  // a found header lies within 1..32767
      pos.headerFound = true;
      return true;
    }
    // Past the last message: whatever else the record holds, it is no
    // message.
    if (flag == ' ' || flag == 0) return false;
    if (blocks <= 0) Raise(kBadRecordNumber);
    if (next == kFullFileEnd && pos.endRecord == kFullFileEnd) return false;
    if (!fits || next > 32767) Raise(kOverflow);
    pos.currentRecord = static_cast<int32_t>(next);
  }
}

namespace {
// Replaces every byte `from` by `to`; returns how many were replaced.
int ReplaceAll(std::string& text, char from, char to) {
  // Found by the library's search, which passes over the bytes in between
  // many at a time: the bytes looked for are a few per message.
  int n = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
    text[at] = to;
    ++n;
  }
  return n;
}

bool OnlyZeroBytes(std::string_view record) {
  return record.find_first_not_of('\0') == std::string::npos;
}

bool OnlyBlanks(std::string_view record) {
  return record.find_first_not_of(' ') == std::string::npos;
}

// Whether a text record read looks unwritten on the file's layout.
bool LooksUnwritten(std::string_view record, size_t present, bool boardLayout) {
  return present == 0 || OnlyZeroBytes(record) || (boardLayout && OnlyBlanks(record));
}
}  // namespace

MessageText ExtractText(const RecordFile& file, ScanPosition& pos) {
  MessageText text;
  ExtractTextInto(file, pos, text);
  return text;
}

void ExtractTextInto(const RecordFile& file, ScanPosition& pos, MessageText& text) {
  text.firstLine.clear();
  text.body.clear();
  text.controlA = 0;
  text.incomplete = false;
  text.pastEnd = false;
  text.unfinished.clear();
  // A message needs its header and at least one text record.
  if (pos.recordsLeft < 2) Raise(kBadRecordNumber);
  int16_t firstText = Add16(pos.currentRecord, 1);
  size_t present = 0;
  // Seen in the block read ahead; kept in `held` when it must outlive
  // another read of the file.
  std::string_view record = ViewRecordAhead(file, firstText, &present);
  std::string held;
  // What looks unfinished is read again, not taken from the block read ahead.
  if (LooksUnwritten(record, present, pos.boardLayout)) {
    held = ReadRecord(file, firstText, &present);
    record = held;
  }
  if (LooksUnwritten(record, present, pos.boardLayout)) {
    text.incomplete = true;
    text.pastEnd = present == 0;
    text.unfinished = std::string("its first text record ") +
                      (present == 0 ? "lies past the end of the file"
                       : OnlyZeroBytes(record) ? "holds only zero bytes"
                                               : "holds only blanks");
    return;
  }
  if (pos.boardLayout && pos.recordsLeft > 2) {
    // The last text record, which the board writes last of all.
    const long last = static_cast<long>(pos.currentRecord) + pos.recordsLeft - 1;
    if (last <= 32767) {
      if (held.empty()) {
        held.assign(record);
        record = held;
      }
      size_t lastPresent = 0;
      std::string lastRecord = ReadRecordAhead(file, last, &lastPresent);
      if (lastPresent == kRecordSize && OnlyBlanks(lastRecord)) {
        lastRecord = ReadRecord(file, last, &lastPresent);
        if (lastPresent == kRecordSize && OnlyBlanks(lastRecord)) {
          text.incomplete = true;
          text.unfinished = "its last text record (record " + std::to_string(last) +
                            ") holds only blanks";
          return;
        }
      }
    }
  }
  pos.recordsLeft = static_cast<int16_t>(pos.recordsLeft - 1);
  pos.currentRecord = firstText;
  pos.recordsLeft = static_cast<int16_t>(pos.recordsLeft - 1);
  size_t lineEnd = record.find(kLineEnd);
  if (lineEnd == std::string::npos) Raise(kIllegalArgument);
  text.firstLine.assign(record.substr(0, lineEnd));
  text.controlA = ReplaceAll(text.firstLine, '\x01', ' ');
  std::string& body = text.body;
  // Room made at once for the whole text (never more than a text may
  // hold), the line end EndText adds, and the few lines a message sent
  // puts before and after its text: the text is then never moved to a
  // bigger string (and the room of the text before it, handed back, is
  // mostly room enough).
  body.reserve(std::min(kRecordSize * static_cast<size_t>(pos.recordsLeft + 1), kMaxText) + kTextRoomAround);
  body.append(record.substr(lineEnd + 1));
  while (pos.recordsLeft != 0) {
    pos.currentRecord = Add16(pos.currentRecord, 1);
    pos.recordsLeft = static_cast<int16_t>(pos.recordsLeft - 1);
    if (body.size() + kRecordSize > kMaxText) Raise(kOutOfStringSpace);
    body += ViewRecordAhead(file, pos.currentRecord);
  }
  ReplaceAll(body, kLineEnd, '\r');
  text.controlA += ReplaceAll(body, '\x01', ' ');
}

void EndText(std::string& body) {
  if (body.size() + 1 > kMaxText) Raise(kOutOfStringSpace);
  body.push_back('\r');
}

namespace {
// The two changes that mark a header: "*" after the subject's text and "."
// as the export mark.
void ApplyExportMark(HeaderRecord& h) {
  h.Subject = RTrimBlanks(h.Subject) + "*";
  if (h.MsgTime.size() > kExportMarkIndex) h.MsgTime[kExportMarkIndex] = kExportedMark;
}

// Where the fields that marking reads and changes lie in a whole record.
const FieldSpec& HeaderField(std::string HeaderRecord::*member) {
  for (const FieldSpec& f : kHeaderFields) {
    if (f.member == member) return f;
  }
  Raise(kInternalError, "internal error: no such header field");
}

// A whole header record marked in place: the same bytes as decoding it,
// marking the fields and encoding it again (every field of a whole record
// comes back as it was read), without taking it apart. Marking thousands
// of headers of a group is then a few byte changes each.
void MarkWholeRecord(char* record) {
  static const FieldSpec& subject = HeaderField(&HeaderRecord::Subject);
  static const FieldSpec& time = HeaderField(&HeaderRecord::MsgTime);
  const size_t from = static_cast<size_t>(subject.position - 1);
  size_t n = static_cast<size_t>(subject.width);
  while (n > 0 && record[from + n - 1] == ' ') --n;
  if (n < static_cast<size_t>(subject.width)) record[from + n] = '*';
  record[static_cast<size_t>(time.position - 1) + kExportMarkIndex] = kExportedMark;
}

// The header's fields that say whether it still holds the message unsent,
// read from a whole record.
struct HeaderKeys {
  unsigned char flag;
  std::string_view number;
  char mark;
};
HeaderKeys KeysOfWholeRecord(std::string_view record) {
  static const FieldSpec& flag = HeaderField(&HeaderRecord::HeaderFlag);
  static const FieldSpec& number = HeaderField(&HeaderRecord::MsgNumber);
  static const FieldSpec& time = HeaderField(&HeaderRecord::MsgTime);
  return HeaderKeys{static_cast<unsigned char>(record[static_cast<size_t>(flag.position - 1)]),
                    record.substr(static_cast<size_t>(number.position - 1), static_cast<size_t>(number.width)),
                    record[static_cast<size_t>(time.position - 1) + kExportMarkIndex]};
}
}  // namespace

void MarkMessageSent(const RecordFile& file, ScanPosition& pos) {
  size_t present = 0;
  HeaderRecord now = DecodeHeader(ReadRecord(file, pos.foundHeaderRecord, &present));
  bool sameMessage =
      HeaderFlagOf(now) == kHeaderMessage && now.MsgNumber == pos.header.MsgNumber;
  if (sameMessage) {
    ApplyExportMark(now);
    // Only the bytes the file holds: marking never changes its length, also
    // when the header is the file's partial last record.
    WriteRecord(file, pos.foundHeaderRecord, EncodeHeader(now).substr(0, present));
  }
  ApplyExportMark(pos.header);
}

namespace {
// Whether a whole header record still holds the message `number` unsent.
bool HoldsUnsent(std::string_view record, const std::string& number) {
  const HeaderKeys keys = KeysOfWholeRecord(record);
  return keys.flag == kHeaderMessage && keys.number == number && keys.mark == kUnsentMark;
}
}  // namespace

size_t MarkRecordsSent(const RecordFile& file, const std::vector<RecordMark>& marks) {
  size_t marked = 0;
  // The records of the block marked and not yet written back: `first` to
  // `last` (none while `first` is 0).
  long first = 0;
  long last = 0;
  auto writeBack = [&]() {
    if (first == 0) return;
    // One write from the first to the last record marked in the block,
    // not one per header. The records between (text records, headers not
    // marked) go back with exactly the bytes read a moment before in the
    // same block read as the marked headers themselves; the run holds the
    // message file's lock and writes only between callers, so nobody
    // changed them in between. A power loss that tears the write leaves
    // old bytes or new ones, which are equal outside the marks.
    const long from = first;
    first = 0;
    WriteRecordsAhead(file, from, last);
  };
  try {
    for (const RecordMark& m : marks) {
      // The block read next starts at this header: what was marked in the
      // last one is written first.
      if (!HoldsRecordAhead(file, m.record)) writeBack();
      size_t present = 0;
      const std::string_view bytes = ViewRecordAhead(file, m.record, &present);
      if (HoldsRecordAhead(file, m.record)) {
        if (!HoldsUnsent(bytes, m.number)) continue;
        MarkWholeRecord(RecordAheadToChange(file, m.record));
        if (first == 0) {
          first = last = m.record;
        } else {
          first = std::min<long>(first, m.record);
          last = std::max<long>(last, m.record);
        }
        ++marked;
        continue;
      }
      // The file's partial last record (or one past its end, which holds no
      // message): read on its own, marked in a copy and written alone, only
      // the bytes the file holds, so that marking never changes its length.
      if (!HoldsUnsent(bytes, m.number)) continue;
      char copy[kRecordSize];
      bytes.copy(copy, kRecordSize);
      MarkWholeRecord(copy);
      WriteRecord(file, m.record, std::string_view(copy, present));
      ++marked;
    }
    writeBack();
  } catch (...) {
    // Marks the block holds and the file may not: never seen again.
    ForgetReadAhead(file);
    throw;
  }
  return marked;
}

bool StillUnsent(const RecordFile& file, int16_t record, const std::string& msgNumber) {
  HeaderRecord now = DecodeHeader(ReadRecord(file, record));
  return HeaderFlagOf(now) == kHeaderMessage && now.MsgNumber == msgNumber &&
         ExportMarkOf(now) == kUnsentMark;
}

std::vector<FoundHeader> ActiveHeaders(const RecordFile& file, ScanPosition& pos) {
  std::vector<FoundHeader> found;
  while (pos.currentRecord != pos.endRecord) {
    if (pos.currentRecord < pos.searchFloor) Raise(kBadRecordNumber);
    pos.header = DecodeHeader(ReadRecord(file, static_cast<int16_t>(pos.currentRecord)));
    const HeaderRecord& h = pos.header;
    const unsigned char flag = HeaderFlagOf(h);
    if (flag == ' ' || flag == 0) break;
    const int16_t blocks = BlockCountOf(h);
    if (flag == kHeaderMessage) found.push_back({static_cast<int16_t>(pos.currentRecord), h});
    // An empty message ends the search, as it ends a run's.
    if (flag == kHeaderMessage && blocks == 0) break;
    if (blocks <= 0) Raise(kBadRecordNumber);
    const long next = static_cast<long>(pos.currentRecord) + blocks;
    if (next == kFullFileEnd && pos.endRecord == kFullFileEnd) break;
    if (next > 32767) Raise(kOverflow);
    pos.searchFloor = static_cast<int16_t>(pos.currentRecord + 1);
    pos.currentRecord = static_cast<int32_t>(next);
  }
  return found;
}

bool FirstTextLine(const RecordFile& file, int16_t record, std::string* line) {
  if (record >= 32767) return false;
  std::string text = ReadRecord(file, static_cast<int16_t>(record + 1));
  size_t end = text.find(kLineEnd);
  if (end == std::string::npos) return false;
  *line = text.substr(0, end);
  ReplaceAll(*line, '\x01', ' ');
  return true;
}

bool UnmarkRecord(const RecordFile& file, int16_t record, const std::string& msgNumber) {
  size_t present = 0;
  HeaderRecord now = DecodeHeader(ReadRecord(file, record, &present));
  if (HeaderFlagOf(now) != kHeaderMessage || now.MsgNumber != msgNumber ||
      ExportMarkOf(now) != kExportedMark) {
    return false;
  }
  std::string subject = RTrimBlanks(now.Subject);
  if (!subject.empty() && subject.back() == '*') subject.pop_back();
  now.Subject = subject;
  now.MsgTime[kExportMarkIndex] = kUnsentMark;
  WriteRecord(file, record, EncodeHeader(now).substr(0, present));
  return true;
}

}  // namespace pel
