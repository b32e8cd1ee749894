#include "project/generate/output_paths.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "editor/files.h"
#include "generator/jsonexport/export.h"
#include "generator/laravel/file_name.h"
#include "generator/prisma/generate.h"
#include "generator/sql/generate.h"
#include "lock/run_records.h"
#include "project/generate/kept_parts.h"
#include "project/generate/node_tool_step.h"
#include "project/generate/owned_files.h"
#include "project/generate/prisma_targets.h"
#include "project/node/codegen_bridge.h"
#include "project/workspace.h"

namespace plivex::project {
namespace {

constexpr std::string_view kApartFromInputs =
    "generated files must be kept apart from the configuration, the schemas and the lock";
constexpr std::string_view kApartFromEachOther = "two outputs of one run cannot share a path";

// The files the editor step writes, fixed below the project.
constexpr std::string_view kEditorFiles[] = {".plivex/plivex-schema.json", ".plivex/rules.md",
                                             ".cursor/rules/plivex.mdc", ".vscode/settings.json"};

// How `a` stands to `b` when one is at or below the other.
std::optional<std::string_view> Relation(std::string_view a, std::string_view b) {
  if (a == b) return "is";
  if (IsWithin(a, b)) return "contains";
  if (IsWithin(b, a)) return "lies inside";
  return std::nullopt;
}

// A path in its real form; one that cannot be resolved is judged as written.
std::string Real(std::string_view path) { return RealPath(path).value_or(Clean(path)); }

// How a run names the migration files of an entry of that type.
using NamePredicate = bool (*)(std::string_view name);
NamePredicate MigrationNames(schema::MigrationEntryType type) {
  return type == schema::MigrationEntryType::kLaravel ? &generator::laravel::IsTimestampedMigrationName
                                                       : &generator::sql::IsSqlEntryFileName;
}

// The header the run writes the migration files of an entry of that type
// with.
using HeadPredicate = bool (*)(std::string_view head);
HeadPredicate MigrationHeader(schema::MigrationEntryType type) {
  return type == schema::MigrationEntryType::kLaravel ? &IsGeneratedMigration : &IsGeneratedSqlFile;
}

// The ending of the migration files of an entry of that type.
std::string MigrationEnding(schema::MigrationEntryType type) {
  switch (type) {
    case schema::MigrationEntryType::kLaravel:
      return ".php";
    case schema::MigrationEntryType::kSql:
    case schema::MigrationEntryType::kOther:
      break;
  }
  return ".sql";
}

void AddGoTarget(const config::CodegenGoTarget& target, std::vector<OutputPath>& outputs) {
  const auto add = [&](const std::optional<config::CodegenGoPathConfig>& block, std::string_view name,
                       OutputPath::Kind kind, std::vector<std::string> endings) {
    if (!block || block->output_path.empty()) return;
    outputs.push_back({.path = Join({target.root_path, block->output_path}),
                       .what = fmt::format("the {} directory of Go target {}", name, Quote(target.name)),
                       .kind = kind,
                       .endings = std::move(endings),
                       .generated = &IsGeneratedGoTargetFile});
  };
  add(target.domain, "domain", OutputPath::Kind::kDirectory, {".go"});
  add(target.enums, "enums", OutputPath::Kind::kDirectory, {".go"});
  add(target.sqlc, "sqlc", OutputPath::Kind::kDirectory, {".sql"});
  add(target.repo, "repo", OutputPath::Kind::kDirectory, {".go"});
  // Stale numbered files are removed from it.
  add(target.migrations, "migrations", OutputPath::Kind::kOwnedDirectory, {".go", ".sql"});
}

void AddPrismaAndGo(const config::PlivexConfig& config, bool all, std::vector<OutputPath>& outputs) {
  for (const config::CodegenPrismaTarget& target : config.codegen->prisma) {
    if (!all && !target.IsEnabled()) continue;
    outputs.push_back({.path = PrismaSchemaPath(target),
                       .what = fmt::format("the schema file of Prisma target {}", Quote(target.name)),
                       .kind = OutputPath::Kind::kFile,
                       .recognises = &IsGeneratedPrismaSchema});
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
                       .shareable = true,
                       .endings = {".php"},
                       .names = &generator::laravel::IsTimestampedMigrationName,
                       .generated = &IsGeneratedMigration});
        if (!target.migrations->schemas_path.empty()) {
          own.push_back({.path = target.migrations->schemas_path,
                         .what = fmt::format("the schemasPath of Laravel target {}", Quote(target.name)),
                         .kind = OutputPath::Kind::kFile,
                         .recognises = &generator::jsonexport::IsEncoded});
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
                         .shareable = entry.Type() == schema::MigrationEntryType::kLaravel,
                         .endings = {MigrationEnding(entry.Type())},
                         .names = MigrationNames(entry.Type()),
                         .generated = MigrationHeader(entry.Type())});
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
                         .kind = OutputPath::Kind::kOwnedDirectory,
                         .endings = {MigrationEnding(entry.Type())},
                         .names = MigrationNames(entry.Type()),
                         .generated = MigrationHeader(entry.Type())});
    }
  }
  outputs.push_back({.path = config.SchemasJSONPath(),
                     .what = "schemasPath",
                     .kind = OutputPath::Kind::kFile,
                     .recognises = &generator::jsonexport::IsEncoded});
  if (migrations_only || !config.codegen) return outputs;
  AddPrismaAndGo(config, all, outputs);
  return outputs;
}

// The directories the Node tool writes into itself: an enabled TypeScript
// target's models path and a Laravel target's root path, against the
// configuration's directory, from which the tool runs. Not the run's own
// outputs (no recovery or clash applies), but checked as they are; a root
// may hold what the project reads (the Laravel application's root is
// often the project's).
std::vector<OutputPath> ToolOutputs(const config::PlivexConfig& config, std::string_view config_path) {
  std::vector<OutputPath> outputs;
  if (!config.codegen || config.IsWorkspace()) return outputs;
  const auto add = [&](std::string_view kind, const std::string& name, const std::string& path) {
    if (path.empty()) return;
    outputs.push_back({.path = IsAbs(path) ? path : Join({Dir(config_path), path}),
                       .what = fmt::format("the output path of {} target {}", kind, Quote(name)),
                       .kind = OutputPath::Kind::kToolDirectory});
  };
  for (const config::CodegenTypeScriptTarget& target : config.codegen->typescript) {
    if (target.IsEnabled()) add("typescript", target.name, target.ResolvedModelsPath());
  }
  for (const config::CodegenLaravelTarget& target : config.codegen->laravel) {
    if (target.IsEnabled()) add("laravel", target.name, target.settings.root_path);
  }
  return outputs;
}

// What the project reads, and where the program keeps its own state.
std::vector<KeptPath> Inputs(const config::PlivexConfig& config, std::string_view config_path) {
  std::vector<KeptPath> inputs = config.KeptPaths(config_path);
  inputs.push_back({".plivex", "the program's directory"});
  inputs.push_back({".git", "the git directory"});
  inputs.push_back({Dir(config.lock_file_path), "the lock file's directory"});
  inputs.push_back({Join({Dir(config.lock_file_path), "versions"}), "the lock file's numbered copies"});
  return inputs;
}

struct Resolved {
  const OutputPath* output;
  std::string real;
};

Status CheckAgainstInputs(const Resolved& output, const std::vector<KeptPath>& inputs) {
  // Any repository's, also of a sibling folder an output lies in.
  for (std::string_view rest = output.real; !rest.empty();) {
    const std::size_t slash = rest.find('/');
    if (rest.substr(0, slash) == ".git") {
      return Fail(fmt::format("{} {} lies inside a git directory ({}); {}", output.output->what,
                              Quote(output.output->path), Quote(output.real), kApartFromInputs),
                  ErrorKind::kInvalid);
    }
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  for (const KeptPath& input : inputs) {
    if (input.path.empty()) continue;
    std::optional<std::string_view> relation = Relation(output.real, Real(input.path));
    if (relation == "contains" && output.output->kind == OutputPath::Kind::kToolDirectory) continue;
    if (relation) {
      return Fail(fmt::format("{} {} {} {} ({}); {}", output.output->what, Quote(output.output->path), *relation,
                              input.what, Quote(input.path), kApartFromInputs),
                  ErrorKind::kInvalid);
    }
  }
  // A directory the run writes into may not hold one either (a sibling
  // repository's root), whether or not the run is forced to replace it.
  // The Node tool's directories may: a Laravel root is often a
  // repository's.
  if (output.output->kind != OutputPath::Kind::kFile && output.output->kind != OutputPath::Kind::kToolDirectory) {
    const std::string git = Join({output.real, ".git"});
    if (Lstat(git)) {
      return Fail(fmt::format("{} {} contains a git directory ({}); {}", output.output->what,
                              Quote(output.output->path), Quote(git), kApartFromInputs),
                  ErrorKind::kInvalid);
    }
  }
  return {};
}

// An output named inside the project must stay there once links are
// followed: a directory on its way that is a link leading elsewhere (which
// a cloned repository can hold) would receive the generated files there.
Status CheckStaysInProject(const OutputPath& output, std::string_view project) {
  const PathRole role = output.kind == OutputPath::Kind::kFile ? PathRole::kFile : PathRole::kDirectory;
  Status inside = CheckStaysInside(project, output.path, output.what, role);
  if (inside || !inside.error().Is(ErrorKind::kInvalid)) return {};  // one that cannot be resolved fails the write
  return Fail(fmt::format("{}; a link may not carry generated files out of it, name the place in the configuration "
                          "instead",
                          inside.error().message()),
              ErrorKind::kInvalid);
}

// A file output replaces only an earlier output of the program, inside the
// project (a hand-written prisma/schema.prisma) as outside it (a monorepo
// sibling, ~/.bashrc). Outside it a link is no output either; inside, a
// link at the file's own name is replaced, as ever.
Status CheckOwnFile(const Resolved& output, std::string_view project, const RecordState& records) {
  if (output.output->kind != OutputPath::Kind::kFile) return {};
  // Judged by its directory: a link at the file's own name is replaced.
  const bool inside = IsWithin(project, Real(Dir(output.output->path)));
  Result<FileInfo> info = Lstat(output.output->path);
  if (!info || (inside && !info->is_regular)) return {};  // nothing there, or the write fails on it
  if (info->is_regular &&
      OwnedSingleFile(output.output->path, records.Of(output.output->project), output.output->recognises)) {
    return {};
  }
  return Fail(fmt::format("{} {} is a file {}that plivex did not write; it is neither replaced nor removed: move it "
                          "away or name another path",
                          output.output->what, Quote(output.output->path), inside ? "" : "outside the project "),
              ErrorKind::kInvalid);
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
  if (a_owns && IsWithin(a.real, b.real)) return refuse(b, "lies inside", a);
  if (b_owns && IsWithin(b.real, a.real)) return refuse(a, "lies inside", b);
  return {};
}

}  // namespace

std::vector<OutputPath> RunOutputs(const config::PlivexConfig& config, bool migrations_only) {
  return Outputs(config, migrations_only, /*all=*/false);
}

std::vector<std::string> BehindOutputs(const config::PlivexConfig& config, const lock::OutputRecord* record,
                                       bool migrations_only) {
  std::vector<std::string> behind;
  if (record == nullptr || record->behind.empty() || migrations_only || !config.codegen) return behind;
  for (const config::CodegenGoTarget& target : config.codegen->go) {
    if (!target.IsEnabled()) continue;
    const lock::OutputKey key = lock::KeyOf(lock::OutputKind::kGo, {}, target.root_path);
    if (record->behind.contains(key)) behind.push_back(key.path);
  }
  for (const config::CodegenPrismaTarget& target : config.codegen->prisma) {
    if (!target.IsEnabled()) continue;
    const lock::OutputKey key = lock::KeyOf(lock::OutputKind::kPrisma, {}, PrismaSchemaPath(target));
    if (record->behind.contains(key)) behind.push_back(key.path);
  }
  return behind;
}

// Enough for the line a Go target's files begin with.
constexpr std::size_t kGoHead = 1024;

std::vector<std::string> MissingOutputs(const config::PlivexConfig& config, bool migrations_only) {
  std::vector<std::string> missing;
  const auto add_if_missing = [&](const std::string& path) {
    if (!Lstat(path)) missing.push_back(path);
  };
  add_if_missing(config.SchemasJSONPath());
  if (!migrations_only && config.codegen) {
    for (const config::CodegenGoTarget& target : config.codegen->go) {
      if (!target.IsEnabled()) continue;
      std::vector<OutputPath> dirs;
      AddGoTarget(target, dirs);
      // A target enabled over a folder that holds only files of the
      // user's has not written yet.
      const auto holds_its_files = [](const OutputPath& dir) {
        Result<std::vector<DirEntry>> entries = ReadDir(dir.path);
        return entries && std::ranges::any_of(*entries, [&](const DirEntry& entry) {
                 if (entry.is_dir || std::ranges::none_of(dir.endings, [&](const std::string& ending) {
                       return entry.name.ends_with(ending);
                     })) {
                   return false;
                 }
                 Result<std::string> head = ReadRegularFile(Join({dir.path, entry.name}), kGoHead, OverLimit::kFirstPart);
                 return head && IsGeneratedGoTargetFile(*head);
               });
      };
      if (!dirs.empty() && std::ranges::none_of(dirs, holds_its_files)) missing.push_back(dirs.front().path);
    }
    for (const config::CodegenPrismaTarget& target : config.codegen->prisma) {
      if (target.IsEnabled()) add_if_missing(PrismaSchemaPath(target));
    }
  }
  for (std::string_view file : kEditorFiles) add_if_missing(std::string(file));
  return missing;
}

Status CheckOutputPaths(const config::PlivexConfig& config, std::string_view config_path, bool migrations_only,
                        const RecordState& records) {
  const std::vector<OutputPath> outputs = RunOutputs(config, migrations_only);
  const std::vector<KeptPath> inputs = Inputs(config, config_path);
  std::vector<Resolved> resolved;
  resolved.reserve(outputs.size());
  for (const OutputPath& output : outputs) {
    // An empty path is left to the removal guard, which refuses it as such.
    if (!output.path.empty()) resolved.push_back({&output, Real(output.path)});
  }
  const std::vector<OutputPath> tool_outputs =
      migrations_only ? std::vector<OutputPath>() : ToolOutputs(config, config_path);
  for (const OutputPath& output : tool_outputs) {
    const Resolved tool{&output, Real(output.path)};
    if (Status inside = CheckStaysInProject(output, "."); !inside) return inside;
    if (Status apart = CheckAgainstInputs(tool, inputs); !apart) return apart;
  }
  const std::string project = Real(".");
  for (const Resolved& output : resolved) {
    if (Status inside = CheckStaysInProject(*output.output, "."); !inside) return inside;
    if (Status apart = CheckAgainstInputs(output, inputs); !apart) return apart;
    if (Status mine = CheckOwnFile(output, project, records); !mine) return mine;
  }
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    for (std::size_t j = i + 1; j < resolved.size(); ++j) {
      if (Status apart = CheckAgainstEachOther(resolved[i], resolved[j]); !apart) return apart;
    }
  }
  return {};
}

Status CheckFixedPaths(const config::PlivexConfig& config, std::string_view config_path) {
  const std::string lock_dir = Dir(config.lock_file_path);
  const std::pair<std::string, std::string_view> dirs[] = {
      {".plivex", "the program's directory"},
      {lock_dir, "the lock file's directory"},
      {Join({lock_dir, "versions"}), "the lock file's numbered copies"},
      {Join({Dir(config_path), kCodegenCacheDir}), "the code generator's cache"},
      {std::string(kWorkspaceCacheRoot), "the workspace cache"},
  };
  for (const auto& [path, what] : dirs) {
    if (Status inside = CheckStaysInside(".", path, what); !inside) return inside;
  }
  // Each project's own folder of the workspace cache, which the run fills
  // (and clears of leftovers) without removing it first.
  if (config.IsWorkspace()) {
    for (const auto& [name, project] : config.workspace->projects) {
      const std::string cache = Join({kWorkspaceCacheRoot, name});
      const std::string what = fmt::format("the workspace cache of project {}", Quote(name));
      if (Status inside = CheckStaysInside(".", cache, what); !inside) return inside;
    }
  }
  return editor::CheckEditorPaths(".");
}

Status CheckUserOutputPath(std::string_view path, std::string_view what, const config::PlivexConfig& config,
                           std::string_view config_path) {
  if (Status inside = CheckStaysInside(".", path, what, PathRole::kFile); !inside) return inside;
  const std::string real = Real(path);
  for (const KeptPath& input : Inputs(config, config_path)) {
    if (input.path.empty() || input.path == ".plivex" || input.path == Dir(config.lock_file_path)) continue;
    const std::string input_real = Real(input.path);
    const std::string_view relation = real == input_real ? "is" : "lies inside";
    if (real == input_real || IsWithin(input_real, real)) {
      return Fail(fmt::format("{} {} {} {} ({}); choose another path", what, Quote(path), relation, input.what,
                              Quote(input.path)),
                  ErrorKind::kInvalid);
    }
  }
  return {};
}

lock::RecoveryScope RecoveryScopeOf(const config::PlivexConfig& config, std::string_view config_path,
                                    const lock::OutputRecordFile* record) {
  lock::RecoveryScope scope{.files = {}, .directories = {}, .inputs = config.KeptPaths(config_path)};
  for (OutputPath& output : Outputs(config, /*migrations_only=*/false, /*all=*/true)) {
    // What the record lists, under any output of that path: the killed run
    // may have had another configuration.
    const lock::OutputRecord* recorded = record != nullptr ? record->Of(output.project) : nullptr;
    const bool outside = OutsideProject(output.path);
    if (output.kind == OutputPath::Kind::kFile) {
      // Outside the project a file a killed run wrote afresh carries its
      // header; one neither recorded nor so marked is the user's.
      if (outside && !OwnedSingleFile(output.path, recorded, nullptr) &&
          !OwnedSingleFile(output.path, nullptr, output.recognises)) {
        continue;
      }
      // A Prisma schema carries its header; schemas.json has none.
      if (output.recognises == &IsGeneratedPrismaSchema) scope.marked.emplace(output.path, output.recognises);
      scope.files.push_back(std::move(output.path));
      continue;
    }
    lock::RecoveryScope::Directory dir{.path = output.path,
                                       .endings = std::move(output.endings),
                                       .replaced = output.kind == OutputPath::Kind::kOwnedDirectory,
                                       .names = output.names,
                                       .outside = outside,
                                       .recorded = {},
                                       .generated = output.generated};
    if (outside && recorded != nullptr) {
      // A Go target's files are recorded below its root, each in one of
      // its directories.
      const std::string path = Clean(output.path);
      for (const auto& [key, files] : recorded->outputs) {
        for (const std::string& file : files) {
          const std::string full = file == key.path ? file : Join({key.path, file});
          if (Dir(full) == path) dir.recorded.insert(Base(full));
        }
      }
    }
    scope.directories.push_back(std::move(dir));
  }
  for (std::string_view file : kEditorFiles) scope.files.emplace_back(file);
  scope.files.push_back(lock::OutputRecordPath(config.lock_file_path));
  scope.directories.push_back({.path = lock::RunRecordsDir(config.lock_file_path), .endings = {".json"}, .replaced = true});
  // The notes of where the parts of all.sql and migrations.go lie.
  scope.directories.push_back(
      {.path = PartsNotesDir(config.lock_file_path), .endings = {""}, .names = &IsPartsNotesName});
  // The lock is an input the run also writes; recovery allows it and its
  // copies by name.
  std::erase_if(scope.inputs, [&](const KeptPath& kept) { return kept.path == config.lock_file_path; });
  return scope;
}

}  // namespace plivex::project
