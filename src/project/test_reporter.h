#pragma once
// Test-only: a reporter that prints, for the tests that read what a step
// reported or show it in their log. The program's own printing reporter is
// the command line's (cli/printing_reporter.h).

#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "project/reporter.h"

namespace plivex::project::test {

// Progress and warnings to `out`, notices (and a child's errors) to
// `notices`, each line followed by a line break.
class FileReporter : public Reporter {
 public:
  FileReporter(std::FILE* out, std::FILE* notices) : out_(out), notices_(notices) {}

  void Progress(std::string_view line) override { fmt::print(out_, "{}\n", line); }
  void Warning(std::string_view line) override { fmt::print(out_, "{}\n", line); }
  void Notice(std::string_view line) override { fmt::print(notices_, "{}\n", line); }

 private:
  std::FILE* out_;
  std::FILE* notices_;
};

}  // namespace plivex::project::test
