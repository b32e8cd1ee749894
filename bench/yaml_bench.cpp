// Reading speed of the YAML layer on a document of about 5 MB shaped like a
// project's schema files: nested mappings, short keys, quoted and plain
// scalars, lists, and some anchors; and how fast hostile documents are
// refused (an alias bomb, 50,000 repeated keys), which must stay far from
// exponential or quadratic time.
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "yaml/decode.h"
#include "yaml/emit.h"
#include "yaml/parse.h"

namespace plivex::yaml {
namespace {

constexpr std::size_t kTargetBytes = 5 * 1024 * 1024;

std::string SchemaDocument() {
  std::string text = "defaults: &defaults\n  nullable: false\n  fillable: true\n  hidden: false\nschemas:\n";
  for (int schema = 0; text.size() < kTargetBytes; ++schema) {
    text += fmt::format(
        "  Schema{0}:\n"
        "    kind: object\n"
        "    displayName:\n      en: \"Schema {0}\"\n      ja: スキーマ{0}\n"
        "    group: group{1}\n"
        "    options:\n      id: Uuid\n      timestamps: true\n      softDelete: false\n"
        "      indexes:\n        - columns: [code, tenant_id]\n          unique: true\n"
        "    properties:\n",
        schema, schema % 17);
    for (int property = 0; property < 12; ++property) {
      text += fmt::format(
          "      field_{0}:\n"
          "        <<: *defaults\n"
          "        type: {1}\n"
          "        length: {2}\n"
          "        default: '{3}'\n"
          "        rules: {{required: true, maxLength: {2}, min: 0.5}}\n"
          "        description: |\n          Field {0} of schema {4}.\n          Second line.\n"
          "        enum: [draft, published, archived]\n",
          property, property % 2 == 0 ? "String" : "Int", 16 * (property + 1), property, schema);
    }
  }
  return text;
}

const std::string& Document() {
  static const std::string text = SchemaDocument();
  return text;
}

void BM_Parse(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    auto node = Parse(text);
    if (!node) state.SkipWithError(node.error().message().c_str());
    benchmark::DoNotOptimize(node);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_ParseAndDecodeToValue(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    Value value;
    Status status = Decode(text, value);
    if (!status) state.SkipWithError(status.error().message().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndDecodeToValue)->Unit(benchmark::kMillisecond);

void BM_Emit(benchmark::State& state) {
  const std::string& text = Document();
  auto node = Parse(text);
  for (auto _ : state) {
    auto out = Emit(*node);
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Emit)->Unit(benchmark::kMillisecond);

// Nine levels of nine aliases each: a billion "lol"s when expanded.
std::string BillionLaughs() {
  std::string text = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  const std::string names = "abcdefghi";
  for (std::size_t i = 1; i < names.size(); ++i) {
    text += fmt::format("{0}: &{0} [*{1},*{1},*{1},*{1},*{1},*{1},*{1},*{1},*{1}]\n", names[i], names[i - 1]);
  }
  return text;
}

std::string RepeatedKeys() {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "k: 1\n";
  return text;
}

// A refusal is the expected outcome; success would mean the guard is gone.
void RefuseEachTime(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    Value value;
    Status status = Decode(text, value);
    if (status) state.SkipWithError("hostile document was accepted");
    benchmark::DoNotOptimize(value);
  }
}

void BM_RefuseAliasBomb(benchmark::State& state) { RefuseEachTime(state, BillionLaughs()); }
BENCHMARK(BM_RefuseAliasBomb)->Unit(benchmark::kMillisecond);

void BM_RefuseRepeatedKeys(benchmark::State& state) { RefuseEachTime(state, RepeatedKeys()); }
BENCHMARK(BM_RefuseRepeatedKeys)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plivex::yaml

BENCHMARK_MAIN();
