// The settings of a run: the keys of PELIDOR.CFG, read once at
// start-up and never changed afterwards.
//
// Adding a key: a member here, its row in kConfigKeys (settings.cc), the
// README table and the sample configuration.
#pragma once

#include <array>
#include <string>

#include "config/config.h"
#include "config/links.h"

namespace pel {

// FLAVOR, read once into what it means: stored messages in the netmail
// directory (MSG), a packet flavour a Binkley-style mailer sends, which
// is the packet's extension, or neither (a run stops on it).
struct Flavor {
  enum Kind { kUnknown, kStored, kPacket };
  Kind kind = kUnknown;
  std::string extension;  // a packet flavour's, in lower case ("out"); empty otherwise
  std::string text;       // as written in PELIDOR.CFG, for the words that name it
};

// BUSY, read once: what becomes of a message whose node's busy flag the
// mailer holds. NETMAIL (the default) writes it to the netmail directory,
// for a tosser that scans it; WAIT leaves it unmarked for the next run, for
// a mailer alone (binkd), which never sends stored messages.
struct BusyMode {
  enum Kind { kNetmail, kWait, kUnknown };
  Kind kind = kNetmail;
  std::string text;  // as written in PELIDOR.CFG
};

// What a BUSY value means, in any letter case; "" is NETMAIL.
BusyMode ParseBusyMode(const std::string& value);

// Why a BUSY value stops the run, in words; "" when it is NETMAIL or WAIT.
std::string BusyProblem(const BusyMode& busy);

// The packet flavours a Binkley-style mailer sends, with what each asks of
// it, in the order the words list them.
struct PacketFlavor {
  const char* name;
  const char* meaning;
};
constexpr PacketFlavor kPacketFlavors[] = {
    {"OUT", "normal"}, {"CUT", "crash"}, {"HUT", "hold"}, {"DUT", "direct"}, {"IUT", "immediate"}};

// What a FLAVOR value means, in any letter case.
Flavor ParseFlavor(const std::string& value);

struct Settings {
  std::string sysopName;        // SYSOP
  std::string messageBasePath;  // MSGBASE
  bool letters = false;         // ELVISMODE 1: post letters through MSGFORM
  std::string expletive;        // EXPLETIVE
  bool killSent = false;        // KILLSENT 1
  std::string netmailDir;       // NETMAIL
  std::string mainAddress;      // ADDRESS
  Flavor flavor;                // FLAVOR
  std::string outboundDir;      // OUTBOUND
  BusyMode busy;                // BUSY
  std::array<std::string, 9> akas;  // AKA1..AKA9
  bool intl = false;            // INTL 1
  // The links, as written (parsed into `links` by ReadLinkSettings).
  std::array<std::string, 9> routes;           // ROUTE1..ROUTE9
  std::array<std::string, 9> packetPasswords;  // PKTPWD1..PKTPWD9
  std::string packetType;                      // PKTTYPE
  std::string charset;                         // CHRS
  std::string tzutc;                           // TZUTC
  LinkSettings links;
  // The import's places and names, as written (checked by
  // config/import_settings.h; the export never reads them).
  std::string inboundDir;  // INBOUND: the mailer's inbound, where packets arrive
  std::string msginDir;    // MSGIN: a tosser's directory of stored messages
  std::string badDir;      // BADDIR: packets set aside, mail kept for other systems
  std::string userList;    // USERLIST: the file of the board's user names
  std::string unknownTo;   // UNKNOWNTO: who gets mail for a name not on USERLIST

  bool storedMessages() const;
  // A message for a node the mailer holds, or one its destination keeps
  // from its packet, waits unmarked for the next run (BUSY WAIT, packets).
  bool busyWaits() const;
};

// Looks the keys up in their fixed order. A 0/1 key is on when its value
// reads as the number 1; a value too large for 16 bits raises kOverflow.
Settings ReadSettings(const ConfigFile& cfg);

// Why a FLAVOR stops the run, in words; "" when it is MSG or a packet
// flavour.
std::string FlavorProblem(const Flavor& flavor);

// The settings as a run takes them: ReadSettings, then every value a run
// cannot work with (FLAVOR, BUSY) raises a failure in words, before the message
// file is touched.
Settings ReadRunSettings(const ConfigFile& cfg);

}  // namespace pel
