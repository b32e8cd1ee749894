#pragma once

// How the generate pipeline tells its caller what happens while it runs.
// The pipeline never writes to standard output itself: a command prints the
// lines (cli/printing_reporter.h), the MCP server (whose standard output
// carries the protocol) and the GUI keep them or send them elsewhere.

#include <string_view>

namespace plivex::project {

class Reporter {
 public:
  virtual ~Reporter() = default;

  // One line of progress ("Laravel: 2 migration(s) written to ..."),
  // without its line break.
  virtual void Progress(std::string_view line) = 0;
  // One line that warns or reports a finding (a package lock skipped, a
  // validation or audit finding), without its line break.
  virtual void Warning(std::string_view line) = 0;
  // One advisory line beside the run's report (a schema loader warning, a
  // validation advisory such as a searchable long text), without its line
  // break. Unless a reporter keeps them apart, they are warnings.
  virtual void Notice(std::string_view line) { Warning(line); }
  // One line a child process (the Node tool) wrote to its standard output,
  // or to its standard error, without its line break. Unless a reporter
  // keeps them apart, they are progress and notices.
  virtual void ChildOutput(std::string_view line) { Progress(line); }
  virtual void ChildError(std::string_view line) { Notice(line); }
};

}  // namespace plivex::project
