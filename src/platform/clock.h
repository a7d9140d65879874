// The system clock as the program reads it: a date text MM-DD-YYYY and a
// time text HH:MM:SS (24-hour), both local time.
#pragma once

#include <string>

namespace pel {

struct ClockTexts {
  std::string date;  // MM-DD-YYYY
  std::string time;  // HH:MM:SS
};

ClockTexts ReadClock();

}  // namespace pel
