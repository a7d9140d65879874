// Where a group of exported messages ends.
//
// A group's outputs are staged in memory and written together, so what it
// may hold is bounded three ways: by messages (each costs the record and
// the marks one more entry), by the packets it keeps open (a packet with
// output not yet written cannot be closed, and every run needs a few more
// files besides: the message file, the log, the record, listings, the file
// being made), and by the bytes it holds. The first bound reached ends it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pel {

struct WriterHold;

// Most messages in one group. The record and every file and directory the
// group touches are synced once per group: bench/export_groups measured
// 8,000 packed messages at 0.65 s in groups of 64, 0.35-0.43 s in groups of
// 256 and 0.28 s in groups of 1,024.
constexpr size_t kGroupMessagesMax = 4096;
// Files the run keeps for itself beside the group's packets.
constexpr uint64_t kFilesBesidePackets = 64;
// Most bytes staged for one group.
constexpr uint64_t kGroupBytesMax = 16u * 1024 * 1024;

// What the open group holds.
struct GroupLoad {
  size_t messages = 0;
  size_t openPackets = 0;     // packets held open, or made when the group is written
  uint64_t pendingBytes = 0;  // packets' staged bytes and stored messages' bytes
};

// What a group may hold in this run.
struct GroupLimits {
  size_t messages = kGroupMessagesMax;
  // The open-file limit in force; UINT64_MAX where the system sets none
  // (Windows), so that only the other bounds end a group there.
  uint64_t openFiles = UINT64_MAX;
  uint64_t bytes = kGroupBytesMax;
};

// The limits of a run whose open-file limit is `openFiles`, with at most
// `messages` messages in a group.
GroupLimits GroupLimitsFor(uint64_t openFiles, size_t messages = kGroupMessagesMax);

// Whether the group is to be written now, asked after each message is added
// to it: when it holds the most messages or bytes it may, or when the next
// message, which may need a packet of its own, would pass the open-file
// limit less what the run keeps for itself. A group always holds at least
// one message, however small the limit.
bool GroupIsFull(const GroupLoad& load, const GroupLimits& limits);

// What the open group holds in the writers, with `messages` messages.
GroupLoad LoadOfGroup(const WriterHold& hold, size_t messages);
// A load no smaller than LoadOfGroup's, asked without a walk over the held
// nodes or the stored messages: the group's bytes are at most the outputs
// of its messages (`stagedLength`, their lengths summed as they were
// staged) and a packet header for each node it touched; its open packets
// at most the nodes the run holds. A group not full by this load is not
// full by its own, so a run of thousands of nodes or stored messages asks
// for the walk only when the group nears a bound.
GroupLoad LoadBoundOfGroup(const WriterHold& hold, size_t messages, uint64_t stagedLength);

}  // namespace pel
