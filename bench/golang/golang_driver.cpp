// Times the Go target in-process on a synthetic project:
//
//   plivex_golang_driver ROOT COUNT RUNS
//
// writes a synthetic project of COUNT schemas below ROOT, loads it, then RUNS
// times generates the domain, translation and enum files of a Bun-enabled
// target and formats every file ("generate+format"), and RUNS times does the
// same through WriteFiles into ROOT/out ("generate+write"). Prints the file
// count and the median wall time of each in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/path.h"
#include "generator/golang/format/format.h"
#include "generator/golang/generate.h"
#include "generator/golang/write.h"
#include "schema/loader.h"
#include "synthetic_project.h"

namespace plivex::bench {
namespace {

using Clock = std::chrono::steady_clock;
using generator::golang::GeneratedFile;

generator::golang::GoGenerateOptions Options() {
  generator::golang::GoGenerateOptions options;
  options.domain_dir = "internal/domain";
  options.domain_package = "domain";
  options.enums_import_path = "bench/app/internal/domain/enums";
  options.locales = {"en", "ja"};
  options.bun.enabled = true;
  return options;
}

double Median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

int Run(const std::string& root, int count, int runs) {
  if (Result<std::size_t> written = WriteSyntheticProject(root, count); !written) {
    fmt::print(stderr, "Error: {}\n", written.error().message());
    return 1;
  }
  Result<schema::SchemaCollection> schemas = schema::LoadAllSchemas(Join({root, std::string(kSchemasDir)}), {}, {});
  if (!schemas) {
    fmt::print(stderr, "Error: {}\n", schemas.error().message());
    return 1;
  }
  std::vector<double> in_memory;
  std::vector<double> to_disk;
  std::size_t files = 0;
  for (int r = 0; r < runs; ++r) {
    Clock::time_point start = Clock::now();
    std::vector<GeneratedFile> generated = generator::golang::Generate(*schemas, Options());
    for (const GeneratedFile& file : generated) {
      if (!generator::golang::format::Format(file.content)) {
        fmt::print(stderr, "Error: {} does not format\n", file.path);
        return 1;
      }
    }
    in_memory.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    files = generated.size();

    start = Clock::now();
    // The root is the project's, as a run's Go target below it.
    Result<int> written = generator::golang::WriteFiles(Join({root, "out"}), generator::golang::Generate(*schemas, Options()),
                                                        {.project = root});
    if (!written) {
      fmt::print(stderr, "Error: {}\n", written.error().message());
      return 1;
    }
    to_disk.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  fmt::print("schemas: {}, files: {}, runs: {}\n", count, files, runs);
  fmt::print("generate+format: median {:.1f} ms\n", Median(in_memory));
  fmt::print("generate+write:  median {:.1f} ms\n", Median(to_disk));
  return 0;
}

}  // namespace
}  // namespace plivex::bench

int main(int argc, char** argv) {
  if (argc != 4 || std::atoi(argv[2]) <= 0 || std::atoi(argv[3]) <= 0) {
    std::fprintf(stderr, "usage: plivex_golang_driver ROOT COUNT RUNS\n");
    return 2;
  }
  return plivex::bench::Run(argv[1], std::atoi(argv[2]), std::atoi(argv[3]));
}
