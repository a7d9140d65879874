#include "msgbase/posting.h"

#include "text/bytes.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

std::string WithCheckpointNumber(std::string_view record, const CheckpointField& field,
                                 long value) {
  std::string digits = PlainNumber(value);
  size_t width = static_cast<size_t>(field.width);
  if (digits.size() > width) Raise(kOverflow);
  std::string out(record);
  if (out.size() < kRecordSize) out.resize(kRecordSize, '\0');
  out.replace(static_cast<size_t>(field.position - 1), width, FixedText(digits, width));
  return out;
}

namespace {
std::string FourDigitField(long value) {
  if (value < 0 || value > 9999) Raise(kOverflow);
  std::string digits = PlainNumber(value);
  return std::string(4 - digits.size(), ' ') + digits;
}
}  // namespace

std::string MessageNumberText(long number) { return FourDigitField(number); }

std::string BlockCountText(long blocks) { return FourDigitField(blocks); }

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

std::string EncodeTextRecords(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += kLineEnd;
  }
  size_t records = (text.size() + kRecordSize - 1) / kRecordSize;
  if (records == 0) records = 1;
  text.resize(records * kRecordSize, ' ');
  return text;
}

long HighestMessageNumber(const RecordFile& file, long firstHeaderRecord, long endRecord) {
  long highest = 0;
  long record = firstHeaderRecord < 2 ? 2 : firstHeaderRecord;
  while (record < endRecord && record <= kLastRecordNumber) {
    HeaderRecord h = DecodeHeader(ReadRecord(file, record));
    unsigned char flag = HeaderFlagOf(h);
    if (flag == ' ' || flag == 0) break;
    double number = ReadNumber(h.MsgNumber);
    if (number >= 0 && number <= kHighestMessageNumber) {
      long n = ToInt16(number);
      if (n > highest) highest = n;
    }
    double blocks = ReadNumber(h.BlockCountText);
    if (!(blocks >= 1 && blocks <= kLastRecordNumber)) break;
    record += ToInt16(blocks);
  }
  return highest;
}

}  // namespace pel
