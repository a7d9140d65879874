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
std::string WithCheckpointNumber(std::string_view record, const CheckpointField& field,
                                 long value);

// A message number as MsgNumber holds it, and a record count as BlockCount
// holds it: digits right-aligned in four characters. Raise kOverflow
// outside 0..9999.
std::string MessageNumberText(long number);
std::string BlockCountText(long blocks);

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
