// The records of the RBBS-PC message file.
//
// The file is a run of 128-byte records numbered from 1. Record 1 is the
// checkpoint; messages follow, each a header record and then its text
// records. Every field is fixed-width text; numbers in fields are decimal
// text read with the shared number rule. Positions are 1-based, as the
// board counts them.
//
// Checkpoint record (the export reads only these fields and never writes
// it; a poster also keeps 1-8, 75-81 and 89-95, see msgbase/posting.h):
//   pos  width  field
//    68     6   FirstHeaderRecord  where the search for unsent mail starts
//    82     7   EndRecord          record that follows the last message
//   127     2   NodeCount          above 1: the board runs several tasks
//
// Header record (fourteen fields covering all 128 bytes):
//   pos  width  field
//     1     1   Status       "*" marks a private message
//     2     4   MsgNumber    message number as text
//     6    31   FromName
//    37    22   ToName
//    59     8   MsgTime      HH:MM:SS; its 6th character is the export mark,
//                            ":" while the message has not been exported
//    67     1   Field67      carried through unchanged
//    68     8   MsgDate      MM-DD-YY
//    76    25   Subject
//   101    15   Field101     carried through unchanged
//   116     1   HeaderFlag   225 = message; blank or 0 = no more messages;
//                            anything else = passed over by BlockCount
//   117     4   BlockCount   records of the message, header included
//   121     2   Field121     carried through unchanged
//   123     3   Field123     carried through unchanged
//   126     3   Field126     carried through unchanged
//
// Text records hold the message text with no fields; lines end with byte
// 227, and a line may run on from one record into the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pel {

constexpr size_t kRecordSize = 128;
constexpr unsigned char kHeaderMessage = 225;
constexpr char kLineEnd = '\xE3';  // byte 227
constexpr int kExportMarkIndex = 5;  // 0-based index of the export mark in MsgTime
constexpr char kUnsentMark = ':';
constexpr char kExportedMark = '.';

struct CheckpointRecord {
  double FirstHeaderRecord = 0;
  double EndRecord = 0;
  double NodeCount = 0;
};

struct HeaderRecord {
  std::string Status;
  std::string MsgNumber;
  std::string FromName;  // trailing blanks removed
  std::string ToName;    // trailing blanks removed
  std::string MsgTime;
  std::string Field67;
  std::string MsgDate;
  std::string Subject;  // all 25 characters
  std::string Field101;
  std::string HeaderFlag;
  std::string BlockCountText;  // the four characters read
  std::string Field121;
  std::string Field123;
  std::string Field126;
};

struct FieldSpec {
  std::string HeaderRecord::*member;
  int position;  // 1-based
  int width;
  bool trimmed;  // held without trailing blanks
};

inline constexpr FieldSpec kHeaderFields[14] = {
    {&HeaderRecord::Status, 1, 1, false},
    {&HeaderRecord::MsgNumber, 2, 4, false},
    {&HeaderRecord::FromName, 6, 31, true},
    {&HeaderRecord::ToName, 37, 22, true},
    {&HeaderRecord::MsgTime, 59, 8, false},
    {&HeaderRecord::Field67, 67, 1, false},
    {&HeaderRecord::MsgDate, 68, 8, false},
    {&HeaderRecord::Subject, 76, 25, false},
    {&HeaderRecord::Field101, 101, 15, false},
    {&HeaderRecord::HeaderFlag, 116, 1, false},
    {&HeaderRecord::BlockCountText, 117, 4, false},
    {&HeaderRecord::Field121, 121, 2, false},
    {&HeaderRecord::Field123, 123, 3, false},
    {&HeaderRecord::Field126, 126, 3, false},
};

struct CheckpointField {
  int position;
  int width;
};
extern const CheckpointField kFirstHeaderRecordField;
extern const CheckpointField kEndRecordField;
extern const CheckpointField kNodeCountField;
// Fields the board itself keeps and a poster writes (see msgbase/posting.h):
// the number of the last message (1-8), the next free message record
// (75-81; blank in files that keep the next free record at 82-88, where
// 82-88 is then the end record) and the most active messages (89-95).
extern const CheckpointField kLastMessageNumberField;
extern const CheckpointField kNextFreeRecordField;
extern const CheckpointField kMaxMessagesField;

// Whether the checkpoint keeps the board's own layout: 75-81 holds
// something other than blanks and bytes 0. The board then only looks at
// headers below 75-81 and fills the file with blank records up to 82-88.
bool KeepsNextFreeRecord(std::string_view checkpoint);

CheckpointRecord DecodeCheckpoint(std::string_view record);
HeaderRecord DecodeHeader(std::string_view record);
// The same into `header`, whose fields keep their room: the search decodes
// every header it passes into the one it holds.
void DecodeHeaderInto(std::string_view record, HeaderRecord& header);
// Each field cut or filled out with blanks to its width: exactly 128 bytes.
std::string EncodeHeader(const HeaderRecord& header);

// The BlockCount field as a 16-bit number (raises kOverflow when it does
// not fit).
int16_t BlockCountOf(const HeaderRecord& header);
unsigned char HeaderFlagOf(const HeaderRecord& header);
char ExportMarkOf(const HeaderRecord& header);

// Whether a From name is the program's own, the name its letters are
// posted under (in any letter case; blanks count).
bool IsPelidor(const std::string& name);

}  // namespace pel
