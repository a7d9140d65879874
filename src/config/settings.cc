#include "config/settings.h"

#include "text/rules.h"

namespace pel {

namespace {

std::string Text(const ConfigFile& cfg, std::string_view key) {
  return LookupConfigKey(cfg, key, static_cast<int>(key.size()));
}

bool Switch(const ConfigFile& cfg, std::string_view key) {
  return NumberValue16(Text(cfg, key)) == 1;
}

}  // namespace

Settings ReadSettings(const ConfigFile& cfg) {
  Settings s;
  s.sysopName = Text(cfg, "SYSOP");
  s.messageBasePath = Text(cfg, "MSGBASE");
  s.letters = Switch(cfg, "ELVISMODE");
  s.expletive = Text(cfg, "EXPLETIVE");
  s.killSent = Switch(cfg, "KILLSENT");
  s.netmailDir = Text(cfg, "NETMAIL");
  s.mainAddress = Text(cfg, "ADDRESS");
  s.flavor = Text(cfg, "FLAVOR");
  s.outboundDir = Text(cfg, "OUTBOUND");
  static const char* const kAkaKeys[9] = {"AKA1", "AKA2", "AKA3", "AKA4", "AKA5",
                                          "AKA6", "AKA7", "AKA8", "AKA9"};
  for (size_t i = 0; i < s.akas.size(); ++i) s.akas[i] = Text(cfg, kAkaKeys[i]);
  s.intl = Switch(cfg, "INTL");
  return s;
}

}  // namespace pel
