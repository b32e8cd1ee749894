/*
 * Works out where a generate run will write and refuses configurations in which those places
 * collide with inputs, with each other or with links out of the project. One list builder serves
 * both the checks and crash recovery: a run lists what is enabled, recovery lists every target.
 * Checks compare real paths, so two spellings of one place count as one, while messages quote the
 * path as configured. The first clash found ends the check with an error of the invalid kind.
 */
#include "project/output_paths.h"

#include <algorithm>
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

// How `a` stands to `b` when one is at or below the other.
std::optional<std::string_view> Relation(std::string_view a, std::string_view b) {
  // Equality is tested first, so equal paths always read as "is". With a = "db" and b =
  // "db/schemas" the answer is "contains"; swapped, it is "lies inside".
  if (a == b) return "is";
  if (IsWithin(a, b)) return "contains";
  if (IsWithin(b, a)) return "lies inside";
  return std::nullopt;
}

// A path in its real form; one that cannot be resolved is judged as written.
std::string Real(std::string_view path) { return RealPath(path).value_or(Clean(path)); }

// The ending of the migration files of an entry of that type.
std::string MigrationEnding(schema::MigrationEntryType type) {
  // Both callers skip entries of the kOther type beforehand, so the shared ".sql" ending is in
  // practice used for SQL entries alone.
  switch (type) {
    case schema::MigrationEntryType::kLaravel:
      return ".php";
    case schema::MigrationEntryType::kSql:
    case schema::MigrationEntryType::kOther:
      break;
  }
  return ".sql";
}

// Adds one output for each configured block, its path joined below the target's root: root
// "backend" with "internal/domain" gives "backend/internal/domain". The order of the calls below
// matters to MissingOutputs, which reports the first directory added. Only the migrations
// directory is owned, so the others may share a path with one another.
void AddGoTarget(const config::CodegenGoTarget& target, std::vector<OutputPath>& outputs) {
  const auto add = [&](const std::optional<config::CodegenGoPathConfig>& block, std::string_view name,
                       OutputPath::Kind kind, std::vector<std::string> endings) {
    // A block that is absent or has no output path adds nothing, so a target can yield an empty
    // list.
    if (!block || block->output_path.empty()) return;
    outputs.push_back({.path = Join({target.root_path, block->output_path}),
                       .what = fmt::format("the {} directory of Go target {}", name, Quote(target.name)),
                       .kind = kind,
                       .endings = std::move(endings)});
  };
  add(target.domain, "domain", OutputPath::Kind::kDirectory, {".go"});
  add(target.enums, "enums", OutputPath::Kind::kDirectory, {".go"});
  add(target.sqlc, "sqlc", OutputPath::Kind::kDirectory, {".sql"});
  add(target.repo, "repo", OutputPath::Kind::kDirectory, {".go"});
  // Stale numbered files are removed from it.
  add(target.migrations, "migrations", OutputPath::Kind::kOwnedDirectory, {".go", ".sql"});
}

// Reads config.codegen without testing it; both callers make sure it is set. With `all`, disabled
// targets are listed too.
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
  // Requires a workspace configuration, as config.workspace is read unchecked. Each project's
  // outputs are gathered in `own` first and labelled with the project before they join the common
  // list.
  std::vector<OutputPath> outputs;
  for (const auto& [name, project] : config.workspace->projects) {
    const config::PlivexConfig effective = EffectiveProjectConfig(config, project);
    std::vector<OutputPath> own;
    bool laravel_migrations = false;
    if (effective.codegen) {
      for (const config::CodegenLaravelTarget& target : effective.codegen->laravel) {
        if (!target.migrations || !(all || target.IsEnabled())) continue;
        // Only an enabled target counts here, even when `all` lists the disabled ones as well.
        laravel_migrations = laravel_migrations || target.IsEnabled();
        own.push_back({.path = LaravelTargetMigrationsDir(target),
                       .what = fmt::format("the migrations of Laravel target {}", Quote(target.name)),
                       .kind = OutputPath::Kind::kOwnedDirectory,
                       .shareable = true,
                       .endings = {".php"}});
        if (!target.migrations->schemas_path.empty()) {
          own.push_back({.path = target.migrations->schemas_path,
                         .what = fmt::format("the schemasPath of Laravel target {}", Quote(target.name)),
                         .kind = OutputPath::Kind::kFile});
        }
      }
    }
    // In a run, an enabled Laravel target with migrations takes the place of the project's
    // connection migration paths. A project with such a target and one SQL entry lists only the
    // target's directory; with `all`, both are listed.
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
                         .endings = {MigrationEnding(entry.Type())}});
        }
      }
    }
    if (!migrations_only && effective.codegen) AddPrismaAndGo(effective, all, own);
    // The project name set here is what CheckAgainstEachOther compares to let two projects share a
    // Laravel migrations directory, so an output added past this loop would lose that allowance.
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
      // Entries of another type are not written by the run, so their paths are not claimed as
      // outputs.
      if (entry.Type() != schema::MigrationEntryType::kLaravel && entry.Type() != schema::MigrationEntryType::kSql) {
        continue;
      }
      outputs.push_back({.path = entry.path,
                         .what = fmt::format("the {} migrations path of connection {}", entry.type, Quote(name)),
                         .kind = OutputPath::Kind::kOwnedDirectory,
                         .endings = {MigrationEnding(entry.Type())}});
    }
  }
  // Listed before the early return below, so a migrations-only run has its schemasPath checked
  // too.
  outputs.push_back({.path = config.SchemasJSONPath(), .what = "schemasPath", .kind = OutputPath::Kind::kFile});
  if (migrations_only || !config.codegen) return outputs;
  AddPrismaAndGo(config, all, outputs);
  return outputs;
}

// What the project reads, and where the program keeps its own state.
std::vector<KeptPath> Inputs(const config::PlivexConfig& config, std::string_view config_path) {
  // A lock at "state/plivex.lock" adds "state" and "state/versions". The copies have an entry of
  // their own because CheckUserOutputPath skips the lock's directory but must still refuse the
  // copies inside it.
  std::vector<KeptPath> inputs = config.KeptPaths(config_path);
  inputs.push_back({".plivex", "the program's directory"});
  inputs.push_back({Dir(config.lock_file_path), "the lock file's directory"});
  inputs.push_back({Join({Dir(config.lock_file_path), "versions"}), "the lock file's numbered copies"});
  return inputs;
}

// Pairs an output with its real path. The output is borrowed, so the vector it points into must
// neither grow nor go away while this is in use.
struct Resolved {
  const OutputPath* output;
  std::string real;
};

// Overlap is refused in both directions. With an input "schemas", an output "schemas/gen" lies
// inside it, and an output that is the parent directory contains it. Inputs with an empty path are
// skipped.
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

// An output named inside the project (a relative path that does not climb
// out of it) must stay there once links are followed: a directory on its way
// that is a link leading elsewhere (which a cloned repository can hold)
// would receive the generated files there. A link at a file's own name is
// replaced by the write, never written through, so a file's directory is
// judged.
Status CheckStaysInProject(const OutputPath& output, std::string_view project) {
  // `project` must already be a real path, since it is compared with one. If "out" is a link to a
  // directory elsewhere, "out/gen" is refused, while "../shared" passes because the configuration
  // names the outside place openly.
  const std::string clean = Clean(output.path);
  // The bare ".." and the "../" prefix are tested apart so that a name such as "..data", which
  // does not climb, is still judged.
  if (IsAbs(clean) || clean == ".." || clean.starts_with("../")) return {};
  // For a file "gen/schema.prisma" the directory "gen" is resolved, so a link at the file's own
  // name does not count.
  const std::string dir = output.kind == OutputPath::Kind::kFile ? Dir(clean) : clean;
  // A path that cannot be resolved is left to the write, which fails on it.
  Result<std::string> real = RealPath(dir);
  if (!real || IsWithin(project, *real)) return {};
  return Fail(fmt::format("{} {} leads outside the project (to {}); a link may not carry generated files out of "
                          "it, name the place in the configuration instead",
                          output.what, Quote(output.path), Quote(*real)),
              ErrorKind::kInvalid);
}

// Two outputs clash when they are one file, or when one lies in (or is) a
// directory the other owns.
Status CheckAgainstEachOther(const Resolved& a, const Resolved& b) {
  using Kind = OutputPath::Kind;
  // Two plain directories may coincide or nest, since neither is cleared of the other's files: Go
  // domain and enums code can go to one place. An owned directory may also lie inside a plain one,
  // but nothing may lie inside an owned one. With migrations in "db", a schema file
  // "db/schema.prisma" is refused.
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
  // Equal paths are settled before the nesting tests, so that the message says "is" rather than
  // "lies inside".
  if (a.real == b.real && (a_owns || b_owns || both_files)) return refuse(b, "is", a);
  if (a_owns && IsWithin(a.real, b.real)) return refuse(b, "lies inside", a);
  if (b_owns && IsWithin(b.real, a.real)) return refuse(a, "lies inside", b);
  return {};
}

}  // namespace

// Lists enabled targets only; RecoveryScopeOf asks for the disabled ones too.
std::vector<OutputPath> RunOutputs(const config::PlivexConfig& config, bool migrations_only) {
  return Outputs(config, migrations_only, /*all=*/false);
}

// Names what is absent from disk: single files are looked up by path, while a Go target is judged
// by the contents of its directories.
std::vector<std::string> MissingOutputs(const config::PlivexConfig& config, bool migrations_only) {
  std::vector<std::string> missing;
  const auto add_if_missing = [&](const std::string& path) {
    // Lstat looks at the name itself, so a link counts as present even if its target is gone.
    if (!Lstat(path)) missing.push_back(path);
  };
  add_if_missing(config.SchemasJSONPath());
  if (!migrations_only && config.codegen) {
    for (const config::CodegenGoTarget& target : config.codegen->go) {
      if (!target.IsEnabled()) continue;
      std::vector<OutputPath> dirs;
      AddGoTarget(target, dirs);
      // Only the directory's own entries are looked at, not those of its subdirectories. A
      // directory that cannot be read counts as holding no files.
      const auto holds_its_files = [](const OutputPath& dir) {
        Result<std::vector<DirEntry>> entries = ReadDir(dir.path);
        return entries && std::ranges::any_of(*entries, [&](const DirEntry& entry) {
                 return !entry.is_dir && std::ranges::any_of(dir.endings, [&](const std::string& ending) {
                   return entry.name.ends_with(ending);
                 });
               });
      };
      // A target is reported once, by its first directory, and only when none of its directories
      // holds a matching file. An empty domain directory beside a sqlc directory with "users.sql"
      // is therefore not reported.
      if (!dirs.empty() && std::ranges::none_of(dirs, holds_its_files)) missing.push_back(dirs.front().path);
    }
    for (const config::CodegenPrismaTarget& target : config.codegen->prisma) {
      if (target.IsEnabled()) add_if_missing(PrismaSchemaPath(target));
    }
  }
  for (std::string_view file : kEditorFiles) add_if_missing(std::string(file));
  return missing;
}

// The output list is complete before pointers into it are taken. Each output is first judged
// alone, against the project and the inputs, and only then against the other outputs.
Status CheckOutputPaths(const config::PlivexConfig& config, std::string_view config_path, bool migrations_only) {
  const std::vector<OutputPath> outputs = RunOutputs(config, migrations_only);
  const std::vector<KeptPath> inputs = Inputs(config, config_path);
  std::vector<Resolved> resolved;
  resolved.reserve(outputs.size());
  for (const OutputPath& output : outputs) {
    // An empty path is left to the removal guard, which refuses it as such.
    if (!output.path.empty()) resolved.push_back({&output, Real(output.path)});
  }
  Result<std::string> project = RealPath(".");
  for (const Resolved& output : resolved) {
    if (project) {
      if (Status inside = CheckStaysInProject(*output.output, *project); !inside) return inside;
    }
    if (Status apart = CheckAgainstInputs(output, inputs); !apart) return apart;
  }
  // Starting j after i visits each pair once and never compares an output with itself: three
  // outputs give the pairs 0-1, 0-2 and 1-2.
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    for (std::size_t j = i + 1; j < resolved.size(); ++j) {
      if (Status apart = CheckAgainstEachOther(resolved[i], resolved[j]); !apart) return apart;
    }
  }
  return {};
}

// Judges a path the user names, more loosely than a configured output. It may go into the
// program's directory or the lock file's directory, and it may contain an input; it is refused
// only when it is an input or lies inside one. `what` opens the error message.
Status CheckUserOutputPath(std::string_view path, std::string_view what, const config::PlivexConfig& config,
                           std::string_view config_path) {
  const std::string real = Real(path);
  for (const KeptPath& input : Inputs(config, config_path)) {
    // The exemptions match the entries as Inputs spells them, so changing a path there means
    // changing it here.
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

// Describes for recovery which files and directories a run may have written. Disabled targets are
// included, so turning a target off after an interrupted run does not drop its paths from the
// scope.
lock::RecoveryScope RecoveryScopeOf(const config::PlivexConfig& config, std::string_view config_path) {
  lock::RecoveryScope scope{.files = {}, .directories = {}, .inputs = config.KeptPaths(config_path)};
  for (OutputPath& output : Outputs(config, /*migrations_only=*/false, /*all=*/true)) {
    if (output.kind == OutputPath::Kind::kFile) {
      scope.files.push_back(std::move(output.path));
      continue;
    }
    // The endings limit which files in the directory are meant, and `replaced` marks the
    // directories whose stale files a run removes.
    scope.directories.push_back({.path = std::move(output.path),
                                 .endings = std::move(output.endings),
                                 .replaced = output.kind == OutputPath::Kind::kOwnedDirectory});
  }
  for (std::string_view file : kEditorFiles) scope.files.emplace_back(file);
  // The lock is an input the run also writes; recovery allows it and its
  // copies by name.
  std::erase_if(scope.inputs, [&](const KeptPath& kept) { return kept.path == config.lock_file_path; });
  return scope;
}

}  // namespace plivex::project
