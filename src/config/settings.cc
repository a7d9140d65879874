/*
 * Turns the values of PELIDOR.CFG into a Settings: kConfigKeys pairs each key name with a lambda
 * that stores its value in one member, and ReadSettings walks that table in order, looking each
 * key up and handing the value to its lambda. FLAVOR and BUSY are parsed into a kind while their
 * text is kept, so that FlavorProblem and BusyProblem can quote the value as written.
 * ReadRunSettings is ReadSettings followed by those two checks, and it raises on the first one
 * that fails.
 */
#include "config/settings.h"

#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

// A 0/1 key is on when its value reads as the number 1.
bool On(const std::string& value) { return NumberValue16(value) == 1; }

}  // namespace

// The one list of keys: a run reads them in this order, and --check
// reports on exactly these.
const ConfigKey kConfigKeys[kConfigKeyCount] = {
    {"SYSOP", false, [](Settings& s, const std::string& v) { s.sysopName = v; }},
    {"MSGBASE", false, [](Settings& s, const std::string& v) { s.messageBasePath = v; }},
    {"ELVISMODE", true, [](Settings& s, const std::string& v) { s.letters = On(v); }},
    {"EXPLETIVE", false, [](Settings& s, const std::string& v) { s.expletive = v; }},
    {"KILLSENT", true, [](Settings& s, const std::string& v) { s.killSent = On(v); }},
    {"NETMAIL", false, [](Settings& s, const std::string& v) { s.netmailDir = v; }},
    {"ADDRESS", false, [](Settings& s, const std::string& v) { s.mainAddress = v; }},
    {"FLAVOR", false, [](Settings& s, const std::string& v) { s.flavor = ParseFlavor(v); }},
    {"OUTBOUND", false, [](Settings& s, const std::string& v) { s.outboundDir = v; }},
    {"AKA1", false, [](Settings& s, const std::string& v) { s.akas[0] = v; }},
    {"AKA2", false, [](Settings& s, const std::string& v) { s.akas[1] = v; }},
    {"AKA3", false, [](Settings& s, const std::string& v) { s.akas[2] = v; }},
    {"AKA4", false, [](Settings& s, const std::string& v) { s.akas[3] = v; }},
    {"AKA5", false, [](Settings& s, const std::string& v) { s.akas[4] = v; }},
    {"AKA6", false, [](Settings& s, const std::string& v) { s.akas[5] = v; }},
    {"AKA7", false, [](Settings& s, const std::string& v) { s.akas[6] = v; }},
    {"AKA8", false, [](Settings& s, const std::string& v) { s.akas[7] = v; }},
    {"AKA9", false, [](Settings& s, const std::string& v) { s.akas[8] = v; }},
    {"INTL", true, [](Settings& s, const std::string& v) { s.intl = On(v); }},
    {"ROUTE1", false, [](Settings& s, const std::string& v) { s.routes[0] = v; }},
    {"ROUTE2", false, [](Settings& s, const std::string& v) { s.routes[1] = v; }},
    {"ROUTE3", false, [](Settings& s, const std::string& v) { s.routes[2] = v; }},
    {"ROUTE4", false, [](Settings& s, const std::string& v) { s.routes[3] = v; }},
    {"ROUTE5", false, [](Settings& s, const std::string& v) { s.routes[4] = v; }},
    {"ROUTE6", false, [](Settings& s, const std::string& v) { s.routes[5] = v; }},
    {"ROUTE7", false, [](Settings& s, const std::string& v) { s.routes[6] = v; }},
    {"ROUTE8", false, [](Settings& s, const std::string& v) { s.routes[7] = v; }},
    {"ROUTE9", false, [](Settings& s, const std::string& v) { s.routes[8] = v; }},
    {"PKTPWD1", false, [](Settings& s, const std::string& v) { s.packetPasswords[0] = v; }},
    {"PKTPWD2", false, [](Settings& s, const std::string& v) { s.packetPasswords[1] = v; }},
    {"PKTPWD3", false, [](Settings& s, const std::string& v) { s.packetPasswords[2] = v; }},
    {"PKTPWD4", false, [](Settings& s, const std::string& v) { s.packetPasswords[3] = v; }},
    {"PKTPWD5", false, [](Settings& s, const std::string& v) { s.packetPasswords[4] = v; }},
    {"PKTPWD6", false, [](Settings& s, const std::string& v) { s.packetPasswords[5] = v; }},
    {"PKTPWD7", false, [](Settings& s, const std::string& v) { s.packetPasswords[6] = v; }},
    {"PKTPWD8", false, [](Settings& s, const std::string& v) { s.packetPasswords[7] = v; }},
    {"PKTPWD9", false, [](Settings& s, const std::string& v) { s.packetPasswords[8] = v; }},
    {"PKTTYPE", false, [](Settings& s, const std::string& v) { s.packetType = v; }},
    {"CHRS", false, [](Settings& s, const std::string& v) { s.charset = v; }},
    {"TZUTC", false, [](Settings& s, const std::string& v) { s.tzutc = v; }},
    {"INBOUND", false, [](Settings& s, const std::string& v) { s.inboundDir = v; }},
    {"MSGIN", false, [](Settings& s, const std::string& v) { s.msginDir = v; }},
    {"BADDIR", false, [](Settings& s, const std::string& v) { s.badDir = v; }},
    {"USERLIST", false, [](Settings& s, const std::string& v) { s.userList = v; }},
    // The literal name SYSOP, under which RBBS-PC's sysop reads mail (not
    // the SYSOP key's name).
    {"UNKNOWNTO", false, [](Settings& s, const std::string& v) { s.unknownTo = v; }, "SYSOP",
     "an import posts mail to ALL, and mail for a name not on USERLIST, to the name SYSOP"},
    {"BUSY", false, [](Settings& s, const std::string& v) { s.busy = ParseBusyMode(v); }},
};

// The name's length up to its terminating zero, as LookupConfigKey takes it beside the name;
// "PKTPWD1" gives 7.
int ConfigKeyLength(const ConfigKey& key) {
  return static_cast<int>(std::char_traits<char>::length(key.name));
}

bool Settings::storedMessages() const { return flavor.kind == Flavor::kStored; }

// With FLAVOR MSG, BUSY WAIT has no effect: stored messages never wait, whatever BUSY says.
bool Settings::busyWaits() const { return !storedMessages() && busy.kind == BusyMode::kWait; }

BusyMode ParseBusyMode(const std::string& value) {
  BusyMode b;
  b.text = value;
  // An unset BUSY counts as NETMAIL, so leaving the key out keeps the default behaviour and never
  // stops a run.
  if (value.empty() || EqualsNoCase(value, "NETMAIL")) {
    b.kind = BusyMode::kNetmail;
  } else if (EqualsNoCase(value, "WAIT")) {
    b.kind = BusyMode::kWait;
  } else {
    // Any other word is kept as kUnknown instead of raising here; BusyProblem turns it into words
    // when ReadRunSettings checks it.
    b.kind = BusyMode::kUnknown;
  }
  return b;
}

std::string BusyProblem(const BusyMode& busy) {
  if (busy.kind != BusyMode::kUnknown) return std::string();
  return "BUSY \"" + VisibleAscii(busy.text) +
         "\" is not a way to treat a busy node: set NETMAIL (the message goes to the netmail directory, "
         "for a tosser) or WAIT (it waits unmarked for the next run, for a mailer alone)";
}

Flavor ParseFlavor(const std::string& value) {
  Flavor f;
  f.text = value;
  // MSG is tested first and returns at once, so the packet names are never compared against it.
  if (EqualsNoCase(value, "MSG")) {
    f.kind = Flavor::kStored;
    return f;
  }
  // The loop does not break on a match; the names in kPacketFlavors differ, so at most one of them
  // sets the kind. The extension is the name in lower case, so "cut" and "CUT" both give "cut".
  for (const PacketFlavor& packet : kPacketFlavors) {
    if (EqualsNoCase(value, packet.name)) {
      f.kind = Flavor::kPacket;
      f.extension = LowerAscii(packet.name);
    }
  }
  // An empty or unrecognised value leaves kind at kUnknown, which FlavorProblem reports.
  return f;
}

std::string FlavorProblem(const Flavor& flavor) {
  if (flavor.kind != Flavor::kUnknown) return std::string();
  // ": set MSG for stored messages, or OUT, CUT, ... or IUT (normal, crash,
  // ...) for packets"
  std::string names, meanings;
  // The separators are chosen by position: with five flavours, i = 0 adds "OUT", i = 1 to 3 add ",
  // CUT", ", HUT" and ", DUT", and i = 4 adds " or IUT", giving "OUT, CUT, HUT, DUT or IUT". The
  // meanings are always joined with commas.
  const size_t count = sizeof kPacketFlavors / sizeof kPacketFlavors[0];
  for (size_t i = 0; i < count; ++i) {
    names += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + kPacketFlavors[i].name;
    meanings += std::string(i == 0 ? "" : ", ") + kPacketFlavors[i].meaning;
  }
  const std::string works = ": set MSG for stored messages, or " + names + " (" + meanings + ") for packets";
  // An empty value gets its own wording, because quoting "" would not tell the sysop that the key
  // is missing.
  if (flavor.text.empty()) return std::string("FLAVOR is not set in PELIDOR.CFG") + works;
  return "FLAVOR \"" + VisibleAscii(flavor.text) + "\" is not a flavour a mailer sends" + works;
}

Settings ReadRunSettings(const ConfigFile& cfg) {
  Settings s = ReadSettings(cfg);
  // FLAVOR is checked before BUSY, so when both are wrong only the FLAVOR problem is reported.
  std::string problem = FlavorProblem(s.flavor);
  if (!problem.empty()) Raise(kIllegalArgument, problem);
  problem = BusyProblem(s.busy);
  if (!problem.empty()) Raise(kIllegalArgument, problem);
  return s;
}

Settings ReadSettings(const ConfigFile& cfg) {
  Settings s;
  for (const ConfigKey& key : kConfigKeys) {
    // Each key is looked up in table order, and every key's lambda runs even when the value is
    // empty, so an unset key stores "" (or false for a 0/1 key).
    std::string value = LookupConfigKey(cfg, key.name, ConfigKeyLength(key));
    // Only a row with an unset default, here UNKNOWNTO with "SYSOP", replaces an empty value;
    // every other key stays empty.
    if (value.empty() && key.unset != nullptr) value = key.unset;
    key.store(s, value);
  }
  return s;
}

}  // namespace pel
