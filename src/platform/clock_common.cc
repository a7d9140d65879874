// The parts of the clock that are the same on every system.
#include <cstdio>

#include "platform/shared.h"

namespace pel {

ClockTexts ClockTextsOf(const std::tm& local) {
  char date[32];
  char time[32];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return {date, time};
}

}  // namespace pel
