#pragma once

// `Export`: the database design workbook (DB設計書) of a project, built and
// written to one file. The `export` command prints where it went.

#include <cstddef>
#include <string>

#include "base/error.h"
#include "base/signals.h"
#include "project/reporter.h"

namespace plivex::project {

struct ExportOptions {
  std::string config_path = "plivex.yaml";
  // Looked at between steps; a cancelled call fails with its error.
  const Cancellation* cancel = nullptr;
  // The workbook's path; its directory is created when missing.
  std::string output = "database/plivex/db-design.xlsx";
};

struct ExportReport {
  std::string path = {};    // the workbook written (the output option)
  std::size_t schemas = 0;  // loaded, packages' included
  std::size_t bytes = 0;    // the workbook's size
};

// Loads the project, builds the workbook and replaces the output file
// atomically, so a reader sees a whole workbook or none; the workbook is
// written as it is built, a sheet at a time. The schemas are held lean and
// each table's files are read again for its sheet (schema::PropertyDetail),
// so a file that changed meanwhile can still fail the export. Errors: "the
// output path is empty: ...", the configuration's, "loading schemas: %w",
// "building Excel: %w", "creating output directory: %w", "writing %s: %w" (a
// full disk or the file-size limit among them), a cancellation.
// Loader warnings go to the reporter as notices.
Result<ExportReport> Export(const ExportOptions& options, Reporter& reporter);

}  // namespace plivex::project
