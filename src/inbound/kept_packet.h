// Mail for other systems in an inbound packet: Pelidor does not route it,
// it keeps it. All such messages of one packet go into one type-2 packet
// in BADDIR, "<stem>.oth" (inbound/plan.h gives the name), which a
// tosser can take as it is: the inbound packet's header as it came (the
// packet was judged addressed to this board, from a link that passed its
// password check), each packed message as it came, and the packet end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inbound/incoming.h"

namespace pel {

// The kept packet: `header` (the inbound packet's 58 header bytes), then
// each of `messages` (packed messages, their bytes as they came), then the
// packet end, a word 0.
std::string KeptPacketBytes(std::string_view header, const std::vector<std::string>& messages);

// The words for whom mail was kept, from the destination of each kept
// message in packet order: "mail for 2:999/1 (not this system)" for one
// message; "3 messages for 2:999/1 and 2:999/2 (not this system)" for up
// to three systems; "40 messages for 5 other systems (2:999/1, 2:999/2,
// 2:999/3 and 2 more)" beyond.
std::string KeptMailWords(const std::vector<FidoAddress>& destinations);

}  // namespace pel
