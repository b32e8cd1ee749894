// Validation time of a synthetic project against its number of schemas.
// Every schema has scalar columns with rules and defaults, indexes, unique
// constraints, to-one, to-many and many-to-many associations (some of them
// cascading, with a few cascade cycles), audit and API options, and
// policies whose conditions use every checked form. The time should grow in
// step with the number of schemas; checking one schema among them should
// stay close to the cost of that one schema.
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "schema/definition.h"
#include "validation/validate.h"

namespace plivex::validation {
namespace {

std::string Name(int i) { return fmt::format("Model{:05d}", i); }

schema::PropertyDefinition Scalar(std::string type) {
  schema::PropertyDefinition property;
  property.type = std::move(type);
  return property;
}

schema::PropertyDefinition Association(std::string relation, std::string target, std::string on_delete = "") {
  schema::PropertyDefinition property;
  property.type = "Association";
  property.relation = std::move(relation);
  property.target = std::move(target);
  property.on_delete = std::move(on_delete);
  return property;
}

schema::PolicyDefinition Policy(std::string effect, std::vector<std::string> actions, std::vector<std::string> when) {
  schema::PolicyDefinition policy;
  policy.effect = std::move(effect);
  policy.actions = std::move(actions);
  if (!when.empty()) policy.when = schema::PolicyCondition{std::move(when), {}};
  return policy;
}

schema::LoadedSchema Model(int i, int count) {
  schema::LoadedSchema s;
  s.name = Name(i);
  auto& p = s.properties;
  p["title"] = Scalar("String");
  p["title"].length = 200;
  p["title"].rules.emplace().min_length = 3;
  p["title"].rules->max_length = 200;
  p["status"] = Scalar("String");
  p["status"].default_value = yaml::Value(std::string("draft"));
  p["body"] = Scalar("Text");
  p["price"] = Scalar("Decimal");
  p["price"].precision = 10;
  p["price"].scale = 2;
  p["quantity"] = Scalar("Int");
  p["quantity"].default_value = yaml::Value(std::int64_t{0});
  p["publishedAt"] = Scalar("Timestamp");
  p["publishedAt"].nullable = true;
  p["code"] = Scalar("String");
  p["code"].unique = true;
  p["author"] = Association("ManyToOne", "User", "CASCADE");
  p["team"] = Association("ManyToOne", "Team", "SET NULL");
  p["editors"] = Association("ManyToMany", "User");
  if (i > 0) p["parentModel"] = Association("ManyToOne", Name(i - 1), i % 50 == 0 ? "RESTRICT" : "CASCADE");
  p["children"] = Association("OneToMany", Name((i + 1) % count));
  p["children"].mapped_by = "parentModel";
  // Every hundredth schema closes a short cascade cycle with its successor,
  // whose parentModel points back.
  if (i % 100 == 0 && i + 1 < count) p["loop"] = Association("ManyToOne", Name(i + 1), "CASCADE");

  schema::SchemaOptions& options = s.options.emplace();
  options.soft_delete = true;
  options.indexes = {{.columns = {"status", "published_at"}}, {.columns = {"title"}, .type = "fulltext"}};
  options.unique = yaml::Value(yaml::Value::List{yaml::Value(std::string("code")), yaml::Value(std::string("status"))});
  options.audit = schema::AuditOptions{.created_by = true, .updated_by = true, .log_exclude = {"body"}};
  options.api = schema::ApiOptions{.actions = {"index", "store", "show"}, .per_page = 25};
  options.default_order = {{"published_at", "desc"}};

  s.policies = {
      Policy("permit", {"view", "list"}, {}),
      Policy("permit", {"edit", "delete"}, {"author = $user"}),
      Policy("permit", {"edit"}, {"$user in editors", "status = \"draft\""}),
      Policy("permit", {"view"}, {"$user in team.members", "$user.department = status"}),
      Policy("forbid", {"*"}, {"$ip in cidr(\"10.0.0.0/8\")"}),
  };
  return s;
}

schema::SchemaCollection Project(int count) {
  schema::SchemaCollection schemas;
  schema::LoadedSchema user;
  user.name = "User";
  user.properties["email"] = Scalar("Email");
  user.properties["department"] = Scalar("String");
  user.options.emplace().authenticatable = true;
  schemas.emplace("User", std::move(user));
  schema::LoadedSchema team;
  team.name = "Team";
  team.properties["members"] = Association("ManyToMany", "User");
  schemas.emplace("Team", std::move(team));
  for (int i = 0; i < count; ++i) schemas.emplace(Name(i), Model(i, count));
  return schemas;
}

void BM_ValidateSchemas(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  schema::SchemaCollection schemas = Project(count);
  const std::set<std::string> none;
  std::size_t findings = 0;
  for (auto _ : state) {
    findings = ValidateSchemas(schemas, none, "mysql", none).findings.size();
    benchmark::DoNotOptimize(findings);
  }
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["schemas/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
  state.SetComplexityN(count);
}
BENCHMARK(BM_ValidateSchemas)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity();

// A schema submitted in place of the middle one, as an assistant's check of
// an edited schema runs.
void BM_ValidateSchema(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const schema::SchemaCollection schemas = Project(count);
  const schema::LoadedSchema submitted = Model(count / 2, count);
  const std::set<std::string> none;
  std::size_t findings = 0;
  for (auto _ : state) {
    findings = ValidateSchema(schemas, Name(count / 2), submitted, none, "mysql", none).findings.size();
    benchmark::DoNotOptimize(findings);
  }
  state.counters["findings"] = static_cast<double>(findings);
  state.SetComplexityN(count);
}
BENCHMARK(BM_ValidateSchema)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
}  // namespace plivex::validation

BENCHMARK_MAIN();
