/*
 * Prints progress and warnings to one stream and notices to another, adding the line break callers
 * leave out.
 */
#include "project/reporter.h"

#include <fmt/format.h>

namespace plivex::project {

void StreamReporter::Progress(std::string_view line) { fmt::print(out_, "{}\n", line); }
void StreamReporter::Warning(std::string_view line) { fmt::print(out_, "{}\n", line); }
void StreamReporter::Notice(std::string_view line) { fmt::print(notices_, "{}\n", line); }

}  // namespace plivex::project
