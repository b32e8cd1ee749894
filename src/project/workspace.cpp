/*
 * Turns the `workspace` section of a configuration into what the commands work on. For each
 * project, ForEachWorkspaceProject resolves the schema set to directories, loads and merges their
 * schemas, and hands them to a visitor together with the root configuration as that project sees
 * it. Those effective settings also decide whether migrations go through connections or Laravel
 * targets, and so which connections the schemas are validated under. DiffWorkspaceProject compares
 * the loaded schemas with the project's part of the shared lock, and the remaining helpers
 * describe projects and read a menu answer.
 */
#include "project/workspace.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "base/path.h"
#include "base/unicode.h"
#include "lock/diff.h"
#include "lock/lock_file.h"
#include "lock/snapshot.h"
#include "project/diff_adjust.h"
#include "project/workspace_lock.h"
#include "schema/loader.h"

namespace plivex::project {
namespace {

// The leading decimal integer of `text` (optional sign, then digits), as a
// menu answer is read.
std::optional<long long> LeadingInteger(std::string_view text) {
  long long value = 0;
  const char* begin = text.data();
  // std::from_chars reads a leading minus but not a plus, so the plus is skipped by hand.
  if (!text.empty() && text.front() == '+') ++begin;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  // Text after the digits is ignored, so "2x" gives 2; no digits, or a number too large for long
  // long, gives no value.
  if (error != std::errc() || end == begin) return std::nullopt;
  return value;
}

}  // namespace

// The migrations of a project come from its enabled Laravel targets that
// have a `migrations` block; without one, from its connections.
bool UsesConnectionRoad(const config::PlivexConfig& project) {
  // A disabled target does not count here, even when it has a `migrations` block.
  if (project.codegen && std::ranges::any_of(project.codegen->laravel, [](const config::CodegenLaravelTarget& target) {
        return target.IsEnabled() && target.migrations.has_value();
      })) {
    return false;
  }
  return !project.connections.empty();
}

std::string WorkspaceProjectSummary(const config::WorkspaceProject& project) {
  std::vector<std::string> parts;
  if (project.targets) {
    const config::CodegenConfig& targets = *project.targets;
    if (!targets.laravel.empty()) parts.emplace_back("laravel");
    if (targets.typescript.size() == 1) parts.emplace_back("typescript");
    if (targets.typescript.size() >= 2) parts.push_back(fmt::format("typescript×{}", targets.typescript.size()));
    if (!targets.go.empty()) parts.emplace_back("go");
  }
  if (!project.connections.empty()) parts.push_back(fmt::format("conn×{}", project.connections.size()));
  if (parts.empty()) return "(no targets)";
  return fmt::format("[{}]", fmt::join(parts, ", "));
}

// Walks the includes depth first and adds a set's path only after those of its includes. If "app"
// includes "base" and "auth", and "auth" includes "base" too, the paths are those of base, auth,
// app. The project must exist in the workspace, since `at` throws for an unknown name.
Result<std::vector<std::string>> WorkspaceSchemaPaths(const config::WorkspaceConfig& workspace,
                                                      std::string_view project_name) {
  const config::WorkspaceProject& project = workspace.projects.at(std::string(project_name));
  if (project.schemas.empty()) return Fail(fmt::format("project {} names no schema set", Quote(project_name)));
  if (!workspace.schemas.contains(project.schemas)) {
    return Fail(fmt::format("project {} references unknown schema set {}", Quote(project_name),
                            Quote(project.schemas)));
  }
  std::vector<std::string> paths;
  std::set<std::string> done;
  std::vector<std::string> chain;  // the sets being visited, outermost first
  const auto visit = [&](const auto& self, const std::string& name) -> Status {
    // This catches a set that is still being visited; such a set is not in `done` yet, because it
    // is added there only after its includes. The message starts at the repeated set: with the
    // chain app, a, b and an include of a, it reads "a" → "b" → "a", without app.
    if (auto looped = std::ranges::find(chain, name); looped != chain.end()) {
      std::string cycle;
      for (auto it = looped; it != chain.end(); ++it) cycle += Quote(*it) + " → ";
      return Fail(fmt::format("schema set {} includes itself: {}{}", Quote(name), cycle, Quote(name)));
    }
    if (done.contains(name)) return {};
    const config::WorkspaceSchemaSet& set = workspace.schemas.at(name);
    chain.push_back(name);
    for (const std::string& include : set.includes) {
      if (!workspace.schemas.contains(include)) {
        return Fail(fmt::format("schema set {} includes unknown set {}", Quote(name), Quote(include)));
      }
      // A failure leaves `chain` as it is, which does no harm because the whole walk ends with it.
      if (Status included = self(self, include); !included) return included;
    }
    chain.pop_back();
    // The path is looked at after the includes, so a fault in an included set is reported before a
    // missing path here.
    if (set.path.empty()) return Fail(fmt::format("schema set {} has no path", Quote(name)));
    done.insert(name);
    paths.push_back(set.path);
    return {};
  };
  if (Status visited = visit(visit, project.schemas); !visited) return Fail(visited.error());
  return paths;
}

Result<schema::SchemaCollection> LoadWorkspaceSchemas(std::string_view project, const std::vector<std::string>& paths,
                                                      Reporter& reporter) {
  schema::SchemaCollection merged;
  for (const std::string& path : paths) {
    Result<schema::SchemaCollection> loaded = schema::LoadAllSchemas(path, {}, NoticeSink(reporter));
    if (!loaded) {
      return Fail(Error::Wrap(fmt::format("project {}: loading schemas from {}", Quote(project), path),
                              loaded.error()));
    }
    // A later set's schema replaces an earlier one of the same name.
    for (auto& [name, schema] : *loaded) merged.insert_or_assign(name, std::move(schema));
  }
  return merged;
}

// The configuration must be a workspace, which Validate checks with IsWorkspace before it comes
// here.
Status ForEachWorkspaceProject(const config::PlivexConfig& config, Reporter& reporter, const Cancellation* cancel,
                               const WorkspaceProjectVisitor& fn) {
  for (const auto& [name, project] : config.workspace->projects) {
    if (Status going = CheckCancelled(cancel); !going) return going;
    Result<std::vector<std::string>> paths = WorkspaceSchemaPaths(*config.workspace, name);
    if (!paths) return Fail(paths.error());
    Result<schema::SchemaCollection> schemas = LoadWorkspaceSchemas(name, *paths, reporter);
    if (!schemas) return Fail(schemas.error());
    // The settings and schemas live only for this round of the loop, so a visitor has to copy what
    // it wants to keep.
    if (Status done = fn(name, EffectiveProjectConfig(config, project), *schemas); !done) return done;
  }
  return {};
}

std::map<std::string, config::ConnectionConfig> WorkspaceValidationConnections(const config::PlivexConfig& root,
                                                                               const config::PlivexConfig& project) {
  // The project's settings already hold the root's connections when it names none of its own, so
  // no further fallback is needed here.
  if (UsesConnectionRoad(project)) return project.connections;
  return {{project.default_connection, config::ConnectionConfig{.driver = root.DefaultDriver()}}};
}

WorkspaceProjectDiff DiffWorkspaceProject(const lock::LockFile* lock, std::string_view project,
                                          const schema::SchemaCollection& schemas, const compound::Registry& registry) {
  WorkspaceProjectDiff result{.current = lock::BuildSnapshot(schemas),
                              .previous = PreviousProjectSnapshot(lock, project, schemas),
                              .diff = {}};
  // `previous` is empty both without a lock and for a project that has not generated yet; the null
  // pointer tells the diff of the first case. The two snapshots have to be in `result` before this
  // line reads them.
  result.diff = lock::DiffSnapshots(lock != nullptr ? &result.previous : nullptr, result.current, &schemas);
  // A changed compound type changes the tables that use it, and the
  // generating run writes them.
  CascadeCompoundChanges(&result.diff, schemas, &registry,
                         lock != nullptr ? lock->compound_types : CompoundSignatures());
  return result;
}

Result<std::optional<std::set<std::string>>> ParseProjectChoice(std::string_view answer,
                                                                const std::vector<std::string>& names) {
  const std::string lowered = ToLower(answer);
  // `trimmed`, and `rest` below, are views into `lowered`, which must therefore outlive them.
  const std::string_view trimmed = TrimSpace(lowered);
  // An empty optional means that the user quit, which differs from a set of chosen projects.
  if (trimmed == "q" || trimmed == "quit") return std::optional<std::set<std::string>>();
  std::set<std::string> chosen;
  if (trimmed.empty() || trimmed == "a" || trimmed == "all") {
    chosen.insert(names.begin(), names.end());
    return std::optional<std::set<std::string>>(std::move(chosen));
  }
  std::string_view rest = trimmed;
  // With the names api, shop, web, the answer "2, web" picks shop by number and web by name. One
  // unknown part fails the whole answer, and a project picked twice is held once.
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view part = TrimSpace(rest.substr(0, comma));
    const std::optional<long long> number = LeadingInteger(part);
    // The number is tried first; one out of range falls through to the names, so "7" among three
    // projects can still match a project called "7".
    if (number && *number >= 1 && *number <= static_cast<long long>(names.size())) {
      chosen.insert(names[static_cast<std::size_t>(*number - 1)]);
    } else if (std::ranges::find(names, part) != names.end()) {
      chosen.emplace(part);
    } else {
      return Fail(fmt::format("unknown project: {}", Quote(part)));
    }
    // This must leave the loop before the prefix is removed: npos + 1 wraps to 0, which would
    // remove nothing and read the same part for ever.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return std::optional<std::set<std::string>>(std::move(chosen));
}

std::string LaravelTargetMigrationsDir(const config::CodegenLaravelTarget& target) {
  const std::string& root = target.settings.root_path;
  // The conditional yields a temporary string, and binding it to the reference keeps it alive
  // until the function returns.
  const std::string& path = target.migrations ? target.migrations->output_path : std::string();
  return root.empty() || IsAbs(path) ? path : Join({root, path});
}

config::PlivexConfig EffectiveProjectConfig(const config::PlivexConfig& root, const config::WorkspaceProject& project) {
  config::PlivexConfig effective = root;
  if (project.targets) effective.codegen = project.targets;
  // Connections, like targets, replace the root's as a whole rather than being merged with them;
  // `default_connection` stays the root's.
  if (!project.connections.empty()) effective.connections = project.connections;
  effective.locale = project.ResolveLocale(root.locale);
  return effective;
}

}  // namespace plivex::project
