/*
 * Converts between Unix seconds, calendar fields and RFC 3339 text. All calendar work rests on
 * DaysFromCivil and its inverse CivilFromDays: formatting goes through ToCivil and prints the
 * fields, while parsing collects and checks fields and then hands them to FromCivil. A wall clock
 * is the instant plus utc_offset, so the offset is added on the way out and subtracted on the way
 * in. Only Now reads the system's clock and zone.
 */
#include "base/clock.h"

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/core.h>

namespace plivex {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds down where C++ division rounds toward zero. FloorDiv(-1, 86400) has q = 0 and remainder
// -1 with differing signs, so it gives -1, the day before the epoch. b must not be zero.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool IsLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

}  // namespace

Time Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  const time_t seconds = now.tv_sec;
  std::int32_t offset = 0;
  // tm_gmtoff is the offset in force at this instant, daylight saving included. If the conversion
  // fails, the offset stays 0 and the time is shown as UTC.
  if (localtime_r(&seconds, &local) != nullptr) offset = static_cast<std::int32_t>(local.tm_gmtoff);
  return Time{now.tv_sec, static_cast<std::int32_t>(now.tv_nsec), offset};
}

Time ToUTC(Time t) {
  t.utc_offset = 0;
  return t;
}

Time AddSeconds(Time t, std::int64_t seconds) {
  t.unix_seconds += seconds;
  return t;
}

// The day counts follow the proleptic Gregorian calendar in 400-year eras of
// 146097 days, each starting on 1 March so that the leap day ends the year.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  // January and February belong to the previous March-based year. 1970-01-01 becomes year 1969:
  // era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 4 * 146097 + 135080 - 719468 =
  // 0.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(year, 400);
  const std::int64_t year_of_era = year - era * 400;
  // Five months from March span 153 days, and the pattern repeats, so (153 * m + 2) / 5 counts the
  // days before shifted month m: 0 for March, 31 for April, 61 for May.
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = FloorDiv(days, 146097);
  const std::int64_t day_of_era = days - era * 146097;
  // Takes the leap days out before dividing by 365. The last term acts only on the era's closing
  // leap day: for 2000-02-29 day_of_era is 146096, giving 145999 / 365 = 399 instead of 400.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return CivilDate{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  // The month indexes the table unchecked, so it must be 1..12; Parse tests it first.
  return kDays[month - 1];
}

CivilTime ToCivil(Time t) {
  const std::int64_t local = t.unix_seconds + t.utc_offset;
  // Flooring keeps second_of_day in 0..86399 before 1970 too: local = -1 gives day -1 and second
  // 86399, which is 23:59:59.
  const std::int64_t days = FloorDiv(local, kSecondsPerDay);
  const std::int64_t second_of_day = local - days * kSecondsPerDay;
  const CivilDate date = CivilFromDays(days);
  return CivilTime{date.year,
                   date.month,
                   date.day,
                   static_cast<int>(second_of_day / 3600),
                   static_cast<int>(second_of_day / 60 % 60),
                   static_cast<int>(second_of_day % 60)};
}

Time FromCivil(const CivilTime& civil, std::int32_t utc_offset) {
  // 2024-01-02T03:04:05 counts as 1704164645 when read as UTC; at +09:00 the instant is 32400
  // seconds earlier, 1704132245. The fields are not range-checked here.
  const std::int64_t local = DaysFromCivil(civil.year, civil.month, civil.day) * kSecondsPerDay +
                             civil.hour * 3600 + civil.minute * 60 + civil.second;
  return Time{local - utc_offset, 0, utc_offset};
}

std::string FormatRFC3339(Time t) {
  const CivilTime c = ToCivil(t);
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
  if (t.utc_offset == 0) return text + "Z";
  const int offset_minutes = std::abs(t.utc_offset) / 60;
  return text +
         fmt::format("{}{:02}:{:02}", t.utc_offset < 0 ? '-' : '+', offset_minutes / 60, offset_minutes % 60);
}

namespace {

constexpr std::string_view kRFC3339Layout = "2006-01-02T15:04:05Z07:00";

// Quotes as the time parser's messages do: printable ASCII as it is with
// '"' and '\' escaped, every other byte as \xNN.
std::string QuoteForTime(std::string_view text) {
  std::string quoted = "\"";
  for (const char ch : text) {
    // Plain char may be signed, which would make bytes from 0x80 up negative in the comparisons
    // below.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x80) {
      quoted += fmt::format("\\x{:02x}", byte);
      continue;
    }
    if (ch == '"' || ch == '\\') quoted += '\\';
    quoted += ch;
  }
  return quoted + "\"";
}

bool IsDigitAt(std::string_view text, std::size_t i) {
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// Reads the layout's text from the front of the input, keeping the
// position of the first failure for the message.
class RFC3339Parser {
 public:
  explicit RFC3339Parser(std::string_view text) : text_(text), rest_(text) {}

  // The steps follow the layout's order and the first failure ends the parse. Each reader shortens
  // rest_, so a message quotes what was left at that point. The month is checked at once because
  // DaysInMonth needs it in range; the day waits until trailing text is ruled out, so extra text
  // is reported before a bad day.
  Result<Time> Parse() {
    std::int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int32_t nanos = 0, offset = 0;
    if (!ReadYear(year)) return Bad("2006");
    if (!Skip('-')) return Bad("-");
    if (!ReadNumber(month, true)) return Bad("01");
    if (month < 1 || month > 12) return OutOfRange("month");
    if (!Skip('-')) return Bad("-");
    if (!ReadNumber(day, true)) return Bad("02");
    if (!Skip('T')) return Bad("T");
    if (!ReadNumber(hour, false)) return Bad("15");
    if (hour >= 24) return OutOfRange("hour");
    if (!Skip(':')) return Bad(":");
    if (!ReadNumber(minute, true)) return Bad("04");
    if (minute >= 60) return OutOfRange("minute");
    if (!Skip(':')) return Bad(":");
    if (!ReadNumber(second, true)) return Bad("05");
    if (second >= 60) return OutOfRange("second");
    ReadFraction(nanos);
    if (!ReadOffset(offset)) return Bad("Z07:00");
    if (!rest_.empty()) return Failure(fmt::format(": extra text: {}", QuoteForTime(rest_)));
    if (day < 1 || day > DaysInMonth(year, month)) return OutOfRange("day");
    Time t = FromCivil(CivilTime{year, month, day, hour, minute, second}, offset);
    t.nanos = nanos;
    return t;
  }

 private:
  // Four characters, the first a digit; the rest is past them even when
  // they are not all digits.
  bool ReadYear(std::int64_t& year) {
    if (rest_.size() < 4 || !IsDigitAt(rest_, 0)) return false;
    const std::string_view digits = rest_.substr(0, 4);
    // Taken before the digits are checked, which shows in the message: for "24-01-01T00:00:00Z"
    // the quoted rest begins at "1-01T".
    rest_.remove_prefix(4);
    year = 0;
    for (const char ch : digits) {
      if (ch < '0' || ch > '9') return false;
      year = year * 10 + (ch - '0');
    }
    return true;
  }

  // Two digits, or with `fixed` false also a single one.
  bool ReadNumber(int& value, bool fixed) {
    if (!IsDigitAt(rest_, 0)) return false;
    if (!IsDigitAt(rest_, 1)) {
      if (fixed) return false;
      value = rest_[0] - '0';
      rest_.remove_prefix(1);
      return true;
    }
    value = (rest_[0] - '0') * 10 + (rest_[1] - '0');
    rest_.remove_prefix(2);
    return true;
  }

  bool Skip(char expected) {
    if (rest_.empty() || rest_[0] != expected) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // "." or "," and digits; digits past the ninth are ignored.
  void ReadFraction(std::int32_t& nanos) {
    if (rest_.size() < 2 || (rest_[0] != '.' && rest_[0] != ',') || !IsDigitAt(rest_, 1)) return;
    std::size_t end = 1;
    while (IsDigitAt(rest_, end)) ++end;
    std::int32_t value = 0;
    // Pads short fractions with zeros to nine digits, so ".5" gives 500000000. Nine digits at most
    // also keep the value within 32 bits.
    for (std::size_t i = 1; i < 10; ++i) value = value * 10 + (i < end ? rest_[i] - '0' : 0);
    nanos = value;
    rest_.remove_prefix(end);
  }

  // "Z", or a sign and "hh:mm". A wrong sign is noticed only after the six
  // characters are taken.
  bool ReadOffset(std::int32_t& offset) {
    if (Skip('Z')) return true;
    // Failing here leaves rest_ untouched, so "+0900" is quoted whole, while "x09:00" passes, is
    // taken, and leaves an empty rest.
    if (rest_.size() < 6 || rest_[3] != ':') return false;
    const std::string_view field = rest_.substr(0, 6);
    rest_.remove_prefix(6);
    if (!IsDigitAt(field, 1) || !IsDigitAt(field, 2) || !IsDigitAt(field, 4) || !IsDigitAt(field, 5)) {
      return false;
    }
    const int hours = (field[1] - '0') * 10 + (field[2] - '0');
    const int minutes = (field[4] - '0') * 10 + (field[5] - '0');
    offset = (hours * 60 + minutes) * 60;
    if (field[0] == '-') offset = -offset;
    return field[0] == '+' || field[0] == '-';
  }

  std::unexpected<Error> Bad(std::string_view element) const {
    return Fail(fmt::format("parsing time {} as {}: cannot parse {} as {}", QuoteForTime(text_),
                            QuoteForTime(kRFC3339Layout), QuoteForTime(rest_), QuoteForTime(element)),
                ErrorKind::kInvalid);
  }

  std::unexpected<Error> OutOfRange(std::string_view what) const {
    return Failure(fmt::format(": {} out of range", what));
  }

  std::unexpected<Error> Failure(std::string_view message) const {
    return Fail(fmt::format("parsing time {}{}", QuoteForTime(text_), message), ErrorKind::kInvalid);
  }

  // Both are views into the caller's text, which must outlive the parser. text_ stays whole for
  // messages; rest_ shrinks from the front.
  std::string_view text_;
  std::string_view rest_;
};

}  // namespace

Result<Time> ParseRFC3339(std::string_view text) { return RFC3339Parser(text).Parse(); }

}  // namespace plivex
