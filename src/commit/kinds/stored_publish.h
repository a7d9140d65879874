// The group's stored messages of one directory (a group's are all in the
// netmail directory), each as its number's .msg; a name another program
// took meanwhile gives the next free number.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "commit/overlay.h"
#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"
#include "commit/journal_export.h"
#include "commit/settling.h"

namespace pel {

struct StoredPublish {
  struct Message {
    int number = 0;
    std::string bytes;
  };
  std::string dir;
  std::vector<Message> messages;  // in the order they were staged
};

// Nothing to look at before: a name taken by then is met when it is linked.
std::string StillAsPlanned(const StoredPublish& out, const Seam& seam);
// Gives the round one new file per message.
void Write(const StoredPublish& out, const Seam& seam, Written& written);
// Removes a message it made (its directory synced after every step);
// raises when it cannot.
void Undo(const StoredPublish& out, const TakeBack& step, const Seam& seam, std::set<std::string>& dirs);
// Silent in both moods: the export lines of its messages say it.
Sentence Words(const StoredPublish& out);

// Told with its group: the verdicts name each message's file, and the
// numbers given stay given for the run.
void Tell(const StoredPublish& out, const Seam& seam, Overlay& overlay);

// Its line in an export's record, one per message, written before it
// (the head as commit/kinds/message_line.h writes it):
//   M <record> <number> <serial> S <dir> <floor> <length> <digest>
// The first format's line ends at the floor. Read back from the line's
// fields (JournalFields); false for a line that is no stored message's.
void EncodeStoredLine(const JournalEntry& entry, int version, std::string& out);
bool DecodeStoredLine(const std::vector<std::string>& fields, int version, JournalEntry& entry);

// What a group's record says of one stored message: its line, and the
// lowest floor of the group's messages to its directory (the numbers the
// group may have given it start there).
struct RecordedStored {
  JournalEntry message;
  int lowest = 0;
};
// After a crash: the name in its directory (the entries `found`, in the
// order listed) that holds the message whole, "" for none
// (JudgeStoredMessage, as the settling's survey finds it).
std::string Judge(const RecordedStored& recorded, const std::vector<StoredEntryView>& found);

}  // namespace pel
