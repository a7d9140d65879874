// The run state: the one set of program-wide values that the phases of a
// run fill in order and later phases read. Values a pass does not set keep
// what the previous pass left in them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "address/fido_address.h"
#include "console/screen.h"
#include "msgbase/records.h"
#include "netmail/numbering.h"
#include "platform/dir_listing.h"
#include "platform/files.h"
#include "run/run_log.h"

namespace pel {

// The error traps. Exactly one is in force from the start of the run on;
// installing one replaces the one before, nothing restores it.
enum class Trap {
  kNone,
  kConfig,
  kCheckpoint,
  kMessageHeader,
  kTextExtract,
  kBarfing,
  kAkaMatching,
  kOriginHex,
  kDestinationHex,
  kTimeDate,
  kKludge,
  kAllCaps,
  kNetmailArea,
  kOutboundArea,
  kMarking,
};

struct RunState {
  // Settings from PELIDOR.CFG.
  std::string SysopName;
  std::string MessageBasePath;
  int16_t NoticesMode = 0;
  std::string Expletive;
  int16_t KillSentFlag = 0;
  std::string NetmailDir;
  std::string MainAddress;
  std::string Flavor;
  std::string OutboundDir;
  std::array<std::string, 9> AkaAddresses;
  int16_t IntlFlag = 0;

  int16_t OwnZone = 0;
  long ExportCount = 0;
  double MsgidSerial = 0;

  // Position in the message file.
  int16_t CurrentRecord = 0;
  int16_t EndRecord = 0;
  int16_t RecordsLeft = 0;
  int16_t NextHeaderRecord = 0;
  HeaderRecord CurrentHeader;

  // The message being handled.
  std::string FirstLine;
  std::string MessageBody;
  std::string OriginAddressText;
  FidoAddress WorkingAddress;  // filled by every parse, never cleared
  FidoAddress OriginAddress;
  FidoAddress DestinationAddress;
  std::string DestinationNoPoint;
  std::string OriginNoPoint;
  std::string KludgeLines;

  // The outgoing message's date, time and attribute, and the written names.
  std::string dayText, monthText, yearText, monthName, timeText;
  std::string hourText, minuteText, secondText;
  int attribute = 0;
  std::string toName, fromName, subject;

  // Control of the pass.
  Trap trap = Trap::kNone;
  bool headerFound = false;      // the search found a message in this pass
  int16_t foundHeaderRecord = 0;  // its record number
  int16_t searchFloor = 1;        // the search never reads below this record
  bool markedThisPass = false;

  // What the run holds open.
  Screen screen;
  RunLog log;
  RecordFile messageBase;
  OutputFile output;   // the file a writer or a letter is writing
  std::string busyFlag;  // native path of the busy flag this run holds
  MessageNumbers numbering;
  std::map<std::string, DirListing> outboundListings;  // by native directory
};

inline void InstallTrap(RunState& rs, Trap trap) { rs.trap = trap; }

}  // namespace pel
