#include "commit/kinds/packet_append.h"

#include "fido/layout.h"
#include "platform/system.h"
#include "text/failure.h"

namespace pel {

std::string StillAsPlanned(const PacketAppend& out, const Seam& seam) {
  uint64_t device = out.device, inode = out.inode;
  bool known = out.known;
  if (HandleOpen(out.file)) {
    // The file this run holds: the name must still lead to it (looked at
    // after the file, so that a replacement in between is seen).
    const FileIdentity held = seam.os.identityOfOpenFile(out.file, out.path);
    device = held.device;
    inode = held.inode;
    known = true;
  }
  const FileIdentity there = seam.os.identityOfPath(out.path);
  if (!there.present) return ShownPath(out.path) + " was taken away after its node's messages were planned";
  if (known && (there.device != device || there.inode != inode)) {
    return ShownPath(out.path) + " was replaced after its node's messages were planned";
  }
  const uint64_t length = out.offset + kPacketEndSize;
  if (there.size != length) {
    return ShownPath(out.path) + " is " + std::to_string(there.size) + " bytes long, not the " +
           std::to_string(length) + " its node's messages were planned on";
  }
  return std::string();
}

void Write(const PacketAppend& out, const Seam& seam, Written& written) {
  FileHandle file = out.file;
  if (!HandleOpen(file)) {
    // A packet closed to stay within the open-file limit: opened again,
    // and only when it is still the same file.
    file = seam.os.openForWriting(out.path);
    seam.board.holdPacket(out.path, file, nullptr);
    const FileIdentity id = seam.os.identityOfOpenFile(file, out.path);
    if (out.known && (id.device != out.device || id.inode != out.inode)) {
      Raise(kPathFileAccess,
            "cannot append to " + ShownPath(out.path) + ": it was replaced while Pelidor held its busy flag");
    }
  }
  // What takes it back is known before the first byte goes.
  written.takeBack.push_back(TakeBack{written.at, out.path, file, out.offset + kPacketEndSize, std::string()});
  seam.os.writeAt(file, out.offset, out.bytes, out.path);
  seam.os.startWritingBack(file);
  seam.board.packetWritten(out.path);
  written.toSync.push_back(ToSync{file, out.path});
}

void Undo(const PacketAppend&, const TakeBack& step, const Seam& seam, std::set<std::string>&) {
  seam.os.cutBack(step.file, step.length, std::string(kPacketEndSize, '\0'), step.path);
}

Sentence Words(const PacketAppend&) { return Sentence{}; }

// Nothing to say (the message's own line says it); the packet would end
// after these bytes.
void Tell(const PacketAppend& out, const Seam&, Overlay& overlay) {
  overlay.packets[out.path] = out.offset + out.bytes.size();
}

}  // namespace pel
