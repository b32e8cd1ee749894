#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plivex {

// An instant with the UTC offset it is shown in. Two values with the same
// instant and different offsets name the same moment but print differently.
struct Time {
  std::int64_t unix_seconds = 0;  // seconds since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;         // 0..999'999'999, added to unix_seconds
  std::int32_t utc_offset = 0;    // seconds east of UTC
};

// A date and wall-clock time in the proleptic Gregorian calendar.
struct CivilTime {
  std::int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct CivilDate {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// The current time in the system's local time zone.
Time Now();

// The same instant with offset zero.
Time ToUTC(Time t);

Time AddSeconds(Time t, std::int64_t seconds);

// Days since 1970-01-01 of a date, and back. Any date is accepted; a day
// past the month's end counts on into the next month.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
CivilDate CivilFromDays(std::int64_t days);
int DaysInMonth(std::int64_t year, int month);

// The wall-clock fields of the time in its own offset.
CivilTime ToCivil(Time t);
// The instant at which the wall clock of the offset shows `civil`.
Time FromCivil(const CivilTime& civil, std::int32_t utc_offset);

// "2006-01-02T15:04:05Z" for offset zero, "2006-01-02T15:04:05+09:00"
// otherwise; fractions of a second are not written.
std::string FormatRFC3339(Time t);

// Reads the form FormatRFC3339 writes, with an optional fraction after the
// seconds ("." or "," and digits). Errors name the rejected part as Go's
// time.Parse does: `parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot
// parse "x" as "2006"`, or `parsing time "...": month out of range`.
Result<Time> ParseRFC3339(std::string_view text);

}  // namespace plivex
