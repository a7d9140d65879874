/*
 * Measures and bounds a group of messages being written: LoadOfGroup counts the packets a
 * WriterHold has open or about to create and the bytes it holds staged, and GroupIsFull compares
 * that load with limits built by GroupLimitsFor.
 */
#include "netmail/group_bound.h"

#include "netmail/writers.h"

namespace pel {

GroupLimits GroupLimitsFor(uint64_t openFiles, size_t messages) {
  GroupLimits limits;
  limits.openFiles = openFiles;
  limits.messages = messages;
  return limits;
}

// A group with no message is never full, so a first message is taken whatever the limits.
bool GroupIsFull(const GroupLoad& load, const GroupLimits& limits) {
  if (load.messages == 0) return false;
  if (load.messages >= limits.messages) return true;
  if (load.pendingBytes >= limits.bytes) return true;
  // When openFiles is no more than kFilesBesidePackets the room is 0, and any group holding a
  // message counts as full.
  const uint64_t packetRoom =
      limits.openFiles > kFilesBesidePackets ? limits.openFiles - kFilesBesidePackets : 0;
  return static_cast<uint64_t>(load.openPackets) + 1 > packetRoom;
}

GroupLoad LoadOfGroup(const WriterHold& hold, size_t messages) {
  GroupLoad load;
  load.messages = messages;
  for (const auto& entry : hold.nodes) {
    if (HandleOpen(entry.second.file) || entry.second.pendingCreate) ++load.openPackets;
  }
  for (const std::string& key : hold.stagedNodes) {
    auto it = hold.nodes.find(key);
    if (it != hold.nodes.end()) load.pendingBytes += it->second.pending.size();
  }
  for (const StagedStored& s : hold.stagedStored) load.pendingBytes += s.bytes.size();
  return load;
}

}  // namespace pel
