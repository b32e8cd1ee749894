#pragma once
// Test-only: what a reader sees in a workbook, through openpyxl
// (testdata/dump_workbook.py). Debian's python3 is the one that has
// python3-openpyxl, whatever else PATH offers.

#include <gtest/gtest.h>

#include <string>

#include "testing/testing.h"

namespace plivex::generator::excel::test {

inline constexpr const char* kPython = "/usr/bin/python3";

// The dump of the workbook's bytes; "" (and a failed test) when it cannot be
// read.
inline std::string DumpWorkbook(const std::string& bytes) {
  plivex::testing::TempDir dir;
  dir.Write({{"book.xlsx", bytes}});
  plivex::testing::RunResult result = plivex::testing::RunProgram(
      kPython, {.args = {std::string(PLIVEX_TESTDATA) + "/dump_workbook.py", dir.Join("book.xlsx")}});
  EXPECT_EQ(result.status, 0) << result.err;
  return result.status == 0 ? result.out : "";
}

}  // namespace plivex::generator::excel::test
