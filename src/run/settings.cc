/*
 * Copies configuration values into the run state by key index: StoreSettings looks up each key of
 * kConfigKeys in table order and hands its value and index to StoreSetting, which picks the field
 * by that index.
 */
#include "run/settings.h"

#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {
// Indexes 9 through 17 fill AkaAddresses slots 0 through 8, so index 12 lands in slot 3.
constexpr int kFirstAka = 9;  // AKA1 .. AKA9 follow OUTBOUND
}  // namespace

void StoreSetting(RunState& rs, int index, const std::string& value) {
  switch (index) {
    case 0: rs.SysopName = value; return;
    case 1: rs.MessageBasePath = value; return;
    case 2: rs.NoticesMode = NumberValue16(value); return;
    case 3: rs.Expletive = value; return;
    case 4: rs.KillSentFlag = NumberValue16(value); return;
    case 5: rs.NetmailDir = value; return;
    case 6: rs.MainAddress = value; return;
    case 7: rs.Flavor = value; return;
    case 8: rs.OutboundDir = value; return;
    case 18: rs.IntlFlag = NumberValue16(value); return;
    default:
      if (index >= kFirstAka && index < kFirstAka + 9) {
        rs.AkaAddresses[static_cast<size_t>(index - kFirstAka)] = value;
        return;
      }
      // Any index not matched above, and outside 9 through 17, raises kSubscriptRange.
      Raise(kSubscriptRange);
  }
}

void StoreSettings(RunState& rs, const ConfigFile& cfg) {
  for (int i = 0; i < kConfigKeyCount; ++i) {
    const ConfigKey& key = kConfigKeys[i];
    // A raise from StoreSetting leaves the loop, so keys after the failing one keep their previous
    // values.
    StoreSetting(rs, i, LookupConfigKey(cfg, key.name, ConfigKeyLength(key)));
  }
}

}  // namespace pel
