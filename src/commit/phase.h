// The states a commit passes through, in the order Apply enters them.
#pragma once

namespace pel {

enum class Phase {
  kFlags,       // the busy flags of the group's new nodes, in one round
  kSerials,     // the serials the group's messages took
  kJournal,      // the group's block in the journal
  kRounds,      // the outputs, round by round
  kLogRelease,  // the group's held log lines
  kLetters,     // the letters it posts
  kMarks,       // the marks and the message file's sync
  kClose,       // the journal closed, removed or replaced
  // An import's outputs, each entered as the phase of the file it touches:
  // the packet (or stored message) in hand, the message file, the dupe base.
  kInboundPacket,
  kPosting,
  kDupeBase,
  // Never entered: where words said after the close stand (commit.h, Said).
  kClosed,
};

}  // namespace pel
