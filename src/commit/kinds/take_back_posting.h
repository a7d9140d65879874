// A posting a stopped run cut short, its checkpoint still as before: put
// back while the board has not written since, so that the file is
// imported again; otherwise the run stops in words, the journal kept.
#pragma once

#include <set>
#include <string>

#include "commit/overlay.h"
#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"
#include "msgbase/posting.h"

namespace pel {

struct TakeBackPosting {
  PostingPlan plan;
  std::string replaced;  // the bytes its records replaced
  std::string refusal;   // the words the run stops with when it cannot be put back
};

// Nothing to find before: putting it back compares the message file
// with what the posting left, and refuses by itself.
std::string StillAsPlanned(const TakeBackPosting& out, const Seam& seam);

// Puts the posting back, or raises `refusal`.
void Write(const TakeBackPosting& out, const Seam& seam, Written& written);

// Nothing a round takes back: an import's output is a step of its own,
// and what fails in it stops the import with the journal kept.
void Undo(const TakeBackPosting& out, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);

// Silent: the settling's line after the journal's end says it.
Sentence Words(const TakeBackPosting& out);

// Told by the settling's line after the journal's end.
void Tell(const TakeBackPosting& out, const Seam& seam, Overlay& overlay);

}  // namespace pel
