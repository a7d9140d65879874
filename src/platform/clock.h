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

// The local time zone's offset from UTC, in minutes east, in force at the
// given local date and time (month 1-12): daylight saving time counts as
// it did or will on that date. A time that a clock change skips or repeats
// takes the offset the C library chooses for it.
int LocalUtcOffsetMinutes(int year, int month, int day, int hour, int minute, int second);

}  // namespace pel
