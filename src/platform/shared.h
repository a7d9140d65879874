// What the POSIX and the Windows sides of the platform share: pure code
// over texts and numbers, for src/platform/ alone (nothing above the
// platform includes this header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace pel {

// --- busy flags ---

// The most of a flag that is read to judge it.
constexpr size_t kFlagReadLimit = 256;
// The first word of Pelidor's own flags.
constexpr char kOwnFlagWord[] = "Pelidor";

// The first line of a flag whose first `kFlagReadLimit` bytes (or all, when
// shorter) are `start`, without its LF; empty when that line does not end
// within the read limit.
std::string FirstLineWithin(std::string_view start);

// The words of a line, split at blanks, tabs and CRs.
std::vector<std::string_view> WordsOf(std::string_view line);

// A host name as one word of a flag: blanks and control bytes become "_",
// and nothing at all is "-".
std::string HostWord(std::string name);

// ".pelidor-claim-<pid>-<n>-<flag name>": the name a flag is taken away
// under while it is judged, and the parts of such a name (false for a name
// that is no claim).
std::string ClaimName(long pid, unsigned long n, std::string_view flagName);
bool ParseClaimName(std::string_view name, long& pid, std::string& flagName);

// The log lines of SettleLeftoverClaims.
std::string ClaimRemovedLine(const std::string& claim);
std::string FlagPutBackLine(const std::string& flag);

// --- terminal ---

// Whether the program allowed pauses (AllowPauses) and the benchmarks did
// not switch them off; the terminal side adds its own test of the devices.
bool PausesAllowed();

// --- memory ---

// The system's figure of available memory in kilobytes, read anew (each
// side's own); AvailableMemoryKilobytes keeps it for a while.
int64_t ReadAvailableKilobytes();

// --- clock ---

// The date and time texts of a local broken-down time.
ClockTexts ClockTextsOf(const std::tm& local);

}  // namespace pel
