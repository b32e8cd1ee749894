// Times the Prisma schema generator in-process, so that the figure holds
// only the generation (the engine's `format` is timed the same way, without
// its start-up, by format_bench.js):
//
//   plivex_prisma_driver ROOT COUNT RUNS OUT
//
// writes a synthetic project of COUNT schemas below ROOT, loads it, generates
// the schema file RUNS times, prints the median wall time in microseconds and
// writes the text to OUT.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/path.h"
#include "generator/prisma/generate.h"
#include "schema/loader.h"
#include "synthetic_project.h"

namespace plivex::bench {
namespace {

using Clock = std::chrono::steady_clock;

int Run(const std::string& root, int count, int runs, const std::string& out) {
  if (Result<std::size_t> written = WriteSyntheticProject(root, count); !written) {
    fmt::print(stderr, "Error: {}\n", written.error().message());
    return 1;
  }
  Result<schema::SchemaCollection> schemas = schema::LoadAllSchemas(Join({root, std::string(kSchemasDir)}), {}, {});
  if (!schemas) {
    fmt::print(stderr, "Error: {}\n", schemas.error().message());
    return 1;
  }
  std::vector<double> micros;
  std::string text;
  for (int r = 0; r < runs; ++r) {
    const Clock::time_point start = Clock::now();
    text = generator::prisma::Generate(*schemas, {});
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::ranges::sort(micros);
  std::ofstream(out, std::ios::binary) << text;
  fmt::print("{:.0f}\n", micros[micros.size() / 2]);
  return 0;
}

}  // namespace
}  // namespace plivex::bench

int main(int argc, char** argv) {
  if (argc != 5 || std::atoi(argv[2]) <= 0 || std::atoi(argv[3]) <= 0) {
    std::fprintf(stderr, "usage: plivex_prisma_driver ROOT COUNT RUNS OUT\n");
    return 2;
  }
  return plivex::bench::Run(argv[1], std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
}
