/*
 * Lists the numbered messages in MSGIN, reads one through a shared handle, and decides what the
 * import does with it. ReadStored checks the entry's kind, opens it, and takes its identity and
 * size. It reads the header for the attribute word and walks the fields only for a message that is
 * neither Local nor Received. Afterwards it takes the identity again by path, and a file that
 * changed counts as gone. JudgeStored turns the StoredRead into a StoredFate, resolving both ends
 * from the header and the INTL, TOPT and FMPT kludges and testing the destination against the
 * board's addresses.
 */
#include "inbound/stored.h"

#include <algorithm>

#include "commit/journal_import.h"
#include "fido/cursor.h"
#include "fido/layout.h"
#include "inbound/read.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/os_error.h"
#include "text/bytes.h"

namespace pel {

namespace {

// The header's zone is filled in from mainZone only without INTL; INTL's own zone is used as it
// stands. The point comes from the kludge or the header even when INTL gives the rest. Example:
// header zone 0 net 250 node 10, no INTL, TOPT 3, mainZone 2 gives 2:250/10.3.
FidoAddress StoredEnd(bool hasIntl, const FidoAddress& intl, const FidoAddress& header, long kludgePoint,
                     long mainZone) {
  FidoAddress a = hasIntl ? intl : header;
  if (!hasIntl && a.zone == 0) a.zone = mainZone;
  a.point = kludgePoint != 0 ? kludgePoint : header.point;
  return a;
}

// The fields of the wanted message `s`, read from the open `file` through
// the cursor; damage leaves `s.unusable` saying where.
void ReadStoredFields(const FileHandle& file, const std::string& path, StoredRead& s) {
  // The source is bounded by the size taken when the file was opened, so bytes appended meanwhile
  // are never walked.
  FidoSource src = SourceOfFile(file, s.identity.size);
  FidoCursor c = CursorAt(src, FidoLayout::kStoredMessage, 0);
  InboundMessage& m = s.message;
  // The body arrives in chunks through this callback rather than as one field's text, and it is
  // appended as it comes.
  c.onBody = [&m](std::string_view chunk) { m.body.append(chunk.data(), chunk.size()); };
  FidoField f;
  // NextField stops at the end or at the first damage; afterwards `c.stopped` and `c.last` tell
  // which, and where.
  while (NextField(c, f)) {
    switch (f.row) {
      case kMsgFrom: m.fromName = f.text; break;
      case kMsgTo: m.toName = f.text; break;
      case kMsgSubject: m.subject = f.text; break;
      case kMsgDateTime: m.dateText = f.text; break;
      case kMsgDestNode: m.destNode = f.number; break;
      case kMsgOrigNode: m.origNode = f.number; break;
      case kMsgOrigNet: m.origNet = f.number; break;
      case kMsgDestNet: m.destNet = f.number; break;
      case kMsgDestZone: s.destZone = f.number; break;
      case kMsgOrigZone: s.origZone = f.number; break;
      case kMsgDestPoint: s.destPoint = f.number; break;
      case kMsgOrigPoint: s.origPoint = f.number; break;
      case kMsgAttribute: m.attribute = static_cast<int>(f.number); break;
      default: break;
    }
  }
  // A stored message ends where its file does: a tosser need not end
  // the text with a byte 0.
  const bool bodyToTheEnd = c.stopped && c.last.row == kMsgBody && c.last.fault == FieldFault::kCutShort;
  // Without INTL a message stays in one zone, the one its header names.
  m.packetDestZone = s.destZone;
  m.origPoint = s.origPoint;
  // A read error also ends the walk, so it is raised before the cursor's state is judged as
  // damage.
  if (src.error != 0) RaiseOsError(src.error, "read", path);
  // The damage names the field and byte offset where the walk stopped, unless the only fault was a
  // body running to the end of the file.
  if (!CursorWhole(c) && !bodyToTheEnd) {
    s.unusable = "it is damaged: it does not read whole (the " + std::string(c.last.name) + " at byte " +
                 std::to_string(c.last.faultAt) + ")";
  }
}

}  // namespace

// Names StoredMessageNumber does not take are dropped. Ties on the number are ordered by name, so
// the order does not depend on the directory's listing.
std::vector<StoredEntry> ListMsgin(const std::string& dir) {
  std::vector<StoredEntry> out;
  for (const DirEntry& d : ListDirectory(dir)) {
    StoredEntry e;
    e.name = d.name;
    if (StoredMessageNumber(d.name, e.number)) out.push_back(e);
  }
  std::sort(out.begin(), out.end(), [](const StoredEntry& a, const StoredEntry& b) {
    return a.number != b.number ? a.number < b.number : a.name < b.name;
  });
  return out;
}

// Too short is tested before too long; a size inside both bounds gives "".
std::string StoredSizeFault(uint64_t size) {
  if (size < kStoredHeaderBytes) {
    return "it is damaged: " + std::to_string(size) + " bytes, shorter than the " +
           std::to_string(kStoredHeaderBytes) + "-byte header of a stored message";
  }
  if (size > kStoredMessageLimit) {
    return "it is damaged: " + std::to_string(size) + " bytes, more than the 16 MiB an import reads in one message";
  }
  return "";
}

StoredRead ReadStored(const std::string& path) {
  StoredRead s;
  const EntryLook look = LookAtEntry(path);
  // A missing entry that came with an error raises. Without an error it was simply removed, and
  // the message counts as gone.
  if (look.kind == EntryKind::kMissing) {
    if (look.error != 0) RaiseOsError(look.error, "look at", path);
    s.gone = true;
    return s;
  }
  if (look.kind != EntryKind::kRegular) {
    s.unusable = "it is " + look.words + ", which the import never opens";
    return s;
  }
  std::string why;
  // A failed open with no reason counts as vanished between the look and the open; one with a
  // reason is left as unusable.
  FileHandle file = OpenSharedFile(path, why, false);
  if (!HandleOpen(file)) {
    if (why.empty()) {
      s.gone = true;
    } else {
      s.unusable = "it " + why + ", and the import reads only a file of its own";
    }
    return s;
  }
  // Any throw inside closes the handle before passing on, so no path leaves the file open.
  try {
    s.identity = IdentityOfOpenFile(file, path);
    s.unusable = StoredSizeFault(s.identity.size);
    if (s.unusable.empty()) {
      int err = 0;
      s.header = ReadAt(file, 0, kStoredHeaderBytes, err);
      if (err != 0) RaiseOsError(err, "read", path);
      // The size said the header was there; fewer bytes means the file shrank after its identity
      // was taken.
      if (s.header.size() < kStoredHeaderBytes) {
        s.gone = true;  // cut while it was read
      } else {
        s.attribute = GetWord16LE(s.header, kStoredAttributeAt);
      }
    }
    // The attribute is 0 when the header was not read, but `gone` and `unusable` keep such a
    // message out anyway.
    const bool wanted = !s.gone && s.unusable.empty() && (s.attribute & (kAttrLocal | kAttrReceived)) == 0;
    if (wanted) ReadStoredFields(file, path, s);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  CloseHandle(file);
  // Another program wrote it meanwhile: the next run.
  const FileIdentity after = IdentityOfPath(path);
  if (ChangedWhileRead(s.identity, after)) s.gone = true;
  return s;
}

FidoAddress StoredDestination(const StoredRead& s, const Kludges& k, long mainZone) {
  return StoredEnd(k.hasIntl, k.intlDest, {s.destZone, s.message.destNet, s.message.destNode, s.destPoint}, k.topt,
                   mainZone);
}

FidoAddress StoredOrigin(const StoredRead& s, const Kludges& k, long mainZone) {
  return StoredEnd(k.hasIntl, k.intlOrig, {s.origZone, s.message.origNet, s.message.origNode, s.origPoint}, k.fmpt,
                   mainZone);
}

Sentence LeftInMsgin(const std::string& name, const std::string& why) {
  return Sentence{"left " + name + " in MSGIN: " + why, "would leave " + name + " in MSGIN: " + why};
}

// The tests run in order: gone, unusable, Local, Received, not for the board. Each early answer is
// kPassOver with only the `would` wording, except unusable, which gets both wordings.
StoredFate JudgeStored(const std::string& name, const StoredRead& s, const std::vector<FidoAddress>& board,
                       long mainZone) {
  StoredFate f;
  f.kind = StoredFate::kPassOver;
  if (s.gone) {
    f.said.would = "would leave " + name + " in MSGIN: it changed while it was read";
    return f;
  }
  if (!s.unusable.empty()) {
    f.kind = StoredFate::kUnusable;
    f.said = LeftInMsgin(name, s.unusable);
    return f;
  }
  if ((s.attribute & kAttrLocal) != 0) {
    f.said.would = "would skip " + name + " in MSGIN: it is Local, mail sent from here";
    return f;
  }
  if ((s.attribute & kAttrReceived) != 0) {
    f.said.would = "would skip " + name + " in MSGIN: it is marked Received";
    return f;
  }
  // The body was read only for a wanted message, which every message reaching here is.
  const Kludges k = ReadKludges(s.message.body);
  f.destination = StoredDestination(s, k, mainZone);
  f.origin = StoredOrigin(s, k, mainZone);
  if (!IsBoardAddress(f.destination, board)) {
    // The tosser's to send on.
    f.said.would = "would leave " + name + " in MSGIN: mail for " + AddressText(f.destination) + ", not this system";
    return f;
  }
  f.kind = StoredFate::kPost;
  return f;
}

}  // namespace pel
