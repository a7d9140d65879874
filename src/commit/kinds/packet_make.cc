#include "commit/kinds/packet_make.h"

#include "platform/paths.h"
#include "platform/system.h"
#include "text/failure.h"

namespace pel {

namespace {

std::string NameOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The packet carries the node's password: the mailer's group reads it,
// nobody else. A zone or point directory that takes no new packet holds up
// its own destination only: the board remembers it for the group's next
// plan.
void BeginPacket(const NewFile& file, OutputFile& out, const Seam& seam, Written& written) {
  try {
    seam.os.beginNewFile(out, file.dir, NewFileAccess::kOwnerAndGroup);
  } catch (const Failure& f) {
    if (seam.board.refusedNewPacket(file.dir, f)) written.refusedDir = file.dir;
    throw;
  }
}

// Named, the file stays open as its node's packet: opened again by its
// name, it would cost two calls more and could be another file by then.
void LinkPacket(NewFile& file, OutputFile& out, const Seam& seam, Written& written) {
  FileHandle kept;
  if (!seam.os.publishNewFile(out, file.name, &kept)) {
    Raise(kFileAlreadyExists,
          "cannot create " + ShownPath(file.path) + ": a file of that name appeared while the flag was held");
  }
  written.takeBack.push_back(TakeBack{file.output, file.path, FileHandle{}, 0, file.dir});
  const FileHandle held = HandleOpen(kept) ? kept : seam.os.openForWriting(file.path);
  const FileIdentity id = seam.os.identityOfOpenFile(held, file.path);
  seam.board.holdPacket(file.path, held, &id);
}

}  // namespace

std::string StillAsPlanned(const PacketMake& out, const Seam& seam) {
  if (seam.os.identityOfPath(out.path).present) {
    return ShownPath(out.path) + " appeared after its node's messages were planned";
  }
  return std::string();
}

void Write(const PacketMake& out, const Seam&, Written& written) {
  NewFile file;
  file.output = written.at;
  file.dir = DirectoryOf(out.path);
  file.bytes = out.bytes;
  file.name = NameOfPath(out.path);
  file.path = out.path;
  file.begin = BeginPacket;
  file.link = LinkPacket;
  written.newFiles.push_back(std::move(file));
  written.dirs.insert(DirectoryOf(out.path));
}

void Undo(const PacketMake&, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs) {
  seam.os.removeFile(step.path);
  dirs.insert(step.dir);
}

Sentence Words(const PacketMake&) { return Sentence{}; }

// Nothing to say (the message's own line says it); the packet would be
// these bytes.
void Tell(const PacketMake& out, const Seam&, Overlay& overlay) { overlay.packets[out.path] = out.bytes.size(); }

}  // namespace pel
