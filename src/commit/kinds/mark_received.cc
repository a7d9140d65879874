/*
 * Sets the Received bit in a MSGIN stored message's header, in place, after the log is synced.
 * Write syncs the log, then Mark opens the file, reads its identity and header, and lets Judge
 * choose to mark it, leave it, or refuse it. Judge compares device, inode, length and header
 * digest with those recorded; WithReceived clears the bit to recognise a header an earlier run
 * already marked. A refusal is only said on the board, while read and write errors still throw
 * once the handle is closed.
 */
#include "commit/kinds/mark_received.h"

#include "fido/layout.h"
#include "platform/os_error.h"
#include "text/bytes.h"

namespace pel {

namespace {

constexpr int kAttrReceived = 0x0004;
// The byte offset of the header's 16-bit little-endian attribute word, taken from the layout
// table.
constexpr size_t kAttributeAt = kStoredMessageRows[kMsgAttribute].offset;

// The reason the file is not marked, "" when it is (or was already).
std::string Mark(const MarkReceived& out, const Seam& seam) {
  std::string why;
  FileHandle file = seam.os.openShared(out.path, why, true);
  // A failed open with no reason is taken as the file being gone.
  if (!HandleOpen(file)) return why.empty() ? "it is gone" : "it " + why;
  std::string refusal;
  try {
    StoredFound found;
    found.identity = seam.os.identityOfOpenFile(file, out.path);
    int err = 0;
    found.header = seam.os.readAt(file, 0, kStoredHeaderSize, err);
    // A read error throws, and the catch below closes the handle first.
    if (err != 0) RaiseOsError(err, "read", out.path);
    switch (Judge(out, found)) {
      case MarkJudged::kMark: {
        std::string word;
        // Only the one bit is ORed in, other attribute bits stay as read, and only these two bytes
        // go back to the file.
        PutWord16LE(word, GetWord16LE(found.header, kAttributeAt) | kAttrReceived);
        seam.os.writeDurablyAt(file, kAttributeAt, word, out.path);
        break;
      }
      case MarkJudged::kMarkedBefore:
        break;
      case MarkJudged::kNotTheFile:
        refusal = "it is no longer the file that was read";
        break;
      case MarkJudged::kHeaderChanged:
        refusal = "its header changed since it was read";
        break;
    }
  } catch (...) {
    seam.os.closeHandle(file);
    throw;
  }
  // Reached for every outcome of Judge, and `refusal` stays empty for kMark and kMarkedBefore.
  seam.os.closeHandle(file);
  return refusal;
}

}  // namespace

std::string WithReceived(std::string header, bool set) {
  const int attribute = GetWord16LE(header, kAttributeAt);
  std::string word;
  PutWord16LE(word, set ? attribute | kAttrReceived : attribute & ~kAttrReceived);
  // Judge calls this only after the header's size is checked to be kStoredHeaderSize, so the two
  // bytes are in range.
  header.replace(kAttributeAt, 2, word);
  return header;
}

MarkJudged Judge(const MarkReceived& out, const StoredFound& found) {
  const FileIdentity& id = found.identity;
  // A short read of the header also counts as another file.
  if (id.device != out.device || id.inode != out.inode || id.size != out.length ||
      found.header.size() != kStoredHeaderSize) {
    return MarkJudged::kNotTheFile;
  }
  if (Digest64(found.header) == out.digest) return MarkJudged::kMark;
  // The mark this import sets taken away again: the header as read.
  if (Digest64(WithReceived(found.header, false)) == out.digest) return MarkJudged::kMarkedBefore;
  return MarkJudged::kHeaderChanged;
}

std::string StillAsPlanned(const MarkReceived&, const Seam&) { return ""; }

void Write(const MarkReceived& out, const Seam& seam, Written&) {
  seam.entering(Phase::kInboundPacket);
  // Its lines are on the disk before the tosser's file shows it taken.
  seam.board.syncLog();
  const std::string refusal = Mark(out, seam);
  // The refusal is said, never raised, so the import goes on.
  if (!refusal.empty()) seam.board.say("did not mark " + out.source + " in MSGIN as Received: " + refusal);
}

void Undo(const MarkReceived&, const TakeBack&, const Seam&, std::set<std::string>&) {}

Sentence Words(const MarkReceived& out) {
  return Sentence{"", out.told ? "would mark " + out.source + " in MSGIN as Received" : ""};
}

void Tell(const MarkReceived& out, const Seam& seam, Overlay& overlay) {
  overlay.gone.insert(out.path);
  seam.board.tell(Sentence{"", Words(out).would}, false, false);
}

}  // namespace pel
