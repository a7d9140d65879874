// End-to-end harness: a throw-away board directory, builders for the files a
// board holds (configuration, RBBS-PC message file) and readers for what the
// program leaves behind (log, stored messages, type-2 packets).
//
// Every byte layout is written out here from the file formats themselves, not
// taken from the program's sources, so that a layout fault in the program
// shows up as a difference instead of being shared by program and test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// ---------------------------------------------------------------------------
// Board directory and running the binaries

// A temporary directory per test: root/board is the board (the current
// directory of the run); root itself holds the captured output of each run
// and whatever a stand-in MSGFORM records, so that listing the board shows
// only what the program made. Removed at the end unless a check failed while
// it existed.
struct Board {
  std::string root;
  std::string dir;
  int runs = 0;
  int failuresBefore = 0;

  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Path of a file inside the board ("a/b" relative to the board).
  std::string Path(const std::string& relative) const;
};

struct RunResult {
  bool timedOut = false;
  int exitCode = -1;   // valid when the process exited
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string output;  // stdout and stderr together (stdout alone with RunPelidorWith)
  std::string errors;  // stderr, with RunPelidorWith
  std::string outputPath;
};

// True when faketime can be found on PATH.
bool FaketimeAvailable();

#define E2E_REQUIRE_FAKETIME()                                                  \
  do {                                                                          \
    if (!::e2e::FaketimeAvailable())                                            \
      GTEST_SKIP() << "faketime is not installed; the end-to-end tests need a " \
                      "fixed clock (apt-get install faketime)";                 \
  } while (0)

// The clock every run sees, and the log prefix it gives.
inline constexpr const char* kFakeTime = "1992-01-15 10:30:00";
inline constexpr const char* kShortPrefix = "01-15-1992 10:30:00 PELI ";

// Runs the program in the board under the fixed clock with TZ=UTC, stdin
// from /dev/null, stdout and stderr into one file, killed after 20 s.
// `path` replaces PATH in the environment when not empty.
RunResult RunPelidor(Board& board, const std::string& path = "");
// The same with command-line arguments, stdout in `output` and stderr in
// `errors`.
RunResult RunPelidorWith(Board& board, const std::vector<std::string>& args,
                         const std::string& path = "");

// Asserts that the run ended by itself with the given exit code, and that the
// redirected output holds no escape byte.
::testing::AssertionResult RanWith(const RunResult& run, int exitCode);
// The run ended by itself (any exit code), not by a signal or the timeout.
::testing::AssertionResult EndedOrderly(const RunResult& run);

// ---------------------------------------------------------------------------
// Files

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // "" when missing
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
void MakeDir(const std::string& path);
void MakeExecutable(const std::string& path);
// Sorted names in a directory, "." and ".." left out; empty when missing.
std::vector<std::string> ListDir(const std::string& path);
// Every entry below a directory as a relative path (directories end in
// "/"), sorted.
std::vector<std::string> ListTree(const std::string& path);

// ---------------------------------------------------------------------------
// Configuration

// The configuration most tests start from: stored messages into "netmail",
// main address 1:234/56, letters off.
std::vector<std::string> BaseConfig();
// Replaces the line of the same key (the first word) or appends it.
std::vector<std::string> With(std::vector<std::string> lines,
                              const std::string& line);
// Drops every line whose key (first word) is `key`.
std::vector<std::string> Without(std::vector<std::string> lines,
                                 const std::string& key);
// PELIDOR.CFG: each line followed by CR LF.
void WriteConfig(const Board& board, const std::vector<std::string>& lines);

// ---------------------------------------------------------------------------
// RBBS-PC message file (records of 128 bytes, numbered from 1)

inline constexpr unsigned char kHeaderFlag = 225;
inline constexpr char kLineEnd = '\xE3';  // byte 227

// The fourteen header fields as text; each is cut or blank-filled to its
// width when encoded. `blockCount` empty means "the real count".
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
  std::string blockCount;
  std::string field121 = "21";
  std::string field123 = "123";
  std::string field126 = "126";
};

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

// Text `value` cut or blank-filled to `width`.
std::string Fixed(const std::string& value, size_t width);
std::string EncodeHeader(const Header& header, int realBlockCount);
std::string CheckpointRecord(int firstHeader, int endRecord,
                             const std::string& nodeCount);
// Lines each followed by byte 227, blank-filled to whole records.
std::string TextRecords(const std::vector<std::string>& lines);
int BlockCount(const Message& message);  // header plus text records
std::string BuildMessageFile(const MessageFile& file);
// The header after the marking: subject trimmed with "*" appended, "." as
// the 6th character of the time.
Header Marked(Header header);
// Header record number of message i (0-based) in a built file.
int HeaderRecordOf(const MessageFile& file, size_t index);

// The message text as the extraction gives it: everything after the first
// line's byte 227, byte 227 turned into CR, control-A into a blank; one CR
// appended.
std::string ExtractedText(const Message& message);

// A 128-byte header record as the marking leaves it: "." at position 64 and
// the subject (positions 76-100) trimmed with "*" appended.
std::string MarkHeaderRecord(std::string record);
// Same length, and every 128-byte record that differs is a header (flag 225,
// ":" at position 64) that now holds its marked form.
::testing::AssertionResult OnlyHeadersMarked(const std::string& before,
                                             const std::string& after);

// Writes PELIDOR.CFG and the message file MSGS, and makes the directories
// "netmail" and "outbound".
void PrepareBoard(const Board& board, const std::vector<std::string>& config,
                  const MessageFile& file);

// ---------------------------------------------------------------------------
// Netmail bodies

std::string MsgidSerial(int messageIndex);  // 29740D28 + 2 * index, in hex
std::string MsgidLine(const std::string& origin, int messageIndex);
std::string IntlLine(const std::string& destination, const std::string& origin);
std::string TearLine();
// "07 Mar 92  09:05:07" and byte 0, from MM-DD-YY and HH:MM:SS; a month
// that names no month gives three blanks (right for a run's first message).
std::string DateTimeField(const std::string& date, const std::string& time);

// ---------------------------------------------------------------------------
// Stored message (.MSG): 190-byte header, the body, one byte 0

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

std::string EncodePacket(const Packet& packet);
// Fills `out`; returns "" or what is wrong with the bytes.
std::string ParsePacket(const std::string& bytes, Packet* out);

// ---------------------------------------------------------------------------
// Log and transcript

std::string BeginLine();
std::string EndLine();
// The two problem lines; `code` as digits, or "##" together with MaskCodes.
std::string ProblemLines(const std::string& word, const std::string& code,
                         const std::string& msgNumber,
                         const std::string& label);
// Replaces the error number of every first problem line by "##", for
// failures whose code the program's platform layer chooses.
std::string MaskCodes(const std::string& log);
// The third report line: what failed, in words, with the log's long prefix.
std::string WordsLine(const std::string& words);
// "  From:  ... @ ... To:  ... @ ... (n.MSG)" and the packet form without the
// file name, each with CR LF.
std::string StoredExportLine(const std::string& from, const std::string& origin,
                             const std::string& to, const std::string& destination,
                             const std::string& fileName);
std::string PacketExportLine(const std::string& from, const std::string& origin,
                             const std::string& to, const std::string& destination);

// Output lines with CR and trailing blanks removed.
std::vector<std::string> OutputLines(const std::string& output);
// Every wanted line occurs, in this order (a line matches when it equals the
// wanted text once leading and trailing blanks are removed from both).
::testing::AssertionResult HasLinesInOrder(
    const std::string& output, const std::vector<std::string>& wanted);
bool HasLine(const std::string& output, const std::string& wanted);

// Byte-for-byte comparison that shows the first difference readably.
::testing::AssertionResult SameBytes(const std::string& expected,
                                     const std::string& actual);

// Escapes control and high bytes as \xNN for messages.
std::string Printable(const std::string& bytes);

// ---------------------------------------------------------------------------
// Runs under a changed process environment

// RunPelidor with the command prefixed by `prefix` (e.g. {"prlimit",
// "--fsize=4096"} or {"setpriv", "--reuid=65534", ...}): the prefix runs
// first and executes faketime and the program. Output as with RunPelidor.
RunResult RunPelidorUnder(Board& board, const std::vector<std::string>& prefix);

}  // namespace e2e
