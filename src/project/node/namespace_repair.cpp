#include "project/node/namespace_repair.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/fs.h"
#include "base/mark.h"
#include "base/path.h"

namespace plivex::project {
namespace {

// One match inside a text: how many bytes it covers from the position where
// its prefix starts, and what takes their place.
struct Replacement {
  std::size_t length = 0;
  std::string text;
};

// Finds, at `at` (just past a prefix), whether a rule applies; nothing when
// none does.
using Matcher = std::function<std::optional<Replacement>(std::string_view text, std::size_t at)>;

struct Rule {
  std::string_view prefix;
  Matcher match;
};

// The text with every match of the rules replaced, scanning once from left
// to right. Each old text of these rules starts with a rule's fixed
// namespace prefix and holds it nowhere else, and no new text contains an
// old one, so one scan gives what replacing each old text everywhere in turn
// would give, in time linear in the text rather than in the number of
// schemas times the text.
std::string Rewrite(std::string_view text, std::span<const Rule> rules) {
  std::string out;
  std::size_t done = 0;
  std::size_t at = text.find("App\\");
  while (at != std::string_view::npos) {
    std::optional<Replacement> found;
    for (const Rule& rule : rules) {
      if (!text.substr(at).starts_with(rule.prefix)) continue;
      found = rule.match(text, at + rule.prefix.size());
      if (found) {
        found->length += rule.prefix.size();
        break;
      }
    }
    if (!found) {
      at = text.find("App\\", at + 1);
      continue;
    }
    out.append(text.substr(done, at - done));
    out.append(found->text);
    done = at + found->length;
    at = text.find("App\\", done);
  }
  if (done == 0) return std::string(text);
  out.append(text.substr(done));
  return out;
}

// Where the repair may read and write: the real form of the walked root.
// A link is followed only to a regular file below it.
struct Boundary {
  std::string real_root;

  bool Holds(std::string_view real) const { return IsWithin(real_root, real); }
};

// The directories the modular repair walks below a Laravel root.
constexpr std::array<std::string_view, 12> kModularDirs = {
    "app/Models",           "app/Models/Plivex",      "app/Http/Controllers/Api/V1",
    "app/Http/Controllers/Plivex", "app/Http/Requests", "app/Http/Requests/Plivex",
    "app/Http/Resources",   "app/Http/Resources/Plivex", "app/Services",
    "app/Services/Plivex",  "app/Policies",           "app/Policies/Plivex",
};
// The editable directories the legacy clean-up walks, and the legacy base
// directories it removes, below the working directory.
constexpr std::array<std::string_view, 6> kEditableDirs = {
    "app/Models", "app/Http/Controllers/Api/V1", "app/Http/Requests", "app/Http/Resources", "app/Services",
    "app/Policies/Plivex",
};
constexpr std::array<std::string_view, 7> kLegacyDirs = {
    "app/Models/Plivex/Base",         "app/Models/Base",         "app/Http/Controllers/PlivexBase",
    "app/Http/Requests/PlivexBase",   "app/Http/Resources/PlivexBase", "app/Services/PlivexBase",
    "app/Policies/Plivex/Base",
};

std::string UnderRoot(std::string_view root_path, std::string_view dir) {
  return root_path.empty() ? std::string(dir) : Join({root_path, dir});
}

// The roots the repair after the tool walks: each Laravel target's, once,
// in configuration order; a disabled target's only when named inside the
// project, since the run writes nothing of its elsewhere.
std::vector<std::string> RepairRoots(const config::PlivexConfig& cfg) {
  std::vector<std::string> roots;
  if (cfg.codegen) {
    for (const config::CodegenLaravelTarget& target : cfg.codegen->laravel) {
      const std::string& root = target.settings.root_path;
      if (!target.IsEnabled() && !NamedInside(".", root.empty() ? "." : root)) continue;
      if (std::ranges::find(roots, root) == roots.end()) roots.push_back(root);
    }
  }
  if (roots.empty()) roots.emplace_back();
  return roots;
}

constexpr std::string_view kWalked = "the namespace repair's directory";

// Rewrites one file when its text changes. Returns whether it was written.
bool RewriteFile(const WalkEntry& entry, std::span<const Rule> rules, const Boundary& boundary, Reporter& reporter) {
  const std::string& path = entry.path;
  auto report = [&](std::string_view why) {
    reporter.Warning(fmt::format("⚠ Namespace repair skipped {}: {}", path, why));
  };
  // Replace the file a link points at, not the link.
  std::string target = path;
  if (entry.is_symlink) {
    Result<std::string> real = RealPath(path);
    if (!real) {
      report(real.error().message());
      return false;
    }
    if (!boundary.Holds(*real)) {
      report(fmt::format("it is a link to {}, outside {}", *real, boundary.real_root));
      return false;
    }
    target = std::move(*real);
  } else if (!entry.is_regular) {
    report("not a regular file");
    return false;
  }
  // Read by its real path, so that a FIFO, a device or a link put in the
  // file's place meanwhile is refused rather than read.
  Result<std::string> text = ReadFileInside(boundary.real_root, path, kProjectTextLimit);
  if (!text) {
    report(text.error().message());
    return false;
  }
  const std::string rewritten = Rewrite(*text, rules);
  if (rewritten == *text) return false;

  Result<FileInfo> info = Stat(target);
  if (!info) {
    report(info.error().message());
    return false;
  }
  if (Status written = AtomicWriteFile(target, rewritten, {.mode = info->mode}); !written) {
    report(written.error().message());
    return false;
  }
  return true;
}

// Rewrites the .php files below `dir`, reading and writing only inside
// `root`. Returns the number written.
int RewriteTree(const std::string& dir, std::string_view root, std::span<const Rule> rules, Reporter& reporter) {
  // Checked before the run began (CheckRepairPaths); a link put in place
  // since is passed over.
  if (Status inside = CheckStaysInside(".", dir, kWalked); !inside) {
    reporter.Warning(fmt::format("⚠ Namespace repair skipped {}: {}", dir, inside.error().message()));
    return 0;
  }
  Result<std::string> real_root = RealPath(root.empty() ? "." : root);
  if (!real_root) {
    reporter.Warning(fmt::format("⚠ Namespace repair skipped {}: {}", dir, real_root.error().message()));
    return 0;
  }
  const Boundary boundary{*real_root};
  int count = 0;
  (void)WalkDir(dir, [&](const WalkEntry& entry, const Error* error) -> Result<WalkAction> {
    if (error != nullptr) {
      // A directory that is not there has nothing to repair.
      if (!error->Is(ErrorKind::kNotFound)) {
        reporter.Warning(fmt::format("⚠ Namespace repair skipped {}: {}", entry.path, error->message()));
      }
      return WalkAction::kSkipDir;
    }
    if (entry.is_dir || Ext(entry.name) != ".php") return WalkAction::kContinue;
    if (RewriteFile(entry, rules, boundary, reporter)) ++count;
    return WalkAction::kContinue;
  });
  return count;
}

// The run of one identifier after `at`, up to the next backslash.
std::optional<std::string_view> Segment(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\\', at);
  if (end == std::string_view::npos || end == at) return std::nullopt;
  return text.substr(at, end - at);
}

constexpr std::string_view kModularPrefix = "App\\Plivex\\Modules\\";

}  // namespace

int RepairModularImports(const schema::SchemaCollection& schemas, std::string_view root_path, Reporter& reporter) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kClasses = {{
      {"StoreRequest", "Requests"},
      {"UpdateRequest", "Requests"},
      {"Resource", "Resources"},
      {"Controller", "Controllers"},
      {"Service", "Services"},
      {"Policy", "Policies"},
  }};

  std::set<std::string> names;
  for (const auto& [name, loaded] : schemas) names.insert(name);
  names.insert("File");
  // (class name, layer) → schema name. A class name two schemas produce
  // keeps the first in name order.
  std::map<std::pair<std::string, std::string>, std::string, std::less<>> owners;
  for (const std::string& name : names) {
    for (const auto& [suffix, layer] : kClasses) owners.try_emplace({name + std::string(suffix), std::string(layer)}, name);
  }

  // App\Plivex\Modules\<K>\<L>\<K>Base → App\Plivex\Modules\<N>\<L>\<K>Base
  const Rule rule{kModularPrefix, [&](std::string_view text, std::size_t at) -> std::optional<Replacement> {
                    std::optional<std::string_view> class_name = Segment(text, at);
                    if (!class_name) return std::nullopt;
                    std::optional<std::string_view> layer = Segment(text, at + class_name->size() + 1);
                    if (!layer) return std::nullopt;
                    auto owner = owners.find(std::pair<std::string, std::string>(*class_name, *layer));
                    if (owner == owners.end()) return std::nullopt;
                    const std::size_t tail = at + class_name->size() + 1 + layer->size() + 1;
                    const std::string base = std::string(*class_name) + "Base";
                    if (!text.substr(tail).starts_with(base)) return std::nullopt;
                    return Replacement{
                        .length = tail + base.size() - at,
                        .text = fmt::format("{}{}\\{}\\{}", kModularPrefix, owner->second, *layer, base),
                    };
                  }};

  int count = 0;
  for (std::string_view dir : kModularDirs) count += RewriteTree(UnderRoot(root_path, dir), root_path, {&rule, 1}, reporter);
  return count;
}

int UpdateEditableImports(const schema::SchemaCollection& schemas, Reporter& reporter) {
  // Legacy namespace, class-name suffix, modular layer.
  struct Legacy {
    std::string_view prefix;
    std::string_view suffix;
    std::string_view layer;
  };
  static constexpr std::array<Legacy, 8> kLegacy = {{
      {"App\\Models\\Base\\", "BaseModel", "Models"},
      {"App\\Models\\Plivex\\Base\\", "BaseModel", "Models"},
      {"App\\Http\\Requests\\PlivexBase\\", "StoreRequestBase", "Requests"},
      {"App\\Http\\Requests\\PlivexBase\\", "UpdateRequestBase", "Requests"},
      {"App\\Http\\Resources\\PlivexBase\\", "ResourceBase", "Resources"},
      {"App\\Http\\Controllers\\PlivexBase\\", "ControllerBase", "Controllers"},
      {"App\\Services\\PlivexBase\\", "ServiceBase", "Services"},
      {"App\\Policies\\Plivex\\Base\\", "PolicyBase", "Policies"},
  }};

  // <legacy prefix><S><suffix> → App\Modules\<S>\<layer>\<S><suffix>, for a
  // schema name S. When two names both fit, the shorter (first in name
  // order) wins.
  std::size_t longest = 0;
  for (const auto& [name, loaded] : schemas) longest = std::max(longest, name.size());
  std::vector<Rule> rules;
  for (const Legacy& legacy : kLegacy) {
    rules.push_back({legacy.prefix, [&schemas, legacy, longest](std::string_view text,
                                                                std::size_t at) -> std::optional<Replacement> {
                       const std::size_t last = std::min(text.size(), at + longest);
                       for (std::size_t end = at + 1; end <= last; ++end) {
                         const std::string_view name = text.substr(at, end - at);
                         if (name.back() == '\\') return std::nullopt;
                         if (!text.substr(end).starts_with(legacy.suffix) || !schemas.contains(std::string(name))) {
                           continue;
                         }
                         return Replacement{
                             .length = end + legacy.suffix.size() - at,
                             .text = fmt::format("App\\Modules\\{}\\{}\\{}{}", name, legacy.layer, name, legacy.suffix),
                         };
                       }
                       return std::nullopt;
                     }});
  }

  int count = 0;
  for (std::string_view dir : kEditableDirs) count += RewriteTree(std::string(dir), "", rules, reporter);
  return count;
}

Status CheckRepairPaths(const config::PlivexConfig& cfg, bool repair, bool cleanup_legacy) {
  if (repair) {
    for (const std::string& root : RepairRoots(cfg)) {
      for (std::string_view dir : kModularDirs) {
        if (Status inside = CheckStaysInside(".", UnderRoot(root, dir), kWalked); !inside) return inside;
      }
    }
  }
  if (cleanup_legacy) {
    for (std::string_view dir : kLegacyDirs) {
      if (Status inside = CheckStaysInside(".", dir, "the legacy directory"); !inside) return inside;
    }
    for (std::string_view dir : kEditableDirs) {
      if (Status inside = CheckStaysInside(".", dir, kWalked); !inside) return inside;
    }
  }
  return {};
}

void RepairAfterCodegen(const config::PlivexConfig& cfg, const schema::SchemaCollection& schemas, Reporter& reporter) {
  int count = 0;
  for (const std::string& root : RepairRoots(cfg)) count += RepairModularImports(schemas, root, reporter);
  if (count > 0) reporter.Progress(fmt::format("Repaired {} editable file(s) with stale modular namespaces", count));
}

namespace {

// A line of the comment that opens the program's PHP: blank lines and its
// opening may come before the line that marks it.
bool OpeningCommentLine(std::string_view line) {
  return line.empty() || line == "/**" || line == " *" || line.starts_with(" * ");
}

}  // namespace

bool IsGeneratedPhp(std::string_view head) {
  return CarriesMark(head, {.top = "<?php\n",
                            .line = " * This file is AUTO-GENERATED by Plivex.",
                            .comment = &OpeningCommentLine});
}

namespace {

// Enough for the generated header of a PHP file.
constexpr std::size_t kPhpHead = 1024;

// What a legacy directory holds that the program did not write: every entry
// but the regular files carrying its header and the directories holding
// nothing else, relative to `dir`. The generated files go to `generated`.
Result<std::vector<std::string>> UsersFilesIn(std::string_view dir, std::vector<std::string>& generated) {
  std::vector<std::string> kept;
  Status walked = WalkDir(dir, [&](const WalkEntry& entry, const Error* error) -> Result<WalkAction> {
    if (error != nullptr) return Fail(*error);
    if (entry.is_dir) return WalkAction::kContinue;
    Result<std::string> head =
        entry.is_regular ? ReadRegularFile(entry.path, kPhpHead, OverLimit::kFirstPart) : Result<std::string>();
    if (entry.is_regular && head && IsGeneratedPhp(*head)) {
      generated.push_back(entry.path);
    } else {
      kept.push_back(entry.path.substr(dir.size() + 1));
    }
    return WalkAction::kContinue;
  });
  if (!walked) return Fail(walked.error());
  return kept;
}

// Removes the generated files of a legacy directory, then the directories
// left empty below it, deepest first, and reports the files that stay.
Status RemoveGeneratedOf(std::string_view dir, const std::vector<std::string>& generated,
                         const std::vector<std::string>& kept, Reporter& reporter) {
  for (const std::string& file : generated) {
    if (Status removed = Remove(file); !removed) return removed;
  }
  std::vector<std::string> dirs;
  Status walked = WalkDir(dir, [&](const WalkEntry& entry, const Error*) -> Result<WalkAction> {
    if (entry.is_dir && entry.path != dir) dirs.push_back(entry.path);
    return WalkAction::kContinue;
  });
  if (!walked) return walked;
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    Result<std::vector<DirEntry>> entries = ReadDir(*it);
    if (entries && entries->empty()) (void)Remove(*it);
  }
  reporter.Progress(fmt::format("Kept legacy directory {}: {} file(s) without the generated header stay ({}); "
                                "removed {} generated file(s)",
                                dir, kept.size(), fmt::join(kept, ", "), generated.size()));
  return {};
}

}  // namespace

void CleanUpLegacy(const schema::SchemaCollection& schemas, Reporter& reporter) {
  for (std::string_view dir : kLegacyDirs) {
    if (!Exists(dir)) continue;
    // Checked before the run began (CheckRepairPaths); a link put in place
    // since is passed over.
    Status removed = CheckStaysInside(".", dir, "the legacy directory");
    // A link where the directory was (to a folder of the project) is no
    // legacy directory: what it leads to is not walked, nor the link removed.
    if (Result<FileInfo> info = Lstat(dir); removed && info && !info->is_dir) {
      removed = Fail(fmt::format("{} is not a directory{}", dir, info->is_symlink ? " but a symbolic link" : ""));
    }
    // Only the program's files go: a class the user wrote there stays,
    // and the directory with it.
    std::vector<std::string> generated;
    Result<std::vector<std::string>> kept = removed ? UsersFilesIn(dir, generated) : Fail(removed.error());
    if (!kept) {
      removed = Fail(kept.error());
    } else if (kept->empty()) {
      reporter.Progress(fmt::format("Removing legacy directory: {}", dir));
      removed = RemoveAll(dir);
    } else {
      removed = RemoveGeneratedOf(dir, generated, *kept, reporter);
    }
    if (!removed) {
      reporter.Warning(fmt::format("⚠ Could not remove {}: {}", dir, removed.error().message()));
    }
  }
  const int count = UpdateEditableImports(schemas, reporter);
  if (count > 0) reporter.Progress(fmt::format("Updated {} editable file(s) to use modular namespaces", count));
}

}  // namespace plivex::project
