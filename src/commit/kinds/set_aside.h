// A packet of INBOUND set aside: moved whole into BADDIR under the name
// planned, or the lowest one still free there when another took it
// meanwhile. A packet too large to be copied to a BADDIR on another file
// system is renamed in INBOUND instead ("<stem>.big"), where the import no
// longer takes it.
#pragma once

#include <set>
#include <string>

#include "commit/overlay.h"
#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"

namespace pel {

struct SetAside {
  std::string path;       // the packet in INBOUND
  std::string source;     // its name there
  std::string into;       // BADDIR
  std::string name;       // its name planned in BADDIR
  std::string extension;  // of the next free name, when that one is taken
  std::string why;        // why it is set aside, in words
};

// Nothing to find before the move: the move itself never takes a name
// that stands, and finds the next free one.
std::string StillAsPlanned(const SetAside& out, const Seam& seam);

// Moves the packet; its line is on the disk (the log synced) once the
// packet has its name in BADDIR and before its name in INBOUND goes.
// Raises when the names there are taken as fast as they are found.
void Write(const SetAside& out, const Seam& seam, Written& written);

// Nothing a round takes back: an import's output is a step of its own,
// and what fails in it stops the import with the journal kept.
void Undo(const SetAside& out, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);

// "set <packet> aside as <name>: <why>".
Sentence Words(const SetAside& out);

// Told in its words, its name in BADDIR taken -- or, too large to be
// copied to a BADDIR on another file system, left in INBOUND as the run
// would leave it.
void Tell(const SetAside& out, const Seam& seam, Overlay& overlay);

// The words of a packet left in INBOUND as `big` instead.
Sentence LeftTooLargeWords(const SetAside& out, const std::string& big);

}  // namespace pel
