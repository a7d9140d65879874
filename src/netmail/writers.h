// The two writers of an exported message: a numbered stored message (.MSG)
// in the netmail directory, or a packed message in the destination's
// outbound packet.
#pragma once

#include <string>

#include "run/run_state.h"

namespace pel {

// The bytes of a stored message and of a packed message for the message in
// `rs`. A byte 0 inside a name, the subject or the body is written as a
// blank, so no field can be ended early.
std::string BuildStoredMessage(const RunState& rs, int attributeWord);
std::string BuildPacketHeader(const RunState& rs);
std::string BuildPackedMessage(const RunState& rs);

// Attribute word of a stored message: private, kill/sent when configured,
// and local always.
int StoredAttributeWord(int attribute, int killSentFlag);

struct OutboundNames {
  std::string zoneText;
  std::string directory;  // DOS form, ending in "\"
  std::string baseName;
  std::string busyFlag;
  std::string packet;
};
OutboundNames MakeOutboundNames(const RunState& rs);

void WriteStoredMessage(RunState& rs);
void WritePacketMessage(RunState& rs);

// Lets go of the kept outbound directory listings.
void CloseOutboundListings(RunState& rs);
// Removes the busy flag this run holds, if any; never raises.
void ReleaseBusyFlag(RunState& rs);

}  // namespace pel
