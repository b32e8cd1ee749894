/*
 * Runs the Node code generation tool, in one way for a single project and in another for a
 * workspace project. The checks come first and decide whether a run may start. A single project
 * then hands all its targets over in one call, followed by the namespace repair and the optional
 * legacy cleanup. A workspace project goes through ProjectToolRun, which writes one schema
 * document and starts the tool for each enabled target in turn, stopping at the first failure.
 */
#include "project/generate/node_tool_step.h"

#include <string>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "generator/jsonexport/export.h"
#include "project/node/codegen_bridge.h"
#include "project/node/namespace_repair.h"

namespace plivex::project {
namespace {

// Shared by the checks and the single-project run, so both agree on when the tool is going to
// start.
bool RunsTheTool(const GenerateOptions& options, const config::PlivexConfig& config) {
  return !options.migrations_only && config.HasCodegen();
}

// A workspace project's document is written even when its targets are
// all disabled.
bool RunsForProject(const GenerateOptions& options, const config::PlivexConfig& config) {
  // The codegen section is optional, so its presence is tested before its target lists are read.
  return !options.migrations_only && config.codegen &&
         (!config.codegen->typescript.empty() || !config.codegen->laravel.empty());
}

// The tool's run for one workspace project (see NodeToolStep).
class ProjectToolRun {
 public:
  // Keeps references to the context and its scope, so both must outlive this object.
  explicit ProjectToolRun(const StageContext& context) : context_(context), scope_(context.scope) {}

  Status Run();

 private:
  // The steps below depend on the order in Run: WriteDocument needs cache_dir_ and sets input_,
  // and the target methods need script_ and input_ as well.
  Status WriteDocument();
  Status TypeScriptTarget(const config::CodegenTypeScriptTarget& target);
  Status LaravelTarget(const config::CodegenLaravelTarget& target);
  // The text in `what` follows the project's name directly and brings its own separator: ":
  // creating cache dir" gives `project "blog": creating cache dir`, while " typescript" gives
  // `project "blog" typescript`.
  Error Failed(std::string_view what, const Error& cause) const { return scope_.InProject(what, cause); }

  const StageContext& context_;
  const ProjectScope& scope_;
  std::string script_;
  std::string cache_dir_;
  std::string input_;  // the document, as an absolute path
  // Removed when the project's step ends, however it ends.
  TemporaryFiles synthetic_configs_;
};

Status ProjectToolRun::Run() {
  // Resolved before anything is created, so a project without the tool gets a progress line and
  // neither a cache directory nor a document.
  Result<std::string> script = ResolveCodegenScript(".");
  if (!script) {
    context_.reporter.Progress(scope_.Line(fmt::format("TypeScript: {} (skipped)", script.error().message())));
    return {};
  }
  script_ = std::move(*script);
  cache_dir_ = Join({kWorkspaceCacheRoot, scope_.workspace_project});
  if (Status made = MkdirAll(cache_dir_); !made) return Fail(Failed(": creating cache dir", made.error()));
  // Has to come before the Laravel targets write their configurations, or this run's own files
  // could be taken for leftovers.
  RemoveLeftoverSyntheticConfigs(cache_dir_, context_.reporter);
  if (Status written = WriteDocument(); !written) return written;
  for (const config::CodegenTypeScriptTarget& target : context_.config.codegen->typescript) {
    if (!target.IsEnabled()) continue;
    if (Status ran = TypeScriptTarget(target); !ran) return ran;
  }
  for (const config::CodegenLaravelTarget& target : context_.config.codegen->laravel) {
    if (!target.IsEnabled()) continue;
    if (Status ran = LaravelTarget(target); !ran) return ran;
  }
  return {};
}

// The tool reads the document while it runs, so it is written at once,
// outside the run's transaction, and stays for the next run to replace.
Status ProjectToolRun::WriteDocument() {
  Result<std::string> bytes = generator::jsonexport::Encode(
      generator::jsonexport::Build(context_.schemas, context_.config, context_.registry, context_.packages));
  if (!bytes) return Fail(Failed(": marshaling schemas.json", bytes.error()));
  const std::string document = Join({cache_dir_, "schemas.json"});
  if (Status written = AtomicWriteFile(document, *bytes); !written) {
    return Fail(Failed(": writing schemas.json", written.error()));
  }
  // If no absolute path can be had, the relative one is used, which still holds for a tool run
  // from the working directory.
  input_ = Abs(document).value_or(document);
  return {};
}

Status ProjectToolRun::TypeScriptTarget(const config::CodegenTypeScriptTarget& target) {
  const std::string& output = target.ResolvedModelsPath();
  context_.reporter.Progress(scope_.Line(fmt::format("TypeScript [{}] → {}", target.name, output)));
  if (Status ran = InvokePlivexTSDirect(script_, input_, output, context_.options.force, context_.verbose,
                                        context_.reporter, context_.options.cancel);
      !ran) {
    return Fail(Failed(fmt::format(" typescript {}", Quote(target.name)), ran.error()));
  }
  return {};
}

Status ProjectToolRun::LaravelTarget(const config::CodegenLaravelTarget& target) {
  // Works on a copy, so the configured path stays available for the progress line.
  config::CodegenLaravelTarget absolute = target;
  std::string& root = absolute.settings.root_path;
  // An empty root stays empty and an absolute one is untouched; only a relative one such as "app"
  // is joined to the working directory.
  if (!root.empty() && !IsAbs(root)) root = Abs(root).value_or(root);
  const yaml::Node synthetic = BuildSyntheticConfig("laravel", BuildLaravelSyntheticConfig(absolute), input_);
  Result<std::string> config_path =
      WriteSyntheticConfig(cache_dir_, SyntheticConfigPrefix("laravel", SafeTargetName(target.name)), synthetic);
  if (!config_path) return Fail(Failed(fmt::format(" laravel {} synthetic", Quote(target.name)), config_path.error()));
  // Registered before the tool starts, so the file is also removed when the tool fails.
  synthetic_configs_.Add(*config_path);
  const std::string& shown = target.settings.root_path;
  context_.reporter.Progress(
      scope_.Line(fmt::format("Laravel PHP [{}] → {}", target.name, shown.empty() ? "." : shown)));
  if (Status ran = InvokePlivexTS(script_, ".", *config_path, input_, context_.options.force, context_.verbose,
                                  context_.reporter, context_.options.cancel);
      !ran) {
    return Fail(Failed(fmt::format(" laravel {} PHP", Quote(target.name)), ran.error()));
  }
  return {};
}

}  // namespace

Status CheckNodeToolPaths(const GenerateOptions& options, const config::PlivexConfig& config) {
  // The two flags are passed separately because the cleanup can be asked for in a run that never
  // starts the tool.
  return CheckRepairPaths(config, RunsTheTool(options, config), options.cleanup_legacy);
}

Status CheckNodeToolStep(const GenerateOptions& options, const config::PlivexConfig& config,
                         const ProjectScope& scope) {
  // A workspace project's run neither repairs nor cleans up, so it has no such directories to
  // check.
  if (!scope.InWorkspace()) {
    if (Status paths = CheckNodeToolPaths(options, config); !paths) return paths;
  }
  // Comes after the path check, since a run with migrations only may still clean up legacy
  // directories.
  if (!RunsTheTool(options, config)) return {};
  // The tool writes its files itself, past any output.
  if (options.output != nullptr) {
    return Fail("the Node tool's targets cannot write into a given output (generate with migrations only)",
                ErrorKind::kInvalid);
  }
  // A single project's paths are judged from the directory of its configuration file: for
  // "sub/plivex.yaml" that is "sub".
  return CheckCodegenTargets(config, scope.InWorkspace() ? std::string(".") : Dir(options.config_path));
}

Status NodeToolStep(const StageContext& context) {
  // Returns in either case, so a workspace project never reaches the repair or the cleanup below.
  if (context.scope.InWorkspace()) {
    if (!RunsForProject(context.options, context.config)) return {};
    return ProjectToolRun(context).Run();
  }
  if (RunsTheTool(context.options, context.config)) {
    const CodegenRun run{
        .config_path = context.options.config_path,
        .config = &context.config,
        .schemas = &context.schemas,
        .registry = &context.registry,
        .packages = context.packages,
        .force = context.options.force,
        .verbose = context.verbose,
        .cancel = context.options.cancel,
    };
    if (Status ran = RunCodegenForTargets(run, context.reporter); !ran) {
      return Fail(Error::Wrap("running codegen", ran.error()));
    }
    // The tool's files stay as it left them; the repair is not begun.
    if (Status going = CheckCancelled(context.options.cancel); !going) return going;
    // Reached only after every target succeeded and the run was not cancelled. Its outcome goes to
    // the reporter and cannot fail the step.
    RepairAfterCodegen(context.config, context.schemas, context.reporter);
  }
  // Stands outside the tool's branch so that it also works with migrations only; a failed or
  // cancelled tool run returns before it.
  if (context.options.cleanup_legacy) CleanUpLegacy(context.schemas, context.reporter);
  return {};
}

}  // namespace plivex::project
