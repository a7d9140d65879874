#include "platform/clock.h"

#include <ctime>

#include "platform/shared.h"

namespace pel {

// The C runtime's local time honours a POSIX-form TZ (TZ=UTC, TZ=EST5EDT)
// when one is set, and Windows' own time zone otherwise.

ClockTexts ReadClock() {
  _tzset();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return ClockTextsOf(local);
}

int LocalUtcOffsetMinutes(int year, int month, int day, int hour, int minute, int second) {
  _tzset();
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // the zone's rules decide
  const std::time_t real = std::mktime(&local);
  if (real == static_cast<std::time_t>(-1)) return 0;
  // No tm_gmtoff here: the offset is how far the local clock's reading,
  // taken as UTC, lies from the real time.
  std::tm asUtc = local;
  const std::time_t shifted = _mkgmtime(&asUtc);
  if (shifted == static_cast<std::time_t>(-1)) return 0;
  return static_cast<int>((shifted - real) / 60);
}

}  // namespace pel
