#include "msgbase/scan.h"

#include "notices/notices.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {
constexpr size_t kMaxText = 32767;
const char kMultitaskingWarning[] =
    "WARNING:  No multitasking support coded...be careful!           ";
}  // namespace

void CheckpointStep(RunState& rs) {
  OpenRecordFile(rs.messageBase, rs.MessageBasePath);
  CheckpointRecord c = DecodeCheckpoint(ReadRecord(rs.messageBase, 1));
  int16_t first = ToInt16(c.FirstHeaderRecord);
  int16_t end = ToInt16(c.EndRecord);
  int16_t nodes = ToInt16(c.NodeCount);
  rs.CurrentRecord = first;
  rs.EndRecord = end;
  if (nodes > 1) {
    Locate(rs.screen, 3, 1);
    SetColours(rs.screen, kBrightWhite, kRed);
    WriteLine(rs.screen, kMultitaskingWarning);
    SetColours(rs.screen, kBrightWhite, kBlack);
    PresentScreen(rs.screen);
  }
}

bool SearchStep(RunState& rs) {
  for (;;) {
    if (rs.CurrentRecord < rs.searchFloor) Raise(kBadRecordNumber);
    rs.CurrentHeader = DecodeHeader(ReadRecord(rs.messageBase, rs.CurrentRecord));
    const HeaderRecord& h = rs.CurrentHeader;
    int16_t blocks = BlockCountOf(h);
    long next = static_cast<long>(rs.CurrentRecord) + blocks;
    rs.RecordsLeft = blocks;
    if (next >= -32768 && next <= 32767) rs.NextHeaderRecord = static_cast<int16_t>(next);
    unsigned char flag = HeaderFlagOf(h);
    if (flag == kHeaderMessage && ExportMarkOf(h) == kUnsentMark) {
      // The no-new-mail test: a blank time or an empty message ends the run.
      if (h.MsgTime[0] == ' ' || blocks == 0) return false;
      rs.NextHeaderRecord = ToInt16(static_cast<double>(next));
      rs.foundHeaderRecord = rs.CurrentRecord;
      rs.headerFound = true;
      return true;
    }
    // Past the last message: whatever else the record holds, it is no
    // message.
    if (flag == ' ' || flag == 0) return false;
    if (blocks <= 0) Raise(kBadRecordNumber);
    rs.CurrentRecord = ToInt16(static_cast<double>(next));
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
}  // namespace

void ExtractText(RunState& rs) {
  // A message needs its header and at least one text record.
  if (rs.RecordsLeft < 2) Raise(kBadRecordNumber);
  rs.RecordsLeft = static_cast<int16_t>(rs.RecordsLeft - 1);
  rs.CurrentRecord = Add16(rs.CurrentRecord, 1);
  rs.RecordsLeft = static_cast<int16_t>(rs.RecordsLeft - 1);
  std::string record = ReadRecord(rs.messageBase, rs.CurrentRecord);
  size_t lineEnd = record.find(kLineEnd);
  if (lineEnd == std::string::npos) Raise(kIllegalArgument);
  std::string first = record.substr(0, lineEnd);
  int controlA = ReplaceAll(first, '\x01', ' ');
  std::string body = record.substr(lineEnd + 1);
  while (rs.RecordsLeft != 0) {
    rs.CurrentRecord = Add16(rs.CurrentRecord, 1);
    rs.RecordsLeft = static_cast<int16_t>(rs.RecordsLeft - 1);
    if (body.size() + kRecordSize > kMaxText) Raise(kOutOfStringSpace);
    body += ReadRecord(rs.messageBase, rs.CurrentRecord);
  }
  ReplaceAll(body, kLineEnd, '\r');
  controlA += ReplaceAll(body, '\x01', ' ');
  rs.FirstLine = first;
  rs.MessageBody = body;
  if (controlA > 0) HackWarning(rs);
  if (rs.MessageBody.size() + 1 > kMaxText) Raise(kOutOfStringSpace);
  rs.MessageBody.push_back('\r');
}

namespace {
// The two changes that mark a header: "*" after the subject's text and "."
// as the export mark.
void ApplyExportMark(HeaderRecord& h) {
  h.Subject = RTrimBlanks(h.Subject) + "*";
  if (h.MsgTime.size() > kExportMarkIndex) h.MsgTime[kExportMarkIndex] = kExportedMark;
}
}  // namespace

void MarkMessageSent(RunState& rs) {
  size_t present = 0;
  HeaderRecord now = DecodeHeader(ReadRecord(rs.messageBase, rs.foundHeaderRecord, &present));
  bool sameMessage =
      HeaderFlagOf(now) == kHeaderMessage && now.MsgNumber == rs.CurrentHeader.MsgNumber;
  if (sameMessage) {
    ApplyExportMark(now);
    // Only the bytes the file holds: marking never changes its length, also
    // when the header is the file's partial last record.
    WriteRecord(rs.messageBase, rs.foundHeaderRecord, EncodeHeader(now).substr(0, present));
  }
  ApplyExportMark(rs.CurrentHeader);
}

}  // namespace pel
