// Builders for RBBS-PC message file records in the unit tests: their names
// and defaults over the tests' one copy of the record layouts
// (tests/support/formats.h), written out from the layouts themselves and
// not taken from the program's field tables, so that a layout fault in the
// program shows up as a difference.
#pragma once

#include <string>

#include "../support/formats.h"

namespace pel {
namespace testfile {

using testfmt::kRecord;
// Puts `text`, cut or filled out with blanks to `width`, at 1-based `pos`.
using testfmt::Put;

struct RawHeader {
  std::string Status = " ";
  std::string MsgNumber = "   1";
  std::string FromName = "JOHN SMITH";
  std::string ToName = "BOB JONES";
  std::string MsgTime = "12:34:56";
  std::string Field67 = "!";
  std::string MsgDate = "03-07-92";
  std::string Subject = "HELLO THERE";
  std::string Field101 = "field101\xB0\xB1\xB2" "abcd";
  std::string HeaderFlag = "\xE1";
  std::string BlockCount = "   2";
  std::string Field121 = "\x01\x02";
  std::string Field123 = "xyz";
  std::string Field126 = "\xFE\xFF@";
};

inline std::string HeaderBytes(const RawHeader& r) {
  testfmt::Header h;
  h.status = r.Status;
  h.msgNumber = r.MsgNumber;
  h.from = r.FromName;
  h.to = r.ToName;
  h.time = r.MsgTime;
  h.field67 = r.Field67;
  h.date = r.MsgDate;
  h.subject = r.Subject;
  h.field101 = r.Field101;
  h.flag = r.HeaderFlag;
  h.blockCount = r.BlockCount;
  h.field121 = r.Field121;
  h.field123 = r.Field123;
  h.field126 = r.Field126;
  return testfmt::EncodeHeader(h);
}

// A header with the given flag byte, time and BlockCount text.
inline std::string Header(unsigned char flag, const std::string& time, const std::string& blocks,
                          const std::string& number = "   1") {
  RawHeader h;
  h.HeaderFlag = std::string(1, static_cast<char>(flag));
  h.MsgTime = time;
  h.BlockCount = blocks;
  h.MsgNumber = number;
  return HeaderBytes(h);
}

// A text record: `text` filled out with blanks (or cut) to 128 bytes.
inline std::string Text(const std::string& text, char fill = ' ') {
  std::string r = text.substr(0, kRecord);
  r.resize(kRecord, fill);
  return r;
}

// Checkpoint record: the three fields right-justified in their places,
// `fill` everywhere else.
inline std::string Checkpoint(const std::string& first, const std::string& end,
                              const std::string& nodes, char fill = ' ') {
  return testfmt::CheckpointRecord(testfmt::RightAligned(first, 6), testfmt::RightAligned(end, 7),
                                   testfmt::RightAligned(nodes, 2), fill);
}

}  // namespace testfile
}  // namespace pel
