// MSGIN: the stored messages a tosser leaves in its netmail directory,
// listed, read and judged. A tosser names its messages by number
// (StoredMessageNumber): 1.msg is the high-water mark some tossers keep
// for themselves, never mail. The import takes a message for the board,
// neither Local nor Received, that reads whole; it leaves the rest where
// it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commit/sentence.h"
#include "fido/address.h"
#include "fido/layout.h"
#include "inbound/incoming.h"
#include "platform/durable.h"

namespace pel {

// The stored message's header and where its attribute word lies, from the
// layout's table.
constexpr uint64_t kStoredHeaderBytes = kStoredHeaderSize;
constexpr uint64_t kStoredAttributeAt = kStoredMessageRows[kMsgAttribute].offset;
constexpr int kAttrReceived = 0x0004;
constexpr int kAttrLocal = 0x0100;
// No netmail a board takes in is longer; a larger file is no message.
constexpr uint64_t kStoredMessageLimit = uint64_t{16} << 20;

struct StoredEntry {
  std::string name;
  unsigned long number = 0;
};

// The stored messages in the directory `dir` (a native path), by number.
std::vector<StoredEntry> ListMsgin(const std::string& dir);

// One stored message as read.
struct StoredRead {
  bool gone = false;     // no longer there, or changed while it was read
  std::string unusable;  // why it is not taken: damage, a link, not a regular file
  int attribute = 0;
  std::string header;  // its header's bytes
  FileIdentity identity;
  InboundMessage message;  // read only when it is wanted (neither Local nor Received)
  long destZone = 0, destPoint = 0, origZone = 0, origPoint = 0;
};

// Reads the stored message at `path` (native); raises on a failure of the
// system, in words naming the path.
StoredRead ReadStored(const std::string& path);

// Why a file of `size` bytes is no stored message ("it is damaged: ..."),
// or "" when its size is one.
std::string StoredSizeFault(uint64_t size);

// One end of a stored message: the INTL address when there is one, else
// the header's (its zone the board's own when 0); the point from the
// kludge (TOPT for the destination, FMPT for the origin), else the
// header's.
FidoAddress StoredDestination(const StoredRead& s, const Kludges& k, long mainZone);
FidoAddress StoredOrigin(const StoredRead& s, const Kludges& k, long mainZone);

// What the import does with a stored message read.
struct StoredFate {
  enum Kind {
    kPassOver,  // left as it is, said by the check alone: gone, Local, Received, another system's
    kUnusable,  // left as it is, said on each run (the exit code says so too)
    kPost,      // for the board: posted (or a dupe's line)
  };
  Kind kind = kPost;
  Sentence said;
  FidoAddress destination, origin;  // for kPost
};

StoredFate JudgeStored(const std::string& name, const StoredRead& s, const std::vector<FidoAddress>& board,
                       long mainZone);

// The words of a stored message left in MSGIN for the sysop, for `why`.
Sentence LeftInMsgin(const std::string& name, const std::string& why);

}  // namespace pel
