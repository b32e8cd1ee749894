#pragma once
// The commands' reporter: what a step reports, printed as the command's
// output and its notices.

#include <cstdio>
#include <string_view>

#include "project/reporter.h"

namespace plivex::cli {

// Progress, warnings and a child's output to `out`; notices and a child's
// errors to `notices`; each line followed by a line break.
class PrintingReporter : public project::Reporter {
 public:
  PrintingReporter(std::FILE* out, std::FILE* notices) : out_(out), notices_(notices) {}

  void Progress(std::string_view line) override;
  void Warning(std::string_view line) override;
  void Notice(std::string_view line) override;

 private:
  std::FILE* out_;
  std::FILE* notices_;
};

}  // namespace plivex::cli
