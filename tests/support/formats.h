// The file formats as the tests see them: the RBBS-PC message file, the
// netmail body Pelidor writes, stored messages (.msg) and type-2 packets.
//
// Every byte layout is written out here from the formats themselves, never
// taken from the program's sources, so that a layout fault in the program
// shows up as a difference instead of being shared by program and test. The
// unit tests, the end-to-end tests, the fuzz targets and the benchmarks all
// build and read their files with this one copy.
//
// Plain C++ and the standard library only: the fuzz targets link it
// without a test framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testfmt {

// ---------------------------------------------------------------------------
// Bytes

// Text `value` cut or blank-filled to `width`.
std::string Fixed(const std::string& value, size_t width);
// Text `value` right-aligned in `width` characters, blanks on the left; cut
// to `width` when longer.
std::string RightAligned(const std::string& value, size_t width);
// Puts `text`, cut or blank-filled to `width`, at 1-based position `pos`.
void Put(std::string& record, size_t pos, size_t width, const std::string& text);
// Little-endian 16-bit words.
void PutWord(std::string* out, uint16_t value);
uint16_t GetWord(const std::string& bytes, size_t offset);
// Escapes control and high bytes as \xNN for messages.
std::string Printable(const std::string& bytes);

// ---------------------------------------------------------------------------
// RBBS-PC message file: records of 128 bytes, numbered from 1; record 1 is
// the checkpoint, each message a header record and its text records.

inline constexpr size_t kRecord = 128;
inline constexpr unsigned char kHeaderFlag = 225;  // position 116 of a header
inline constexpr char kLineEnd = '\xE3';            // byte 227 ends a text line
inline constexpr size_t kFlagIndex = 115;           // 0-based, position 116
inline constexpr size_t kMarkIndex = 63;            // 0-based, position 64: the 6th of the time
inline constexpr size_t kSubjectIndex = 75;         // 0-based, positions 76-100
inline constexpr size_t kSubjectWidth = 25;

// The fourteen header fields as text; each is cut or blank-filled to its
// width when encoded.
struct Header {
  std::string status = " ";
  std::string msgNumber = "   1";
  std::string from = "JOHN SMITH";
  std::string to = "BOB JONES";
  std::string time = "09:05:07";
  std::string field67 = "!";
  std::string date = "03-07-92";
  std::string subject = "HELLO THERE";
  std::string field101 = "f101-kept-as-is";
  std::string flag = std::string(1, static_cast<char>(kHeaderFlag));
  // Empty means "the real count" to the builders below that know it.
  std::string blockCount;
  std::string field121 = "21";
  std::string field123 = "123";
  std::string field126 = "126";
};

// The 128-byte header record, every field as given (an empty blockCount
// stays blank).
std::string EncodeHeader(const Header& header);
// The same with an empty blockCount replaced by `realBlockCount`,
// right-aligned.
std::string EncodeHeader(const Header& header, int realBlockCount);
// The header of a message Pelidor posts into the board (a letter, an
// imported message): status "*", position 67 blank, "^READ^" at 101-106 and
// 121-128 blank; the other fields as given.
Header PostedHeader(const std::string& msgNumber, const std::string& from, const std::string& to,
                    const std::string& time, const std::string& date, const std::string& subject,
                    const std::string& blockCount);
// Record 1: the first header record (positions 68-73), the end record
// (82-88) and the node count (127-128), each text cut or blank-filled to its
// field; `fill` everywhere else.
std::string CheckpointRecord(const std::string& firstHeader, const std::string& endRecord,
                             const std::string& nodeCount, char fill = ' ');
// Lines each followed by byte 227, blank-filled to whole records (at least
// one).
std::string TextRecords(const std::vector<std::string>& lines);

struct Message {
  Header header;
  // Text lines; each is followed by byte 227, then blanks fill the last
  // record.
  std::vector<std::string> lines = {"TO: 1:100/1", "Hi"};
  // The number of text records actually written to the file, to make a
  // message reach past the end of the file; -1 writes them all.
  int recordsWritten = -1;
};

struct MessageFile {
  int firstHeader = 2;
  int endRecord = -1;        // -1: the record after the last message
  std::string nodeCount = " 1";
  std::vector<Message> messages;
  std::string tail;          // raw bytes appended after the messages
};

int BlockCount(const Message& message);  // header plus text records
std::string BuildMessageFile(const MessageFile& file);
// Header record number of message i (0-based) in a built file.
int HeaderRecordOf(const MessageFile& file, size_t index);
// The message text as the extraction gives it: everything after the first
// line's byte 227, byte 227 turned into CR, control-A into a blank; one CR
// appended.
std::string ExtractedText(const Message& message);

// ---------------------------------------------------------------------------
// Marking a message as exported: "." as the export mark (position 64, the
// 6th character of the time, ":" while unsent) and the subject (positions
// 76-100) trimmed of trailing blanks with "*" appended.

// The header fields after the marking.
Header Marked(Header header);
// A header record (whole or the partial last record of a file, at least
// 100 bytes) as the marking leaves it; the length stays.
std::string MarkHeaderRecord(std::string record);
// What a run may do to a message file is mark headers. "" when `after`
// differs from `before` in nothing else, else what is wrong: the length
// changed, or a record changed that was no unsent header (flag 225 at 116,
// ":" at 64) or does not now hold exactly its marked form. A header in a
// partial last record counts too; only the bytes the file holds change.
std::string MarkingFault(const std::string& before, const std::string& after);

// ---------------------------------------------------------------------------
// Netmail bodies

std::string MsgidSerial(int messageIndex);  // 29740D28 + 2 * index, in hex
std::string MsgidLine(const std::string& origin, int messageIndex);
std::string IntlLine(const std::string& destination, const std::string& origin);
std::string FmptLine(const std::string& point);
std::string ToptLine(const std::string& point);
std::string TearLine();

// The kludges of one body, written {origin, index} or {origin, index,
// INTL destination, INTL origin, FMPT point, TOPT point}; an empty field
// leaves its kludge out.
struct Kludges {
  std::string msgidOrigin;  // MSGID: <origin> <serial of msgidIndex>
  int msgidIndex = 0;
  std::string intlDestination;  // INTL <destination> <origin>
  std::string intlOrigin;
  std::string fmpt;  // FMPT <point>
  std::string topt;  // TOPT <point>

  Kludges(std::string msgidOrigin_, int msgidIndex_, std::string intlDestination_ = "",
          std::string intlOrigin_ = "", std::string fmpt_ = "", std::string topt_ = "")
      : msgidOrigin(std::move(msgidOrigin_)),
        msgidIndex(msgidIndex_),
        intlDestination(std::move(intlDestination_)),
        intlOrigin(std::move(intlOrigin_)),
        fmpt(std::move(fmpt_)),
        topt(std::move(topt_)) {}
};
// The whole body as Pelidor writes it: the kludges in their order (INTL,
// MSGID, FMPT, TOPT), the text, the tear line.
std::string ExpectedBody(const Kludges& kludges, const std::string& text);

// "07 Mar 92  09:05:07" and byte 0, from MM-DD-YY and HH:MM:SS; a month
// that names no month gives three blanks.
std::string DateTimeField(const std::string& date, const std::string& time);

// ---------------------------------------------------------------------------
// Stored message (.msg): 190-byte header, the body, one byte 0

inline constexpr size_t kStoredHeaderSize = 190;

struct StoredMessage {
  std::string from, to, subject;  // without their fill
  std::string dateTime;           // 20 bytes
  uint16_t timesRead = 0, destNode = 0, origNode = 0, cost = 0, origNet = 0,
           destNet = 0, destZone = 0, origZone = 0, destPoint = 0,
           origPoint = 0, replyTo = 0, attribute = 0, nextReply = 0;
  std::string body;
};

std::string EncodeStoredMessage(const StoredMessage& message);
// Fills `out`; returns "" or what is wrong with the layout.
std::string DecodeStoredMessage(const std::string& bytes, StoredMessage* out);

// ---------------------------------------------------------------------------
// Type-2 packet: 58-byte header, packed messages, two bytes 0

inline constexpr size_t kPacketHeaderSize = 58;
inline constexpr size_t kPackedFixedSize = 34;  // a packed message before its texts

struct PacketHeader {
  uint16_t origNode = 0, destNode = 0, year = 0, month = 0, day = 0, hour = 0,
           minute = 0, second = 0, baud = 0, type = 2, origNet = 0,
           destNet = 0;
  uint8_t product = 0xD2, serial = 0;
  std::string password = std::string(8, '\0');
  uint16_t origZone = 0, destZone = 0;
  std::string fill = std::string(20, '\0');
};

struct PackedMessage {
  uint16_t type = 2, origNode = 0, destNode = 0, origNet = 0, destNet = 0,
           attribute = 0, cost = 0;
  std::string dateTime;  // 20 bytes
  std::string to, from, subject, body;
};

struct Packet {
  PacketHeader header;
  std::vector<PackedMessage> messages;
};

std::string EncodePacketHeader(const PacketHeader& header);
std::string EncodePackedMessage(const PackedMessage& message);
std::string EncodePacket(const Packet& packet);
// Fills `out`; returns "" or what is wrong with the bytes.
std::string ParsePacket(const std::string& bytes, Packet* out);

}  // namespace testfmt
