#include "project/output_paths.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "project/prisma_targets.h"
#include "project/workspace.h"

namespace plivex::project {
namespace {

constexpr std::string_view kApartFromInputs =
    "generated files must be kept apart from the configuration, the schemas and the lock";
constexpr std::string_view kApartFromEachOther = "two outputs of one run cannot share a path";

// The files the editor step writes, fixed below the project.
constexpr std::string_view kEditorFiles[] = {".plivex/plivex-schema.json", ".plivex/rules.md",
                                             ".cursor/rules/plivex.mdc", ".vscode/settings.json"};

bool Within(std::string_view dir, std::string_view inner) {
  if (dir == "/" || dir == inner) return true;
  return inner.size() > dir.size() && inner.starts_with(dir) && inner[dir.size()] == '/';
}

// How `a` stands to `b` when one is at or below the other.
std::optional<std::string_view> Relation(std::string_view a, std::string_view b) {
  if (a == b) return "is";
  if (Within(a, b)) return "contains";
  if (Within(b, a)) return "lies inside";
  return std::nullopt;
}

// A path in its real form; one that cannot be resolved is judged as written.
std::string Real(std::string_view path) { return RealPath(path).value_or(Clean(path)); }

void AddGoTarget(const config::CodegenGoTarget& target, std::vector<OutputPath>& outputs) {
  const auto add = [&](const std::optional<config::CodegenGoPathConfig>& block, std::string_view name,
                       OutputPath::Kind kind) {
    if (!block || block->output_path.empty()) return;
    outputs.push_back({.path = Join({target.root_path, block->output_path}),
                       .what = fmt::format("the {} directory of Go target {}", name, Quote(target.name)),
                       .kind = kind});
  };
  add(target.domain, "domain", OutputPath::Kind::kDirectory);
  add(target.enums, "enums", OutputPath::Kind::kDirectory);
  add(target.sqlc, "sqlc", OutputPath::Kind::kDirectory);
  add(target.repo, "repo", OutputPath::Kind::kDirectory);
  // Stale numbered files are removed from it.
  add(target.migrations, "migrations", OutputPath::Kind::kOwnedDirectory);
}

void AddPrismaAndGo(const config::PlivexConfig& config, bool all, std::vector<OutputPath>& outputs) {
  for (const config::CodegenPrismaTarget& target : config.codegen->prisma) {
    if (!all && !target.IsEnabled()) continue;
    outputs.push_back({.path = PrismaSchemaPath(target),
                       .what = fmt::format("the schema file of Prisma target {}", Quote(target.name)),
                       .kind = OutputPath::Kind::kFile});
  }
  for (const config::CodegenGoTarget& target : config.codegen->go) {
    if (all || target.IsEnabled()) AddGoTarget(target, outputs);
  }
}

// The outputs of each workspace project, as its run writes them.
std::vector<OutputPath> WorkspaceOutputs(const config::PlivexConfig& config, bool migrations_only, bool all) {
  std::vector<OutputPath> outputs;
  for (const auto& [name, project] : config.workspace->projects) {
    const config::PlivexConfig effective = EffectiveProjectConfig(config, project);
    std::vector<OutputPath> own;
    bool laravel_migrations = false;
    if (effective.codegen) {
      for (const config::CodegenLaravelTarget& target : effective.codegen->laravel) {
        if (!target.migrations || !(all || target.IsEnabled())) continue;
        laravel_migrations = laravel_migrations || target.IsEnabled();
        own.push_back({.path = LaravelTargetMigrationsDir(target),
                       .what = fmt::format("the migrations of Laravel target {}", Quote(target.name)),
                       .kind = OutputPath::Kind::kOwnedDirectory,
                       .shareable = true});
        if (!target.migrations->schemas_path.empty()) {
          own.push_back({.path = target.migrations->schemas_path,
                         .what = fmt::format("the schemasPath of Laravel target {}", Quote(target.name)),
                         .kind = OutputPath::Kind::kFile});
        }
      }
    }
    if (all || !laravel_migrations) {
      for (const auto& [connection, settings] : effective.connections) {
        for (const config::MigrationConfig& entry : settings.migrations) {
          if (entry.Type() != schema::MigrationEntryType::kLaravel &&
              entry.Type() != schema::MigrationEntryType::kSql) {
            continue;
          }
          own.push_back({.path = entry.path,
                         .what = fmt::format("the {} migrations path of connection {}", entry.type, Quote(connection)),
                         .kind = OutputPath::Kind::kOwnedDirectory,
                         .shareable = entry.Type() == schema::MigrationEntryType::kLaravel});
        }
      }
    }
    if (!migrations_only && effective.codegen) AddPrismaAndGo(effective, all, own);
    for (OutputPath& output : own) {
      output.what = fmt::format("project {}: {}", Quote(name), output.what);
      output.project = name;
      outputs.push_back(std::move(output));
    }
  }
  return outputs;
}

// Every output location, enabled or not when `all`.
std::vector<OutputPath> Outputs(const config::PlivexConfig& config, bool migrations_only, bool all) {
  if (config.IsWorkspace()) return WorkspaceOutputs(config, migrations_only, all);
  std::vector<OutputPath> outputs;
  for (const std::string& name : config.ConnectionNames()) {
    for (const config::MigrationConfig& entry : config.connections.at(name).migrations) {
      if (entry.Type() != schema::MigrationEntryType::kLaravel && entry.Type() != schema::MigrationEntryType::kSql) {
        continue;
      }
      outputs.push_back({.path = entry.path,
                         .what = fmt::format("the {} migrations path of connection {}", entry.type, Quote(name)),
                         .kind = OutputPath::Kind::kOwnedDirectory});
    }
  }
  outputs.push_back({.path = config.SchemasJSONPath(), .what = "schemasPath", .kind = OutputPath::Kind::kFile});
  if (migrations_only || !config.codegen) return outputs;
  AddPrismaAndGo(config, all, outputs);
  return outputs;
}

// What the project reads, and where the program keeps its own state.
std::vector<KeptPath> Inputs(const config::PlivexConfig& config, std::string_view config_path) {
  std::vector<KeptPath> inputs = config.KeptPaths(config_path);
  inputs.push_back({".plivex", "the program's directory"});
  inputs.push_back({Dir(config.lock_file_path), "the lock file's directory"});
  inputs.push_back({Join({Dir(config.lock_file_path), "versions"}), "the lock file's numbered copies"});
  return inputs;
}

struct Resolved {
  const OutputPath* output;
  std::string real;
};

Status CheckAgainstInputs(const Resolved& output, const std::vector<KeptPath>& inputs) {
  for (const KeptPath& input : inputs) {
    if (input.path.empty()) continue;
    if (std::optional<std::string_view> relation = Relation(output.real, Real(input.path))) {
      return Fail(fmt::format("{} {} {} {} ({}); {}", output.output->what, Quote(output.output->path), *relation,
                              input.what, Quote(input.path), kApartFromInputs),
                  ErrorKind::kInvalid);
    }
  }
  return {};
}

// Two outputs clash when they are one file, or when one lies in (or is) a
// directory the other owns.
Status CheckAgainstEachOther(const Resolved& a, const Resolved& b) {
  using Kind = OutputPath::Kind;
  const bool a_owns = a.output->kind == Kind::kOwnedDirectory;
  const bool b_owns = b.output->kind == Kind::kOwnedDirectory;
  const bool both_files = a.output->kind == Kind::kFile && b.output->kind == Kind::kFile;
  // Projects of a workspace may share a Laravel migrations directory;
  // their tables are checked apart once the schemas are loaded.
  if (a.real == b.real && a.output->shareable && b.output->shareable && a.output->project != b.output->project) {
    return {};
  }
  const auto refuse = [](const Resolved& inner, std::string_view relation, const Resolved& outer) {
    return Fail(fmt::format("{} {} {} {} ({}); {}", inner.output->what, Quote(inner.output->path), relation,
                            outer.output->what, Quote(outer.output->path), kApartFromEachOther),
                ErrorKind::kInvalid);
  };
  if (a.real == b.real && (a_owns || b_owns || both_files)) return refuse(b, "is", a);
  if (a_owns && Within(a.real, b.real)) return refuse(b, "lies inside", a);
  if (b_owns && Within(b.real, a.real)) return refuse(a, "lies inside", b);
  return {};
}

}  // namespace

std::vector<OutputPath> RunOutputs(const config::PlivexConfig& config, bool migrations_only) {
  return Outputs(config, migrations_only, /*all=*/false);
}

Status CheckOutputPaths(const config::PlivexConfig& config, std::string_view config_path, bool migrations_only) {
  const std::vector<OutputPath> outputs = RunOutputs(config, migrations_only);
  const std::vector<KeptPath> inputs = Inputs(config, config_path);
  std::vector<Resolved> resolved;
  resolved.reserve(outputs.size());
  for (const OutputPath& output : outputs) {
    // An empty path is left to the removal guard, which refuses it as such.
    if (!output.path.empty()) resolved.push_back({&output, Real(output.path)});
  }
  for (const Resolved& output : resolved) {
    if (Status apart = CheckAgainstInputs(output, inputs); !apart) return apart;
  }
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    for (std::size_t j = i + 1; j < resolved.size(); ++j) {
      if (Status apart = CheckAgainstEachOther(resolved[i], resolved[j]); !apart) return apart;
    }
  }
  return {};
}

Status CheckUserOutputPath(std::string_view path, std::string_view what, const config::PlivexConfig& config,
                           std::string_view config_path) {
  const std::string real = Real(path);
  for (const KeptPath& input : Inputs(config, config_path)) {
    if (input.path.empty() || input.path == ".plivex" || input.path == Dir(config.lock_file_path)) continue;
    const std::string input_real = Real(input.path);
    const std::string_view relation = real == input_real ? "is" : "lies inside";
    if (real == input_real || Within(input_real, real)) {
      return Fail(fmt::format("{} {} {} {} ({}); choose another path", what, Quote(path), relation, input.what,
                              Quote(input.path)),
                  ErrorKind::kInvalid);
    }
  }
  return {};
}

lock::RecoveryScope RecoveryScopeOf(const config::PlivexConfig& config, std::string_view config_path) {
  lock::RecoveryScope scope{.project_dir = ".", .outputs = {}, .inputs = config.KeptPaths(config_path)};
  for (OutputPath& output : Outputs(config, /*migrations_only=*/false, /*all=*/true)) {
    scope.outputs.push_back(std::move(output.path));
  }
  for (std::string_view file : kEditorFiles) scope.outputs.emplace_back(file);
  // A run records the topmost directory it made on the way to an output,
  // which may be a target's root.
  const auto add_roots = [&](const std::optional<config::CodegenConfig>& codegen) {
    if (!codegen) return;
    for (const config::CodegenGoTarget& target : codegen->go) {
      if (!target.root_path.empty()) scope.outputs.push_back(target.root_path);
    }
    for (const config::CodegenPrismaTarget& target : codegen->prisma) {
      if (!target.root_path.empty()) scope.outputs.push_back(target.root_path);
    }
    for (const config::CodegenLaravelTarget& target : codegen->laravel) {
      if (target.migrations && !target.settings.root_path.empty()) scope.outputs.push_back(target.settings.root_path);
    }
  };
  add_roots(config.codegen);
  if (config.workspace) {
    for (const auto& [name, project] : config.workspace->projects) add_roots(project.targets);
  }
  // The lock is an input the run also writes; recovery allows it and its
  // copies by name.
  std::erase_if(scope.inputs, [&](const KeptPath& kept) { return kept.path == config.lock_file_path; });
  return scope;
}

}  // namespace plivex::project
