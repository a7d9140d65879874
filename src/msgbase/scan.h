// The checkpoint, the search for the next unsent message, text extraction
// and marking a message as sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/records.h"
#include "platform/files.h"

namespace pel {

// Where the run stands in the message file.
// Record numbers run from 1 to 32767; the end record and the record after
// the last message may be 32768 when the file is filled to its last record.
constexpr int32_t kFullFileEnd = 32768;

struct ScanPosition {
  int32_t currentRecord = 0;
  int32_t endRecord = 0;         // the checkpoint's end record
  int16_t recordsLeft = 0;       // records of the current message still to read
  int32_t nextHeaderRecord = 0;  // where the message after this one starts
  HeaderRecord header;           // the header read last
  bool headerFound = false;      // the search found a message in this pass
  int16_t foundHeaderRecord = 0;  // its record number
  int16_t searchFloor = 1;        // the search never reads below this record
  // The checkpoint keeps the board's own layout (75-81 holds the next free
  // record): the board fills the file with blank records ahead of its
  // messages, so blank text records there are not yet written.
  bool boardLayout = false;
};

// Opens the message file named by MSGBASE (it must exist: a run never
// creates it) and reads the checkpoint into `pos`. Returns true when the
// board runs more than one task on the file. A checkpoint that no RBBS-PC
// message file can hold raises in words naming the file. `readOnly` opens
// it for reading only (to look, changing nothing).
bool CheckpointStep(RecordFile& file, const std::string& path, ScanPosition& pos,
                    bool readOnly = false);

// Why the search or the extraction refused the message in hand, in words
// (the failure's code and where `pos` stands say which case it was).
std::string HeaderFaultWords(const ScanPosition& pos, int code);
std::string TextFaultWords(const ScanPosition& pos, int code);

// Walks the headers from currentRecord by their BlockCount. Returns true at
// an unsent message that passes the no-new-mail test (currentRecord is then
// its header); false when the run has no more mail to export. The search
// never reads below the floor the previous pass left and never reads the
// same record twice: a passed-over record whose BlockCount is 0 or below
// raises kBadRecordNumber.
bool SearchStep(const RecordFile& file, ScanPosition& pos);

// A message's text: its first line and the rest, byte 227 turned into CR
// and control-A into a blank.
struct MessageText {
  std::string firstLine;
  std::string body;
  int controlA = 0;         // how many control-A bytes were blanked
  bool incomplete = false;  // the board is still writing it: leave it be
  bool pastEnd = false;     // ... because its first text record lies past the end
  std::string unfinished;   // why it looks unfinished, in words ("its first text record ...")
};

// Joins the message's text records. A first text record that lies past the
// end of the file or holds only bytes 0 means the board has not finished
// writing the message: `incomplete` is set and nothing else is read. On the
// board's layout so does a first text record of blanks only, or a last
// text record of blanks only (the board writes the header first, then the
// text over its blank fill).
MessageText ExtractText(const RecordFile& file, ScanPosition& pos);
// The same into `text`, whose strings keep their room: every message's text
// is read into the strings the texts before it had. What a failure leaves
// in `text` is of no use.
void ExtractTextInto(const RecordFile& file, ScanPosition& pos, MessageText& text);
// The last CR after the text, within the text limit.
void EndText(std::string& body);

// Rewrites the found message's header with "." as its export mark and "*"
// after its subject. The header is read again right before the write, so a
// change the board made in the meantime is kept; a record that no longer
// holds the same message is left alone.
void MarkMessageSent(const RecordFile& file, ScanPosition& pos);

// A message to be marked as sent: its header record and the number the
// header held when it was read (a header that holds another number by then
// is another message, and is left alone).
struct RecordMark {
  int16_t record = 0;
  std::string number;
};
// The same for a group's messages, marked after their pass, in the order
// given: each header is marked only while it still holds its message
// unsent (the number as read, flag and mark); any other is left with the
// bytes it has. The headers are read through the file's block read ahead,
// which the caller forgets first so that what the board wrote meanwhile
// counts, and each block's marks are written back in one write covering
// the first to the last record marked in it. A partial last record is
// marked in its own write of the bytes the file holds. Returns how many
// were marked.
size_t MarkRecordsSent(const RecordFile& file, const std::vector<RecordMark>& marks);
// Whether `record` still holds the message `msgNumber`, unsent.
bool StillUnsent(const RecordFile& file, int16_t record, const std::string& msgNumber);

// An active message header (flag 225) and where it lies.
struct FoundHeader {
  int16_t record = 0;
  HeaderRecord header;
};

// Every active header, sent or not, walking the chain from `pos`'s current
// record (the checkpoint's first header) by BlockCount as the search does,
// up to the end record or the first record that is no header. A broken
// chain raises as the search does, with `pos` where it broke (for
// HeaderFaultWords).
std::vector<FoundHeader> ActiveHeaders(const RecordFile& file, ScanPosition& pos);

// The first line of the message whose header is at `record`: its first text
// record up to the first line end. False when that record holds no line
// end (a run refuses such a message).
bool FirstTextLine(const RecordFile& file, int16_t record, std::string* line);

// Puts the message `msgNumber` at `record` back as unsent: ":" as its
// export mark again, and the one "*" that marking put after its subject
// taken off (a subject that filled its 25 characters got none). The header
// is read again right before the write, and nothing else changes; false
// (nothing written) when the record no longer holds that message as sent.
bool UnmarkRecord(const RecordFile& file, int16_t record, const std::string& msgNumber);

}  // namespace pel
