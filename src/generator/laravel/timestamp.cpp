/*
 * Does arithmetic on migration name prefixes: a text is scanned into six signed numbers, these are
 * folded into one count of seconds on a UTC calendar, and the count is split back into a formatted
 * prefix. Scanning is lenient, so fields out of range survive until the fold carries them into
 * larger units. IsTimestamp checks the strict form by itself, without the scanner. Sums run in 128
 * bits and are range-checked before they are narrowed to 64.
 */
#include "generator/laravel/timestamp.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "base/clock.h"

namespace plivex::generator::laravel {
namespace {

using Int128 = __int128;

// Years beyond this are refused: every intermediate value then stays well
// inside 64 bits.
constexpr Int128 kMaxYear = 1'000'000'000'000;
constexpr Int128 kSecondsPerDay = 86'400;

// Rounds toward minus infinity where C++ division truncates toward zero, so for a positive b the
// remainder stays within 0..b-1. For example -1 / 86400 truncates to 0 but floors to -1, which
// makes second -1 the 86399th second of the day before.
Int128 FloorDiv(Int128 a, Int128 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// A cursor over the text that reads the way scanf's %d and literal
// characters do.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // An optionally signed decimal integer after blanks (a line break fails),
  // all within `width` bytes when `width` is not 0.
  std::optional<std::int64_t> Int(std::size_t width = 0) {
    // Blanks and a sign use up part of the width: Int(2) on "123" reads 12 and leaves the 3 to the
    // next call.
    const std::size_t limit = width == 0 ? text_.size() : std::min(text_.size(), pos_ + width);
    while (pos_ < limit && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\v' ||
                            text_[pos_] == '\f')) {
      ++pos_;
    }
    bool negative = false;
    if (pos_ < limit && (text_[pos_] == '+' || text_[pos_] == '-')) negative = text_[pos_++] == '-';
    const std::size_t start = pos_;
    while (pos_ < limit && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    if (pos_ == start) return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, magnitude);
    if (error != std::errc()) return std::nullopt;
    // Negative numbers reach one further, to -2^63, which has no positive counterpart.
    const std::uint64_t max = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > max) return std::nullopt;
    // The negation is done unsigned, where it wraps instead of overflowing, so a magnitude of 2^63
    // becomes INT64_MIN.
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }

  bool Literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The numbers as scanned, not normalised: month 13, day 0 and negative values are all allowed
// until TotalSeconds folds them.
struct Fields {
  std::int64_t year, month, day, hour, minute, second;
};

// "%d_%d_%d_" then what `rest` reads.
template <typename Rest>
std::optional<Fields> ScanDate(std::string_view text, Rest rest) {
  Scanner scanner(text);
  auto year = scanner.Int();
  if (!year || !scanner.Literal('_')) return std::nullopt;
  auto month = scanner.Int();
  if (!month || !scanner.Literal('_')) return std::nullopt;
  auto day = scanner.Int();
  if (!day || !scanner.Literal('_')) return std::nullopt;
  Fields fields{*year, *month, *day, 0, 0, 0};
  if (!rest(scanner, fields)) return std::nullopt;
  return fields;
}

// Each attempt starts a new Scanner at the beginning of the text. "2024_01_15_930" fails the
// first, which reads 93 and 0 and finds no third number; the second then takes 930 as 0 hours, 9
// minutes and 30 seconds.
std::optional<Fields> Scan(std::string_view text) {
  auto six = ScanDate(text, [](Scanner& scanner, Fields& fields) {
    std::array<std::int64_t*, 3> targets = {&fields.hour, &fields.minute, &fields.second};
    for (std::int64_t* target : targets) {
      auto value = scanner.Int(2);
      if (!value) return false;
      *target = *value;
    }
    return true;
  });
  if (six) return six;
  return ScanDate(text, [](Scanner& scanner, Fields& fields) {
    auto time = scanner.Int();
    if (!time) return false;
    fields.second = *time % 100;
    fields.minute = *time / 100 % 100;
    fields.hour = *time / 10000;
    return true;
  });
}

// The fields as seconds since the epoch of a UTC calendar; none beyond the
// calendar's range.
std::optional<Int128> TotalSeconds(const Fields& fields, Int128 seconds = 0) {
  // Months count from 0 here so that the floor carries them into years: month 13 is index 12,
  // January of the next year, and month 0 is index -1, December of the year before.
  const Int128 month_index = Int128{fields.month} - 1;
  const Int128 year = fields.year + FloorDiv(month_index, 12);
  const int month = static_cast<int>(month_index - FloorDiv(month_index, 12) * 12) + 1;
  if (year < -kMaxYear || year > kMaxYear) return std::nullopt;
  // The day is an offset from the first of the month, so February 30 of 2024 lands on March 1
  // without a check of the month's length.
  const Int128 days = Int128{DaysFromCivil(static_cast<std::int64_t>(year), month, 1)} + fields.day - 1;
  return days * kSecondsPerDay + Int128{fields.hour} * 3600 + Int128{fields.minute} * 60 + fields.second + seconds;
}

}  // namespace

std::string GenerateTimestamp() {
  const CivilTime now = ToCivil(Now());
  return fmt::format("{:04}_{:02}_{:02}_{:02}{:02}{:02}", now.year, now.month, now.day, now.hour, now.minute,
                     now.second);
}

std::string IncrementTimestamp(std::string_view timestamp, std::int64_t seconds) {
  // Returns before scanning, so a short text such as "2024_01_15_9300" is not rewritten in the
  // six-digit form.
  if (seconds == 0) return std::string(timestamp);
  std::optional<Fields> fields = Scan(timestamp);
  if (!fields) return std::string(timestamp);

  const std::optional<Int128> moved = TotalSeconds(*fields, seconds);
  if (!moved) return std::string(timestamp);
  const Int128 total = *moved;
  const Int128 result_days = FloorDiv(total, kSecondsPerDay);
  // The year check in TotalSeconds does not bound the day, the time or the added seconds, so the
  // day count is checked again before it is narrowed.
  if (result_days < -kMaxYear * 366 || result_days > kMaxYear * 366) return std::string(timestamp);
  const std::int64_t second_of_day = static_cast<std::int64_t>(total - result_days * kSecondsPerDay);
  const CivilDate date = CivilFromDays(static_cast<std::int64_t>(result_days));
  return fmt::format("{:04}_{:02}_{:02}_{:02}{:02}{:02}", date.year, date.month, date.day, second_of_day / 3600,
                     second_of_day / 60 % 60, second_of_day % 60);
}

std::optional<std::int64_t> SecondsBetween(std::string_view earlier, std::string_view later) {
  const std::optional<Fields> from = Scan(earlier);
  const std::optional<Fields> to = Scan(later);
  if (!from || !to) return std::nullopt;
  const std::optional<Int128> start = TotalSeconds(*from);
  const std::optional<Int128> end = TotalSeconds(*to);
  if (!start || !end) return std::nullopt;
  // Two 64-bit fields can lie further apart than 64 bits hold, hence the wide subtraction and the
  // check after it.
  const Int128 difference = *end - *start;
  if (difference < INT64_MIN || difference > INT64_MAX) return std::nullopt;
  return static_cast<std::int64_t>(difference);
}

bool IsTimestamp(std::string_view text) {
  if (text.size() != 17) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool separator = i == 4 || i == 7 || i == 10;
    if (separator ? text[i] != '_' : text[i] < '0' || text[i] > '9') return false;
  }
  // Relies on the loop above having found digits at every place it reads.
  const auto number = [&](std::size_t at, std::size_t width) {
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(13, 2), second = number(15, 2);
  if (year < 1 || year > 9998 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
  return day >= 1 && day <= days;
}

}  // namespace plivex::generator::laravel
