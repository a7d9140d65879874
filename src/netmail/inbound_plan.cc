/*
 * Decides what an import does with INBOUND's listing and names the files it sets aside.
 * PlanInbound keeps packet names and weekday bundle names, orders packets oldest first and gives
 * each a step from Plan: left alone, set aside as bad, or the default. SetAsideName and
 * KeptMessageName pick names that do not clash with an existing listing.
 */
#include "netmail/inbound_plan.h"

#include <algorithm>

#include "netmail/numbering.h"
#include "text/rules.h"

namespace pel {

namespace {

// The extension after the last ".", and whether there is a stem before it.
bool SplitName(std::string_view name, std::string_view& stem, std::string_view& extension) {
  // The last dot splits: "a.b.pkt" gives stem "a.b" and extension "pkt"; ".pkt" has no stem and
  // fails.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  stem = name.substr(0, dot);
  extension = name.substr(dot + 1);
  return true;
}

bool IsDigitOrLetter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whole minutes rounded down: 119 seconds gives "1 minute", 600 gives "10 minutes".
std::string Minutes(int64_t seconds) {
  const int64_t minutes = seconds / 60;
  return minutes == 1 ? "1 minute" : std::to_string(minutes) + " minutes";
}

// Checks run in order and the first match decides; a file passing all keeps PlannedPacket's
// default step.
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

// Compared one by one without regard to case, since the set's own order and lookup are
// case-sensitive.
bool TakenNoCase(const std::set<std::string>& existing, const std::string& name) {
  for (const std::string& e : existing) {
    if (EqualsNoCase(e, name)) return true;
  }
  return false;
}

// A decimal number of any length, for comparing numbers as texts.
std::string WithoutLeadingZeros(std::string_view digits) {
  size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

// Valid because neither text has leading zeros: the longer is larger, equal lengths compare digit
// by digit.
bool NumberLess(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Carries through trailing nines: "199" gives "200", "99" gives "100".
std::string PlusOne(std::string digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

}  // namespace

bool IsPacketName(std::string_view name) {
  std::string_view stem, extension;
  return SplitName(name, stem, extension) && EqualsNoCase(extension, "pkt");
}

bool IsBundleName(std::string_view name) {
  std::string_view stem, extension;
  if (!SplitName(name, stem, extension) || extension.size() != 3) return false;
  if (!IsDigitOrLetter(extension[2])) return false;
  const std::string_view day = extension.substr(0, 2);
  // "x.MO3" and "x.we9" are bundles: the first two bytes are a weekday abbreviation in any case.
  for (const char* d : {"mo", "tu", "we", "th", "fr", "sa", "su"}) {
    if (EqualsNoCase(day, d)) return true;
  }
  return false;
}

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
  // Oldest modification time first, ties broken by name.
  std::sort(packets.begin(), packets.end(), [](const InboundEntry* a, const InboundEntry* b) {
    return a->modified != b->modified ? a->modified < b->modified : a->name < b->name;
  });
  std::sort(plan.bundles.begin(), plan.bundles.end());
  for (const InboundEntry* e : packets) plan.packets.push_back(Plan(*e, now));
  return plan;
}

std::string PacketStem(std::string_view packetName) {
  std::string_view stem, extension;
  // A name without a usable dot is its own stem.
  if (!SplitName(packetName, stem, extension)) return std::string(packetName);
  return std::string(stem);
}

std::string SetAsideName(std::string_view packetName, std::string_view extension,
                         const std::set<std::string>& existing) {
  const std::string stem = PacketStem(packetName);
  const std::string tail = "." + std::string(extension);
  std::string name = stem + tail;
  // "a.pkt" set aside as "bad" beside an existing "A.BAD" becomes "a-1.bad", counting up until the
  // name is free.
  for (long n = 1; TakenNoCase(existing, name); ++n) name = stem + "-" + std::to_string(n) + tail;
  return name;
}

std::string KeptMessageName(const std::set<std::string>& existing) {
  std::string highest = "0";
  // Numbers compare as texts, so a name of any length works.
  for (const std::string& name : existing) {
    if (!IsStoredMessageName(name)) continue;
    const std::string number = WithoutLeadingZeros(std::string_view(name).substr(0, name.size() - 4));
    if (NumberLess(highest, number)) highest = number;
  }
  std::string next = PlusOne(highest);
  // With no stored message, 1 is skipped for "2.msg"; existing 7.msg and 12.msg give "13.msg".
  if (next == "1") next = "2";
  return next + ".msg";
}

}  // namespace pel
