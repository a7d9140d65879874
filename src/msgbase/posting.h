// Adding messages to the RBBS-PC message file so that the board sees them:
// the poster that the project's letter poster, the demo board and the
// import share.
//
// The file comes in two layouts, told apart by the checkpoint's 75-81:
//   - the board's own (75-81 holds a number): the board only looks at
//     headers below the next free record in 75-81 and numbers its next
//     message from 1-8. New messages go in at 75-81; 75-81 moves past them
//     and 1-8 takes the last new number. 82-88 is the file's last record
//     and stays as it is.
//   - the one whose next free record is 82-88 (75-81 blank): new messages
//     go in at 82-88, which moves past them; nothing else in the
//     checkpoint changes.
//
// Posting is planned first, from what was read (ReadForPosting), without
// touching the file: PlanPosting gives every record to write and the new
// checkpoint, or refuses in words. WritePosting then writes the records and
// syncs them, reads the node records and the checkpoint again, and only
// then writes the checkpoint and syncs it, so the board never sees a
// checkpoint past records that are not on disk.
//
// A group of messages (the parts of one imported message, or a packet's
// messages) is planned and written as one: counted together against the
// board's limits, one checkpoint write for all of them.
//
// What a write-ahead record needs to undo a group that was cut short: the
// old checkpoint (PostingPlan::oldCheckpoint: 1-8, 75-81 and 82-88 as they
// were), where the group starts (firstRecord), the file's old length
// (oldLength), the bytes the group's records replaced (ReplacedBytes: the
// board's blank fill, or nothing past the old end), and the records the
// group left (records), to see that the board has not written since.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "msgbase/records.h"
#include "platform/files.h"

namespace pel {

// The highest record number a message may reach: record numbers are signed
// 16-bit, and the record after the last message must still be one.
constexpr long kLastRecordNumber = 32767;
// MsgNumber is four characters wide.
constexpr long kHighestMessageNumber = 9999;
// The board keeps track of at most this many active messages.
constexpr long kBoardMostMessages = 999;
// On the board's layout a new message ends this many records before the
// last record of the file (82-88) at the latest: the board keeps them free.
constexpr long kBoardSpareRecords = 3;
// Byte 57 of a node record: a caller is on that node.
constexpr char kNodeCallerOn = 'A';

// Numbers written as the board's BASIC writes them with STR$: a blank, the
// digits, blanks to the field's end.
//
// The record with `value` written into the checkpoint's `field` that way,
// every other byte kept. Raises kOverflow when the blank and the digits do
// not fit the field.
std::string WithCheckpointNumber(std::string_view record, const CheckpointField& field, long value);
// MsgNumber (positions 2-5): the digits from position 2, blanks after;
// STR$'s leading blank is the status byte's place. Raises kOverflow outside
// 0..9999.
std::string MessageNumberText(long number);
// BlockCount (positions 117-120): a blank, the digits, blanks; 1000 and
// more leave no room for the blank and fill the field. Raises kOverflow
// outside 0..9999.
std::string BlockCountText(long blocks);

// The widest text line a poster stores. Board editors keep lines this short,
// and the program needs the first line to end inside the first text record
// (128 bytes) or it cannot read the message's first line at all.
constexpr size_t kTextLineWidth = 72;

// A line cut into lines of at most `width` bytes: at the last blank that
// lets the piece fit (that blank dropped), or hard at `width` when a word is
// longer. A line that fits comes back whole, an empty one as one empty line.
std::vector<std::string> WrapTextLine(std::string_view line, size_t width = kTextLineWidth);

// Text lines each ended by byte 227, joined, and filled out with blanks to
// whole records; at least one record, since a message has a header and one
// text record at the least.
std::string EncodeTextRecords(const std::vector<std::string>& lines);
// The same for lines already ended by byte 227 and joined.
std::string PadTextRecords(std::string_view endedLines);
// Lines each ended by byte 227, joined.
std::string EndedLines(const std::vector<std::string>& lines);

// A header met walking the messages by their BlockCount.
struct HeaderSeen {
  long record = 0;
  long number = 0;       // MsgNumber as read; -1 when it is no number of 0..9999
  bool active = false;   // HeaderFlag 225 (226 is a killed message)
};

// The headers walked from `firstHeaderRecord` (record 2 at the earliest)
// while below `endRecord`. The walk stops at a blank or byte-0 HeaderFlag
// and at a BlockCount below 1 or one that leads past the last record
// number (a header with such a count is still listed), so it reads each
// record at most once.
std::vector<HeaderSeen> WalkHeaders(const RecordFile& file, long firstHeaderRecord,
                                    long endRecord);
// The highest MsgNumber among those headers, killed ones included; 0 when
// there is none.
long HighestMessageNumber(const RecordFile& file, long firstHeaderRecord, long endRecord);

// What the poster reads of the file before it plans.
struct FileAsRead {
  std::string checkpoint;                // record 1, all 128 bytes
  std::vector<std::string> nodeRecords;  // records 2 on, one per node (see NodeRecordCount)
  std::vector<HeaderSeen> headers;       // walked from the first header to the next free record
  long long length = 0;                  // the file's length in bytes
};

// How many node records the file has: records 2 up to the first header,
// at most the checkpoint's node count (127-128). A file whose first header
// is record 2 has none.
long NodeRecordCount(std::string_view checkpoint);

// Reads what PlanPosting needs. A checkpoint no message file can hold
// raises in words (kBadRecordNumber) naming the file.
FileAsRead ReadForPosting(const RecordFile& file);

// One message to post. The poster makes every post private (status "*"
// and "^READ^"), numbers it and counts its records; these are the rest.
struct NewMessage {
  std::string fromName;  // cut to 31
  std::string toName;    // cut to 22
  std::string time;      // HH:MM:SS; ":" at the 6th place leaves it unsent
  std::string date;      // MM-DD-YY
  std::string subject;   // cut to 25
  std::string text;  // the text lines, each ended by byte 227 (EndedLines)
};

// The exact records to write and the checkpoint that makes them seen.
struct PostingPlan {
  bool boardLayout = false;   // 75-81 holds the next free record
  long firstRecord = 0;       // where the first new message goes
  long nextRecord = 0;        // the record after the last new message
  std::vector<long> numbers;  // the new messages' numbers, in order
  std::string records;        // every new record, in file order from firstRecord
  std::string oldCheckpoint;  // as read
  std::string newCheckpoint;
  long nodeRecords = 0;       // node records to read again before the checkpoint
  long long oldLength = 0;    // the file's length as read
};

// Refusals raise a Failure in words: kBadRecordNumber when the file or the
// board's limits leave no room (the words name the checkpoint field and
// what the board's CONFIG must do), kPermissionDenied when a node record
// shows a caller on (the board may be writing the file; post between
// callers).
PostingPlan PlanPosting(const FileAsRead& read, const std::vector<NewMessage>& messages);

// Why `messages` could never be posted on this board, however many of its
// messages are killed: judged against the board emptied of messages (its
// records from the first message record, 68-74, to 82-88 less the board's
// spare records on the board's layout, to the last record number on the
// other layout or when the file runs past 82-88 already; at most
// min(89-95, 999) messages on the board's layout; numbers from 1 up to
// 9999). "" when they could; a checkpoint field that does not read judges
// nothing (PlanPosting refuses it in words). `length` is the file's length
// in bytes.
std::string NeverPostable(std::string_view checkpoint, long long length, const std::vector<NewMessage>& messages);

// The bytes the plan's records will replace: from firstRecord to the end of
// the group or of the file, whichever comes first.
std::string ReplacedBytes(const RecordFile& file, const PostingPlan& plan);

// Writes the plan: the records, synced; then node records and checkpoint
// read again; then the checkpoint, synced. A caller on at a node, or a
// checkpoint that is no longer what the plan read, stops before the
// checkpoint is written (kPermissionDenied, in words); the records written
// lie past what the board looks at, and PutPostingBack may take them back.
// `checkpointBegun`, when given, is set once the checkpoint write has begun.
void WritePosting(const RecordFile& file, const PostingPlan& plan, bool* checkpointBegun = nullptr);

// Undoes a posting that failed or was stopped: while the board has not
// posted since (1-8, 75-81 and 82-88 as the plan read them, or as the plan
// would leave them), the file gets back its old length, the replaced bytes
// and, when the checkpoint write had begun, the old checkpoint. Never
// raises; returns false when it could not, or must not, put the file back.
bool PutPostingBack(const RecordFile& file, const PostingPlan& plan, std::string_view replaced,
                    bool checkpointBegun);

}  // namespace pel
