/*
 * Keeps mail meant for other systems as a new file under BADDIR, and carries its "S" line in an
 * import's journal. Write looks at what already stands at the name and reads at most `length` + 1
 * bytes of it. Judge then picks one of five outcomes, and only kWrite goes on to write a new
 * output and publish it under the name. EncodeLine and DecodeLine carry name, length and digest;
 * TakeLines and PutLines move them between KeepMail lines and the journal's kept list.
 */
#include "commit/kinds/keep_mail.h"

#include "commit/journal_text.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "text/bytes.h"
#include "text/failure.h"

namespace pel {

KeptJudged Judge(const KeepMail& out, const KeptFound& found) {
  if (found.present) {
    // The extra byte read lets a longer file fail the size test. With length 100, a 150-byte file
    // gives 101 bytes and is judged kNameTaken. Only equal size and digest count as kept by a
    // stopped run.
    return found.there.size() == out.length && Digest64(found.there) == out.digest ? KeptJudged::kKeptBefore
                                                                                  : KeptJudged::kNameTaken;
  }
  // Reached only when nothing stands at the name, so a file kept earlier passes even when its
  // bytes can no longer be had.
  if (!out.known) return KeptJudged::kBytesUnknown;
  // Read again by a later run, the bytes must be those the journal names.
  if (out.bytes.size() != out.length || Digest64(out.bytes) != out.digest) return KeptJudged::kBytesChanged;
  return KeptJudged::kWrite;
}

std::string StillAsPlanned(const KeepMail&, const Seam&) { return ""; }

void Write(const KeepMail& out, const Seam& seam, Written&) {
  seam.entering(Phase::kInboundPacket);
  KeptFound found;
  // Any entry kind other than kMissing counts as present and has its start judged.
  found.present = seam.os.lookAtEntry(out.path).kind != EntryKind::kMissing;
  if (found.present) found.there = seam.os.readFileStart(out.path, static_cast<size_t>(out.length) + 1);
  const std::string cannot = "cannot keep mail for another system as " + ShownPath(out.path) + ": ";
  switch (Judge(out, found)) {
    case KeptJudged::kKeptBefore:
      return;
    case KeptJudged::kNameTaken:
      Raise(kPathFileAccess, cannot + "another file took that name; move it away and run again");
    case KeptJudged::kBytesUnknown:
      // `refusal` is shown as it stands, without the `cannot` prefix.
      Raise(kPathFileAccess, out.refusal);
    case KeptJudged::kBytesChanged:
      Raise(kPathFileAccess,
            cannot + out.source + " no longer gives the message its record names; the record is kept");
    case KeptJudged::kWrite:
      break;
  }
  OutputFile file;
  try {
    seam.os.beginNewFile(file, DirectoryOf(out.path), NewFileAccess::kOwnerAndGroup);
    seam.os.writeOutput(file, out.bytes);
    // The bytes are written whole before the file gets its name; false means the name was taken
    // between the look above and this publish.
    if (!seam.os.publishSyncingDirectory(file, out.name)) {
      Raise(kPathFileAccess, cannot + "another file took that name meanwhile; run again");
    }
  } catch (...) {
    // Any throw, the Raise above included, abandons the output before it goes on.
    seam.os.abandonOutput(file);
    throw;
  }
}

void Undo(const KeepMail&, const TakeBack&, const Seam&, std::set<std::string>&) {}

Sentence Words(const KeepMail&) { return Sentence{}; }

void Tell(const KeepMail& out, const Seam&, Overlay& overlay) { overlay.names.insert(out.name); }

void EncodeLine(const KeepMail& out, std::string& line) {
  // The name is written as a hex field; the digest is written by JournalHex64, which DecodeLine
  // reads back in base 16.
  line += "S " + JournalHexField(out.name) + " " + std::to_string(out.length) + " " + JournalHex64(out.digest) + "\n";
}

bool DecodeLine(const std::vector<std::string>& f, KeepMail& out) {
  // Exactly four fields are needed, and an empty name is refused.
  return f.size() == 4 && f[0] == "S" && ReadJournalHexField(f[1], out.name) && !out.name.empty() &&
         JournalNumber(f[2], out.length) && JournalNumber(f[3], out.digest, 16);
}

void TakeLines(std::vector<KeepMail>& lines, ImportJournal& r) {
  // Each name is moved out, leaving the lines' names empty.
  for (KeepMail& k : lines) r.kept.push_back(ImportJournalKept{std::move(k.name), k.length, k.digest});
}

void PutLines(const ImportJournal& r, const KeepMail*, std::string& out) {
  for (const ImportJournalKept& k : r.kept) {
    // Only the three fields that EncodeLine writes are set.
    KeepMail keep;
    keep.name = k.name;
    keep.length = k.length;
    keep.digest = k.digest;
    EncodeLine(keep, out);
  }
}

}  // namespace pel
