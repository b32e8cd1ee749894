// A small driver for timing schema loading from outside, with its peak
// memory (farm-bench, /usr/bin/time -v):
//
//   plivex_load_driver gen  ROOT COUNT   write a synthetic project of COUNT schemas
//   plivex_load_driver load ROOT         LoadAllSchemas of ROOT/schemas
//   plivex_load_driver read ROOT         only walk and read the same files (baseline)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/error.h"
#include "base/fs.h"
#include "base/path.h"
#include "schema/loader.h"
#include "synthetic_project.h"

namespace plivex::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is used because changes to the system time cannot distort the difference.
double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The copy to std::string gives atoi the terminating zero that a string_view does not promise.
// Text without a leading number becomes 0 and is refused with status 2, while "12x" counts as 12.
// A write failure gives status 1, as when ROOT already holds a schemas directory from an earlier
// run.
int Generate(std::string_view root, std::string_view count_text) {
  const int count = std::atoi(std::string(count_text).c_str());
  if (count <= 0) {
    fmt::print(stderr, "COUNT must be a positive number\n");
    return 2;
  }
  Result<std::size_t> bytes = WriteSyntheticProject(root, count);
  if (!bytes) {
    fmt::print(stderr, "Error: {}\n", bytes.error().message());
    return 1;
  }
  fmt::print("wrote {} schema files ({} bytes) below {}\n", count, *bytes, Join({root, kSchemasDir}));
  return 0;
}

int Load(std::string_view root) {
  const Clock::time_point start = Clock::now();
  Result<schema::SchemaCollection> schemas = schema::LoadAllSchemas(Join({root, kSchemasDir}), {}, {});
  // The time is taken before the result is checked, so printing is not part of it.
  const double elapsed = MillisecondsSince(start);
  if (!schemas) {
    fmt::print(stderr, "Error: {}\n", schemas.error().message());
    return 1;
  }
  fmt::print("loaded {} schemas in {:.1f} ms\n", schemas->size(), elapsed);
  return 0;
}

// Walks with the same error rules as a load needs: the first entry or file that fails ends the
// walk, and no timing is printed. Entries that are not regular files are neither read nor counted.
int Read(std::string_view root) {
  const Clock::time_point start = Clock::now();
  std::size_t files = 0;
  std::size_t bytes = 0;
  const std::string dir = Join({root, kSchemasDir});
  Status walked = WalkDir(dir, [&](const WalkEntry& entry, const Error* error) -> Result<WalkAction> {
    if (error != nullptr) return Fail(*error);
    if (!entry.is_regular) return WalkAction::kContinue;
    Result<std::string> text = ReadFile(entry.path);
    if (!text) return Fail(text.error());
    ++files;
    bytes += text->size();
    return WalkAction::kContinue;
  });
  const double elapsed = MillisecondsSince(start);
  if (!walked) {
    fmt::print(stderr, "Error: {}\n", walked.error().message());
    return 1;
  }
  fmt::print("read {} files ({} bytes) in {:.1f} ms\n", files, bytes, elapsed);
  return 0;
}

// Each command needs its exact argument count, so "gen ROOT" without COUNT falls through to the
// usage text and status 2. argv[1] is read only when argc shows that it exists.
int Run(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "gen" && argc == 4) return Generate(argv[2], argv[3]);
  if (command == "load" && argc == 3) return Load(argv[2]);
  if (command == "read" && argc == 3) return Read(argv[2]);
  fmt::print(stderr, "usage: plivex_load_driver gen ROOT COUNT | load ROOT | read ROOT\n");
  return 2;
}

}  // namespace
}  // namespace plivex::bench

int main(int argc, char** argv) { return plivex::bench::Run(argc, argv); }
