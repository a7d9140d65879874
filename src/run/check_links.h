// What the board's links (routes, packet passwords, header type, CHRS and
// TZUTC) do to one message, in the words of pelidor --check. No password
// is ever shown.
#pragma once

#include <string>
#include <string_view>

#include "config/settings.h"
#include "msgbase/records.h"
#include "outbound/assembly.h"
#include "outbound/targets.h"

namespace pel {

// One clause per link key that acts on the message, after its route step:
// "via 2:5020/1 (ROUTE1 *), packet from 1:234/567 to 2:5020/1, type 2+
// header, password ********; CHRS: CP437 2; TZUTC: 0100". The packet part
// only when `packet`; "" when no key acts.
std::string LinkEffect(const Outgoing& m, const HeaderRecord& h, const Settings& settings,
                       const OwnAddresses& own, bool packet);

// A note when an existing packet's header carries another password than
// the one configured for its node ("" when they agree): a run never
// changes an existing header, so the uplink sees the old one.
std::string PacketPasswordNote(std::string_view header, const std::string& configured);

}  // namespace pel
