/*
 * Reads the local wall clock and tells the local zone's UTC offset at a given date and time,
 * through the C library's localtime_r and mktime.
 */
#include "platform/clock.h"

#include <ctime>

#include "platform/shared.h"

namespace pel {

ClockTexts ReadClock() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return ClockTextsOf(local);
}

int LocalUtcOffsetMinutes(int year, int month, int day, int hour, int minute, int second) {
  // tzset picks up the current TZ setting. mktime then fills tm_gmtoff in seconds, so 3600 gives
  // 60 minutes. A time mktime cannot represent gives 0.
  tzset();
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // the zone's rules decide
  if (std::mktime(&local) == static_cast<std::time_t>(-1)) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace pel
