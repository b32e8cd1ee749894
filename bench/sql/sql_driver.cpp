// Times the SQL migration set in-process against the Laravel migrations of
// the same schemas, alternately (Laravel, three dialects, Laravel, ...) so
// that drift of the machine's speed hits both alike:
//
//   plivex_sql_driver ROOT COUNT RUNS
//
// writes a synthetic project of COUNT schemas below ROOT, loads it, and
// prints the median wall time in microseconds of one Laravel run and of one
// SQL run per dialect ("mysql", "postgresql", "sqlite", all three together),
// then their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/path.h"
#include "generator/laravel/generate.h"
#include "generator/sql/generate.h"
#include "schema/loader.h"
#include "synthetic_project.h"

namespace plivex::bench {
namespace {

using Clock = std::chrono::steady_clock;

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
  std::vector<double> laravel;
  std::vector<double> sql;
  std::size_t files = 0;
  for (int r = 0; r < runs; ++r) {
    Clock::time_point start = Clock::now();
    auto migrations =
        generator::laravel::GenerateMigrations(*schemas, {.timestamp = "2000_01_01_000000", .force = true});
    laravel.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!migrations) {
      fmt::print(stderr, "Error: {}\n", migrations.error().message());
      return 1;
    }
    start = Clock::now();
    files = 0;
    for (std::string_view dialect : {"mysql", "postgresql", "sqlite"}) {
      files += generator::sql::GenerateSQL(*schemas, dialect, {.force = true}).size();
    }
    sql.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const double l = Median(laravel);
  const double s = Median(sql);
  fmt::print("schemas: {}, runs: {}, SQL files of three dialects: {}\n", count, runs, files);
  fmt::print("laravel:        median {:.0f} us\n", l);
  fmt::print("sql (3 dialects): median {:.0f} us\n", s);
  fmt::print("ratio sql/laravel: {:.3f}\n", s / l);
  return 0;
}

}  // namespace
}  // namespace plivex::bench

int main(int argc, char** argv) {
  if (argc != 4 || std::atoi(argv[2]) <= 0 || std::atoi(argv[3]) <= 0) {
    std::fprintf(stderr, "usage: plivex_sql_driver ROOT COUNT RUNS\n");
    return 2;
  }
  return plivex::bench::Run(argv[1], std::atoi(argv[2]), std::atoi(argv[3]));
}
