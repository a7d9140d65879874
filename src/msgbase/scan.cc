#include "msgbase/scan.h"

#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {
constexpr size_t kMaxText = 32767;
}  // namespace

bool CheckpointStep(RecordFile& file, const std::string& path, ScanPosition& pos) {
  if (path.empty()) Raise(kPathFileAccess, "no message file is configured (MSGBASE is not set)");
  OpenRecordFile(file, path);
  CheckpointRecord c = DecodeCheckpoint(ReadRecord(file, 1));
  int16_t first = ToInt16(c.FirstHeaderRecord);
  int16_t end = ToInt16(c.EndRecord);
  int16_t nodes = ToInt16(c.NodeCount);
  pos.currentRecord = first;
  pos.endRecord = end;
  return nodes > 1;
}

bool SearchStep(const RecordFile& file, ScanPosition& pos) {
  pos.headerFound = false;
  for (;;) {
    if (pos.currentRecord < pos.searchFloor) Raise(kBadRecordNumber);
    pos.header = DecodeHeader(ReadRecord(file, pos.currentRecord));
    const HeaderRecord& h = pos.header;
    int16_t blocks = BlockCountOf(h);
    long next = static_cast<long>(pos.currentRecord) + blocks;
    pos.recordsLeft = blocks;
    if (next >= -32768 && next <= 32767) pos.nextHeaderRecord = static_cast<int16_t>(next);
    unsigned char flag = HeaderFlagOf(h);
    if (flag == kHeaderMessage && ExportMarkOf(h) == kUnsentMark) {
      // The no-new-mail test: a blank time or an empty message ends the run.
      if (h.MsgTime[0] == ' ' || blocks == 0) return false;
      pos.nextHeaderRecord = ToInt16(static_cast<double>(next));
      pos.foundHeaderRecord = pos.currentRecord;
      pos.headerFound = true;
      return true;
    }
    // Past the last message: whatever else the record holds, it is no
    // message.
    if (flag == ' ' || flag == 0) return false;
    if (blocks <= 0) Raise(kBadRecordNumber);
    pos.currentRecord = ToInt16(static_cast<double>(next));
  }
}

namespace {
// Replaces every byte `from` by `to`; returns how many were replaced.
int ReplaceAll(std::string& text, char from, char to) {
  int n = 0;
  for (char& c : text) {
    if (c == from) {
      c = to;
      ++n;
    }
  }
  return n;
}

bool OnlyZeroBytes(const std::string& record) {
  return record.find_first_not_of('\0') == std::string::npos;
}
}  // namespace

MessageText ExtractText(const RecordFile& file, ScanPosition& pos) {
  MessageText text;
  // A message needs its header and at least one text record.
  if (pos.recordsLeft < 2) Raise(kBadRecordNumber);
  int16_t firstText = Add16(pos.currentRecord, 1);
  size_t present = 0;
  std::string record = ReadRecord(file, firstText, &present);
  if (present == 0 || OnlyZeroBytes(record)) {
    text.incomplete = true;
    return text;
  }
  pos.recordsLeft = static_cast<int16_t>(pos.recordsLeft - 1);
  pos.currentRecord = firstText;
  pos.recordsLeft = static_cast<int16_t>(pos.recordsLeft - 1);
  size_t lineEnd = record.find(kLineEnd);
  if (lineEnd == std::string::npos) Raise(kIllegalArgument);
  text.firstLine = record.substr(0, lineEnd);
  text.controlA = ReplaceAll(text.firstLine, '\x01', ' ');
  std::string body = record.substr(lineEnd + 1);
  while (pos.recordsLeft != 0) {
    pos.currentRecord = Add16(pos.currentRecord, 1);
    pos.recordsLeft = static_cast<int16_t>(pos.recordsLeft - 1);
    if (body.size() + kRecordSize > kMaxText) Raise(kOutOfStringSpace);
    body += ReadRecord(file, pos.currentRecord);
  }
  ReplaceAll(body, kLineEnd, '\r');
  text.controlA += ReplaceAll(body, '\x01', ' ');
  text.body = std::move(body);
  return text;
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

}  // namespace pel
