/*
 * Runs the timestamp functions over tables of inputs and expected results, covering calendar
 * carries, lenient scanning, texts that come back unchanged and the strict form check. The
 * clock-based function has no fixed answer, so its test looks at the shape and the year.
 */
#include "generator/laravel/timestamp.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"

namespace plivex::generator::laravel {
namespace {

TEST(IncrementTimestampTest, CalendarArithmeticInUtc) {
  struct Case {
    std::string timestamp;
    std::int64_t seconds;
    std::string want;
  };
  // In the leap year 2024, a day and a second after the last second of February 28 is the start of
  // March 1; in 2023 it is March 2. Month 0 with day 0 steps back twice: to December 2023, then to
  // the day before its first, November 30. A year of -5 prints as "-005" because the sign counts
  // toward the width of four.
  const std::vector<Case> cases = {
      {"2024_12_31_235959", 1, "2025_01_01_000000"},
      {"2024_02_28_235959", 86401, "2024_03_01_000000"},
      {"2023_02_28_235959", 86401, "2023_03_02_000000"},
      {"2024_01_15_930", 5, "2024_01_15_000935"},
      {"2024_01_15_120000", 0, "2024_01_15_120000"},
      {"2024_01_15_9300", 0, "2024_01_15_9300"},
      {"not a timestamp", 5, "not a timestamp"},
      {"2024-01-15 12:00:00", 5, "2024-01-15 12:00:00"},
      {"", 5, ""},
      {"2000_01_01_000000", 3 * 86400, "2000_01_04_000000"},
      {"2000_01_01_000000", -1, "1999_12_31_235959"},
      // Text after the sixth number is ignored.
      {"2024_01_15_1200009", 1, "2024_01_15_120001"},
      {"2024_01_15_120000_create_users_table.php", 60, "2024_01_15_120100"},
      // Fields out of range overflow into the next.
      {"2024_13_01_000000", 1, "2025_01_01_000001"},
      {"2024_02_30_000000", 1, "2024_03_01_000001"},
      {"2024_01_01_250000", 1, "2024_01_02_010001"},
      {"2024_00_00_000000", 1, "2023_11_30_000001"},
      // Blanks before a number and signs are read as scanf reads them.
      {"2024_ 1_15_120000", 1, "2024_01_15_120001"},
      {"2024_-1_15_000000", 1, "2023_11_15_000001"},
      {"2024\n_01_15_000000", 1, "2024\n_01_15_000000"},
      // Numbers beyond 64 bits or the calendar are unreadable.
      {"99999999999999999999_01_01_000000", 1, "99999999999999999999_01_01_000000"},
      {"9223372036854775807_01_01_000000", 1, "9223372036854775807_01_01_000000"},
      {"0_01_01_000000", 1, "0000_01_01_000001"},
      {"-5_01_01_000000", 1, "-005_01_01_000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp + " + " + std::to_string(c.seconds));
    EXPECT_EQ(IncrementTimestamp(c.timestamp, c.seconds), c.want);
  }
  // The largest step, roughly 292 billion years, is still inside the calendar's limit of 10^12
  // years, so the text has to change; the exact date is not pinned down.
  EXPECT_NE(IncrementTimestamp("2000_01_01_000000", std::numeric_limits<std::int64_t>::max()), "2000_01_01_000000");
}

TEST(SecondsBetweenTest, DistanceOfTwoNamesAcrossTheCalendar) {
  struct Case {
    std::string earlier;
    std::string later;
    std::optional<std::int64_t> want;
  };
  // The sign follows the order of the arguments, and a file name's tail does not count, so a
  // prefix and a full name with the same prefix are 0 seconds apart.
  const std::vector<Case> cases = {
      {"2024_12_31_235959", "2025_01_01_000000", 1},
      {"2024_02_28_235959", "2024_03_01_000000", 86401},
      {"2024_01_15_120100", "2024_01_15_120000", -60},
      {"2024_01_15_120000", "2024_01_15_120000_create_users_table.php", 0},
      {"not a timestamp", "2024_01_15_120000", std::nullopt},
      {"2024_01_15_120000", "99999999999999999999_01_01_000000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.earlier + " .. " + c.later);
    EXPECT_EQ(SecondsBetween(c.earlier, c.later), c.want);
  }
}

TEST(IsTimestampTest, OnlyARealDateAndTimeThatLeavesRoomAfterIt) {
  struct Case {
    std::string text;
    bool want;
  };
  // 9998 is the last year accepted. The refused rows each break one rule, such as February 29 in a
  // common year, hour 24, a missing digit or a tail after the 17 characters.
  const std::vector<Case> cases = {
      {"2024_05_01_120000", true},         {"2024_02_29_235959", true},  {"9998_12_31_235959", true},
      {"abc", false},                      {"9999_12_31_235959", false}, {"2023_02_29_000000", false},
      {"2024_13_01_000000", false},        {"2024_01_01_240000", false}, {"2024_01_01_12000", false},
      {"2024_01_01_120000_x", false},      {"2024-01-01_120000", false}, {"0000_01_01_000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsTimestamp(c.text), c.want);
  }
}

TEST(GenerateTimestampTest, LocalWallClockInTheMigrationForm) {
  // Time passes between this reading and the call below, so the full texts could differ.
  const CivilTime before = ToCivil(Now());
  const std::string now = GenerateTimestamp();
  ASSERT_EQ(now.size(), 17u) << now;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (i == 4 || i == 7 || i == 10) {
      EXPECT_EQ(now[i], '_') << now;
    } else {
      EXPECT_TRUE(now[i] >= '0' && now[i] <= '9') << now;
    }
  }
  EXPECT_EQ(now.substr(0, 4), std::to_string(before.year).substr(0, 4));
}

}  // namespace
}  // namespace plivex::generator::laravel
