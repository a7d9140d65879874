/*
 * Reads and writes the serial state file and keeps the run's serial blocks, all in arithmetic
 * modulo 2^32. ParseState strips an optional version line and an optional waiting line, then takes
 * one to ten digits as the next serial. A run calls StartBlock once, then for each message
 * PlanSerial, writes the state while ReservationOwed holds, and StepSerial. Every comparison takes
 * an unsigned difference and treats values below kHalfRange as ahead, so the serials may wrap past
 * 2^32.
 */
#include "outbound/serial_state.h"

#include <algorithm>


#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/os_error.h"
#include "text/bytes.h"
#include "text/failure.h"

namespace pel {

namespace {

constexpr size_t kStateReadLimit = 128;  // longer than any valid state file
constexpr uint32_t kHalfRange = 0x80000000u;

// The first bytes of the file, at most kStateReadLimit; raises naming `path`.
std::string ReadStart(FileHandle& file, const std::string& path) {
  int err = 0;
  std::string start = ReadAt(file, 0, kStateReadLimit, err);
  if (err != 0) {
    // The handle is closed before raising, since RaiseOsError does not return here.
    CloseHandle(file);
    RaiseOsError(err, "read", path);
  }
  return start;
}

bool ParseWaiting(const std::string& line, WaitingMessage& w) {
  unsigned record = 0;
  unsigned long long digest = 0;
  unsigned long since = 0;
  char rest = 0;
  // sscanf gives 3 only when nothing follows the seconds: a trailing character fills `rest` and
  // makes 4. `since` is checked because unsigned long may be wider than 32 bits.
  if (std::sscanf(line.c_str(), "waiting %5u %16llx %10lu%c", &record, &digest, &since, &rest) != 3 ||
      record < 1 || record > 32767 || since > UINT32_MAX) {
    return false;
  }
  w.present = true;
  w.record = static_cast<int16_t>(record);
  w.digest = digest;
  w.since = static_cast<uint32_t>(since);
  return true;
}

// The state a text stands for: the version line (none in the previous
// format), digits of a 32-bit value, then "", "\r", "\n" or "\r\n";
// perhaps the waiting line after it.
SerialState ParseState(std::string text) {
  SerialState s;
  s.status = SerialState::kDamaged;
  const std::string name = std::string(kSerialStateName) + " ";
  // Text without the "PELIDOR.MID " prefix is read as the previous format, with no version line.
  if (text.compare(0, name.size(), name) == 0) {
    // A version this Pelidor does not know is as good as damaged.
    const std::string start = SerialStateStart();
    if (text.compare(0, start.size(), start) != 0) return s;
    text.erase(0, start.size());
  }
  size_t lf = text.find('\n');
  // "12\r\n" alone has nothing after its LF, so no waiting line is looked for.
  if (lf != std::string::npos && lf + 1 < text.size()) {
    std::string second = text.substr(lf + 1);
    if (!second.empty() && second.back() == '\n') second.pop_back();
    if (!second.empty() && second.back() == '\r') second.pop_back();
    if (!ParseWaiting(second, s.waiting)) return s;
    text.resize(lf + 1);
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  // Ten digits fit a uint64_t but can pass 2^32 - 1 (9999999999), hence the later check.
  if (text.empty() || text.size() > 10) return s;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return s;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return s;
  s.status = SerialState::kOk;
  s.next = static_cast<uint32_t>(value);
  return s;
}

}  // namespace

SerialState ReadSerialState(const std::string& path) {
  // Never through a link, never from a pipe: the state is Pelidor's own.
  FileHandle file = OpenRegularForReading(path, false);
  // A handle that did not open gives the default state, kMissing.
  if (!HandleOpen(file)) return SerialState{};
  std::string text = ReadStart(file, path);
  CloseHandle(file);
  return ParseState(text);
}

std::string SerialStateStart() {
  return std::string(kSerialStateName) + " " + std::to_string(kSerialStateVersion) + "\r\n";
}

uint64_t HeaderDigest(const std::string& recordBytes) { return Digest64(recordBytes); }

void WriteSerialState(const std::string& path, uint32_t next, const WaitingMessage& waiting) {
  std::string text = SerialStateStart() + std::to_string(next) + "\r\n";
  if (waiting.present) {
    char line[64];
    // %016llx writes the 16 hex digits that ParseWaiting's %16llx reads back.
    std::snprintf(line, sizeof line, "waiting %d %016llx %lu\r\n", waiting.record,
                  static_cast<unsigned long long>(waiting.digest),
                  static_cast<unsigned long>(waiting.since));
    text += line;
  }
  ReplaceFileWhole(path, text, NewFileAccess::kOwnerOnly);
}

uint32_t StartSerial(uint32_t clockSeed, const SerialState& s) {
  if (s.status != SerialState::kOk) return clockSeed;
  // With seed 100, a stored 300 gives ahead 200 and is used; a stored 50 wraps to 2^32 - 50, so
  // the seed is used.
  uint32_t ahead = s.next - clockSeed;
  return ahead != 0 && ahead < kHalfRange ? s.next : clockSeed;
}

bool NeedsReservation(const SerialBlock& b) {
  // After StartBlock, left is 0; once `next` has passed `reservedUpTo`, the difference wraps to
  // half the range or more.
  uint32_t left = b.reservedUpTo - b.next;
  return left == 0 || left >= kHalfRange;
}

uint32_t ReservationEnd(uint32_t next) { return next + kSerialStep * kSerialBlockSize; }

SerialBlock StartBlock(uint32_t start) {
  SerialBlock b;
  b.next = start;
  b.reservedUpTo = start;
  b.onDisk = start;
  return b;
}

uint32_t NextReservation(SerialBlock& b) {
  // first is 512 (2 × 256). The post-increment shifts it by 0 on the first call, so blocks run
  // 512, 1024, and so on, up to 65536.
  const uint32_t first = ReservationEnd(b.next) - b.next;
  return b.next + (first << std::min(b.reservations++, 7));
}

void PlanSerial(SerialBlock& b) {
  // Only the plan moves; `onDisk` stays behind, so ReservationOwed reports the new block until it
  // is written.
  if (NeedsReservation(b)) b.reservedUpTo = NextReservation(b);
}

bool ReservationOwed(const SerialBlock& b) { return b.reservedUpTo != b.onDisk; }

void StepSerial(SerialBlock& b) {
  // A carried message uses its recorded serial, so the run's own serial is left for the next
  // message.
  if (!b.carried) b.next += kSerialStep;
}

}  // namespace pel
