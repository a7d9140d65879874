// Mail a packet holds for other systems, kept as it came: a new packet in
// BADDIR (the owner's and the group's, 0660, whatever the umask). A file
// already there with the bytes the journal names was kept by a stopped run.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commit/journal_import.h"
#include "commit/overlay.h"
#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"

namespace pel {

struct KeepMail {
  std::string path;    // its name in BADDIR, as a path
  std::string name;    // that name
  std::string source;  // the inbound packet it comes from
  uint64_t length = 0, digest = 0;  // of the bytes the journal names
  bool known = false;  // `bytes` are to be had: the packet still the one the journal names gave them
  std::string bytes;
  std::string refusal;  // the words a run stops with when the bytes are not to be had
  // The letter of its journal line; each line is one name kept.
  static constexpr std::string_view kLetters = "S";
  static constexpr bool kLinesMakeOne = false;
};

// What stands at its name, and what is then done.
struct KeptFound {
  bool present = false;  // an entry stands at the name
  std::string there;     // its first `length` + 1 bytes
};
enum class KeptJudged {
  kKeptBefore,    // the bytes the journal names stand there: nothing to do
  kNameTaken,     // another file took the name
  kWrite,         // written now
  kBytesUnknown,  // not there, and its bytes are not to be had (`refusal`)
  kBytesChanged,  // the bytes read are not those the journal names
};
KeptJudged Judge(const KeepMail& out, const KeptFound& found);

// Nothing to find before: what stands at the name is judged as it is written.
std::string StillAsPlanned(const KeepMail& out, const Seam& seam);

// Looks at the name, then writes the file or leaves it; raises in words
// on a name taken or bytes not to be had.
void Write(const KeepMail& out, const Seam& seam, Written& written);

// Nothing a round takes back: an import's output is a step of its own,
// and what fails in it stops the import with the journal kept.
void Undo(const KeepMail& out, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);

// Silent: the kept mail's log line (said before it is kept) says it.
Sentence Words(const KeepMail& out);

// Told: its name in BADDIR taken (its line is among the commit's words).
void Tell(const KeepMail& out, const Seam& seam, Overlay& overlay);

// Its line in an import's record: "S <name in BADDIR> <length> <digest>";
// and back from the line's fields (JournalFields) into `name`, `length` and
// `digest`. False when the line is no kept mail's.
void EncodeLine(const KeepMail& out, std::string& line);
bool DecodeLine(const std::vector<std::string>& fields, KeepMail& out);
// The names its lines gave, taken into the import's journal as read; and
// its lines, from the journal's kept names.
void TakeLines(std::vector<KeepMail>& lines, ImportJournal& journal);
void PutLines(const ImportJournal& journal, const KeepMail* kind, std::string& out);

}  // namespace pel
