#pragma once

// Migration timestamps: the 17-character prefix YYYY_MM_DD_HHMMSS of every
// migration file name, so that the byte order of the names is the order in
// which Laravel runs them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plivex::generator::laravel {

// The local wall-clock time now as a timestamp.
std::string GenerateTimestamp();

// The timestamp moved forward by `seconds`, as UTC wall-clock fields, so no
// daylight-saving shift arises. The text is read scanf-style as
// "%d_%d_%d_%02d%02d%02d" (text after the sixth number is ignored), else as
// "%d_%d_%d_%d" whose last number N is read as HHMMSS (N mod 100 seconds,
// N / 100 mod 100 minutes, N / 10000 hours). Every field may overflow into
// the next (seconds into minutes, ..., months into years), with leap years.
// Returned unchanged for 0 seconds, for a text of neither shape, and for
// fields so large that the result leaves the calendar's range.
std::string IncrementTimestamp(std::string_view timestamp, std::int64_t seconds);

// Whether `text` is a timestamp of the form YYYY_MM_DD_HHMMSS (17
// characters) naming a real date and time before the year 9999, so that
// the names dated after it keep the form and its order.
bool IsTimestamp(std::string_view text);

// How many seconds `later` is after `earlier` (negative when before), both
// read as IncrementTimestamp reads them; none when either is unreadable or
// the difference leaves 64 bits.
std::optional<std::int64_t> SecondsBetween(std::string_view earlier, std::string_view later);

}  // namespace plivex::generator::laravel
