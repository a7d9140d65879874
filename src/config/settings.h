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

struct Settings {
  std::string sysopName;        // SYSOP
  std::string messageBasePath;  // MSGBASE
  bool letters = false;         // ELVISMODE 1: post letters through MSGFORM
  std::string expletive;        // EXPLETIVE
  bool killSent = false;        // KILLSENT 1
  std::string netmailDir;       // NETMAIL
  std::string mainAddress;      // ADDRESS
  std::string flavor;           // FLAVOR: "MSG", or the packet extension
  std::string outboundDir;      // OUTBOUND
  std::array<std::string, 9> akas;  // AKA1..AKA9
  bool intl = false;            // INTL 1
  // The links, as written (parsed into `links` by ReadLinkSettings).
  std::array<std::string, 9> routes;           // ROUTE1..ROUTE9
  std::array<std::string, 9> packetPasswords;  // PKTPWD1..PKTPWD9
  std::string packetType;                      // PKTTYPE
  std::string charset;                         // CHRS
  std::string tzutc;                           // TZUTC
  LinkSettings links;

  bool storedMessages() const;
};

// Looks the keys up in their fixed order. A 0/1 key is on when its value
// reads as the number 1; a value too large for 16 bits raises kOverflow.
Settings ReadSettings(const ConfigFile& cfg);

// The FLAVOR values a run accepts, in any letter case: MSG (stored
// messages) and the packet flavours a Binkley-style mailer sends.
bool KnownFlavor(const std::string& value);
// Why a FLAVOR value stops the run, in words; "" when it is one of them.
std::string FlavorProblem(const std::string& value);

// The settings as a run takes them: ReadSettings, then every value a run
// cannot work with (FLAVOR) raises a failure in words, before the message
// file is touched.
Settings ReadRunSettings(const ConfigFile& cfg);

}  // namespace pel
