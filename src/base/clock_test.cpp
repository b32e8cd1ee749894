/*
 * Checks the clock functions against fixed instants, exact error messages and a long run of
 * consecutive days. Most tests walk a table of cases and put the case into the failure trace, so a
 * failing row can be told from its neighbours. Parsing and formatting are tested as a pair, as are
 * the two day-count conversions, which catches a change made to one side alone. The last test
 * changes the process's TZ variable and puts it back, so it must not run alongside other threads
 * that read the environment.
 */
#include "base/clock.h"

#include <stdlib.h>
#include <time.h>

#include <string>

#include <gtest/gtest.h>

namespace plivex {
namespace {

// Expected values are those of Go's time.Parse(time.RFC3339, ...) and
// Time.Format(time.RFC3339).
TEST(Clock, ParseRFC3339ReadsWhatFormatWrites) {
  struct Case {
    std::string_view text;
    std::int64_t unix_seconds;
    std::int32_t nanos, offset;
    std::string_view formatted;
  };
  // The formatted column differs from the text where parsing accepts more than formatting writes:
  // fractions are dropped and a one-digit hour gains its zero. In the -00:30 row the wall clock
  // reads one second before 1970, and subtracting an offset of -1800 from -1 gives 1799, so the
  // instant lies after the epoch although the date shown does not.
  const Case cases[] = {
      {"2024-01-02T03:04:05Z", 1704164645, 0, 0, "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05+09:00", 1704132245, 0, 32400, "2024-01-02T03:04:05+09:00"},
      {"2024-01-02T03:04:05.123456789-07:30", 1704191645, 123456789, -27000, "2024-01-02T03:04:05-07:30"},
      {"2024-01-01T00:00:00,5Z", 1704067200, 500000000, 0, "2024-01-01T00:00:00Z"},
      {"2024-01-01T00:00:00.1234567891234Z", 1704067200, 123456789, 0, "2024-01-01T00:00:00Z"},
      {"2024-01-01T1:02:03Z", 1704070923, 0, 0, "2024-01-01T01:02:03Z"},
      {"2024-02-29T12:00:00Z", 1709208000, 0, 0, "2024-02-29T12:00:00Z"},
      {"1969-12-31T23:59:59-00:30", 1799, 0, -1800, "1969-12-31T23:59:59-00:30"},
      {"0000-03-01T00:00:00Z", -62162035200, 0, 0, "0000-03-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Time> t = ParseRFC3339(c.text);
    // Stops here on failure, because the lines below dereference the result, which is undefined
    // when it holds an error.
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(t->unix_seconds, c.unix_seconds);
    EXPECT_EQ(t->nanos, c.nanos);
    EXPECT_EQ(t->utc_offset, c.offset);
    EXPECT_EQ(FormatRFC3339(*t), c.formatted);
  }
}

TEST(Clock, ParseRFC3339NamesWhatItCannotRead) {
  struct Case {
    std::string_view text, want;
  };
  // The expected messages are raw strings, so a backslash in them is a real character of the
  // message, while the inputs use ordinary escapes: "\xc3\xa9" is two bytes going in and eight
  // printable characters coming out. Syntax errors quote the layout and the unread rest; range
  // errors and extra text leave the layout out.
  const Case cases[] = {
      {"", R"(parsing time "" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "2006")"},
      {"abc", R"(parsing time "abc" as "2006-01-02T15:04:05Z07:00": cannot parse "abc" as "2006")"},
      {"24-01-01T00:00:00Z",
       R"(parsing time "24-01-01T00:00:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse "1-01T00:00:00Z" as "2006")"},
      {"2024-1-01T00:00:00Z",
       R"(parsing time "2024-1-01T00:00:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse "1-01T00:00:00Z" as "01")"},
      {"2024-01-01 00:00:00Z",
       R"(parsing time "2024-01-01 00:00:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse " 00:00:00Z" as "T")"},
      {"2024-01-01T00:00:00",
       R"(parsing time "2024-01-01T00:00:00" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
      {"2024-01-01T00:00:00z",
       R"(parsing time "2024-01-01T00:00:00z" as "2006-01-02T15:04:05Z07:00": cannot parse "z" as "Z07:00")"},
      {"2024-01-01T00:00:00+0900",
       R"(parsing time "2024-01-01T00:00:00+0900" as "2006-01-02T15:04:05Z07:00": cannot parse "+0900" as "Z07:00")"},
      {"2024-01-01T00:00:00x09:00",
       R"(parsing time "2024-01-01T00:00:00x09:00" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
      {"2024-01-01T00:00:00.Z",
       R"(parsing time "2024-01-01T00:00:00.Z" as "2006-01-02T15:04:05Z07:00": cannot parse ".Z" as "Z07:00")"},
      {"2024-13-01T00:00:00Z", R"(parsing time "2024-13-01T00:00:00Z": month out of range)"},
      {"2024-00-10T00:00:00Z", R"(parsing time "2024-00-10T00:00:00Z": month out of range)"},
      {"2024-02-30T00:00:00Z", R"(parsing time "2024-02-30T00:00:00Z": day out of range)"},
      {"2023-02-29T00:00:00Z", R"(parsing time "2023-02-29T00:00:00Z": day out of range)"},
      {"2024-01-00T00:00:00Z", R"(parsing time "2024-01-00T00:00:00Z": day out of range)"},
      {"2024-01-01T25:00:00Z", R"(parsing time "2024-01-01T25:00:00Z": hour out of range)"},
      {"2024-01-01T00:60:00Z", R"(parsing time "2024-01-01T00:60:00Z": minute out of range)"},
      {"2024-01-01T00:00:60Z", R"(parsing time "2024-01-01T00:00:60Z": second out of range)"},
      {"2024-01-01T00:00:00Zxyz", R"(parsing time "2024-01-01T00:00:00Zxyz": extra text: "xyz")"},
      {"2024-01-01T00:00:00Z\"", R"(parsing time "2024-01-01T00:00:00Z\"": extra text: "\"")"},
      {"\xc3\xa9",
       R"(parsing time "\xc3\xa9" as "2006-01-02T15:04:05Z07:00": cannot parse "\xc3\xa9" as "2006")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Time> t = ParseRFC3339(c.text);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message(), c.want);
    EXPECT_EQ(t.error().kind(), ErrorKind::kInvalid);
  }
}

TEST(Clock, CalendarConversionsRoundTrip) {
  struct Case {
    std::int64_t year;
    int month, day;
    std::int64_t days;
  };
  // The rows sit on the seams of the calculation: either side of day 0, the leap day that closes
  // an era and the day after it, 1900 without a leap day, and years zero and below. 0000-03-01 is
  // day -719468, where the shifted count is exactly 0.
  const Case cases[] = {
      {1970, 1, 1, 0},       {1969, 12, 31, -1},      {2000, 2, 29, 11016}, {2000, 3, 1, 11017},
      {2024, 2, 29, 19782},  {1900, 3, 1, -25508},    {1, 1, 1, -719162},   {0, 3, 1, -719468},
      {-1, 12, 31, -719529}, {9999, 12, 31, 2932896},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days);
    const CivilDate date = CivilFromDays(c.days);
    EXPECT_EQ(date.year, c.year);
    EXPECT_EQ(date.month, c.month);
    EXPECT_EQ(date.day, c.day);
  }

  // Every day of a wide span follows its predecessor by one calendar step.
  CivilDate previous = CivilFromDays(-800000);
  // The span covers more than ten 400-year eras, on both sides of day 0. Since each date is
  // compared with the one before, a skipped or repeated date fails even if both conversions agree
  // on it.
  for (std::int64_t days = -799999; days <= 800000; ++days) {
    const CivilDate date = CivilFromDays(days);
    ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), days);
    const bool next_day =
        date.year == previous.year && date.month == previous.month && date.day == previous.day + 1;
    // December needs its own branch, since month + 1 would be 13; there the year must advance as
    // well.
    const bool next_month = date.day == 1 && previous.day == DaysInMonth(previous.year, previous.month) &&
                            (date.month == previous.month + 1 ||
                             (date.month == 1 && previous.month == 12 && date.year == previous.year + 1));
    ASSERT_TRUE(next_day || next_month) << days;
    previous = date;
  }
}

TEST(Clock, DaysInMonthKnowsLeapYears) {
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  // Divisible by 100 but not by 400, so not a leap year, unlike 2000 below.
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
}

TEST(Clock, CivilFieldsFollowTheOffset) {
  const Time utc{1704067199, 0, 0};  // 2023-12-31T23:59:59Z
  // The same instant shown nine hours ahead: 23:59:59 on 31 December becomes 08:59:59 on 1
  // January, so the day, month and year all change along with the hour.
  const Time tokyo{utc.unix_seconds, 0, 9 * 3600};
  const CivilTime in_utc = ToCivil(utc);
  EXPECT_EQ(FormatRFC3339(utc), "2023-12-31T23:59:59Z");
  EXPECT_EQ(in_utc.hour, 23);
  const CivilTime in_tokyo = ToCivil(tokyo);
  EXPECT_EQ(in_tokyo.year, 2024);
  EXPECT_EQ(in_tokyo.month, 1);
  EXPECT_EQ(in_tokyo.day, 1);
  EXPECT_EQ(in_tokyo.hour, 8);
  EXPECT_EQ(FormatRFC3339(tokyo), "2024-01-01T08:59:59+09:00");
  EXPECT_EQ(FormatRFC3339(ToUTC(tokyo)), "2023-12-31T23:59:59Z");

  const Time back = FromCivil(in_tokyo, tokyo.utc_offset);
  EXPECT_EQ(back.unix_seconds, utc.unix_seconds);
  EXPECT_EQ(back.utc_offset, tokyo.utc_offset);
  EXPECT_EQ(FormatRFC3339(AddSeconds(utc, 1)), "2024-01-01T00:00:00Z");
  // Going back nine hours moves the instant and keeps the offset, so the text still ends in
  // +09:00.
  EXPECT_EQ(FormatRFC3339(AddSeconds(tokyo, -9 * 3600)), "2023-12-31T23:59:59+09:00");
  EXPECT_EQ(FormatRFC3339(Time{-1, 0, 0}), "1969-12-31T23:59:59Z");
}

TEST(Clock, NowCarriesTheLocalOffset) {
  const char* old_tz = getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned. Afterwards old_tz is only
  // tested for null, which tells an unset variable from an empty one.
  const std::string saved = old_tz == nullptr ? "" : old_tz;
  // POSIX zone strings count hours west of UTC as positive, so "JST-9" lies nine hours east and
  // gives an offset of +32400.
  setenv("TZ", "JST-9", 1);
  // localtime_r need not reread TZ by itself, so every change to the variable is followed by
  // tzset.
  tzset();
  const Time tokyo = Now();
  setenv("TZ", "UTC0", 1);
  tzset();
  const Time utc = Now();
  if (old_tz == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", saved.c_str(), 1);
  }
  tzset();

  EXPECT_EQ(tokyo.utc_offset, 9 * 3600);
  EXPECT_EQ(utc.utc_offset, 0);
  EXPECT_GT(tokyo.unix_seconds, 1700000000);
  EXPECT_GE(tokyo.nanos, 0);
  EXPECT_LT(tokyo.nanos, 1000000000);
}

}  // namespace
}  // namespace plivex
