// Loading speed of synthetic projects of 100, 1,000 and 5,000 schema files
// (LoadAllSchemas: walk, read, decode, merge partials), against only walking
// and reading the same files. Each project is written once into a temporary
// directory, removed at exit.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "base/fs.h"
#include "base/path.h"
#include "schema/loader.h"
#include "synthetic_project.h"

namespace plivex::bench {
namespace {

struct Project {
  std::string root;
  std::size_t bytes = 0;
};

// Written projects are kept by schema count, because the benchmark library may call a benchmark
// function several times while it settles on an iteration count, and both benchmarks ask for the
// same three sizes.
class Projects {
 public:
  // A failed removal is ignored, since nothing is left at exit to act on it.
  ~Projects() {
    for (const auto& [count, project] : projects_) (void)RemoveAll(project.root);
  }

  // The project of `count` schemas, written on first use; nullptr after a
  // failure, which `error` then describes.
  const Project* Get(int count, std::string& error) {
    if (auto found = projects_.find(count); found != projects_.end()) return &found->second;
    Result<std::string> root = MakeTempDir("/tmp", "plivex-load-bench-*");
    if (!root) {
      error = root.error().message();
      return nullptr;
    }
    Result<std::size_t> bytes = WriteSyntheticProject(*root, count);
    // A half-written project is removed and not stored, so a later call for the same count starts
    // again in a new directory.
    if (!bytes) {
      error = bytes.error().message();
      (void)RemoveAll(*root);
      return nullptr;
    }
    // std::map does not move its elements, so pointers handed out earlier stay valid when other
    // counts are added.
    return &projects_.emplace(count, Project{*root, *bytes}).first->second;
  }

 private:
  std::map<int, Project> projects_;
};

// The static is built on the first call and destroyed at normal exit, which is what triggers the
// removal of the directories.
Projects& AllProjects() {
  static Projects projects;
  return projects;
}

// Get runs before the timed loop, so writing the files is not measured.
void BM_LoadAllSchemas(benchmark::State& state) {
  std::string error;
  const Project* project = AllProjects().Get(static_cast<int>(state.range(0)), error);
  if (project == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string dir = Join({project->root, kSchemasDir});
  for (auto _ : state) {
    Result<schema::SchemaCollection> schemas = schema::LoadAllSchemas(dir, {}, {});
    if (!schemas) {
      state.SkipWithError(schemas.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(schemas);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project->bytes));
  // Items are files, not entries of the loaded collection: 1,000 files include 20 partials.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadAllSchemas)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ReadFilesOnly(benchmark::State& state) {
  std::string error;
  const Project* project = AllProjects().Get(static_cast<int>(state.range(0)), error);
  if (project == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string dir = Join({project->root, kSchemasDir});
  for (auto _ : state) {
    std::size_t bytes = 0;
    // Walk and read errors are returned, not skipped, so a run that missed files reports an error
    // instead of a speed.
    Status walked = WalkDir(dir, [&](const WalkEntry& entry, const Error* walk_error) -> Result<WalkAction> {
      if (walk_error != nullptr) return Fail(*walk_error);
      if (!entry.is_regular) return WalkAction::kContinue;
      Result<std::string> text = ReadFile(entry.path);
      if (!text) return Fail(text.error());
      bytes += text->size();
      return WalkAction::kContinue;
    });
    if (!walked) {
      state.SkipWithError(walked.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(bytes);
  }
  // This uses the recorded project size, as BM_LoadAllSchemas does, so the two byte rates compare
  // directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project->bytes));
}
BENCHMARK(BM_ReadFilesOnly)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plivex::bench

BENCHMARK_MAIN();
