// The run state: the parts of one run, each beside the code that owns it.
// The settings are read once and then only read; the scan position belongs
// to the search, the outgoing message to assembly, the writers' hold to the
// writers; what the run holds open is listed here. Values a pass does not
// set keep what the previous pass left in them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <set>
#include <vector>

#include "commit/overlay.h"
#include "run/mood.h"
#include "config/settings.h"
#include "console/screen.h"
#include "msgbase/posting.h"
#include "msgbase/scan.h"
#include "outbound/assembly.h"
#include "inbound/dupe_base.h"
#include "outbound/group_bound.h"
#include "commit/journal_export.h"
#include "outbound/targets.h"
#include "outbound/serial_state.h"
#include "outbound/writers.h"
#include "platform/files.h"
#include "run/run_log.h"
#include "text/failure.h"

namespace pel {

// The error traps. Exactly one is in force from the start of the run on;
// the loop installs each before the step it guards, nothing restores the
// one before.
enum class Trap {
  kNone,
  kConfig,
  kCheckpoint,
  kMessageHeader,
  kTextExtract,
  kHackWarning,   // the warning and its letter: the message goes on
  kBarfing,       // the failure letter, and what follows a hack warning
  kAkaMatching,
  kOriginHex,
  kDestinationHex,
  kAttributes,
  kTimeDate,
  kTruncate,
  kSerialReserve,  // the MSGID serials written ahead to PELIDOR.MID
  kKludge,
  kAllCaps,
  kNetmailArea,
  kOutboundArea,
  kNetmailLog,    // the export line after a stored message was written
  kOutboundLog,   // the export line after a packet was written
  kMarking,
  kNetmailGroup,  // writing a group of stored messages and marking them
  kOutboundGroup, // writing a group of packed messages and marking them
  kEndLine,       // the log's end line
  kRequeue,       // pelidor --requeue: finding and unmarking the messages
  kInboundPacket, // pelidor --import: listing INBOUND, reading a packet, setting one aside
  kPosting,       // pelidor --import: the packet's messages into the message file
  kDupeBase,      // pelidor --import: PELIDOR.DUP read and written
};

// What the run holds open.
struct Held {
  Screen screen;
  RunLog log;
  RecordFile messageBase;
  WriterHold writer;
  OutputFile letterFile;
};

// What became of one message, in words: the check's verdict for it, and
// what the run itself did.
struct PassVerdict {
  enum Kind {
    kExported,   // written where `where` says
    kDiverted,   // written to the netmail directory instead; `why` says why
    kRefused,    // a fault of its own: reported, marked, never tried again
    kOwnLetter,  // a letter Pelidor posted: marked, never meant to go out
    kLeft,       // left unmarked for the next run; the run ends there
    kWaitsForConfig,  // left unmarked until PELIDOR.CFG is fixed; the run goes on
    kWaits,      // BUSY WAIT: left unmarked for the next run; `why` says why; the run goes on
    kStops,      // the run stops at it; it stays for the next run
  } kind = kExported;
  int16_t record = 0;
  std::string number, from, to;  // as the header holds them
  std::string where;
  std::string why;
  std::string links;  // what the link keys do to it, in words
  bool destinationProblem = false;  // kWaits: for its destination to be fixed, not for a busy flag
};

// A message of the open group to be marked once the group's outputs are on
// disk (exported ones, and ones refused or Pelidor's own letters).
using GroupMark = RecordMark;

// The open group of messages and the write-ahead record (PELIDOR.JNL).
struct OpenGroup {
  uint64_t seq = 0;       // of the last block written
  FileHandle journal;  // PELIDOR.JNL, once this run has appended to it
  // A record on disk that must stay whatever ends the run: the one found
  // at the start until it is settled (a run that stops before that point
  // keeps it unread), or a group of this run left unfinished.
  bool unsettled = true;
  std::string reportNumber;  // while the group is written: its first message's number
  // Failures after the group's outputs were written, which cost its
  // messages nothing: a log line that could not be written, a letter that
  // could not be posted. Reported under their own traps once it is closed.
  std::vector<std::pair<bool, Failure>> after;  // true: a letter
  std::vector<JournalEntry> entries;
  uint64_t stagedLength = 0;  // the lengths of `entries`' outputs, summed as each is staged
  std::vector<JournalLetter> letters;
  std::vector<GroupMark> marks;
  // Messages whose output a stopped run may have delivered: written again
  // with the serial they were first given.
  std::map<int16_t, JournalCarried> carried;
  // A group whose output finds the disk changed since it was planned (a
  // packet replaced or grown, a name taken) is taken back and its messages
  // are planned again, once: `mayHandBack` while the run can go back to
  // them, `handedBack` from then until a group closes, `replan` until the
  // run has gone back.
  bool mayHandBack = false;
  bool handedBack = false;
  bool replan = false;
};

// What an import keeps from one step to the next: the dupe base as read
// and as its steps leave it; the message file as the last posting was
// planned on. (What the check's told steps would have left is the run's
// overlay, RunState::told.)
struct ImportHeld {
  bool dupesRead = false;
  std::vector<DupeEntry> dupes;
  FileAsRead planned;
  // A stopped import's record was settled in this run (the check: told so),
  // so what stands at its name is no export's.
  bool recordSettled = false;
  // Settling that record kept mail for another system in BADDIR: the run
  // ends with exit 2, as an import that keeps such mail itself does,
  // unless it ends worse.
  bool settledAside = false;
  // The import went through every packet and stored message (it did not
  // stop): what its check's verdict tells apart.
  bool wentThrough = false;
};

struct RunState {
  Settings settings;
  OwnAddresses ownAddresses;  // read with the settings
  int16_t ownZone = 0;
  double mainZone = 0;  // ZoneValue of ADDRESS, which every message is first sent from
  ScanPosition scan;
  MessageText text;
  Outgoing msg;
  Held held;

  Trap trap = Trap::kNone;
  Failure lastFailure{kInternalError};  // the failure the traps handled last

  // Whether the run's phases do or tell (pelidor --check: plans told
  // instead of applied, log lines kept in `held.log` instead of written),
  // bound once where the run starts (run/mood.h).
  Mood mood = RunMood();
  // What the commits the check told would have left (commit/tell.h),
  // which what is planned after them reads through.
  Overlay told;
  int exitCode = 0;                    // what the run returned
  PassVerdict verdict;                 // of the message in hand
  std::vector<PassVerdict> verdicts;   // every message the check met, for its report
  std::vector<std::string> warnings;   // what deserves a look, in words
  bool heldElsewhere = false;  // another run held the message file to the end of the wait
  WaitingMessage waiting;              // kept in PELIDOR.MID with the serial
  std::vector<std::string> hackLetterRows;  // the warning to the operator, posted after the mark
  SerialBlock serials;              // the run's own MSGID serials and their reservation
  bool markedEarly = false;         // the message in hand was marked with its letter
  OpenGroup group;
  GroupLimits groupLimits;  // where a group ends (outbound/group_bound.h)
  long exportCount = 0;      // messages written out in this run
  long notExportedCount = 0;  // messages found, reported and marked without going out
  long configWaitingCount = 0;  // messages left unmarked for PELIDOR.CFG's faults
  long destinationWaitingCount = 0;  // BUSY WAIT: messages left unmarked for a destination's problem
  ImportHeld imports;
};

}  // namespace pel
