#include "outbound/group_bound.h"

#include "fido/layout.h"
#include "outbound/writers.h"

namespace pel {

GroupLimits GroupLimitsFor(uint64_t openFiles, size_t messages) {
  GroupLimits limits;
  limits.openFiles = openFiles;
  limits.messages = messages;
  return limits;
}

bool GroupIsFull(const GroupLoad& load, const GroupLimits& limits) {
  if (load.messages == 0) return false;
  if (load.messages >= limits.messages) return true;
  if (load.pendingBytes >= limits.bytes) return true;
  const uint64_t packetRoom =
      limits.openFiles > kFilesBesidePackets ? limits.openFiles - kFilesBesidePackets : 0;
  return static_cast<uint64_t>(load.openPackets) + 1 > packetRoom;
}

GroupLoad LoadOfGroup(const WriterHold& hold, size_t messages) {
  GroupLoad load;
  load.messages = messages;
  // One walk over the held nodes, asked after every message: only a node
  // of the open group has pending bytes (they are cleared when the group
  // is written or forgotten), so its bytes are counted on the way rather
  // than looked up by name for each node of the group.
  for (const auto& entry : hold.nodes) {
    if (HandleOpen(entry.second.file) || entry.second.pendingCreate) ++load.openPackets;
    load.pendingBytes += entry.second.pending.size();
  }
  for (const StagedStored& s : hold.stagedStored) load.pendingBytes += s.bytes.size();
  return load;
}

GroupLoad LoadBoundOfGroup(const WriterHold& hold, size_t messages, uint64_t stagedLength) {
  GroupLoad load;
  load.messages = messages;
  load.openPackets = hold.nodes.size();
  load.pendingBytes = stagedLength + kPacketHeaderSize * static_cast<uint64_t>(hold.stagedNodes.size());
  return load;
}

}  // namespace pel
