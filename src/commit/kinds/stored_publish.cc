/*
 * Turns a group's staged stored messages into new files of the round, each named by its number
 * with ".msg", and encodes and decodes their lines in the export record. Write only queues NewFile
 * entries carrying BeginStored and LinkStored. The round later begins, writes and links them.
 * LinkStored moves to the next free number when the planned name is taken, notes the change, and
 * records a TakeBack so that Undo can remove the file.
 */
#include "commit/kinds/stored_publish.h"

#include "commit/kinds/message_line.h"
#include "commit/journal_text.h"
#include "fido/outbound_names.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "text/failure.h"
#include "text/rules.h"

namespace pel {

namespace {

void BeginStored(const NewFile& file, OutputFile& out, const Seam& seam, Written&) {
  seam.os.beginNewFile(out, file.dir, NewFileAccess::kUmask);
}

// A name another program took since the message was numbered: the next
// free number, and a line for the log.
void LinkStored(NewFile& file, OutputFile& out, const Seam& seam, Written& written) {
  const int given = file.number;
  int number = given;
  // A false result means the name was not published, so the loop moves on to higher numbers.
  // Example: with 12 given and 12.msg taken, and the board reporting 13 taken, it publishes
  // 14.msg; if that also fails, it goes on from 15.
  bool published = seam.os.publishNewFile(out, file.name, nullptr);
  while (!published) {
    ++number;
    while (number <= kHighestStoredNumber && seam.board.numberTaken(number)) ++number;
    if (number > kHighestStoredNumber) {
      Raise(kFileAlreadyExists, "cannot create a stored message in " + ShownPath(file.dir) +
                                    ": every number above " + PlainNumber(given) + " is taken");
    }
    published = seam.os.publishNewFile(out, PlainNumber(number) + ".msg", nullptr);
  }
  if (number != given) {
    written.notes.push_back("* Pelidor found " + StoredName(given) + " taken when it was written; the message is " +
                            StoredName(number));
    // The path follows the number actually used, so the take-back removes the file that was made.
    file.path = PathIn(file.dir, PlainNumber(number) + ".msg");
  }
  written.takeBack.push_back(TakeBack{file.output, std::move(file.path), FileHandle{}, 0, file.dir});
}

}  // namespace

std::string StillAsPlanned(const StoredPublish&, const Seam&) { return std::string(); }

void Write(const StoredPublish& out, const Seam&, Written& written) {
  for (const StoredPublish::Message& m : out.messages) {
    NewFile file;
    // Ties the file, and later its take-back, to the output the round is writing now.
    file.output = written.at;
    file.dir = out.dir;
    file.bytes = m.bytes;
    file.name = PlainNumber(m.number) + ".msg";
    file.path = PathIn(out.dir, file.name);
    file.number = m.number;
    file.begin = BeginStored;
    file.link = LinkStored;
    written.newFiles.push_back(std::move(file));
  }
  // The directory goes into the round's set, to be synced once after the round's names.
  written.dirs.insert(out.dir);
}

void Undo(const StoredPublish&, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs) {
  // Undo removes the file and queues its directory for the sync that follows.
  seam.os.removeFile(step.path);
  dirs.insert(step.dir);
}

Sentence Words(const StoredPublish&) { return Sentence{}; }

void Tell(const StoredPublish&, const Seam&, Overlay&) {}

namespace {

// Writes the " S <dir> <floor>" tail. For any version other than 1 it also writes the length and a
// 16-digit hex digest, then ends the line.
char* PutStoredTail(char* p, const JournalEntry& e, int version) {
  p = PutText(p, " S ");
  p = PutHexField(p, e.path);
  *p++ = ' ';
  p = PutNumber(p, static_cast<long long>(e.floor));
  if (version != 1) {
    *p++ = ' ';
    p = PutNumber(p, e.length);
    *p++ = ' ';
    p = PutFixedHex(p, e.digest, 16);
  }
  *p++ = '\n';
  return p;
}

}  // namespace

void EncodeStoredLine(const JournalEntry& e, int version, std::string& out) {
  PutMessageLine(e, version, out, PutStoredTail);
}

bool DecodeStoredLine(const std::vector<std::string>& f, int version, JournalEntry& e) {
  // The first format's line ends at the floor.
  if (!DecodeMessageHead(f, e) || f[4] != "S" || f.size() != (version == 1 ? 7u : 9u)) return false;
  int16_t floor = 0;
  // The floor is read into a local first, so e.floor is set only after every field has read.
  if (!ReadJournalHexField(f[5], e.path) || !ReadHeaderRecord(f[6], floor)) return false;
  if (version != 1 && (!ReadExtent(f[7], e.length) || !JournalNumber(f[8], e.digest, 16))) return false;
  e.output = JournalEntry::kStored;
  e.floor = floor;
  return true;
}

std::string Judge(const RecordedStored& recorded, const std::vector<StoredEntryView>& found) {
  return JudgeStoredMessage(recorded.message, recorded.lowest, found);
}

}  // namespace pel
