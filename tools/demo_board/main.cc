// make-demo-board [--records N] [--] DIR [MSGFORM_PATH]
// make-demo-board --reply [--] DIR
// make-demo-board --help
//
// Makes (or resets) a small board to try the program on: PELIDOR.CFG with
// every setting explained, the netmail, outbound, inbound and bad
// directories, and an RBBS-PC message file holding one message of each kind
// the program treats differently, laid out as the board's CONFIG makes it
// (one node record, blank records up to record N, 100 unless --records says
// otherwise). Run the program from inside DIR. Running this again puts the
// board back into the same fresh state: the log, the dupe base, the
// write-ahead record, a left-over letter file and every file in the board's
// directories are removed first. With MSGFORM_PATH, DIR/MSGFORM becomes a link to that
// letter poster (on Windows, DIR/MSGFORM.EXE a copy of it), so that
// ELVISMODE 1 can post its letters.
//
// --reply puts into the demo board's inbound a reply to one of its
// messages, as the mailer leaves one there: a type-2 packet from the
// board's uplink, 1:234/1, to the board, holding Bob Jones's answer from
// 1:100/200 to John Smith, for `pelidor --import` to post.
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
#include "fido/builders.h"
#include "fido/layout.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "platform/system.h"
#include "text/failure.h"
#include "text/rules.h"


namespace {

const char kMarker[] = "; Pelidor demo board";
const char kMessageFile[] = "NETMAILM.DEF";

// The board's directories, created empty. The program needs NETMAIL and
// OUTBOUND to exist, and INBOUND and BADDIR for an import; the zone and
// point directories are made here as well, in lower case as binkd and the
// program name them: binkd sends nothing from an upper-case 00EA0237.PNT.
const char* const kDirectories[] = {"netmail", "outbound", "outbound/00ea0237.pnt", "outbound.002",
                                    "inbound", "bad"};
const char kInbound[] = "inbound";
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
    "; INBOUND: where pelidor --import takes the packets the mailer received",
    "; (make-demo-board --reply puts a reply there)",
    "INBOUND inbound",
    "; BADDIR: a directory of its own, where the import sets aside packets it",
    "; cannot post and keeps mail for other systems",
    "BADDIR bad",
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
//
// The last record is 100 unless --records gives another. The board counts
// records up to 32767, and a new message must end 3 records before the
// last: the demo's own messages need the records up to the one before
// their next free record and those 3 after. The most messages is the
// number of records, up to the 999 the board keeps track of.
constexpr long kDefaultLastRecord = 100;
constexpr long kMostRecords = 32767;
constexpr long kMostMessagesTracked = 999;
constexpr long kSpareRecords = 3;
constexpr long kFirstMessageRecord = 3;

std::string BuildMessageFile(const std::vector<DemoMessage>& messages, long lastRecord, long& nextFree) {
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
  checkpoint = pel::WithCheckpointNumber(checkpoint, pel::kEndRecordField, lastRecord);
  checkpoint = pel::WithCheckpointNumber(checkpoint, pel::kMaxMessagesField,
                                         lastRecord < kMostMessagesTracked ? lastRecord : kMostMessagesTracked);
  checkpoint = pel::WithCheckpointNumber(checkpoint, pel::kNodeCountField, 1);
  // The node record: nobody on (I at 57).
  std::string node(pel::kRecordSize, ' ');
  node[56] = 'I';
  std::string file = checkpoint + node + body;
  file.resize(static_cast<size_t>(lastRecord) * pel::kRecordSize, ' ');
  return file;
}

// The record after the demo's messages.
long MessagesEnd(const std::vector<DemoMessage>& messages) {
  long records = 0;
  for (const DemoMessage& m : messages) {
    records += 1 + static_cast<long>(pel::EncodeTextRecords(m.lines).size() / pel::kRecordSize);
  }
  return kFirstMessageRecord + records;
}

// The fewest records a demo board may have: its messages and the spare
// records after them.
long FewestRecords() { return MessagesEnd(DemoMessages()) - 1 + kSpareRecords; }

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

// A directory this tool made: its configuration, a regular file (a link to
// one is followed), starts with the marker.
bool IsDemoBoard(const std::string& dir) {
  if (!pel::IsDirectory(dir)) return false;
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

// A directory we may reset: missing, empty, or one this tool made.
bool IsOursOrEmpty(const std::string& dir) {
  if (pel::LookAtEntry(dir).kind == pel::EntryKind::kMissing) return true;
  if (!pel::IsDirectory(dir)) return false;
  if (pel::ListDirectory(dir).empty()) return true;
  return IsDemoBoard(dir);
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

int Make(const std::string& dir, const std::string& msgform, long lastRecord) {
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
  for (const char* name :
       {"PELIDOR.LOG", "PELIDOR.LTR", "PELIDOR.DUP", "PELIDOR.JNL", "MSGFORM", "MSGFORM.EXE", "NETMAIL.DEF"}) {
    RemoveIfThere(pel::PathIn(dir, name));
  }
  std::string placed;
  if (!msgformTarget.empty()) placed = pel::PlaceProgramIn(msgformTarget, dir, "MSGFORM");

  std::string config;
  for (const char* line : kConfig) config += std::string(line) + "\r\n";
  WriteFileBytes(pel::PathIn(dir, "PELIDOR.CFG"), config);

  std::vector<DemoMessage> messages = DemoMessages();
  long nextFree = 0;
  WriteFileBytes(pel::PathIn(dir, kMessageFile), BuildMessageFile(messages, lastRecord, nextFree));

  // A link on POSIX systems; on Windows the poster is copied (see
  // PlaceProgramIn), and the words say so.
  std::string poster = "no MSGFORM (letters cannot be posted)";
  if (!msgformTarget.empty()) {
    const std::string name = placed.substr(placed.rfind('/') + 1);
    poster = pel::ThisSystem() == pel::HostSystem::kWindows
                 ? name + " copied from " + pel::ShownPath(msgformTarget)
                 : name + " -> " + msgformTarget;
  }
  std::printf("make-demo-board: %s ready: %s holds %zu messages in records %ld-%ld of %ld, %s\n",
              dir.c_str(), kMessageFile, messages.size(), kFirstMessageRecord, nextFree - 1, lastRecord,
              poster.c_str());
  return 0;
}

// The reply of --reply: Bob Jones at 1:100/200 answers John Smith's first
// demo message, and the board's uplink 1:234/1 carries it to the board,
// 1:234/567, in a type-2 packet without a password (the demo sets no
// PKTPWD). The packet is named as a mailer names what it receives, eight
// hexadecimal digits and .pkt; the message is private, with its MSGID.
constexpr long kUplinkZone = 1, kUplinkNetNumber = 234, kUplinkNode = 1;
constexpr long kBoardNode = 567;
constexpr long kReplyNet = 100, kReplyNode = 200;
const char kReplyPacket[] = "0badcafe.pkt";

std::string ReplyPacket() {
  using V = pel::PacketValue;
  pel::PacketHeaderValues h;
  h[V::kOrigNode] = kUplinkNode;
  h[V::kDestNode] = kBoardNode;
  h[V::kYear] = 1992;
  h[V::kMonth] = 0;  // January, counted from 0
  h[V::kDay] = 15;
  h[V::kHour] = 8;
  h[V::kMinute] = 30;
  h[V::kSecond] = 0;
  h[V::kPacketType] = 2;
  h[V::kOrigNet] = kUplinkNetNumber;
  h[V::kDestNet] = kUplinkNetNumber;
  h[V::kProductLow] = pel::kProductCode & 0xFF;
  h[V::kOrigZone] = kUplinkZone;
  h[V::kDestZone] = kUplinkZone;

  pel::MessageValues m;
  m.number[pel::kPmType] = pel::kPackedMessageType;
  m.number[pel::kPmOrigNode] = kReplyNode;
  m.number[pel::kPmDestNode] = kBoardNode;
  m.number[pel::kPmOrigNet] = kReplyNet;
  m.number[pel::kPmDestNet] = kUplinkNetNumber;
  m.number[pel::kPmAttribute] = 1;  // private
  m.text[pel::kPmDateTime] = "15 Jan 92  08:29:41";
  m.text[pel::kPmTo] = "John Smith";
  m.text[pel::kPmFrom] = "Bob Jones";
  m.text[pel::kPmSubject] = "Re: Lunch on Friday";
  m.text[pel::kPmText] =
      "\x01MSGID: 1:100/200 2b1c4e07\r"
      "Hi John,\r"
      "\r"
      "Friday suits me: noon at the usual place?\r"
      "\r"
      "Bob\r";
  return pel::EncodePacketHeader(h) + pel::EncodePackedMessage(m) + std::string(pel::kPacketEndSize, '\0');
}

int Reply(const std::string& dir) {
  if (!IsDemoBoard(dir)) {
    std::fprintf(stderr,
                 "make-demo-board: %s is no demo board; make one first with make-demo-board %s\n",
                 dir.c_str(), dir.c_str());
    return 1;
  }
  const std::string inbound = pel::PathIn(dir, kInbound);
  pel::MakeDirectories(inbound);
  const std::string packet = pel::PathIn(inbound, kReplyPacket);
  WriteFileBytes(packet, ReplyPacket());
  std::printf("make-demo-board: %s: a reply from Bob Jones (1:100/200) to John Smith, "
              "carried by the uplink %ld:%ld/%ld to the board; pelidor --import posts it\n",
              pel::ShownPath(packet).c_str(), kUplinkZone, kUplinkNetNumber, kUplinkNode);
  return 0;
}

const char kUsage[] =
    "usage: make-demo-board [--records N] [--] DIR [MSGFORM_PATH]\n"
    "       make-demo-board --reply [--] DIR\n"
    "       make-demo-board --help\n"
    "Makes (or resets) a demo board in DIR; with MSGFORM_PATH, DIR/MSGFORM\n"
    "links to that letter poster (on Windows, DIR/MSGFORM.EXE is a copy of it).\n"
    "  --records N  the message file's last record (default 100; 17 to 32767);\n"
    "               100 records take about 25 short replies\n"
    "  --reply      put a reply to the demo's first message into DIR/inbound,\n"
    "               as the mailer leaves a packet, for pelidor --import\n"
    "The manual: man make-demo-board.\n";

constexpr int kUsageError = 64;

// The number of records --records gives, or 0 when `text` is none the
// board can have; `why` then says why in words.
long RecordsOption(const std::string& text, std::string& why) {
  const long fewest = FewestRecords();
  long value = 0;
  bool digits = !text.empty() && text.size() <= 5;
  for (char c : text) {
    if (c < '0' || c > '9') digits = false;
  }
  if (digits) value = std::stol(text);
  if (!digits || value < fewest || value > kMostRecords) {
    why = "--records takes the message file's last record, a number from " + std::to_string(fewest) +
          " (the demo's messages end at record " + std::to_string(fewest - kSpareRecords) + ", and " +
          std::to_string(kSpareRecords) + " records must stay free after them) to " +
          std::to_string(kMostRecords) + " (the most the board counts), not \"" + text + "\"";
    return 0;
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> operands;
  bool options = true;
  bool reply = false;
  long records = kDefaultLastRecord;
  bool recordsGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && arg == "--reply") {
      reply = true;
    } else if (options && (arg == "--records" || arg.compare(0, 10, "--records=") == 0)) {
      std::string value;
      if (arg.size() > 9) {
        value = arg.substr(10);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        std::fprintf(stderr, "make-demo-board: --records needs a number of records\n%s", kUsage);
        return kUsageError;
      }
      std::string why;
      recordsGiven = true;
      records = RecordsOption(value, why);
      if (records == 0) {
        std::fprintf(stderr, "make-demo-board: %s\n%s", why.c_str(), kUsage);
        return kUsageError;
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "make-demo-board: unknown option %s\n%s", arg.c_str(), kUsage);
      return kUsageError;
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.empty() || operands.size() > (reply ? 1u : 2u) || (reply && recordsGiven)) {
    if (reply && recordsGiven) {
      std::fputs("make-demo-board: --reply makes no board; give --records when the board is made\n", stderr);
    }
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  try {
    if (reply) return Reply(operands[0]);
    return Make(operands[0], operands.size() == 2 ? operands[1] : "", records);
  } catch (const pel::Failure& f) {
    if (!f.what.empty()) {
      std::fprintf(stderr, "make-demo-board: %s\n", f.what.c_str());
    } else {
      std::fprintf(stderr, "make-demo-board: failed with error %d\n", f.code);
    }
  }
  return 1;
}
