// The MSGID serial kept between runs in PELIDOR.MID (current directory):
// after a line naming its format ("PELIDOR.MID 2"), one line of decimal
// text, the next serial a run may use (the previous format had no version
// line, and is read as well). Each run starts
// at the later of that value and its clock seed, and reserves serials in
// blocks before using them, so that a clock set back never repeats a MSGID.
// The blocks a group's messages take are counted as they are planned and
// written together, once, before the group's record: no output holding a
// serial reaches the disk before the serial's reservation does.
#pragma once

#include <cstdint>
#include <string>

namespace pel {

constexpr char kSerialStateName[] = "PELIDOR.MID";
constexpr int kSerialStateVersion = 2;
// The line the state file begins with, its end included.
std::string SerialStateStart();
constexpr uint32_t kSerialStep = 2;         // serials of one run step by 2
constexpr uint32_t kSerialBlockSize = 256;  // serials reserved at a time

// A message that looked still being written when a run met it: its
// header record and a digest of the header's bytes, and the local time (in
// seconds, as LocalSeconds counts them) of the run that first saw it so.
// Kept in the state file as a second line "waiting <record> <digest> <since>".
struct WaitingMessage {
  bool present = false;
  int16_t record = 0;
  uint64_t digest = 0;
  uint32_t since = 0;
};

struct SerialState {
  enum Status { kMissing, kOk, kDamaged } status = kMissing;
  uint32_t next = 0;  // when kOk
  WaitingMessage waiting;  // when kOk
};

// A digest of a header record's bytes (FNV-1a, 64 bits).
uint64_t HeaderDigest(const std::string& recordBytes);

// Reads the state file at the native `path`: kMissing when there is no such
// file, kOk for one line of decimal digits (0 to 2^32 - 1) with an optional
// CR and LF after it, after the version line or without one (the previous
// format), kDamaged for anything else (an unknown version too). A link, a FIFO or
// anything else that is not a regular file raises with words (the file is
// never followed nor waited for), as do other OS errors.
//
// A second line "waiting <record> <16 hex digits> <seconds>" may follow the
// first; a file with a second line of any other form is kDamaged.
SerialState ReadSerialState(const std::string& path);

// Writes `next` as the state at `path`, replacing it whole: the line goes to
// a new temporary file of a unique name in the same directory, which is
// synced and renamed over `path`, then the directory is synced. Raises with words naming `path`;
// the state at `path` is then the old one or the new one, never a mix.
void WriteSerialState(const std::string& path, uint32_t next,
                      const WaitingMessage& waiting = WaitingMessage{});

// The serial to start from: the stored one when it lies ahead of the clock
// seed (its forward distance from the seed modulo 2^32 is between 1 and
// 2^31 - 1), otherwise the seed.
uint32_t StartSerial(uint32_t clockSeed, const SerialState& s);

// The run's own serials, kept in one place: `next` up to, but not
// including, `reservedUpTo` (compared modulo 2^32) are reserved in the
// plan; `reservations` counts the blocks this run has taken; `carried`
// says the message in hand keeps the serial a stopped run recorded for it,
// so the run's own serial is not used up by it; `onDisk` is the value the
// state file holds (the end of the last reservation written): the blocks
// from there to `reservedUpTo` are owed, and written before any output
// that gives one of their serials.
struct SerialBlock {
  uint32_t next = 0;
  uint32_t reservedUpTo = 0;
  int reservations = 0;
  bool carried = false;
  uint32_t onDisk = 0;
};

// A run's serials starting at `start`, nothing reserved yet (none owed).
SerialBlock StartBlock(uint32_t start);

// True when `next` is not inside the reserved blocks, so a new block must be
// taken (PlanSerial) for it.
bool NeedsReservation(const SerialBlock& b);

// The end of a block reserved from `next`: kSerialBlockSize serials on.
uint32_t ReservationEnd(uint32_t next);

// The end of the next block to write for `b.next`, counted as one more
// reservation: each block is twice the one before (up to 128 times the
// first), so that what a run stores for the next one grows with the run,
// not with each message.
uint32_t NextReservation(SerialBlock& b);

// Takes a block for the message in hand when `next` lies outside the
// reserved ones (NextReservation): in the plan only, owed until written.
void PlanSerial(SerialBlock& b);

// True when the plan has reserved serials the state file does not hold
// yet: WriteSerialState with `reservedUpTo`, then `onDisk` takes it.
bool ReservationOwed(const SerialBlock& b);

// Past the message in hand: the next serial of the run's own, unless the
// message kept a recorded one.
void StepSerial(SerialBlock& b);

}  // namespace pel
