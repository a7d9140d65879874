// End-to-end harness: a throw-away board directory, builders for the files a
// board holds (configuration, RBBS-PC message file) and readers for what the
// program leaves behind (log, stored messages, type-2 packets).
//
// The byte layouts come from tests/support/formats.h, written out from the
// file formats themselves and not taken from the program's sources, so that
// a layout fault in the program shows up as a difference instead of being
// shared by program and test.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../support/formats.h"

namespace e2e {

// ---------------------------------------------------------------------------
// Board directory and running the binaries

// What each test binary is built to run, from programs.cc, the one source
// compiled for each binary on its own: the Linux programs, or (the wine
// build, pelidor_e2e_wine_tests) the Windows programs under wine with the
// Windows stand-in MSGFORM. Every other source is compiled once for both.
extern const bool kUnderWine;       // every run is `faketime ... wine PROGRAM.exe`
extern const char* const kPelidorBinary;
extern const char* const kMsgformBinary;
extern const char* const kDumpBinary;
extern const char* const kStandinBinary;  // "" in the Linux build
extern const char* const kDemoBinary;     // make-demo-board of the same system
// The fault shim (tests/faults/fault_shim.c) for runs with a failing file
// call; "" in the wine build.
extern const char* const kFaultShim;
extern const char* const kTestSourceDir;
// What a program the run starts is called in the board: MSGFORM on Linux,
// MSGFORM.EXE for the Windows program under wine.
inline std::string ProgramName(const std::string& name) {
  return kUnderWine ? name + ".EXE" : name;
}

// The clock every run sees, and the log prefix it gives.
inline constexpr const char* kFakeTime = "1992-01-15 10:30:00";
inline constexpr const char* kShortPrefix = "01-15-1992 10:30:00 PELI ";

// A temporary directory per test: root/board is the board (the current
// directory of the run); root itself holds the captured output of each run
// and whatever a stand-in MSGFORM records, so that listing the board shows
// only what the program made. Removed at the end unless a check failed while
// it existed.
// A path as the program puts it into words: on Windows (under wine) with
// "\" between its parts, on Linux as it is.
inline std::string ShownPath(std::string path) {
  if (kUnderWine) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return path;
}

struct Board {
  std::string root;
  std::string dir;
  int runs = 0;
  int failuresBefore = 0;
  std::string clock = kFakeTime;  // the clock the next run sees

  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Path of a file inside the board ("a/b" relative to the board).
  std::string Path(const std::string& relative) const;
  // The board directory as the program names it: under wine on drive Z:,
  // which is the Unix root, with "\" between its parts.
  std::string Shown() const { return kUnderWine ? ShownPath("Z:" + dir) : dir; }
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

// Under wine: a wineserver must already run outside faketime (started with
// `wineserver -p` by scripts/windows_tests.sh); the fixed clock then reaches
// the Windows program, and its monotonic clock is left real, without which
// wine's waits never end.
//
// Runs the program in the board under the fixed clock with TZ=UTC, stdin
// from /dev/null, stdout and stderr into one file, killed after 20 s.
// `path` replaces PATH in the environment when not empty.
RunResult RunPelidor(Board& board, const std::string& path = "");
// The same with command-line arguments, stdout in `output` and stderr in
// `errors`.
RunResult RunPelidorWith(Board& board, const std::vector<std::string>& args,
                         const std::string& path = "");

// Runs `program` with `args` in the board as RunPelidorWith runs the
// program (stdout in `output`, stderr in `errors`), under wine when
// `underWine`.
RunResult RunProgram(Board& board, const std::string& program,
                     const std::vector<std::string>& args, bool underWine);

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
// File formats: the message file, netmail bodies, stored messages and
// packets come from the tests' one copy of the layouts (tests/support/
// formats.h); these are its names as the end-to-end tests use them.

using testfmt::kHeaderFlag;
using testfmt::kLineEnd;
using testfmt::Header;
using testfmt::Message;
using testfmt::MessageFile;
using testfmt::Fixed;
using testfmt::EncodeHeader;
using testfmt::TextRecords;
using testfmt::BlockCount;
using testfmt::BuildMessageFile;
using testfmt::Marked;
using testfmt::HeaderRecordOf;
using testfmt::ExtractedText;
using testfmt::MarkHeaderRecord;

// Record 1 with the first header and end record as decimal text.
std::string CheckpointRecord(int firstHeader, int endRecord,
                             const std::string& nodeCount);
// Same length, and every 128-byte record that differs is an unsent header
// (flag 225, ":" at position 64) that now holds its marked form; in a
// partial last record only the bytes the file holds.
::testing::AssertionResult OnlyHeadersMarked(const std::string& before,
                                             const std::string& after);

// Writes PELIDOR.CFG and the message file MSGS, and makes the directories
// "netmail" and "outbound".
void PrepareBoard(const Board& board, const std::vector<std::string>& config,
                  const MessageFile& file);

// The message file with every message marked.
std::string AllMarked(const MessageFile& file);
// A sound packet for 1:100/1 from 1:234/56 holding one message, as a mailer
// would leave it.
std::string ExistingPacket();

using testfmt::MsgidSerial;
using testfmt::MsgidLine;
using testfmt::IntlLine;
using testfmt::FmptLine;
using testfmt::ToptLine;
using testfmt::TearLine;
using testfmt::Kludges;
using testfmt::ExpectedBody;
using testfmt::DateTimeField;

using testfmt::StoredMessage;
using testfmt::EncodeStoredMessage;
using testfmt::DecodeStoredMessage;

// Joe Sender at 2:345/6 writes to `to` at 1:`destNet`/`destNode` on
// 15 Jan 92, as a tosser stores it: no attribute and no text yet.
StoredMessage FromJoeSender(const std::string& to, int destNet, int destNode);

using testfmt::PacketHeader;
using testfmt::PackedMessage;
using testfmt::Packet;
using testfmt::EncodePacket;
using testfmt::ParsePacket;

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
using testfmt::Printable;

// ---------------------------------------------------------------------------
// The board the import tests post into, and the letter they post

// The board's own layout: one node record, the first message at record 3,
// 75-81 the next free record, 82-88 the last record (kImportLastRecord), at
// most 100 messages, the file filled with blank records up to the last.
inline constexpr int kImportLastRecord = 40;
// Record 1 with the last message number (1-8) and the next free record.
std::string ImportCheckpoint(int lastNumber, int nextFree);
// The board with no message; the node record in `nodeState` ('I' idle).
std::string ImportBoardFile(char nodeState = 'I');
// The board after messages were posted from record 3 on.
std::string ImportBoardWithPosted(int lastNumber, const std::string& records);
// The header and text records the board gets for Joe Sender's letter
// (09:00 on 01-15-92, subject HELLO) posted as message `number` to `to`.
std::string ImportedRecords(int number, const std::string& to, const std::vector<std::string>& lines);
// The text lines of that letter from 2:345/6, ending in `text`.
std::vector<std::string> HelloLines(const std::string& text = "Hello Bob.");
// Every file below `dir` with its bytes (directories end in "/").
std::map<std::string, std::string> TreeContents(const std::string& dir);
// Message n of a board (numbered as the board writes it) whose first line
// is `to`.
Message Numbered(int n, const std::string& to);
// Whether the header record at `record` of the message file's bytes carries
// the export mark.
bool MarkedAt(const std::string& bytes, int record);
// A packet from zone:net/node to the board (1:234/56), dated 1992.
Packet PacketFrom(int zone, int net, int node, std::vector<PackedMessage> messages);
// The mode bits of the entry at `path` ("0640"), not through a link; ""
// when it is missing.
std::string ModeOf(const std::string& path);

// ---------------------------------------------------------------------------
// Busy flags

// The contents of a busy flag of Pelidor's own on this machine, held by
// `pid`: "Pelidor <host> <boot id> <pid>" and a line feed.
std::string OwnFlag(long pid);
// The id of a process that has ended and been reaped.
pid_t EndedPid();
std::string HostName();
std::string BootId();  // "-" when the system does not tell

// ---------------------------------------------------------------------------
// Runs under a changed process environment

// RunPelidor with the command prefixed by `prefix` (e.g. {"prlimit",
// "--fsize=4096"} or {"setpriv", "--reuid=65534", ...}): the prefix runs
// first and executes faketime and the program. Output as with RunPelidor.
RunResult RunPelidorUnder(Board& board, const std::vector<std::string>& prefix);
// The same with command-line arguments, stdout in `output`, stderr in
// `errors`.
RunResult RunPelidorWithUnder(Board& board, const std::vector<std::string>& args,
                              const std::vector<std::string>& prefix);

}  // namespace e2e
