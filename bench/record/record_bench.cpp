// Reading and writing the record of the files each output wrote, at the size
// a project of 5,000 schemas with every target on leaves (about 5 MB: a
// migrations folder with a digest of each file, three SQL folders, three Go
// targets of 14,000 to 19,000 files, two single files). The record is read
// at the start of every run and written at its end.
//
// PLIVEX_RECORD_BENCH_FILE names a record on disk to use instead.
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/fs.h"
#include "base/md5.h"
#include "lock/output_record.h"

namespace plivex::lock {
namespace {

constexpr int kSchemas = 5000;

OutputRecordFile SyntheticRecord() {
  OutputRecordFile file;
  OutputRecord& record = file.projects[""];
  const OutputKey laravel = KeyOf(OutputKind::kLaravel, "default", "database/migrations/plivex");
  for (int i = 0; i < kSchemas; ++i) {
    std::string name = fmt::format("2026_12_18_{:06d}_create_schema_{}_table.php", i, i);
    record.digests[laravel][name] = Md5Hex(name);
    record.Add(laravel, std::move(name));
  }
  for (std::string_view dialect : {"mysql", "postgresql", "sqlite"}) {
    const OutputKey sql = KeyOf(OutputKind::kSql, "default", fmt::format("database/sql/{}", dialect));
    record.Add(sql, "all.sql");
    for (int i = 0; i < kSchemas; ++i) record.Add(sql, fmt::format("{:04d}_create_schema_{}.sql", i + 1, i));
  }
  for (std::string_view target : {"mysql", "postgres", "sqlite"}) {
    const OutputKey go = KeyOf(OutputKind::kGo, {}, fmt::format("go/{}", target));
    for (int i = 0; i < kSchemas; ++i) {
      for (std::string_view dir : {"internal/domain", "internal/repo", "internal/store"}) {
        record.Add(go, fmt::format("{}/schema_{}.go", dir, i));
      }
    }
    record.Add(go, "go.mod");
  }
  record.Add(KeyOf(OutputKind::kPrisma, {}, "prisma/schema.prisma"), "prisma/schema.prisma");
  record.Add(KeyOf(OutputKind::kSchemasJson, {}, "database/plivex/schemas.json"), "database/plivex/schemas.json");
  return file;
}

const std::string& RecordText() {
  static const std::string text = [] {
    if (const char* path = std::getenv("PLIVEX_RECORD_BENCH_FILE")) {
      Result<std::string> read = ReadFile(path);
      if (!read) std::abort();
      return *read;
    }
    Result<std::string> encoded = EncodeOutputRecord(SyntheticRecord());
    if (!encoded) std::abort();
    return *encoded;
  }();
  return text;
}

void BM_ReadUsualRecord(benchmark::State& state) {
  const std::string& text = RecordText();
  Result<OutputRecordFile> general = DecodeOutputRecord("outputs.json", text);
  if (!general || DecodeUsualOutputRecord(text) != *general) {
    state.SkipWithError("the usual reading does not read the record as the general one does");
    return;
  }
  for (auto _ : state) {
    std::optional<OutputRecordFile> file = DecodeUsualOutputRecord(text);
    if (!file) state.SkipWithError("the usual reading declined the record");
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadUsualRecord)->Unit(benchmark::kMillisecond);

// The general reading, which takes any record the usual one declines.
void BM_ReadRecordThroughTree(benchmark::State& state) {
  const std::string& text = RecordText();
  for (auto _ : state) {
    Result<OutputRecordFile> file = DecodeOutputRecord("outputs.json", text);
    if (!file) state.SkipWithError(file.error().message().c_str());
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecordThroughTree)->Unit(benchmark::kMillisecond);

void BM_WriteRecord(benchmark::State& state) {
  Result<OutputRecordFile> file = DecodeOutputRecord("outputs.json", RecordText());
  if (!file) {
    state.SkipWithError(file.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    Result<std::string> text = EncodeOutputRecord(*file);
    if (!text || *text != RecordText()) state.SkipWithError("the record did not come out as read");
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * RecordText().size()));
}
BENCHMARK(BM_WriteRecord)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plivex::lock

BENCHMARK_MAIN();
