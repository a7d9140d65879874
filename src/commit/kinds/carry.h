// A message whose output a stopped run's group did not leave whole: it goes
// out again in this run with the MSGID serial it was given, which the
// settled record keeps on its "C" line until it has gone.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commit/journal_export.h"
#include "commit/overlay.h"
#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"

namespace pel {

struct Carry {
  int16_t record = 0;   // its header record
  std::string number;   // the header's message number, as read
  uint32_t serial = 0;  // the serial it keeps
  // The letter of its journal line; each line is one carried message.
  static constexpr std::string_view kLetters = "C";
  static constexpr bool kLinesMakeOne = false;
};

// Nothing on the disk: the message is still to be met by the run.
std::string StillAsPlanned(const Carry& carry, const Seam& seam);
// Hands the serial to the run, for when it meets the message again.
void Write(const Carry& carry, const Seam& seam, Written& written);
// A serial handed to the run needs no taking back: a run that stops keeps
// the journal that names it.
std::string Undo(const Carry& carry, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);
// Silent: the settling's judgement of the message says that it goes out
// again.
Sentence Words(const Carry& carry);

// Told: the serial goes with the message all the same (it is the run's,
// not the disk's).
void Tell(const Carry& carry, const Seam& seam, Overlay& overlay);
// Its line in an export's record, "C <record> <number> <serial>", in the
// block that names the messages a settled record carries; and back from
// the line's fields (JournalFields). False when the line is no carried
// message's.
void EncodeLine(const Carry& carry, std::string& out);
bool DecodeLine(const std::vector<std::string>& fields, Carry& carry);
// The values its lines of a block gave, taken into the block as read; and
// its lines of a block, from the block's carried messages.
void TakeLines(std::vector<Carry>& lines, JournalGroup& group);
void PutLines(const JournalGroup& group, const Carry* kind, std::string& out);

}  // namespace pel
