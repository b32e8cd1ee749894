#pragma once
// Golden files: committed bytes that a test compares an output with. After a
// deliberate change of an output, run the test with PLIVEX_UPDATE_GOLDEN=1:
// the helpers then write the output as the new golden files instead of
// comparing (review the difference before committing).

#include <string>
#include <string_view>

#include "testing/testing.h"

namespace plivex::testing {

// True when PLIVEX_UPDATE_GOLDEN=1. Set at all while CI is set, it fails
// the test and the files are compared.
bool UpdatingGolden();

// Compares `actual` with the file at `path`. When updating, writes it there
// (directories created) and passes. A missing file fails, saying how to
// make it.
void ExpectGolden(const std::string& path, std::string_view actual);

// Compares the directory `dir` with `files` (name → content): the same
// names, no file more or fewer, each with its bytes. When updating, the
// directory is replaced by exactly these files.
void ExpectGoldenDirectory(const std::string& dir, const FileTree& files);

}  // namespace plivex::testing
