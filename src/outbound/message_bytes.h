// The bytes of the message the export writes: the outgoing message's
// parts handed to the FidoNet builders (fido/builders.h), and the header of
// the packet created for it (see outbound/targets.h).
#pragma once

#include <cstddef>
#include <string>

#include "fido/builders.h"
#include "outbound/assembly.h"

namespace pel {

// The stored message with `attributeWord` in its attribute row; the
// packed message with its private bit alone; the header of a packet
// created for the message.
std::string BuildStoredMessage(const Outgoing& m, int attributeWord);
std::string BuildPacketHeader(const Outgoing& m);
std::string BuildPackedMessage(const Outgoing& m);
// The packed message appended to `out` (AppendPackedMessage of
// fido/builders.h).
void AppendPackedMessage(std::string& out, const Outgoing& m, size_t spare = 0);

}  // namespace pel
