/*
 * Runs the external plivex-ts tool, a Node script, once for each enabled codegen target. A run
 * checks each target's models path or root path against the project directory, finds the script,
 * compares major versions, builds one schemas export for all targets and clears the cache. Each
 * target then gets a filtered schemas.json in the cache and a short-lived YAML configuration in
 * the project directory, and node is started with absolute paths to both. TypeScript targets go
 * before Laravel ones, and the first failure ends the run. The configurations' names follow a
 * fixed pattern by which RemoveLeftoverSyntheticConfigs finds those of interrupted runs.
 */
#include "project/node/codegen_bridge.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/process.h"
#include "base/signals.h"
#include "base/version.h"
#include "json/decode.h"
#include "yaml/emit.h"

namespace plivex::project {
namespace {

namespace jsonexport = generator::jsonexport;

// Used both as a path below node_modules and as the package in the npm update hint, so the two
// always agree.
constexpr std::string_view kPackageName = "@plivexjp/plivex";
// The synthetic configuration names the migration entry's schemas.json so;
// the tool is handed the real input with --input.
constexpr std::string_view kSyntheticSchemasPath = ".plivex/schemas.json";

// The version's text before its first ".", the whole text without one.
std::string_view Major(std::string_view version) { return version.substr(0, version.find('.')); }

// A mapping whose keys are written in ascending byte order, as the tool's
// configuration files are.
class SortedMapping {
 public:
  // Setting a key twice keeps the later value.
  void Set(std::string_view key, yaml::Node value) { members_.insert_or_assign(std::string(key), std::move(value)); }
  // An empty text leaves the key out altogether, so a setting that was not given does not reach
  // the tool as an empty value.
  void SetText(std::string_view key, std::string_view text) {
    if (!text.empty()) Set(key, yaml::Node::String(text));
  }
  bool empty() const { return members_.empty(); }
  // The map iterates in key order, whatever order the setters were called in. Values are copied
  // into the node, so the mapping can be built again.
  yaml::Node Build() const {
    yaml::Node node = yaml::Node::Mapping();
    for (const auto& [key, value] : members_) node.Add(key, value);
    return node;
  }

 private:
  std::map<std::string, yaml::Node> members_;
};

// Gives nothing both for a layer that is absent and for one in which nothing is set, so no empty
// mapping is written. An explicit `enable: false` is kept, because enable is an optional and unset
// differs from false; the two plain flags are written only when true.
std::optional<yaml::Node> LayerSection(const std::optional<config::CodegenLaravelPathConfig>& layer) {
  if (!layer) return std::nullopt;
  SortedMapping section;
  if (layer->enable) section.Set("enable", yaml::Node::Bool(*layer->enable));
  section.SetText("path", layer->path);
  section.SetText("namespace", layer->namespace_);
  section.SetText("userEditablePath", layer->user_editable_path);
  section.SetText("userEditableNamespace", layer->user_editable_namespace);
  if (layer->flat_base) section.Set("flatBase", yaml::Node::Bool(true));
  if (layer->user_editable_group_by_folder) section.Set("userEditableGroupByFolder", yaml::Node::Bool(true));
  if (section.empty()) return std::nullopt;
  return section.Build();
}

// A fresh name part that nobody can predict: 16 hex digits from the
// system's random source.
std::string RandomSuffix() {
  std::random_device source;
  std::uniform_int_distribution<std::uint32_t> digits;
  // Each draw is padded to eight digits, so 42 becomes 0000002a. IsSyntheticConfigName counts on
  // the fixed length of 16.
  return fmt::format("{:08x}{:08x}", digits(source), digits(source));
}

// Shared by the code that makes the names and the code that recognises them; files written under a
// former prefix would no longer be found.
constexpr std::string_view kSyntheticPrefix = ".plivex.codegen-target-";


// A name WriteSyntheticConfig gives: the prefix, then "-", RandomSuffix's
// 16 hex digits and ".yaml" at the end.
bool IsSyntheticConfigName(std::string_view name) {
  constexpr std::string_view kSuffix = ".yaml";
  constexpr std::size_t kDigits = 16;
  if (!name.starts_with(kSyntheticPrefix) || !name.ends_with(kSuffix)) return false;
  // The shortest accepted name has 23 + 1 + 16 + 5 = 45 characters. The check keeps the
  // subtractions below from wrapping around and puts the dash they look for after the prefix, not
  // on the prefix's own last character.
  if (name.size() < kSyntheticPrefix.size() + 1 + kDigits + kSuffix.size()) return false;
  // Counted from the end, because the target name in the middle varies in length and may hold
  // dashes itself. For ".plivex.codegen-target-typescript-web-0123456789abcdef.yaml" this gives
  // "0123456789abcdef".
  const std::string_view random = name.substr(name.size() - kSuffix.size() - kDigits, kDigits);
  return name[name.size() - kSuffix.size() - kDigits - 1] == '-' &&
         random.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}


// What one target needs to be run, whatever its kind.
struct TargetRun {
  std::string_view kind;  // "typescript" or "laravel"
  // This pointer and the three lists below refer to the configuration's target, so they are valid
  // only as long as the configuration is.
  const std::string* name;
  std::string shown_path;  // after the arrow of the progress line
  yaml::Node section;
  const std::vector<std::string>* include_groups;
  const std::vector<std::string>* include_schemas;
  const std::vector<std::string>* exclude_schemas;
};

// One pass over the targets of a configuration. It keeps references to the run and the reporter,
// so both must outlive it. Run fills cfg_dir_, script_ and document_ before the first RunTarget,
// which relies on all three.
class BridgeRun {
 public:
  BridgeRun(const CodegenRun& run, Reporter& reporter) : run_(run), reporter_(reporter) {}

  Status Run();

 private:
  Status RunTarget(const TargetRun& target);
  Status RunTargetSteps(const TargetRun& target);

  const CodegenRun& run_;
  Reporter& reporter_;
  std::string cfg_dir_;
  std::string script_;
  jsonexport::SchemasExport document_;
  TemporaryFiles temporary_;
};

Status BridgeRun::Run() {
  const config::PlivexConfig& cfg = *run_.config;
  if (!cfg.codegen) return {};
  cfg_dir_ = Dir(run_.config_path);
  // Every enabled target is checked before anything is cleared or written, so a bad path in the
  // last target stops the run before the first one has produced output.
  if (Status checked = CheckCodegenTargets(cfg, cfg_dir_); !checked) return checked;

  Result<std::string> script = ResolveCodegenScript(cfg_dir_);
  if (!script) return Fail(script.error());
  // A version mismatch only produces warnings; the run goes on.
  CheckVersionCompatibility(*script, reporter_);
  // The tool runs from CFG and is handed absolute paths, so that they name
  // what was found and written whatever CFG is.
  Result<std::string> abs_script = Abs(*script);
  if (!abs_script) return Fail(abs_script.error());
  script_ = std::move(*abs_script);

  // Built once from all schemas; each target later filters its own copy, so one target's filters
  // do not affect the next.
  document_ = jsonexport::Build(*run_.schemas, cfg, *run_.registry, run_.packages);

  const std::string cache_root = Join({cfg_dir_, kCodegenCacheDir});
  // The whole cache goes, not just the directories about to be used, so that nothing stays behind
  // from targets since renamed or removed. It must happen before the loops, which write into it.
  if (Status cleared = RemoveAll(cache_root); !cleared) {
    return Fail(Error::Wrap(fmt::format("clearing {}", cache_root), cleared.error()));
  }

  for (const config::CodegenTypeScriptTarget& target : cfg.codegen->typescript) {
    if (!target.IsEnabled()) continue;
    Status status = RunTarget({.kind = "typescript",
                               .name = &target.name,
                               .shown_path = target.ResolvedModelsPath(),
                               .section = BuildTypeScriptSyntheticConfig(target),
                               .include_groups = &target.include_groups,
                               .include_schemas = &target.include_schemas,
                               .exclude_schemas = &target.exclude_schemas});
    if (!status) return status;
  }
  for (const config::CodegenLaravelTarget& target : cfg.codegen->laravel) {
    if (!target.IsEnabled()) continue;
    const std::string& root = target.settings.root_path;
    Status status = RunTarget({.kind = "laravel",
                               .name = &target.name,
                               .shown_path = root.empty() ? "." : root,
                               .section = BuildLaravelSyntheticConfig(target),
                               .include_groups = &target.include_groups,
                               .include_schemas = &target.include_schemas,
                               .exclude_schemas = &target.exclude_schemas});
    if (!status) return status;
  }
  return {};
}

// Puts the kind and the name in front of any failure of the steps, so the message tells which of
// several targets it concerns.
Status BridgeRun::RunTarget(const TargetRun& target) {
  Status status = RunTargetSteps(target);
  if (!status) return Fail(Error::Wrap(fmt::format("{} target {}", target.kind, Quote(*target.name)), status.error()));
  return {};
}

Status BridgeRun::RunTargetSteps(const TargetRun& target) {
  // Asked again for each target, so a cancellation between two of them prevents the next from
  // starting.
  if (Status going = CheckCancelled(run_.cancel); !going) return going;
  const std::string safe = SafeTargetName(*target.name);
  // The kind is part of the path, so a TypeScript and a Laravel target may bear the same name
  // without sharing a directory.
  const std::string cache_dir = Join({cfg_dir_, kCodegenCacheDir, target.kind, safe});
  Result<std::string> input = WriteFilteredSchemas(cache_dir, document_, *target.include_groups,
                                                   *target.include_schemas, *target.exclude_schemas);
  if (!input) return Fail(input.error());

  const yaml::Node synthetic = BuildSyntheticConfig(target.kind, target.section, kSyntheticSchemasPath);
  Result<std::string> config_path =
      WriteSyntheticConfig(cfg_dir_, SyntheticConfigPrefix(target.kind, safe), synthetic);
  if (!config_path) return Fail(config_path.error());
  // Registered as soon as the file exists, before any later step can fail and return.
  temporary_.Add(*config_path);

  if (run_.verbose) {
    reporter_.Progress(fmt::format("[{}:{}] cache={} synthetic={}", target.kind, *target.name, *input, *config_path));
  }
  reporter_.Progress(fmt::format("Codegen [{}:{}] → {}", target.kind, *target.name, target.shown_path));

  // The tool's working directory is cfg_dir_, so a relative path would be resolved a second time:
  // with cfg_dir_ "app", "app/x.yaml" would be looked for as app/app/x.yaml.
  Result<std::string> abs_config = Abs(*config_path);
  if (!abs_config) return Fail(abs_config.error());
  Result<std::string> abs_input = Abs(*input);
  if (!abs_input) return Fail(abs_input.error());
  return InvokePlivexTS(script_, cfg_dir_, *abs_config, *abs_input, run_.force, run_.verbose, reporter_, run_.cancel);
}

}  // namespace

// Looks in three places and takes the first hit: the package installed in the project, the
// project's .bin link, then plivex-ts on the PATH. A project's own installation thus wins over a
// global one.
Result<std::string> ResolveCodegenScript(std::string_view dir) {
  const std::string packaged = Join({dir, "node_modules", kPackageName, "ts-dist", "cli.js"});
  if (Exists(packaged)) return packaged;

  // The script is passed to node, so it must be JavaScript. A link is followed to its target and
  // accepted only with the extension .js; a shell wrapper of the same name gives nothing, and the
  // search goes on.
  auto resolved_js = [](std::string_view link) -> std::optional<std::string> {
    Result<std::string> resolved = EvalSymlinks(link);
    if (!resolved || Ext(*resolved) != ".js") return std::nullopt;
    return std::move(*resolved);
  };
  if (auto local = resolved_js(Join({dir, "node_modules", ".bin", "plivex-ts"}))) return std::move(*local);
  if (Result<std::string> found = LookPath("plivex-ts"); found) {
    if (auto global = resolved_js(*found)) return std::move(*global);
  }
  return Fail(std::string(kCodegenScriptNotFound));
}

// Walks up from the script's directory through at most four levels to the first package.json with
// a usable version. For node_modules/@plivexjp/plivex/ts-dist/cli.js the levels are ts-dist,
// plivex, @plivexjp and node_modules. When none has a version, nothing is reported.
void CheckVersionCompatibility(std::string_view script, Reporter& reporter) {
  std::string dir = Dir(script);
  for (int level = 0; level < 4; ++level, dir = Dir(dir)) {
    const std::string path = Join({dir, "package.json"});
    Result<std::string> text = ReadRegularFile(path, kProjectTextLimit);
    if (!text) continue;

    Result<json::Value> parsed = json::Decode(*text);
    std::optional<std::string> problem;
    if (!parsed) {
      problem = parsed.error().message();
    } else if (!parsed->is_object()) {
      problem = "not a JSON object";
    } else {
      // A missing or null key is accepted here; only a value of another type counts as a problem.
      for (std::string_view key : {"name", "version"}) {
        const json::Value* value = parsed->Find(key);
        if (value != nullptr && !value->is_null() && !value->is_string()) {
          problem = fmt::format("\"{}\" is not a text", key);
        }
      }
    }
    if (problem) {
      reporter.Warning(fmt::format("⚠ Ignoring {} while checking the plivex-ts version: {}", path, *problem));
      continue;
    }
    const json::Value* version = parsed->Find("version");
    // A package.json without a version, such as one that only sets a module type, does not end the
    // search.
    if (version == nullptr || !version->is_string() || version->as_string().empty()) continue;

    // Only the part before the first dot counts: 2.1.0 and 2.9.3 agree, 2.9.3 and 3.0.0 do not.
    // Either way the first version found settles the matter.
    if (Major(version->as_string()) == Major(kVersion)) return;
    const json::Value* name = parsed->Find("name");
    reporter.Warning(fmt::format("⚠ Version mismatch: plivex v{} but {}@{} (major version differs)", kVersion,
                                 name != nullptr && name->is_string() ? name->as_string() : "", version->as_string()));
    reporter.Warning(fmt::format("  Run: npm update {}", kPackageName));
    return;
  }
}

// Replaces each byte outside ASCII letters, digits, dash, underscore and dot, so "admin/web ui"
// becomes "admin_web_ui" and a two-byte UTF-8 character becomes two underscores. Different names
// can therefore give the same result; the random suffix still keeps their configuration files
// apart.
std::string SafeTargetName(std::string_view name) {
  if (name.empty()) return "default";
  std::string safe(name);
  for (char& c : safe) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    if (!keep) c = '_';
  }
  return safe;
}

jsonexport::SchemasExport FilterExport(const jsonexport::SchemasExport& document,
                                       const std::vector<std::string>& include_groups,
                                       const std::vector<std::string>& include_schemas,
                                       const std::vector<std::string>& exclude_schemas) {
  if (include_groups.empty() && include_schemas.empty() && exclude_schemas.empty()) return document;
  // Copying the document first carries over everything besides the schemas; only that map is
  // emptied and filled again with the entries that pass.
  jsonexport::SchemasExport filtered = document;
  filtered.schemas.clear();
  for (const auto& [name, entry] : document.schemas) {
    if (config::ShouldIncludeSchema(name, entry->definition->group, include_groups, include_schemas,
                                    exclude_schemas)) {
      filtered.schemas.emplace(name, entry);
    }
  }
  return filtered;
}

// The returned path is built on cache_dir and is relative when cache_dir is, which is why
// RunTargetSteps makes it absolute before handing it on.
Result<std::string> WriteFilteredSchemas(std::string_view cache_dir, const jsonexport::SchemasExport& document,
                                         const std::vector<std::string>& include_groups,
                                         const std::vector<std::string>& include_schemas,
                                         const std::vector<std::string>& exclude_schemas) {
  if (Status made = MkdirAll(cache_dir); !made) {
    return Fail(Error::Wrap(fmt::format("creating cache dir {}", cache_dir), made.error()));
  }
  Result<std::string> bytes =
      jsonexport::Encode(FilterExport(document, include_groups, include_schemas, exclude_schemas));
  if (!bytes) return Fail(Error::Wrap("marshaling filtered schemas.json", bytes.error()));
  const std::string path = Join({cache_dir, "schemas.json"});
  if (Status written = WriteFile(path, *bytes, 0644); !written) {
    return Fail(Error::Wrap(fmt::format("writing {}", path), written.error()));
  }
  return path;
}

yaml::Node BuildLaravelSyntheticConfig(const config::CodegenLaravelTarget& target) {
  const config::CodegenLaravelConfig& settings = target.settings;
  SortedMapping section;
  // Always on, because Run skips disabled targets before it builds a section.
  section.Set("enable", yaml::Node::Bool(true));
  section.SetText("rootPath", settings.root_path);
  section.SetText("structure", settings.structure);
  // The table holds pointers so that the layer settings are not copied. The array size must match
  // the number of rows: with fewer rows the rest would be null pointers, which the loop
  // dereferences. The order of rows does not matter, since the mapping sorts its keys.
  const std::array<std::pair<std::string_view, const std::optional<config::CodegenLaravelPathConfig>*>, 10> layers = {{
      {"model", &settings.model},
      {"request", &settings.request},
      {"resource", &settings.resource},
      {"factory", &settings.factory},
      {"provider", &settings.provider},
      {"policy", &settings.policy},
      {"controller", &settings.controller},
      {"service", &settings.service},
      {"route", &settings.route},
      {"config", &settings.config},
  }};
  for (const auto& [key, layer] : layers) {
    if (std::optional<yaml::Node> layer_section = LayerSection(*layer)) section.Set(key, std::move(*layer_section));
  }
  // Checked beforehand because SetText would skip an empty namespace and leave an empty nestedset
  // mapping in the section.
  if (settings.nestedset && !settings.nestedset->namespace_.empty()) {
    SortedMapping nestedset;
    nestedset.SetText("namespace", settings.nestedset->namespace_);
    section.Set("nestedset", nestedset.Build());
  }
  return section.Build();
}

yaml::Node BuildTypeScriptSyntheticConfig(const config::CodegenTypeScriptTarget& target) {
  SortedMapping section;
  section.Set("enable", yaml::Node::Bool(true));
  // Written with Set, not SetText, so the key is there in any case. It is the same resolved path
  // that CheckCodegenTargets checks and the progress line shows.
  section.Set("modelsPath", yaml::Node::String(target.ResolvedModelsPath()));
  section.SetText("platform", target.platform);
  section.SetText("auth", target.auth);
  section.SetText("enumStyle", target.enum_style);
  return section.Build();
}

// Wraps one target's section in a complete configuration document. The connection, migration and
// lock entries are constants, not taken from the project's configuration; only the kind, the
// section and the schemas path vary.
yaml::Node BuildSyntheticConfig(std::string_view kind, yaml::Node section, std::string_view schemas_path) {
  SortedMapping migration;
  migration.SetText("type", "laravel");
  migration.SetText("path", "database/migrations/plivex");
  migration.SetText("schemasPath", schemas_path);
  yaml::Node migrations = yaml::Node::Sequence();
  migrations.Append(migration.Build());

  SortedMapping connection;
  connection.SetText("driver", "mysql");
  connection.Set("migrations", std::move(migrations));
  SortedMapping connections;
  connections.Set("default", connection.Build());

  SortedMapping codegen;
  // The kind becomes the key, so each document carries exactly one target.
  codegen.Set(kind, std::move(section));

  SortedMapping document;
  document.SetText("schemasDir", "./schemas");
  document.SetText("lockFilePath", ".plivex/lock.json");
  document.Set("connections", connections.Build());
  document.SetText("default", "default");
  document.Set("codegen", codegen.Build());
  return document.Build();
}

// For "typescript" and "web" this gives ".plivex.codegen-target-typescript-web-". The final dash
// is the one IsSyntheticConfigName expects right before the random digits.
std::string SyntheticConfigPrefix(std::string_view kind, std::string_view safe_name) {
  return fmt::format("{}{}-{}-", kSyntheticPrefix, kind, safe_name);
}

Result<std::string> WriteSyntheticConfig(std::string_view dir, std::string_view prefix, const yaml::Node& document) {
  Result<std::string> text = yaml::Emit(document);
  if (!text) return Fail(Error::Wrap("marshaling synthetic plivex.yaml", text.error()));
  // A name taken by another run (or anything planted there) is never
  // reused or followed: try fresh names until one is created.
  constexpr int kAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    const std::string path = Join({dir, fmt::format("{}{}.yaml", prefix, RandomSuffix())});
    Status created = CreateExclusive(path, *text, 0644);
    if (created) return path;
    // Only a name that already exists is worth another try; other errors are returned at once.
    // After the hundredth attempt the "exists" error is returned too, so the loop always ends.
    if (!created.error().Is(ErrorKind::kExists) || attempt == kAttempts) {
      return Fail(Error::Wrap(fmt::format("writing {}", path), created.error()));
    }
  }
}

namespace {

// The tool as a child of ours: its lines go to the reporter, a
// cancellation stops it.
Status RunTool(std::vector<std::string> args, std::string_view working_dir, Reporter& reporter,
               const Cancellation* cancel) {
  return RunProcess({.program = "node",
                     .args = std::move(args),
                     .dir = std::string(working_dir),
                     .on_output = [&reporter](std::string_view line) { reporter.ChildOutput(line); },
                     .on_error = [&reporter](std::string_view line) { reporter.ChildError(line); },
                     .cancel = cancel});
}

}  // namespace

Status InvokePlivexTS(std::string_view script, std::string_view working_dir, std::string_view config_path,
                      std::string_view input_path, bool force, bool verbose, Reporter& reporter,
                      const Cancellation* cancel) {
  std::vector<std::string> args = {std::string(script), "--config", std::string(config_path), "--input",
                                   std::string(input_path)};
  if (force) args.emplace_back("--force");
  // Must come before the call below, which moves the arguments away.
  if (verbose) reporter.Progress(fmt::format("Running: node {}", FormatList(args)));
  Status ran = RunTool(std::move(args), working_dir, reporter, cancel);
  // A cancellation is passed on as it is, so that it does not read as a failure of the tool.
  if (!ran && ran.error().Is(ErrorKind::kCancelled)) return ran;
  if (!ran) return Fail(Error::Wrap("plivex-ts failed", ran.error()));
  return {};
}

Status InvokePlivexTSDirect(std::string_view script, std::string_view input_path, std::string_view output_dir,
                            bool force, bool verbose, Reporter& reporter, const Cancellation* cancel) {
  std::vector<std::string> args = {std::string(script), "--input", std::string(input_path), "--output",
                                   std::string(output_dir)};
  if (force) args.emplace_back("--force");
  if (verbose) reporter.Progress(fmt::format("    Running: node {}", fmt::join(args, " ")));
  // Hands back the error without the "plivex-ts failed" prefix that InvokePlivexTS adds.
  return RunTool(std::move(args), "", reporter, cancel);
}

// Best effort: an unreadable directory is passed over silently, and a file that cannot be removed
// gives a notice while the others are still tried. The name alone decides, so it has to run before
// the current run writes its own configurations.
void RemoveLeftoverSyntheticConfigs(std::string_view cfg_dir, Reporter& reporter) {
  Result<std::vector<DirEntry>> entries = ReadDir(cfg_dir);
  if (!entries) return;
  for (const DirEntry& entry : *entries) {
    if (entry.is_dir || !IsSyntheticConfigName(entry.name)) continue;
    const std::string path = Join({cfg_dir, entry.name});
    if (Status removed = Remove(path); !removed) {
      reporter.Notice(fmt::format("⚠ Could not remove {} left by an interrupted run: {}", path,
                                  removed.error().message()));
    }
  }
}

Status CheckCodegenTargets(const config::PlivexConfig& cfg, std::string_view cfg_dir) {
  if (!cfg.codegen) return {};
  auto check = [&](std::string_view kind, const std::string& name, const std::string& path) -> Status {
    // An empty path passes, as it stands for the project directory itself. A relative path is
    // taken from the configuration's directory, not from the process's, so "../web" names a place
    // beside the project and is refused.
    if (path.empty() || NamedInside(cfg_dir, IsAbs(path) ? path : Join({cfg_dir, path}))) return {};
    return Fail(fmt::format("{} target {}: output path {} is outside the project directory", kind, Quote(name),
                            Quote(path)));
  };
  for (const config::CodegenTypeScriptTarget& target : cfg.codegen->typescript) {
    // Disabled targets are not checked, so a path outside the project does not matter until its
    // target is enabled.
    if (!target.IsEnabled()) continue;
    if (Status ok = check("typescript", target.name, target.ResolvedModelsPath()); !ok) return ok;
  }
  for (const config::CodegenLaravelTarget& target : cfg.codegen->laravel) {
    if (!target.IsEnabled()) continue;
    if (Status ok = check("laravel", target.name, target.settings.root_path); !ok) return ok;
  }
  return {};
}

// The BridgeRun is a temporary, so its members, temporary_ among them, are destroyed when this
// call ends, whether the run succeeded or not.
Status RunCodegenForTargets(const CodegenRun& run, Reporter& reporter) { return BridgeRun(run, reporter).Run(); }

}  // namespace plivex::project
