/*
 * Removes an inbound packet the import has finished with, but only while its path still holds the
 * exact file the journal recorded. StillThePacket checks the entry's kind and link count, then
 * opens the file and compares device, inode, size and a digest of its bytes. Write syncs the log
 * before the removal and syncs the directory after it; a file that no longer matches is left where
 * it is.
 */
#include "commit/kinds/remove_packet.h"

#include <algorithm>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "text/bytes.h"
#include "text/failure.h"

namespace pel {

namespace {

// The digest of an open file's first `length` bytes, read in windows.
uint64_t DigestOfStart(const Seam& seam, const FileHandle& file, uint64_t length, const std::string& path) {
  // Reads in 64 KiB windows: a 150000-byte packet takes three reads, of 65536, 65536 and 18928
  // bytes.
  constexpr size_t kWindow = 1 << 16;
  uint64_t digest = kDigest64Start;
  for (uint64_t at = 0; at < length;) {
    int err = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kWindow, length - at));
    const std::string piece = seam.os.readAt(file, at, want, err);
    if (err != 0) RaiseOsError(err, "read", path);
    // A short read means the file shrank after it was measured, so this raises rather than
    // digesting a partial window.
    if (piece.size() != want) Raise(kDeviceIoError, "cannot read " + ShownPath(path) + ": it is shorter than it was");
    digest = Digest64More(digest, piece);
    at += want;
  }
  return digest;
}

}  // namespace

bool StillThePacket(const RemovePacket& out, const Seam& seam) {
  const EntryLook look = seam.os.lookAtEntry(out.path);
  // A symlink, a directory or a file with a second hard link is never taken for the packet, and
  // stays.
  if (look.kind != EntryKind::kRegular || look.links != 1) return false;
  FileHandle file = seam.os.openForReading(out.path);
  if (!HandleOpen(file)) return false;
  bool same = false;
  try {
    const FileIdentity id = seam.os.identityOfOpenFile(file, out.path);
    same = id.device == out.device && id.inode == out.inode && id.size == out.length &&
           DigestOfStart(seam, file, out.length, out.path) == out.digest;
  } catch (...) {
    // The handle is closed before the failure goes on, so a failed read does not leave it open.
    seam.os.closeHandle(file);
    throw;
  }
  seam.os.closeHandle(file);
  return same;
}

std::string StillAsPlanned(const RemovePacket&, const Seam&) { return ""; }

void Write(const RemovePacket& out, const Seam& seam, Written&) {
  seam.entering(Phase::kInboundPacket);
  if (!StillThePacket(out, seam)) return;
  // Its lines are on the disk before the packet leaves INBOUND.
  seam.board.syncLog();
  seam.os.removeFile(out.path);
  if (int err = seam.os.syncDirectory(out.dir)) RaiseOsError(err, "sync the directory of", out.path);
}

void Undo(const RemovePacket&, const TakeBack&, const Seam&, std::set<std::string>&) {}

Sentence Words(const RemovePacket&) { return Sentence{}; }

}  // namespace pel
