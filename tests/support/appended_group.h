// A packet that waited for its node, and the three messages a group
// appended to it, as the write-ahead record names them: the settling's
// tests judge, cut back and carry from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commit/journal.h"
#include "commit/journal_export.h"
#include "commit/settling.h"
#include "text/bytes.h"

namespace pel {

struct AppendedGroup {
  std::string waiting;
  std::vector<std::string> messages = {std::string(40, 'a'), std::string(55, 'b'), std::string(31, 'c')};
  std::string written;  // the packet with the group's messages and its end
  std::vector<uint64_t> offsets;
  JournalState state;

  // `waitingText`: what the waiting message holds after its 58 bytes of
  // header; the packet is `packet`, guarded by the busy flag `flag`.
  AppendedGroup(const std::string& waitingText, const char* packet, const char* flag)
      : waiting(std::string(58, 'H') + waitingText + std::string(2, '\0')) {
    written = waiting.substr(0, waiting.size() - 2);
    for (const std::string& m : messages) {
      offsets.push_back(written.size());
      written += m;
    }
    written += std::string(2, '\0');
    state.version = kJournalVersion;
    state.any = true;
    state.last.seq = 7;
    for (size_t i = 0; i < messages.size(); ++i) {
      JournalEntry e;
      e.record = static_cast<int16_t>(2 + 2 * i);
      e.number = "   " + std::to_string(i + 1);
      e.serial = 0x29740D28u + 2 * static_cast<uint32_t>(i);
      e.path = packet;
      e.existed = true;
      e.device = 1;
      e.inode = 7;
      e.offset = offsets[i];
      e.length = messages[i].size();
      e.digest = Digest64(messages[i]);
      if (i == 0) e.before = PacketPrefixDigest(written, e.offset);
      state.last.entries.push_back(e);
    }
    state.flags = {flag};
  }
  // The packet torn inside the group's second message: its first message
  // whole, the others not.
  std::string Torn() const { return written.substr(0, offsets[1] + 20); }
};

}  // namespace pel
