// Builders for RBBS-PC message file records in the unit tests.
//
// The positions are written out here from the record layouts themselves,
// not taken from the program's field tables, so that a layout fault in the
// program shows up as a difference.
#pragma once

#include <string>

namespace pel {
namespace testfile {

constexpr size_t kRecord = 128;

// Puts `text`, cut or filled out with blanks to `width`, at 1-based `pos`.
inline void Put(std::string& record, size_t pos, size_t width, const std::string& text) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  record.replace(pos - 1, width, field);
}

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

inline std::string HeaderBytes(const RawHeader& h) {
  std::string r(kRecord, ' ');
  Put(r, 1, 1, h.Status);
  Put(r, 2, 4, h.MsgNumber);
  Put(r, 6, 31, h.FromName);
  Put(r, 37, 22, h.ToName);
  Put(r, 59, 8, h.MsgTime);
  Put(r, 67, 1, h.Field67);
  Put(r, 68, 8, h.MsgDate);
  Put(r, 76, 25, h.Subject);
  Put(r, 101, 15, h.Field101);
  Put(r, 116, 1, h.HeaderFlag);
  Put(r, 117, 4, h.BlockCount);
  Put(r, 121, 2, h.Field121);
  Put(r, 123, 3, h.Field123);
  Put(r, 126, 3, h.Field126);
  return r;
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
  std::string r(kRecord, fill);
  auto right = [](const std::string& v, size_t w) {
    return v.size() >= w ? v.substr(0, w) : std::string(w - v.size(), ' ') + v;
  };
  r.replace(67, 6, right(first, 6));
  r.replace(81, 7, right(end, 7));
  r.replace(126, 2, right(nodes, 2));
  return r;
}

}  // namespace testfile
}  // namespace pel
