// The group's stored messages of one directory (a group's are all in the
// netmail directory), each as its number's .msg; a name another program
// took meanwhile gives the next free number.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "commit/round.h"
#include "commit/seam.h"
#include "commit/sentence.h"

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

}  // namespace pel
