// Adding a message to the RBBS-PC message file, as a letter poster does:
// the pieces of a new message and the checkpoint's end record moved past it.
//
// The program itself never adds records; these helpers serve the project's
// own letter poster and the demo board generator, so that both lay out new
// messages with the same record code the program reads them with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "msgbase/records.h"
#include "platform/files.h"

namespace pel {

// The highest record number a message may reach: record numbers are signed
// 16-bit, and a checkpoint EndRecord must still fit.
constexpr long kLastRecordNumber = 32767;
// MsgNumber is four characters wide.
constexpr long kHighestMessageNumber = 9999;

// The record with `value` written into `field` as decimal digits starting at
// the field's first position and filled out with blanks; every other byte
// kept. Raises kOverflow when the digits do not fit the field.
std::string WithCheckpointNumber(std::string_view record, const CheckpointField& field, long value);

// A message number as MsgNumber holds it, and a record count as BlockCount
// holds it: digits right-aligned in four characters. Raise kOverflow
// outside 0..9999.
std::string MessageNumberText(long number);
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

// The highest MsgNumber among the headers walked from the checkpoint's
// FirstHeaderRecord (record 2 at the earliest) by their BlockCount while
// below `endRecord`; 0 when there is none. The walk stops at a blank or
// byte-0 HeaderFlag and at a BlockCount below 1 or one that leads past
// the last record number, so it reads each record at most once.
long HighestMessageNumber(const RecordFile& file, long firstHeaderRecord, long endRecord);

}  // namespace pel
