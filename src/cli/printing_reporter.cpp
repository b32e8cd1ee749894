/*
 * Sends reported lines to two borrowed streams; each line is a format argument, so braces in it
 * print literally.
 */
#include "cli/printing_reporter.h"

#include <fmt/format.h>

namespace plivex::cli {

void PrintingReporter::Progress(std::string_view line) { fmt::print(out_, "{}\n", line); }
void PrintingReporter::Warning(std::string_view line) { fmt::print(out_, "{}\n", line); }
void PrintingReporter::Notice(std::string_view line) { fmt::print(notices_, "{}\n", line); }

}  // namespace plivex::cli
