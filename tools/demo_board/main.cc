// make-demo-board [--] DIR [MSGFORM_PATH]
// make-demo-board --help
//
// Makes (or resets) a small board to try the program on: PELIDOR.CFG with
// every setting explained, the netmail and outbound directories, and an
// RBBS-PC message file holding one message of each kind the program treats
// differently, laid out as the board's CONFIG makes it (one node record,
// blank records up to record 100). Run the program from inside DIR.
// Running this again puts the board back into the same fresh state: the
// log, a left-over letter file and every file in the output directories
// are removed first. With MSGFORM_PATH, DIR/MSGFORM becomes a link to
// that letter poster (on Windows, DIR/MSGFORM.EXE a copy of it), so that
// ELVISMODE 1 can post its letters.
//
// A directory that holds other things than a demo board is left alone.
// An argument starting with "-" is an option: --help prints the usage,
// anything else is refused (exit 64), so that a mistyped option never
// becomes a directory; "--" lets a directory name start with "-".
#include <cstdio>
#include <string>
#include <vector>

#include "msgbase/posting.h"
#include "msgbase/records.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "text/failure.h"
#include "text/rules.h"


namespace {

const char kMarker[] = "; Pelidor demo board";
const char kMessageFile[] = "NETMAILM.DEF";

// Output directories, created empty. The program needs NETMAIL and OUTBOUND
// to exist; the zone and point directories are made here as well, in lower
// case as binkd and the program name them: binkd sends nothing from an
// upper-case 00EA0237.PNT.
const char* const kDirectories[] = {"netmail", "outbound", "outbound/00ea0237.pnt", "outbound.002"};
// The upper-case directories of earlier demo boards, removed on a reset so
// that no name is there twice in different letter case.
const char* const kOldDirectories[] = {"NETMAIL", "OUTBOUND", "OUTBOUND.002"};

const char* const kConfig[] = {
    kMarker,
    "; (made by make-demo-board; running it again resets the board)",
    ";",
    "; SYSOP: the sysop's name; it replaces a sender called SYSOP, and hack",
    "; warnings are written to it",
    "SYSOP Demo Sysop",
    "; MSGBASE: the RBBS-PC message file that holds the board's netmail",
    "MSGBASE NETMAILM.DEF",
    "; ELVISMODE: 1 posts hack warnings and failure letters through MSGFORM",
    "; into the message file; 0 posts nothing",
    "ELVISMODE 0",
    "; EXPLETIVE: the first word of every problem report",
    "EXPLETIVE Rats!",
    "; KILLSENT: 1 gives stored messages the Kill/Sent attribute",
    "KILLSENT 1",
    "; NETMAIL: the mailer's directory of stored (.MSG) messages",
    "NETMAIL netmail",
    "; ADDRESS: the board's main address, zone:net/node",
    "ADDRESS 1:234/567",
    "; FLAVOR: MSG writes stored messages; OUT, CUT, HUT, DUT or IUT writes",
    "; outbound packets with that extension; any other value stops the run",
    "FLAVOR OUT",
    "; OUTBOUND: the Binkley outbound directory; other zones go to",
    "; outbound.zzz beside it (zone in three hex digits), points of this node",
    "; to outbound/nnnnnnnn.pnt",
    "OUTBOUND outbound",
    "; BUSY: WAIT leaves a message for a node the mailer is busy with",
    "; unmarked for the next run; NETMAIL writes it to NETMAIL for a tosser",
    "BUSY WAIT",
    "; AKA1 to AKA9: further addresses; mail to another zone is sent from the",
    "; first one in that zone",
    "AKA1 2:250/1",
    "; INTL: 1 writes the INTL kludge line on every message, not only",
    "; between zones",
    "INTL 0",
};

struct DemoMessage {
  const char* status;
  const char* from;
  const char* to;
  const char* time;  // the 6th character is the export mark
  const char* date;
  const char* subject;
  std::vector<std::string> lines;
};

// One message of each kind the program treats differently: mail to its own
// zone, to another zone, to a point of this node, one already exported, one
// without a destination line, one with a control-A byte.
std::vector<DemoMessage> DemoMessages() {
  // clang-format off
  return {
      {"*", "JOHN SMITH", "BOB JONES", "21:04:17", "01-14-92", "Lunch on Friday",
       {"TO: 1:100/200", "Hi Bob,", "", "Are we still on for Friday?", "", "John"}},
      {"*", "MARY BROWN", "IVAN PETROV", "22:41:03", "01-14-92", "Greetings from Ohio",
       {"TO: 2:5020/1", "Hello Ivan,", "", "this one goes to zone 2, so it is sent from",
        "the board's zone 2 address.", "", "Mary"}},
      {" ", "MARY BROWN", "ALL", "08:15.42", "01-10-92", "Old news*",
       {"TO: 1:100/200", "Exported by an earlier run; the program passes it over."}},
      {"*", "TOM GREEN", "BOB JONES", "23:30:55", "01-14-92", "Forgot the address",
       {"Hi Bob, this should have gone to 1:100/200,", "but the first line names no address."}},
      {"*", "JOHN SMITH", "SAM POINT", "07:02:29", "01-15-92", "Hello point",
       {"TO: 1:234/567.2", "Sam,", "", "mail for a point of this node lands in its .PNT",
        "directory.", "", "John"}},
      {"*", "EVE HACKER", "BOB JONES", "09:59:01", "01-15-92", "Nothing to see here",
       {"TO: 1:100/200", std::string("\x01") + "INTL 1:100/200 9:999/999",
        "A forged kludge line: the control-A byte is blanked out."}},
  };
  // clang-format on
}

// The message file as the board's CONFIG lays it out: the checkpoint, one
// node record (idle), the messages from record 3, and blank records up to
// the last record. The checkpoint keeps the board's own numbers: the last
// message number (1-8), the next free record (75-81), the last record
// (82-88) and the most messages (89-95). `nextFree` gets the record after
// the last message.
constexpr long kLastRecord = 100;
constexpr long kMostMessages = 100;
constexpr long kFirstMessageRecord = 3;

std::string BuildMessageFile(const std::vector<DemoMessage>& messages, long& nextFree) {
  std::string body;
  long number = 0;
  for (const DemoMessage& m : messages) {
    std::string text = pel::EncodeTextRecords(m.lines);
    pel::HeaderRecord h;
    h.Status = m.status;
    h.MsgNumber = pel::MessageNumberText(++number);
    h.FromName = m.from;
    h.ToName = m.to;
    h.MsgTime = m.time;
    h.Field67 = " ";
    h.MsgDate = m.date;
    h.Subject = m.subject;
    // Private messages are kept private by ^READ^, as the board writes them.
    h.Field101 = std::string(m.status) == "*" ? "^READ^" : "";
    h.HeaderFlag = std::string(1, static_cast<char>(pel::kHeaderMessage));
    h.BlockCountText = pel::BlockCountText(1 + static_cast<long>(text.size() / pel::kRecordSize));
    body += pel::EncodeHeader(h) + text;
  }
  nextFree = kFirstMessageRecord + static_cast<long>(body.size() / pel::kRecordSize);
  std::string checkpoint(pel::kRecordSize, ' ');
  checkpoint = pel::WithCheckpointNumber(checkpoint, pel::kLastMessageNumberField, number);
  checkpoint = pel::WithCheckpointNumber(checkpoint, pel::kFirstHeaderRecordField, kFirstMessageRecord);
  checkpoint = pel::WithCheckpointNumber(checkpoint, pel::kNextFreeRecordField, nextFree);
  checkpoint = pel::WithCheckpointNumber(checkpoint, pel::kEndRecordField, kLastRecord);
  checkpoint = pel::WithCheckpointNumber(checkpoint, pel::kMaxMessagesField, kMostMessages);
  checkpoint = pel::WithCheckpointNumber(checkpoint, pel::kNodeCountField, 1);
  // The node record: nobody on (I at 57).
  std::string node(pel::kRecordSize, ' ');
  node[56] = 'I';
  std::string file = checkpoint + node + body;
  file.resize(static_cast<size_t>(kLastRecord) * pel::kRecordSize, ' ');
  return file;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  pel::OutputFile out;
  pel::CreateOrReplace(out, path);
  try {
    pel::WriteOutput(out, bytes);
    pel::CommitOutput(out);
  } catch (...) {
    pel::AbandonOutput(out);
    throw;
  }
}

// A directory we may reset: missing, empty, or one this tool made.
bool IsOursOrEmpty(const std::string& dir) {
  if (pel::LookAtEntry(dir).kind == pel::EntryKind::kMissing) return true;
  if (!pel::IsDirectory(dir)) return false;
  if (pel::ListDirectory(dir).empty()) return true;
  // Its configuration, a regular file (a link to one is followed), starts
  // with the marker.
  std::string text;
  try {
    pel::FileHandle config = pel::OpenRegularForReading(pel::PathIn(dir, "PELIDOR.CFG"), true);
    if (!pel::HandleOpen(config)) return false;
    int err = 0;
    text = pel::ReadAt(config, 0, sizeof kMarker - 1, err);
    pel::CloseHandle(config);
  } catch (const pel::Failure&) {
    return false;
  }
  return text.compare(0, sizeof kMarker - 1, kMarker) == 0;
}

// Whether a regular file (a link to one is followed) may be read at `path`.
bool IsRegularFile(const std::string& path) {
  try {
    pel::FileHandle file = pel::OpenRegularForReading(path, true);
    const bool regular = pel::HandleOpen(file);
    pel::CloseHandle(file);
    return regular;
  } catch (const pel::Failure&) {
    return false;
  }
}

// Removes a file (or a link) that may be there.
void RemoveIfThere(const std::string& path) {
  if (int err = pel::RemoveFileIfThere(path)) pel::RaiseOsError(err, "remove", path);
}

void RemoveFilesIn(const std::string& dir) {
  if (!pel::IsDirectory(dir)) return;
  for (const pel::DirEntry& e : pel::ListDirectory(dir)) {
    if (!e.isDirectory) RemoveIfThere(pel::PathIn(dir, e.name));
  }
}

int Make(const std::string& dir, const std::string& msgform) {
  if (!IsOursOrEmpty(dir)) {
    std::fprintf(stderr,
                 "make-demo-board: %s holds something other than a demo board; "
                 "give a new or empty directory\n",
                 dir.c_str());
    return 1;
  }
  std::string msgformTarget;
  if (!msgform.empty()) {
    msgformTarget = pel::AbsolutePath(msgform);
    if (!IsRegularFile(msgformTarget)) {
      std::fprintf(stderr, "make-demo-board: no letter poster at %s\n", msgform.c_str());
      return 1;
    }
  }

  pel::MakeDirectories(dir);
  for (const char* name : kOldDirectories) {
    const std::string old = pel::PathIn(dir, name);
    if (pel::LookAtEntry(old).kind == pel::EntryKind::kDirectory) pel::RemoveTree(old);
  }
  for (const char* name : kDirectories) {
    pel::MakeDirectories(pel::PathIn(dir, name));
    RemoveFilesIn(pel::PathIn(dir, name));
  }
  for (const char* name : {"PELIDOR.LOG", "PELIDOR.LTR", "MSGFORM", "MSGFORM.EXE", "NETMAIL.DEF"}) {
    RemoveIfThere(pel::PathIn(dir, name));
  }
  std::string placed;
  if (!msgformTarget.empty()) placed = pel::PlaceProgramIn(msgformTarget, dir, "MSGFORM");

  std::string config;
  for (const char* line : kConfig) config += std::string(line) + "\r\n";
  WriteFileBytes(pel::PathIn(dir, "PELIDOR.CFG"), config);

  std::vector<DemoMessage> messages = DemoMessages();
  long nextFree = 0;
  WriteFileBytes(pel::PathIn(dir, kMessageFile), BuildMessageFile(messages, nextFree));

  std::printf("make-demo-board: %s ready: %s holds %zu messages in records %ld-%ld, %s\n",
              dir.c_str(), kMessageFile, messages.size(), kFirstMessageRecord, nextFree - 1,
              msgformTarget.empty() ? "no MSGFORM (letters cannot be posted)"
                                    : (placed.substr(placed.rfind('/') + 1) + " -> " + msgformTarget).c_str());
  return 0;
}

const char kUsage[] =
    "usage: make-demo-board [--] DIR [MSGFORM_PATH]\n"
    "       make-demo-board --help\n"
    "Makes (or resets) a demo board in DIR; with MSGFORM_PATH, DIR/MSGFORM\n"
    "links to that letter poster.\n";

constexpr int kUsageError = 64;

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> operands;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "make-demo-board: unknown option %s\n%s", arg.c_str(), kUsage);
      return kUsageError;
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.empty() || operands.size() > 2) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  try {
    return Make(operands[0], operands.size() == 2 ? operands[1] : "");
  } catch (const pel::Failure& f) {
    if (!f.what.empty()) {
      std::fprintf(stderr, "make-demo-board: %s\n", f.what.c_str());
    } else {
      std::fprintf(stderr, "make-demo-board: failed with error %d\n", f.code);
    }
  }
  return 1;
}
