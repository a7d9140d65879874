// The run state: the parts of one run, each beside the code that owns it.
// The settings are read once and then only read; the scan position belongs
// to the search, the outgoing message to assembly, the writers' hold to the
// writers; what the run holds open is listed here. Values a pass does not
// set keep what the previous pass left in them.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.h"
#include "console/screen.h"
#include "msgbase/scan.h"
#include "netmail/assembly.h"
#include "netmail/writers.h"
#include "platform/files.h"
#include "run/run_log.h"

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
  kEndLine,       // the log's end line
};

// What the run holds open.
struct Held {
  Screen screen;
  RunLog log;
  RecordFile messageBase;
  WriterHold writer;
  OutputFile letterFile;
};

struct RunState {
  Settings settings;
  int16_t ownZone = 0;
  ScanPosition scan;
  MessageText text;
  Outgoing msg;
  Held held;

  Trap trap = Trap::kNone;
  uint32_t serialReservedUpTo = 0;  // serials below this are on disk in PELIDOR.MID
  long exportCount = 0;      // messages written out in this run
  long notExportedCount = 0;  // messages found, reported and marked without going out
};

}  // namespace pel
