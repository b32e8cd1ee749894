#include "workflow/backend.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/unicode.h"
#include "skills/skills.h"
#include "yaml/emit.h"
#include "yaml/parse.h"

namespace plivex::workflow {
namespace {

// Only the first MiB of a README.md or TASKS.md is read.
constexpr std::size_t kMaxRead = std::size_t{1} << 20;
// How often a creation takes the next number when another creator made the
// folder it chose.
constexpr int kCreateAttempts = 1000;

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v'; }

// The number of a folder name "<prefix>-<digits>", or nothing.
std::optional<std::int64_t> FolderNumber(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() <= prefix.size() + 1 || name[prefix.size()] != '-') return std::nullopt;
  const std::string_view digits = name.substr(prefix.size() + 1);
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // A number too large to count still names a folder.
  return error == std::errc() ? number : INT64_MAX;
}

// The first MiB of a file with CR LF line ends read as LF; "" for a missing
// file. One that is not a regular file (a FIFO or a device planted in a
// folder) fails with "reading <path>: ...", never blocking.
Result<std::string> ReadHead(const std::string& path) {
  Result<std::string> read = ReadRegularFile(path, kMaxRead, OverLimit::kFirstPart);
  if (!read) {
    if (read.error().Is(ErrorKind::kNotFound)) return std::string();
    return Fail(Error::Wrap(fmt::format("reading {}", path), read.error()));
  }
  const std::string& text = *read;
  std::string normalized;
  normalized.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normalized += text[i];
  }
  return normalized;
}

struct Frontmatter {
  std::string title, status, branch, created, updated, severity, source;
  std::string problem;  // why a front matter block could not be read
};

// The README's front matter: the block between a first line "---" and the
// next line that begins with "---", read as YAML. Every field is empty when
// there is no such block, and also when the block is not closed or is no
// YAML mapping; `problem` then says why.
Result<Frontmatter> ReadFrontmatter(const std::string& path) {
  Frontmatter fields;
  Result<std::string> head = ReadHead(path);
  if (!head) return Fail(head.error());
  const std::string& text = *head;
  if (!text.starts_with("---\n") || text.compare(4, 3, "---") == 0) return fields;
  auto unreadable = [&](std::string_view why) {
    fields.problem = fmt::format("cannot read the front matter of {}: {}", path, why);
    return fields;
  };
  const std::size_t close = text.find("\n---", 4);
  if (close == std::string::npos) return unreadable("no line \"---\" closes it");
  Result<yaml::Node> root = yaml::Parse(std::string_view(text).substr(4, close - 4));
  if (!root) return unreadable(root.error().message());
  if (root->IsNull()) return fields;
  if (root->kind != yaml::Kind::kMapping) return unreadable("it is no mapping of keys to values");
  auto value = [&](std::string_view key) -> std::string {
    const yaml::Node* node = root->Find(key);
    if (node == nullptr) return {};
    const yaml::Node& resolved = yaml::ResolveAlias(*node);
    return resolved.kind == yaml::Kind::kScalar && !resolved.IsNull() ? resolved.value : std::string();
  };
  fields.title = value("title");
  fields.status = value("status");
  fields.branch = value("branch");
  fields.created = value("created");
  fields.updated = value("updated");
  fields.severity = value("severity");
  fields.source = value("source");
  return fields;
}

std::string AbsoluteOrEmpty(const std::string& path) {
  Result<std::string> absolute = Abs(path);
  return absolute ? std::move(*absolute) : std::string();
}

// Whether the folder exists: nothing when it does not, its error when it
// cannot be looked up.
Result<bool> FolderExists(const std::string& path) {
  Result<FileInfo> info = Stat(path);
  if (info) return true;
  if (info.error().Is(ErrorKind::kNotFound)) return false;
  return Fail(info.error());
}

// The numbered folders of `dir` (directories named "<prefix>-<digits>"), in
// name order; none when `dir` does not exist.
Result<std::vector<std::string>> NumberedFolders(const std::string& dir, std::string_view prefix) {
  Result<std::vector<DirEntry>> entries = ReadDir(dir);
  if (!entries) {
    if (entries.error().Is(ErrorKind::kNotFound)) return std::vector<std::string>{};
    return Fail(Error::Wrap(fmt::format("workflow.LocalBackend: reading {}", dir), entries.error()));
  }
  std::vector<std::string> names;
  for (const DirEntry& entry : *entries) {
    if (entry.is_dir && FolderNumber(entry.name, prefix)) names.push_back(entry.name);
  }
  return names;
}

std::string Today() {
  const CivilTime today = ToCivil(ToUTC(Now()));
  return fmt::format("{:04}-{:02}-{:02}", today.year, today.month, today.day);
}

// A placeholder and its value. A value the caller gave is written into a
// template's front matter as a YAML scalar, so that any text reads back as
// given; the backend's own values (number, status, date) go in as they are.
struct Placeholder {
  std::string_view name;
  std::string value;
  bool given = false;
};
using Placeholders = std::array<Placeholder, 9>;

// Every placeholder replaced in one pass from left to right; the values are
// never scanned again. Outside the front matter they go in as they are.
// Inside it, a given value that the template puts in double quotes
// ("{{title}}") replaces the quotes too, by a double-quoted scalar.
std::string Fill(std::string_view text, const Placeholders& values) {
  std::size_t front_end = text.starts_with("---\n") ? text.find("\n---", 3) : 0;
  if (front_end == std::string_view::npos) front_end = 0;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Placeholder* found = nullptr;
    if (text.compare(i, 2, "{{") == 0) {
      for (const Placeholder& placeholder : values) {
        if (text.compare(i, placeholder.name.size(), placeholder.name) == 0) {
          found = &placeholder;
          break;
        }
      }
    }
    if (found == nullptr) {
      out += text[i++];
      continue;
    }
    const std::size_t after = i + found->name.size();
    if (!found->given || i >= front_end) {
      out += found->value;
    } else if (text[i - 1] == '"' && after < text.size() && text[after] == '"') {
      out.pop_back();
      out += yaml::DoubleQuotedText(found->value);
      i = after + 1;
      continue;
    } else {
      out += yaml::InlineText(found->value);
    }
    i = after;
  }
  return out;
}

// What tells plan creation and debug creation apart.
struct Creation {
  std::string_view op;      // "CreatePlan"
  std::string_view prefix;  // "plan"
  std::string_view pack;    // "plivex-plan"
  std::array<std::string_view, 5> templates;
};

constexpr Creation kPlanCreation{"CreatePlan", "plan", "plivex-plan",
                                 {"README.md.tpl", "DESIGN.md.tpl", "TESTS.md.tpl", "TASKS.md.tpl", "NOTES.md.tpl"}};
constexpr Creation kDebugCreation{
    "CreateDebug", "debug", "plivex-debug",
    {"README.md.tpl", "SYMPTOMS.md.tpl", "INVESTIGATION.md.tpl", "FIX.md.tpl", "NOTES.md.tpl"}};

// Makes the next numbered folder exclusively: the number after the largest
// in the folder, and the next one again when another creator made that
// folder first.
Result<std::pair<std::string, std::int64_t>> MakeNextFolder(const std::string& dir, std::string_view prefix) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    Result<std::vector<std::string>> names = NumberedFolders(dir, prefix);
    if (!names) return Fail(names.error());
    std::int64_t largest = 0;
    for (const std::string& name : *names) largest = std::max(largest, *FolderNumber(name, prefix));
    if (largest == INT64_MAX) return Fail(fmt::format("{}: no number left after {}-{}", dir, prefix, largest));
    const std::int64_t number = largest + 1;
    const std::string id = fmt::format("{}-{:03}", prefix, number);
    const std::string path = Join({dir, id});
    if (::mkdir(path.c_str(), 0755) == 0) return std::pair{id, number};
    if (errno != EEXIST) return Fail(PathError("mkdir", path, errno));
  }
  return Fail(fmt::format("{}: no free {} number after {} attempts", dir, prefix, kCreateAttempts));
}

Result<std::string> Create(const Creation& creation, const std::string& dir, std::string_view slug,
                           const Placeholders& values_without_number) {
  if (slug.empty()) return Fail(fmt::format("workflow.LocalBackend.{}: Slug is required", creation.op));
  if (Status made = MkdirAll(dir); !made) {
    return Fail(Error::Wrap(fmt::format("workflow.LocalBackend.{}: mkdir {}", creation.op, dir), made.error()));
  }
  Result<std::pair<std::string, std::int64_t>> folder = MakeNextFolder(dir, creation.prefix);
  if (!folder) return Fail(folder.error());
  Placeholders values = values_without_number;
  values[0].value = std::to_string(folder->second);
  for (std::string_view name : creation.templates) {
    Result<std::string> text = skills::Template(creation.pack, name);
    if (!text) return Fail(text.error());
    const std::string target = Join({dir, folder->first, name.substr(0, name.size() - 4)});
    if (Status written = WriteFile(target, Fill(*text, values)); !written) return Fail(written.error());
  }
  return folder->first;
}

}  // namespace

TaskProgress ReadTaskProgress(std::string_view text) {
  TaskProgress progress;
  bool have_next = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::size_t i = 0;
    while (i < line.size() && IsAsciiSpace(line[i])) ++i;
    if (i >= line.size() || (line[i] != '-' && line[i] != '*')) continue;
    const std::size_t after_bullet = ++i;
    while (i < line.size() && IsAsciiSpace(line[i])) ++i;
    if (i == after_bullet || i + 3 > line.size() || line[i] != '[' || line[i + 2] != ']') continue;
    const char mark = line[i + 1];
    if (std::string_view(" xX~!").find(mark) == std::string_view::npos) continue;
    i += 3;
    if (i >= line.size() || !IsAsciiSpace(line[i])) continue;
    ++progress.total;
    if (mark == 'x' || mark == 'X') {
      ++progress.done;
      continue;
    }
    const std::string_view task = TrimSpace(line.substr(i));
    if (!have_next && !task.empty()) {
      progress.next = task;
      have_next = true;
    }
  }
  return progress;
}

LocalBackend::LocalBackend(std::string root, std::string plans_dir, std::string debugs_dir)
    : root_(std::move(root)),
      plans_dir_(plans_dir.empty() ? "plans" : std::move(plans_dir)),
      debugs_dir_(debugs_dir.empty() ? "debugs" : std::move(debugs_dir)) {}

std::string LocalBackend::PlansRoot() const { return Join({root_, plans_dir_}); }
std::string LocalBackend::DebugsRoot() const { return Join({root_, debugs_dir_}); }

Result<Plan> LocalBackend::GetPlan(std::string_view id) {
  const std::string dir = Join({PlansRoot(), id});
  Result<bool> exists = FolderExists(dir);
  if (!exists) return Fail(exists.error());
  if (!*exists) return Plan{};
  Result<Frontmatter> fields = ReadFrontmatter(Join({dir, "README.md"}));
  if (!fields) return Fail(fields.error());
  Result<std::string> tasks = ReadHead(Join({dir, "TASKS.md"}));
  if (!tasks) return Fail(tasks.error());
  const TaskProgress progress = ReadTaskProgress(*tasks);
  return Plan{.id = std::string(id),
              .title = fields->title,
              .status = fields->status,
              .branch = fields->branch,
              .created = fields->created,
              .updated = fields->updated,
              .tasks_done = progress.done,
              .tasks_total = progress.total,
              .next_task = progress.next,
              .content_dir = AbsoluteOrEmpty(dir),
              .frontmatter_problem = fields->problem};
}

Result<Debug> LocalBackend::GetDebug(std::string_view id) {
  const std::string dir = Join({DebugsRoot(), id});
  Result<bool> exists = FolderExists(dir);
  if (!exists) return Fail(exists.error());
  if (!*exists) return Debug{};
  Result<Frontmatter> fields = ReadFrontmatter(Join({dir, "README.md"}));
  if (!fields) return Fail(fields.error());
  auto has = [&](std::string_view file) { return Lstat(Join({dir, file})).has_value(); };
  return Debug{.id = std::string(id),
               .title = fields->title,
               .status = fields->status,
               .severity = fields->severity,
               .source = fields->source,
               .branch = fields->branch,
               .created = fields->created,
               .updated = fields->updated,
               .has_symptoms = has("SYMPTOMS.md"),
               .has_investigation = has("INVESTIGATION.md"),
               .has_fix = has("FIX.md"),
               .content_dir = AbsoluteOrEmpty(dir),
               .frontmatter_problem = fields->problem};
}

Result<std::vector<Plan>> LocalBackend::ListPlans(const PlanFilter& filter) {
  Result<std::vector<std::string>> names = NumberedFolders(PlansRoot(), "plan");
  if (!names) return Fail(names.error());
  std::vector<Plan> plans;
  for (const std::string& name : *names) {
    Result<Plan> plan = GetPlan(name);
    if (!plan) return Fail(plan.error());
    if (plan->id.empty()) continue;
    if (filter.status.empty() || ContainsStatus(filter.status, plan->status)) plans.push_back(std::move(*plan));
  }
  return plans;
}

Result<std::vector<Debug>> LocalBackend::ListDebugs(const DebugFilter& filter) {
  Result<std::vector<std::string>> names = NumberedFolders(DebugsRoot(), "debug");
  if (!names) return Fail(names.error());
  std::vector<Debug> debugs;
  for (const std::string& name : *names) {
    Result<Debug> debug = GetDebug(name);
    if (!debug) return Fail(debug.error());
    if (debug->id.empty()) continue;
    if ((filter.status.empty() || ContainsStatus(filter.status, debug->status)) &&
        (filter.severity.empty() || ContainsStatus(filter.severity, debug->severity))) {
      debugs.push_back(std::move(*debug));
    }
  }
  return debugs;
}

Result<std::string> LocalBackend::CreatePlan(const PlanInput& input) {
  return Create(kPlanCreation, PlansRoot(), input.slug,
                {{{"{{number}}", ""},
                  {"{{title}}", input.title, true},
                  {"{{slug}}", input.slug, true},
                  {"{{status}}", "draft"},
                  {"{{severity}}", ""},
                  {"{{source}}", ""},
                  {"{{date}}", Today()},
                  {"{{goal}}", input.goal, true},
                  {"{{one_line_symptom}}", ""}}});
}

Result<std::string> LocalBackend::CreateDebug(const DebugInput& input) {
  return Create(kDebugCreation, DebugsRoot(), input.slug,
                {{{"{{number}}", ""},
                  {"{{title}}", input.title, true},
                  {"{{slug}}", input.slug, true},
                  {"{{status}}", "investigating"},
                  {"{{severity}}", input.severity.empty() ? "medium" : input.severity, true},
                  {"{{source}}", input.source.empty() ? "investigation" : input.source, true},
                  {"{{date}}", Today()},
                  {"{{goal}}", ""},
                  {"{{one_line_symptom}}", input.title, true}}});
}

std::unique_ptr<LocalBackend> NewLocalBackend(std::string root, std::string plans_dir, std::string debugs_dir) {
  return std::make_unique<LocalBackend>(std::move(root), std::move(plans_dir), std::move(debugs_dir));
}

std::unique_ptr<Backend> Resolve(const config::WorkflowSpec& settings, std::FILE* warnings) {
  if (!settings.backend.empty() && settings.backend != "local") {
    fmt::print(warnings, "warning: workflow.backend {} not recognized by this plivex version, falling back to local\n",
               Quote(settings.backend));
  }
  return NewLocalBackend(settings.working_dir, settings.local.plans_dir, settings.local.debugs_dir);
}

bool ContainsStatus(const std::vector<std::string>& statuses, std::string_view status) {
  return std::ranges::find(statuses, status) != statuses.end();
}

}  // namespace plivex::workflow
