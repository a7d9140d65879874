/*
 * Plans INBOUND from a listing and the clock alone. PlanInbound sorts names into packets and
 * bundles, orders packets oldest first and bundles by name, and Plan gives each packet one step.
 * Plan's checks run in turn (regular file, one link, empty, too large), and the first that fails
 * decides; a packet that passes them all is read.
 */
#include "inbound/plan.h"

#include <algorithm>
#include <string>

namespace pel {

namespace {

std::string Minutes(int64_t seconds) {
  // Whole minutes, rounded down: 119 seconds reads "1 minute".
  const int64_t minutes = seconds / 60;
  return minutes == 1 ? "1 minute" : std::to_string(minutes) + " minutes";
}

PlannedPacket Plan(const InboundEntry& e, int64_t now) {
  PlannedPacket p;
  p.name = e.name;
  if (!e.regular) {
    p.step = PacketStep::kLeave;
    p.why = "not a regular file; an import reads a packet only from a regular file of its own";
    return p;
  }
  if (e.links != 1) {
    p.step = PacketStep::kLeave;
    p.why = "the file has " + std::to_string(e.links) +
            " names (links); an import reads a packet only from a file with one name";
    return p;
  }
  if (e.size == 0) {
    // A mailer may have made the file and not yet written it; a clock set
    // back (a time ahead of now) waits too.
    const int64_t age = now - e.modified;
    if (age < kEmptyPacketWait) {
      p.step = PacketStep::kLeave;
      p.why = "empty, and younger than 10 minutes: a mailer may still be writing it";
      return p;
    }
    p.step = PacketStep::kSetAside;
    p.asideExtension = "bad";
    p.why = "empty for " + Minutes(age) + " (an empty packet is set aside after 10 minutes)";
    return p;
  }
  if (e.size > kLargestInboundPacket) {
    p.step = PacketStep::kSetAside;
    p.asideExtension = "bad";
    p.why = std::to_string(e.size) + " bytes, more than the 16 MiB (" +
            std::to_string(kLargestInboundPacket) + " bytes) an import reads in one packet";
    return p;
  }
  return p;
}

}  // namespace

InboundPlan PlanInbound(const std::vector<InboundEntry>& listing, int64_t now) {
  std::vector<const InboundEntry*> packets;
  InboundPlan plan;
  for (const InboundEntry& e : listing) {
    if (IsPacketName(e.name)) {
      packets.push_back(&e);
    } else if (IsBundleName(e.name)) {
      plan.bundles.push_back(e.name);
    }
  }
  // Equal modification times fall back to the name, so the order does not depend on the listing's.
  std::sort(packets.begin(), packets.end(), [](const InboundEntry* a, const InboundEntry* b) {
    return a->modified != b->modified ? a->modified < b->modified : a->name < b->name;
  });
  std::sort(plan.bundles.begin(), plan.bundles.end());
  for (const InboundEntry* e : packets) plan.packets.push_back(Plan(*e, now));
  return plan;
}

}  // namespace pel
