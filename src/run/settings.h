// Where a run keeps the value of each configuration key.
#pragma once

#include <string>

#include "config/config.h"
#include "run/run_state.h"

namespace pel {

// Stores `value` as the setting of kConfigKeys[index]; a number key's value
// is read with the number rule and raises kOverflow when it does not fit
// in 16 bits.
void StoreSetting(RunState& rs, int index, const std::string& value);

// Looks the nineteen keys up in their fixed order and stores each value.
// Stops at the first value that cannot be stored.
void StoreSettings(RunState& rs, const ConfigFile& cfg);

}  // namespace pel
