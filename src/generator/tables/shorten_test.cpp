/*
 * Checks the shortened names at the edges of the byte limit.
 */
#include "generator/tables/shorten.h"

#include <gtest/gtest.h>

#include <string>

#include "base/md5.h"

namespace plivex::generator::tables {
namespace {

TEST(ShortenedNameTest, TrailingUnderscoresAndRunesAreNotCut) {
  // 49 bytes of room keep the 48 letters and the underscore, which is then stripped.
  EXPECT_EQ(ShortenedName(std::string(48, 'a') + "_b", "12345678", "index"), std::string(48, 'a') + "_12345678_index");
  // "é" is two bytes; cutting at 49 bytes would split the last one.
  std::string accented;
  // 60 bytes in all; byte 49 is the second half of a rune, so the cut moves back to 48.
  for (int i = 0; i < 30; ++i) accented += "\u00E9";
  EXPECT_EQ(ShortenedName(accented, "12345678", "index"), accented.substr(0, 48) + "_12345678_index");
  // No room is left for the table, and the result exceeds 64 bytes.
  EXPECT_EQ(ShortenedName("t", std::string(70, 'h'), "index"), "_" + std::string(70, 'h') + "_index");
}

TEST(ShortNameIfTooLongTest, OnlyNamesBeyond64BytesAreShortened) {
  const std::string table(60, 't');
  EXPECT_EQ(ShortNameIfTooLong(table, std::string(64, 'x'), "index"), "");
  const std::string full = std::string(65, 'x');
  EXPECT_EQ(ShortNameIfTooLong(table, full, "index"), std::string(49, 't') + "_" + Md5Hex(full).substr(0, 8) + "_index");
}

}  // namespace
}  // namespace plivex::generator::tables
