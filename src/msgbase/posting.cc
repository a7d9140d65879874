/*
 * Plans and writes new messages into an RBBS-PC message file of fixed-size records, where record 1
 * is the checkpoint, node records follow, and then headers each followed by text records.
 * ReadForPosting reads the checkpoint, the node records and the header chain. PlanPosting numbers
 * the messages, lays them out from the checkpoint's end or next-free record, checks the limits,
 * and builds the new checkpoint. WritePosting writes the records, re-checks the nodes and
 * checkpoint, then writes the checkpoint. ReplacedBytes, taken before writing, lets PutPostingBack
 * undo a posting only while the file still holds what the plan or the old file had.
 */
#include "msgbase/posting.h"

#include <algorithm>
#include <cmath>

#include "platform/durable.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "text/bytes.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {
// STR$: a blank, the digits; then blanks to `width`.
std::string StrText(long value, size_t width) {
  // A negative value, or one whose text with its leading blank is wider than `width`, raises
  // rather than being cut. Example: 42 at width 4 gives " 42" then one blank.
  if (value < 0) Raise(kOverflow);
  std::string text = " " + PlainNumber(value);
  if (text.size() > width) Raise(kOverflow);
  return FixedText(text, width);
}

// Positions count from 1; a record shorter than the field yields a shorter view.
std::string_view FieldIn(std::string_view record, const CheckpointField& f) {
  return record.substr(static_cast<size_t>(f.position - 1), static_cast<size_t>(f.width));
}

// A field's text for the words of a refusal.
std::string Shown(std::string_view record, const CheckpointField& f) {
  return "\"" + VisibleAscii(TrimBlanks(std::string(FieldIn(record, f)))) + "\"";
}

// The field read as a number, or NAN when it holds no whole number in
// `low`..`high`.
double WholeNumberIn(std::string_view record, const CheckpointField& f, double low, double high) {
  // The negated range test is also true for NaN, so an unreadable field gives NAN too. Example:
  // "12.5" gives NAN for not being whole, and "1" with low 2 gives NAN for being out of range.
  const double value = ReadNumber(FieldIn(record, f));
  if (!(value >= low && value <= high) || value != std::floor(value)) return NAN;
  return value;
}

std::string RecordText(long n) { return "record " + std::to_string(n); }
}  // namespace

// A short record is first padded with bytes 0 to a whole record, so the field lands at its
// position whatever was read.
std::string WithCheckpointNumber(std::string_view record, const CheckpointField& field,
                                 long value) {
  std::string text = StrText(value, static_cast<size_t>(field.width));
  std::string out(record);
  if (out.size() < kRecordSize) out.resize(kRecordSize, '\0');
  out.replace(static_cast<size_t>(field.position - 1), text.size(), text);
  return out;
}

// Unlike StrText, there is no leading blank. Numbers outside 0..kHighestMessageNumber raise.
std::string MessageNumberText(long number) {
  if (number < 0 || number > kHighestMessageNumber) Raise(kOverflow);
  return FixedText(PlainNumber(number), 4);
}

// Up to 999 the STR$ blank still fits in 4 places (42 gives " 42" then a blank). 1000..9999 need
// all four places, so they are written bare ("1234").
std::string BlockCountText(long blocks) {
  if (blocks < 0 || blocks > 9999) Raise(kOverflow);
  return blocks > 999 ? PlainNumber(blocks) : StrText(blocks, 4);
}

// The line breaks at the last blank at or before `width`, and that blank is dropped. With no such
// blank, or only one at position 0, the line is cut hard at `width`. Example: "aaa bbb ccc" at
// width 5 gives "aaa", "bbb", "ccc". An empty line gives one empty piece.
std::vector<std::string> WrapTextLine(std::string_view line, size_t width) {
  std::vector<std::string> pieces;
  if (width == 0) width = 1;
  while (line.size() > width) {
    size_t blank = line.rfind(' ', width);
    if (blank == std::string_view::npos || blank == 0) {
      pieces.emplace_back(line.substr(0, width));
      line.remove_prefix(width);
    } else {
      pieces.emplace_back(line.substr(0, blank));
      line.remove_prefix(blank + 1);
    }
  }
  pieces.emplace_back(line);
  return pieces;
}

std::string EndedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += kLineEnd;
  }
  return text;
}

std::string EncodeTextRecords(const std::vector<std::string>& lines) { return PadTextRecords(EndedLines(lines)); }

// The text is rounded up to whole records filled with blanks, and empty text still takes one
// record. Example: kRecordSize+1 bytes take two records.
std::string PadTextRecords(std::string_view endedLines) {
  std::string text(endedLines);
  size_t records = (text.size() + kRecordSize - 1) / kRecordSize;
  if (records == 0) records = 1;
  text.resize(records * kRecordSize, ' ');
  return text;
}

std::vector<HeaderSeen> WalkHeaders(const RecordFile& file, long firstHeaderRecord,
                                    long endRecord) {
  std::vector<HeaderSeen> seen;
  // The walk starts at record 2 at the earliest, past the checkpoint. It stops at `endRecord`,
  // past kLastRecordNumber, at a blank or 0 flag, or at a block count outside
  // 1..kLastRecordNumber. The block count counts the header with its text records, so adding it
  // leads to the next header.
  long record = firstHeaderRecord < 2 ? 2 : firstHeaderRecord;
  while (record < endRecord && record <= kLastRecordNumber) {
    HeaderRecord h = DecodeHeader(ReadRecord(file, record));
    unsigned char flag = HeaderFlagOf(h);
    if (flag == ' ' || flag == 0) break;
    HeaderSeen one;
    one.record = record;
    const double number = ReadNumber(h.MsgNumber);
    // An unreadable number is kept as -1, so the header is still listed but HighestMessageNumber,
    // starting at 0, never takes it.
    one.number = number >= 0 && number <= kHighestMessageNumber ? ToInt16(number) : -1;
    one.active = flag == kHeaderMessage;
    seen.push_back(one);
    double blocks = ReadNumber(h.BlockCountText);
    if (!(blocks >= 1 && blocks <= kLastRecordNumber)) break;
    record += ToInt16(blocks);
  }
  return seen;
}

long HighestMessageNumber(const RecordFile& file, long firstHeaderRecord, long endRecord) {
  long highest = 0;
  for (const HeaderSeen& h : WalkHeaders(file, firstHeaderRecord, endRecord)) {
    highest = std::max(highest, h.number);
  }
  return highest;
}

// Node records lie between the checkpoint and the first header record, so there are at most
// first-2 of them, and at most 99. Example: first 10 and 4 nodes gives 4; first 6 and 20 nodes
// gives 4. The result is 0 when either field does not read.
long NodeRecordCount(std::string_view checkpoint) {
  const double first = WholeNumberIn(checkpoint, kFirstHeaderRecordField, 2, kLastRecordNumber);
  if (std::isnan(first)) return 0;
  const double nodes = ReadNumber(FieldIn(checkpoint, kNodeCountField));
  if (!(nodes >= 1)) return 0;
  return std::min(static_cast<long>(first) - 2, static_cast<long>(std::min(nodes, 99.0)));
}

namespace {
// The record past the last one the board looks at, as the checkpoint of
// either layout gives it; 0 when the checkpoint gives none that can be.
long ViewEndOf(std::string_view checkpoint, double first) {
  // The layout the checkpoint keeps picks the field; its value must be whole and lie between the
  // first header record and kLastRecordNumber.
  const CheckpointField& f =
      KeepsNextFreeRecord(checkpoint) ? kNextFreeRecordField : kEndRecordField;
  const double end = WholeNumberIn(checkpoint, f, first, kLastRecordNumber);
  return std::isnan(end) ? 0 : static_cast<long>(end);
}

[[noreturn]] void RaiseUnfit(const std::string& path, const std::string& why) {
  Raise(kBadRecordNumber, "cannot post into " + ShownPath(path) + ": " + why);
}
}  // namespace

// Refuses, in order: a checkpoint cut short, an unreadable first message record, and an unreadable
// end or next-free record. Each is raised as kBadRecordNumber with the field's columns and text.
FileAsRead ReadForPosting(const RecordFile& file) {
  FileAsRead read;
  size_t present = 0;
  read.checkpoint = ReadRecord(file, 1, &present);
  if (present < kRecordSize) {
    RaiseUnfit(file.path, "it is not an RBBS-PC message file (" + std::to_string(present) +
                              " bytes, less than its checkpoint record)");
  }
  const double first =
      WholeNumberIn(read.checkpoint, kFirstHeaderRecordField, 2, kLastRecordNumber);
  if (std::isnan(first)) {
    RaiseUnfit(file.path, "its checkpoint's first message record (68-74) reads " +
                              Shown(read.checkpoint, kFirstHeaderRecordField));
  }
  const long end = ViewEndOf(read.checkpoint, first);
  if (end == 0) {
    const bool board = KeepsNextFreeRecord(read.checkpoint);
    RaiseUnfit(file.path,
               std::string("its checkpoint's ") +
                   (board ? "next free message record (75-81) reads " +
                                Shown(read.checkpoint, kNextFreeRecordField)
                          : "end record (82-88) reads " + Shown(read.checkpoint, kEndRecordField)) +
                   ", which lies before its first message record or past record 32767");
  }
  int err = 0;
  read.length = SizeOfOpenFile(file.handle, err);
  if (read.length < 0) Raise(kDeviceIoError, "cannot tell the size of " + ShownPath(file.path));
  const long nodes = NodeRecordCount(read.checkpoint);
  // The node records are records 2..nodes+1, kept so the plan can tell whether a caller is on.
  for (long n = 0; n < nodes; ++n) read.nodeRecords.push_back(ReadRecord(file, 2 + n));
  read.headers = WalkHeaders(file, static_cast<long>(first), end);
  return read;
}

namespace {
// The first node record that shows a caller on, 0 when none does.
long NodeWithCallerOn(const std::vector<std::string>& nodeRecords) {
  // Byte 57 counted from 1 is index 56. The node number returned is i+1, and that node's record is
  // node+1, as RaiseCallerOn words it.
  for (size_t i = 0; i < nodeRecords.size(); ++i) {
    if (nodeRecords[i].size() >= 57 && nodeRecords[i][56] == kNodeCallerOn) {
      return static_cast<long>(i) + 1;
    }
  }
  return 0;
}

[[noreturn]] void RaiseCallerOn(long node) {
  Raise(kPermissionDenied, "node " + std::to_string(node) + " of the board has a caller on (its record " +
                               std::to_string(node + 1) +
                               " holds A at 57), so the board may be writing the message file; "
                               "post between callers");
}

[[noreturn]] void RaiseFull(const std::string& why) {
  Raise(kBadRecordNumber, "nothing posted: " + why);
}

// The names are cut to 31 and 22 bytes here; the other fields go to EncodeHeader as given.
HeaderRecord PostedHeader(const NewMessage& m, long number, long blocks) {
  HeaderRecord h;
  h.Status = "*";
  h.MsgNumber = MessageNumberText(number);
  h.FromName = m.fromName.substr(0, 31);
  h.ToName = m.toName.substr(0, 22);
  h.MsgTime = m.time;
  h.Field67 = " ";
  h.MsgDate = m.date;
  h.Subject = m.subject;
  // Privacy is kept by ^READ^: only the sender and the addressee read it.
  h.Field101 = "^READ^";
  h.HeaderFlag = std::string(1, static_cast<char>(kHeaderMessage));
  h.BlockCountText = BlockCountText(blocks);
  return h;
}
}  // namespace

// A caller on any node refuses the plan before anything else is judged.
PostingPlan PlanPosting(const FileAsRead& read, const std::vector<NewMessage>& messages) {
  PostingPlan plan;
  const std::string& cp = read.checkpoint;
  plan.boardLayout = KeepsNextFreeRecord(cp);
  plan.oldCheckpoint = cp;
  plan.oldLength = read.length;
  plan.nodeRecords = static_cast<long>(read.nodeRecords.size());
  if (long node = NodeWithCallerOn(read.nodeRecords)) RaiseCallerOn(node);

  const double first = WholeNumberIn(cp, kFirstHeaderRecordField, 2, kLastRecordNumber);
  // The new records begin where the board's view ends; 0 means either field failed to read.
  plan.firstRecord = std::isnan(first) ? 0 : ViewEndOf(cp, first);
  if (plan.firstRecord == 0) RaiseFull("the checkpoint gives no record to post at");
  const long fileRecords =
      static_cast<long>((read.length + static_cast<long long>(kRecordSize) - 1) /
                        static_cast<long long>(kRecordSize));
  const char* const at = plan.boardLayout ? "next free message record (75-81)" : "end record (82-88)";
  // Posting may begin right after the file's last record, fileRecords+1, but not further out,
  // which would leave a gap in the file.
  if (plan.firstRecord > fileRecords + 1) {
    RaiseFull(std::string("the checkpoint's ") + at + " " + std::to_string(plan.firstRecord) +
              " lies past the end of the file (" + std::to_string(fileRecords) + " records)");
  }

  // Numbered on from the board's last number and from every active message.
  double base = ReadNumber(FieldIn(cp, kLastMessageNumberField));
  // The negated test also turns an unreadable (NaN) field into 0. Example: checkpoint 120, active
  // headers up to 125, and 3 messages numbers them 126, 127 and 128.
  if (!(base >= 0)) base = 0;
  long active = 0;
  for (const HeaderSeen& h : read.headers) {
    if (!h.active) continue;
    ++active;
    base = std::max(base, static_cast<double>(h.number));
  }
  const double lastNumber = base + static_cast<double>(messages.size());
  if (lastNumber > kHighestMessageNumber) {
    RaiseFull("the message number would pass 9999 (the checkpoint's last message number, 1-8, "
              "reads " + Shown(cp, kLastMessageNumberField) +
              "); the board's CONFIG must renumber the messages");
  }

  long record = plan.firstRecord;
  long number = static_cast<long>(base);
  for (const NewMessage& m : messages) {
    const std::string text = PadTextRecords(m.text);
    // PadTextRecords returns whole records, so the division is exact; the 1 is the header record.
    const long blocks = 1 + static_cast<long>(text.size() / kRecordSize);
    if (blocks > 9999 || record + blocks > kLastRecordNumber) {
      RaiseFull("the message file is full (the new messages would pass record 32767)");
    }
    // The header and text records of all messages are built as one string, laid end to end from
    // firstRecord.
    plan.records += EncodeHeader(PostedHeader(m, ++number, blocks)) + text;
    plan.numbers.push_back(number);
    record += blocks;
  }
  plan.nextRecord = record;

  if (plan.boardLayout) {
    // The checkpoint's maximum is clamped to 0..1e6 before it is cut to what the board tracks, so
    // the cast to long stays in range.
    const long most = std::min(
        kBoardMostMessages, static_cast<long>(std::max(0.0, std::min(1e6, ReadNumber(FieldIn(cp, kMaxMessagesField))))));
    if (active + static_cast<long>(messages.size()) > most) {
      RaiseFull("the board holds " + std::to_string(active) + " active messages and allows " +
                std::to_string(most) + " (the checkpoint's maximum number of messages, 89-95, "
                "reads " + Shown(cp, kMaxMessagesField) +
                "; the board tracks at most 999); the board's CONFIG must allow more messages, "
                "or old ones be killed and the file packed");
    }
    const double last = WholeNumberIn(cp, kEndRecordField, 1, 1e7);
    if (std::isnan(last)) {
      RaiseFull("the checkpoint's last record of the message file (82-88) reads " +
                Shown(cp, kEndRecordField) + "; the board's CONFIG must set the file's size");
    }
    // The board lets the file grow past 82-88 only when it runs past it already.
    const bool grows = fileRecords > static_cast<long>(last);
    const long lastAllowed = grows ? kLastRecordNumber - 1 : static_cast<long>(last) - kBoardSpareRecords;
    // nextRecord-1 is the last record the new messages take.
    if (plan.nextRecord - 1 > lastAllowed) {
      RaiseFull("the new message" + std::string(messages.size() > 1 ? "s would end at " : " would end at ") +
                RecordText(plan.nextRecord - 1) + ", past " + RecordText(lastAllowed) +
                (grows ? "" : " (" + std::to_string(kBoardSpareRecords) +
                                  " records before the file's last record, 82-88, which reads " +
                                  Shown(cp, kEndRecordField) + ")") +
                "; the board's CONFIG must make the message file larger, or old messages be "
                "killed and the file packed");
    }
    // The board layout records the next free record and, when any message is posted, the last
    // message number. The other layout records only the end record.
    plan.newCheckpoint = WithCheckpointNumber(cp, kNextFreeRecordField, plan.nextRecord);
    if (!messages.empty()) {
      plan.newCheckpoint =
          WithCheckpointNumber(plan.newCheckpoint, kLastMessageNumberField, plan.numbers.back());
    }
  } else {
    plan.newCheckpoint = WithCheckpointNumber(cp, kEndRecordField, plan.nextRecord);
  }
  return plan;
}

namespace {
// The records a message takes: its header and its text records, as
// EncodeTextRecords fills them.
long RecordsOf(const NewMessage& m) {
  // This matches PadTextRecords: at least one text record, plus the header. Empty text takes 2
  // records. The cap keeps a huge text from overflowing long.
  const uint64_t bytes = m.text.size();
  const uint64_t text = std::max<uint64_t>(1, (bytes + kRecordSize - 1) / kRecordSize);
  return static_cast<long>(std::min<uint64_t>(text, kLastRecordNumber)) + 1;
}
}  // namespace

// Judges the messages against a board emptied of messages: numbers from 1, and every record from
// the first message record up to the last allowed. It returns "" when they would fit, or when the
// checkpoint gives too little to judge by.
std::string NeverPostable(std::string_view checkpoint, long long length, const std::vector<NewMessage>& messages) {
  if (messages.empty()) return "";
  const std::string count = "its " + std::to_string(messages.size()) + " message" +
                            (messages.size() == 1 ? "" : "s") + " (parts included)";
  // Numbered from 1 on a board emptied and renumbered.
  if (static_cast<long>(messages.size()) > kHighestMessageNumber) {
    return count + " would pass message number 9999 even on the board emptied of messages";
  }
  const double first = WholeNumberIn(checkpoint, kFirstHeaderRecordField, 2, kLastRecordNumber);
  // A checkpoint that does not read is the board's to put right: the
  // poster refuses it in words, and nothing is judged by it here.
  if (std::isnan(first)) return "";
  const bool boardLayout = KeepsNextFreeRecord(checkpoint);
  long lastAllowed = kLastRecordNumber - 1;
  std::string upTo = "record " + std::to_string(kLastRecordNumber);
  if (boardLayout) {
    // An unreadable maximum skips this test here, leaving the refusal to the poster.
    const double most = WholeNumberIn(checkpoint, kMaxMessagesField, 1, 1e6);
    if (!std::isnan(most) && static_cast<long>(messages.size()) > std::min<long>(kBoardMostMessages, static_cast<long>(most))) {
      return count + " are more than the board allows even emptied of messages (the checkpoint's maximum "
                     "number of messages, 89-95, reads " + Shown(checkpoint, kMaxMessagesField) + "; the board tracks at most 999)";
    }
    const double last = WholeNumberIn(checkpoint, kEndRecordField, 1, 1e7);
    if (std::isnan(last)) return "";
    const long fileRecords = static_cast<long>((length + static_cast<long long>(kRecordSize) - 1) /
                                               static_cast<long long>(kRecordSize));
    // This is the same growth rule as in PlanPosting: only a file not already past its end field
    // keeps the spare records.
    if (fileRecords <= static_cast<long>(last)) {
      lastAllowed = static_cast<long>(last) - kBoardSpareRecords;
      upTo = RecordText(lastAllowed) + " (" + std::to_string(kBoardSpareRecords) +
             " records before the file's last record, 82-88, which reads " + Shown(checkpoint, kEndRecordField) + ")";
    }
  }
  long needed = 0;
  for (const NewMessage& m : messages) {
    const long records = RecordsOf(m);
    if (records - 1 > 9999) {
      return "a message of " + std::to_string(records) +
             " records, more than a header's block count (117-120) can hold (9999 text records)";
    }
    needed += records;
  }
  // Example: first 10 and lastAllowed 109 give room for 100 records.
  const long room = std::max(0L, lastAllowed - static_cast<long>(first) + 1);
  if (needed > room) {
    return count + " would take " + std::to_string(needed) + " records, more than the " + std::to_string(room) +
           " the message file holds even emptied of messages: from its first message record (68-74, which reads " +
           Shown(checkpoint, kFirstHeaderRecordField) + ") to " + upTo;
  }
  return "";
}

// These are the old bytes the planned records overwrite, and must be read before WritePosting.
// Posting wholly past the old end gives "", and the bytes are clipped to the old length.
std::string ReplacedBytes(const RecordFile& file, const PostingPlan& plan) {
  const long long from = static_cast<long long>(plan.firstRecord - 1) * kRecordSize;
  if (from >= plan.oldLength) return std::string();
  const size_t length = static_cast<size_t>(
      std::min<long long>(plan.oldLength - from, static_cast<long long>(plan.records.size())));
  int err = 0;
  std::string bytes = ReadAt(file.handle, static_cast<unsigned long long>(from), length, err);
  if (bytes.size() != length) {
    Raise(kDeviceIoError, "cannot read " + ShownPath(file.path) + " before posting into it");
  }
  return bytes;
}

void WritePosting(const RecordFile& file, const PostingPlan& plan, bool* checkpointBegun) {
  // This tells the undo whether record 1 may have been written.
  if (checkpointBegun != nullptr) *checkpointBegun = false;
  const long count = static_cast<long>(plan.records.size() / kRecordSize);
  for (long i = 0; i < count; ++i) {
    WriteRecord(file, plan.firstRecord + i,
                std::string_view(plan.records).substr(static_cast<size_t>(i) * kRecordSize, kRecordSize));
  }
  // The text records reach the disk before the checkpoint names them, so the checkpoint never
  // points at records not yet written.
  SyncFileWhole(file.handle, file.path);

  // Right before the board is shown the new records: nobody may be on, and
  // the checkpoint must be the one the plan was made from.
  std::vector<std::string> nodes;
  for (long n = 0; n < plan.nodeRecords; ++n) nodes.push_back(ReadRecord(file, 2 + n));
  if (long node = NodeWithCallerOn(nodes)) RaiseCallerOn(node);
  // The whole record is compared with the one planned from, so any write by the board since
  // refuses.
  if (ReadRecord(file, 1) != plan.oldCheckpoint) {
    Raise(kPermissionDenied, "the checkpoint of " + ShownPath(file.path) +
                                 " changed while the new records were written, so the board is "
                                 "using the file; post between callers");
  }
  // The flag is set before the write, so a failure inside WriteRecord still counts as the
  // checkpoint begun.
  if (checkpointBegun != nullptr) *checkpointBegun = true;
  WriteRecord(file, 1, plan.newCheckpoint);
  SyncFileWhole(file.handle, file.path);
}

bool PutPostingBack(const RecordFile& file, const PostingPlan& plan, std::string_view replaced,
                    bool checkpointBegun) {
  try {
    // Only while the board has not posted since: its numbers and next free
    // record are still what the plan read or would have left.
    const std::string now = ReadRecord(file, 1);
    // Each field must read as either the old checkpoint or the new one; anything else means the
    // board posted since, and nothing is put back.
    for (const CheckpointField* f :
         {&kLastMessageNumberField, &kNextFreeRecordField, &kEndRecordField}) {
      const std::string_view field = FieldIn(now, *f);
      if (field != FieldIn(plan.oldCheckpoint, *f) && field != FieldIn(plan.newCheckpoint, *f)) {
        return false;
      }
    }
    // And the records still hold what the plan wrote, or what was there.
    const long long from = static_cast<long long>(plan.firstRecord - 1) * kRecordSize;
    int err = 0;
    const std::string there = ReadAt(file.handle, static_cast<unsigned long long>(from),
                                     plan.records.size(), err);
    if (err != 0) return false;
    // Record by record: each wholly what the plan wrote, or wholly what was
    // there (bytes 0 past the former end of the file).
    for (size_t at = 0; at < there.size(); at += kRecordSize) {
      const std::string_view record = std::string_view(there).substr(at, kRecordSize);
      const bool ours = record == std::string_view(plan.records).substr(at, record.size());
      std::string was(record.size(), '\0');
      if (at < replaced.size()) {
        was.replace(0, std::min(record.size(), replaced.size() - at), replaced.substr(at, record.size()));
      }
      if (!ours && record != was) return false;
    }
    std::string_view head;
    // An empty view unless the checkpoint may have been written, so the old checkpoint is handed
    // back only then.
    if (checkpointBegun) head = plan.oldCheckpoint;
    return PutFileBack(file.handle, static_cast<uint64_t>(plan.oldLength),
                       static_cast<uint64_t>(from), replaced, head);
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace pel
