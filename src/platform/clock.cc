/*
 * Reads the current local time and returns it as two texts: the date as MM-DD-YYYY and the time as
 * HH:MM:SS.
 */
#include "platform/clock.h"

#include <cstdio>
#include <ctime>

namespace pel {

ClockTexts ReadClock() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  char time[32];
  // tm_mon counts from 0 and tm_year from 1900, hence the added 1 and 1900.
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return {date, time};
}

}  // namespace pel
