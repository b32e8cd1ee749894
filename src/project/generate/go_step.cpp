#include "project/generate/go_step.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "base/fs.h"
#include "base/path.h"
#include "generator/golang/target.h"
#include "project/generate/out_of_step.h"
#include "project/generate/owned_files.h"
#include "project/generate/recorded_outputs.h"

namespace plivex::project {
namespace {

using lock::OutputKey;
using lock::OutputKind;

OutputKey GoKey(const config::CodegenGoTarget& target) {
  // Without a root the target writes into the project's own folder, which
  // the record spells ".".
  return lock::KeyOf(OutputKind::kGo, {}, target.root_path);
}

// A schema's file of its own is taken as it stands when the schema is not
// made again (KeptSinceRecord), the record lists the file as the target's,
// the target is not behind the model, and the file is there and older than
// the record: the run that wrote the record rendered it from what the
// model still is, and nobody changed it since. A go.mod written since may
// give the imports another module path.
generator::golang::KeptFile KeptFilesOf(const StageContext& context, const config::CodegenGoTarget& target,
                                        const OutputKey& key) {
  const KeptSinceRecord* kept = context.kept;
  if (kept == nullptr || context.record == nullptr || context.record->behind.contains(key)) return {};
  const std::set<std::string>* recorded = context.record->FilesOf(key);
  if (recorded == nullptr) return {};
  if (const std::string module = Join({target.root_path, "go.mod"}); Lstat(module) && !OlderThan(module, kept->written_at)) {
    return {};
  }
  return [kept, recorded, root = key.path](const schema::LoadedSchema& schema, std::string_view path) {
    if (kept->remade.contains(schema.name)) return false;
    const std::string relative = Clean(path);
    return recorded->contains(relative) && OlderThan(Join({root, relative}), kept->written_at);
  };
}

}  // namespace

Status CheckGoStep(const GenerateOptions& options, const config::PlivexConfig& config,
                   const schema::SchemaCollection& schemas) {
  if (options.migrations_only) return {};
  return generator::golang::CheckGoTargets(config, schemas);
}

Status GoStep(const StageContext& context) {
  if (context.options.migrations_only) {
    CarryOverRecord(context, OutputKind::kGo, {});
    return {};
  }
  const generator::golang::WriteOptions write{
      .verbose = context.verbose,
      .progress = [&context](std::string_view line) { context.reporter.Progress(context.scope.Line(line)); },
      .output = &context.outputs,
  };
  // What each target wrote, by its key (two targets may share a root).
  std::deque<std::pair<OutputKey, generator::golang::WrittenFiles>> targets;
  const auto per_target = [&](const config::CodegenGoTarget& target, generator::golang::WriteOptions& options) {
    const OutputKey key = GoKey(target);
    // The writer knows the program's files by their generated header, which
    // a file the record lists may have lost (the user took it over) and one
    // it does not list may carry (a renamed root, a merge): the record only
    // says which target wrote what.
    options.files = &targets.emplace_back(key, generator::golang::WrittenFiles{}).second;
    options.kept = KeptFilesOf(context, target, key);
  };
  // CheckGoStep ran the targets' checks before the run's first write.
  Result<int> written = generator::golang::RunGoTargets(context.config, context.schemas, write, per_target,
                                                        generator::golang::Checked::kBefore);
  if (!written && context.scope.InWorkspace()) return Fail(context.scope.InProject(" Go codegen", written.error()));
  if (!written) return Fail(written.error());
  if (context.next_record == nullptr) return {};
  // A target's files are those it wrote now and those an earlier run wrote
  // that are still there and that it still makes (a file skipped because it
  // exists), or that the user took over by removing the header.
  std::map<OutputKey, std::set<std::string>> next;
  std::map<OutputKey, std::set<std::string>> produced;  // by every target of the root
  std::map<OutputKey, std::set<std::string>> dropped;
  // A target's sets are taken over whole where it is the only one of its
  // root: merged, each of thousands of paths would be looked up and
  // linked in again.
  for (auto& [key, files] : targets) {
    std::set<std::string>& all = produced[key];
    if (all.empty()) {
      all = std::move(files.produced);
    } else {
      all.merge(files.produced);
    }
  }
  for (auto& [key, files] : targets) {
    std::set<std::string>& own = next[key];
    if (own.empty()) {
      own = std::move(files.written);
    } else {
      own.merge(files.written);
    }
    if (context.record == nullptr) continue;
    const std::set<std::string>& made = produced[key];
    std::set<std::string>& gone = dropped[key];
    // Both lists are in order: the record's files are matched against the
    // target's own by walking them side by side.
    auto mine = own.begin();
    for (const std::string& file : RecordedFiles(*context.record, key)) {
      while (mine != own.end() && *mine < file) ++mine;
      if (files.removed.contains(file) || (mine != own.end() && *mine == file) || gone.contains(file)) continue;
      const std::string path = Join({key.path, file});
      if (!Lstat(path)) continue;
      // A file the target no longer makes (a removed schema's struct,
      // repository or queries) goes while it carries the generated header;
      // one the user took over stays theirs.
      if (!made.contains(file) && OwnedSingleFile(path, nullptr, &IsGeneratedGoTargetFile)) {
        if (Status removed = context.outputs.RemoveLater(path); !removed) return removed;
        if (context.verbose) context.reporter.Progress(context.scope.Line("  Removed: " + path));
        gone.insert(file);
        continue;
      }
      own.insert(mine, file);
    }
  }
  std::set<OutputKey> rewritten;
  for (auto& [key, files] : next) {
    rewritten.insert(key);
    context.next_record->outputs[key] = std::move(files);
  }
  CarryOverRecord(context, OutputKind::kGo, rewritten);
  return {};
}

}  // namespace plivex::project
