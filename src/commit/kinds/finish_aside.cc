/*
 * Finishes a stopped run's move of a packet into BADDIR. Write removes the INBOUND name only while
 * both names are still one file, syncs the directory so the removal is on disk, and then reports
 * it.
 */
#include "commit/kinds/finish_aside.h"

#include "platform/os_error.h"
#include "platform/paths.h"

namespace pel {

bool StillOneFile(const FinishAside& out, const Seam& seam) {
  const FileIdentity packet = seam.os.identityOfPath(out.path);
  const FileIdentity aside = seam.os.identityOfPath(PathIn(out.into, out.name));
  // A name missing on either side counts as not one file.
  return packet.present && aside.present && packet.device == aside.device && packet.inode == aside.inode;
}

std::string StillAsPlanned(const FinishAside&, const Seam&) { return ""; }

void Write(const FinishAside& out, const Seam& seam, Written&) {
  seam.entering(Phase::kInboundPacket);
  // Names that no longer share a device and inode are both left in place, with nothing said.
  if (!StillOneFile(out, seam)) return;
  seam.os.removeFile(out.path);
  if (int err = seam.os.syncDirectory(DirectoryOf(out.path))) RaiseOsError(err, "sync the directory of", out.path);
  seam.board.say(Words(out).done);
}

void Undo(const FinishAside&, const TakeBack&, const Seam&, std::set<std::string>&) {}

Sentence Words(const FinishAside& out) {
  const std::string sentence = "set " + out.source + " aside as " + out.name + ", which a stopped run had begun";
  return Sentence{sentence, "would " + sentence};
}

}  // namespace pel
