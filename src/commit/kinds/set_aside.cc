/*
 * Moves a packet from INBOUND into BADDIR under its planned name, trying fresh free names when
 * another process takes one in between. When the move would need a copy larger than
 * kLargestInboundPacket, it instead renames the packet in INBOUND to a ".big" name. Tell predicts
 * the same choice for a check by comparing the packet's device with BADDIR's, and otherwise puts
 * the planned name into the overlay.
 */
#include "commit/kinds/set_aside.h"

#include "fido/inbound_names.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

DirNames NamesOf(const Seam& seam, const std::string& dir) {
  DirNames names;
  // The directory is listed again on every call, so names taken since the last try are seen.
  for (const std::string& name : seam.os.namesIn(dir)) AddDirName(names, name);
  return names;
}

Sentence Both(const std::string& sentence) { return Sentence{sentence, "would " + sentence}; }

Sentence SetAsideWords(const SetAside& out, const std::string& name) {
  return Both("set " + out.source + " aside as " + name + ": " + out.why);
}

// Renamed in INBOUND to the lowest free "<stem>.big" ("<stem>-<n>.big").
void LeaveTooLarge(const SetAside& out, const Seam& seam) {
  const std::string inbound = DirectoryOf(out.path);
  std::string name = SetAsideName(out.source, "big", NamesOf(seam, inbound));
  // Ten tries at most (attempts 0 to 9), each after a fresh listing, before it raises.
  for (int attempt = 0;; ++attempt) {
    // A copy limit of 0 and no callback, since the move stays within INBOUND.
    if (seam.os.moveFileWhole(out.path, inbound, name, 0, nullptr) == MoveOutcome::kMoved) {
      seam.board.say(LeftTooLargeWords(out, name).done);
      return;
    }
    if (attempt == 9) {
      Raise(kPathFileAccess, "cannot rename " + out.source + " in " + ShownPath(inbound) +
                                 ": its names there are taken as fast as they are found");
    }
    name = SetAsideName(out.source, "big", NamesOf(seam, inbound));
  }
}

}  // namespace

std::string StillAsPlanned(const SetAside&, const Seam&) { return ""; }

void Write(const SetAside& out, const Seam& seam, Written&) {
  seam.entering(Phase::kInboundPacket);
  std::string name = out.name;
  for (int attempt = 0;; ++attempt) {
    // The callback writes and syncs the log line once the packet has its BADDIR name. `name` is
    // captured by reference, so the words give the name of the current try.
    const MoveOutcome moved = seam.os.moveFileWhole(out.path, out.into, name, kLargestInboundPacket, [&] {
      seam.board.say(SetAsideWords(out, name).done);
      seam.board.syncLog();
    });
    if (moved == MoveOutcome::kMoved) return;
    // Too large to copy across file systems: the packet stays in INBOUND under a ".big" name
    // instead.
    if (moved == MoveOutcome::kTooLargeToCopy) {
      LeaveTooLarge(out, seam);
      return;
    }
    if (attempt == 9) {
      Raise(kPathFileAccess, "cannot set " + out.source + " aside in " + ShownPath(out.into) +
                                 ": its names there are taken as fast as they are found");
    }
    // The first try uses the planned out.name; later ones use the lowest free name with
    // out.extension.
    name = SetAsideName(out.source, out.extension, NamesOf(seam, out.into));
  }
}

void Undo(const SetAside&, const TakeBack&, const Seam&, std::set<std::string>&) {}

Sentence Words(const SetAside& out) { return SetAsideWords(out, out.name); }

Sentence LeftTooLargeWords(const SetAside& out, const std::string& big) {
  const std::string rest = " " + out.source + " in INBOUND as " + UpperAscii(big) + ": " + out.why +
                           "; BADDIR is on another file system, and a packet of more than 16 MiB is not "
                           "copied there: move it by hand";
  return Sentence{"left" + rest, "would leave" + rest};
}

void Tell(const SetAside& out, const Seam& seam, Overlay& overlay) {
  const FileIdentity packet = seam.os.identityOfPath(out.path);
  const FileIdentity bad = seam.os.identityOfDirectory(out.into);
  // The check predicts the ".big" rename only when both exist, lie on different devices and the
  // packet is over the limit; otherwise it predicts the move.
  if (packet.present && bad.present && packet.device != bad.device && packet.size > kLargestInboundPacket) {
    const std::string dir = DirectoryOf(out.path);
    seam.board.tell(LeftTooLargeWords(out, SetAsideName(out.source, "big", DirNamesOf(seam.os.namesIn(dir)))), false,
                    false);
    return;
  }
  overlay.names.insert(out.name);
  seam.board.tell(Words(out), false, false);
}

}  // namespace pel
