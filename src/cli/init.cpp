#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "cli/commands.h"
#include "editor/files.h"

namespace plivex::cli {
namespace {

constexpr std::string_view kExampleSchemaPath = "schemas/User.yaml";

std::string ExampleSchema() {
  return fmt::format(
      "# yaml-language-server: $schema={}\n"
      "# Example schema - edit or delete this file\n"
      "kind: object\n"
      "displayName: User\n"
      "options:\n"
      "  timestamps: true\n"
      "  softDelete: true\n"
      "properties:\n"
      "  name:\n"
      "    type: String\n"
      "    length: 100\n"
      "  email:\n"
      "    type: Email\n"
      "    unique: true\n"
      "  password:\n"
      "    type: Password\n",
      editor::kSchemaFileSchemaURL);
}

// A Laravel app whose own migrations create `users` (Laravel's starter
// migration): the file, or nothing.
std::optional<std::string> LaravelUsersMigration() {
  if (!Exists("artisan")) return std::nullopt;
  Result<std::vector<DirEntry>> entries = ReadDir("database/migrations");
  if (!entries) return std::nullopt;
  for (const DirEntry& entry : *entries) {
    if (!entry.is_dir && entry.name.ends_with("_create_users_table.php")) return "database/migrations/" + entry.name;
  }
  return std::nullopt;
}

// The example for a Laravel app: its users table as Laravel's own migration
// makes it, described but not created a second time.
std::string LaravelExampleSchema() {
  return fmt::format(
      "# yaml-language-server: $schema={}\n"
      "# Example schema - edit or delete this file\n"
      "# Laravel's own migration creates the users table: plivex describes it\n"
      "# (for associations and generated code) and writes no migration for it.\n"
      "kind: object\n"
      "displayName: User\n"
      "options:\n"
      "  migrations: false\n"
      "  authenticatable: true\n"
      "properties:\n"
      "  name:\n"
      "    type: String\n"
      "  email:\n"
      "    type: Email\n"
      "    unique: true\n"
      "  emailVerifiedAt:\n"
      "    type: Timestamp\n"
      "    nullable: true\n"
      "  password:\n"
      "    type: Password\n"
      "  rememberToken:\n"
      "    type: String\n"
      "    length: 100\n"
      "    nullable: true\n",
      editor::kSchemaFileSchemaURL);
}

constexpr std::string_view kNextSteps =
    "\nNext steps:\n"
    "  1. plivex generate                   # generate migrations\n"
    "     then php artisan migrate --path=database/migrations/plivex\n"
    "     (migrate reads no sub-folder by itself; or call loadMigrationsFrom() in a service provider)\n"
    "  2. open this project in Claude Code  # auto-loads .mcp.json\n"
    "     or run 'codex' in this dir         # auto-loads .codex/config.toml (trusted projects only)\n"
    "  3. type / in Claude Code             # see /mcp__plivex__* slash commands\n"
    "     in Codex, the plivex tools/prompts are exposed to the model directly (no slash syntax)\n"
    "\nWhat the plivex MCP server provides:\n"
    "  - 8 workflow skills (init, plan, execute, complete, debug, fix-docs, status, resume)\n"
    "  - Schema introspection tools (list, get, validate)\n"
    "  - Run 'plivex skills list' to see the full slash-command names\n"
    "  - Run 'plivex status' for the CLI read-only workflow summary\n";

// What `init` may change, as it stood before: each file's bytes or its
// absence, and the directories that were missing. A failing `init` puts
// them back, so that it leaves the directory as it found it and a second
// run starts afresh.
class InitUndo {
 public:
  InitUndo() {
    for (std::string_view dir : {"schemas", ".plivex", ".vscode", ".cursor", ".cursor/rules", ".codex"}) {
      if (!Exists(dir)) missing_dirs_.emplace_back(dir);
    }
    for (std::string_view file : std::initializer_list<std::string_view>{"plivex.yaml", ".plivex/plivex-schema.json", ".plivex/plivex-config-schema.json",
                                  ".vscode/settings.json", ".mcp.json", ".cursor/mcp.json", ".codex/config.toml",
                                  ".plivex/rules.md", ".cursor/rules/plivex.mdc", kExampleSchemaPath}) {
      // What is there but cannot be read (a FIFO, a link to a device) is no
      // file `init` writes or takes back: it stays as it is.
      Result<std::string> bytes = ReadRegularFile(file, kProjectTextLimit);
      if (!bytes && !bytes.error().Is(ErrorKind::kNotFound)) continue;
      files_.push_back({std::string(file), bytes ? std::optional<std::string>(std::move(*bytes)) : std::nullopt});
    }
  }

  // Takes the changes back; what cannot be taken back stays as it is.
  void Restore() const {
    for (const auto& [path, bytes] : files_) {
      if (bytes) {
        Result<std::string> now = ReadRegularFile(path, kProjectTextLimit);
        if (!now || *now != *bytes) (void)editor::ReplaceFile(path, *bytes);
      } else {
        (void)Remove(path);
      }
    }
    for (auto dir = missing_dirs_.rbegin(); dir != missing_dirs_.rend(); ++dir) (void)Remove(*dir);
  }

 private:
  std::vector<std::string> missing_dirs_;
  std::vector<std::pair<std::string, std::optional<std::string>>> files_;
};

Status InitSteps(std::FILE* out) {
  const std::string config = fmt::format("# yaml-language-server: $schema={}\n{}", editor::kConfigSchemaURL,
                                         editor::ConfigTemplate());
  if (Status s = CreateExclusive("plivex.yaml", config); !s) {
    if (s.error().Is(ErrorKind::kExists)) return Fail("plivex.yaml already exists");
    return Fail(Error::Wrap("creating plivex.yaml", s.error()));
  }
  fmt::print(out, "Created plivex.yaml\n");

  if (Status s = MkdirAll("schemas"); !s) return Fail(Error::Wrap("creating schemas/", s.error()));
  fmt::print(out, "Created schemas/\n");

  if (Status s = editor::WriteSchemaJSON("."); !s) {
    return Fail(Error::Wrap("creating .plivex/plivex-schema.json", s.error()));
  }
  fmt::print(out, "Created .plivex/plivex-schema.json\n");

  if (Status s = editor::WriteConfigSchemaJSON("."); !s) {
    return Fail(Error::Wrap("creating .plivex/plivex-config-schema.json", s.error()));
  }
  fmt::print(out, "Created .plivex/plivex-config-schema.json\n");

  if (Status s = editor::WriteVSCodeSettings(".", "schemas"); !s) {
    return Fail(Error::Wrap("creating .vscode/settings.json", s.error()));
  }
  fmt::print(out, "Created .vscode/settings.json\n");

  if (Status s = editor::WriteMCPConfig("."); !s) return Fail(Error::Wrap("creating MCP config", s.error()));
  fmt::print(out,
             "Created .mcp.json (Claude Code)\n"
             "Created .cursor/mcp.json (Cursor)\n"
             "Created .codex/config.toml (Codex CLI — only active for trusted projects; otherwise copy the "
             "[mcp_servers.plivex] block to ~/.codex/config.toml)\n");

  if (Status s = editor::WriteAIRules(".", nullptr); !s) return Fail(Error::Wrap("creating AI rules", s.error()));
  fmt::print(out, "Created .cursor/rules/plivex.mdc\nCreated .plivex/rules.md\n");

  const std::optional<std::string> laravel_users = LaravelUsersMigration();
  if (Status s = CreateExclusive(kExampleSchemaPath, laravel_users ? LaravelExampleSchema() : ExampleSchema()); !s) {
    if (!s.error().Is(ErrorKind::kExists)) return Fail(Error::Wrap("creating example schema", s.error()));
    fmt::print(out, "Kept {} (it already exists)\n", kExampleSchemaPath);
  } else if (laravel_users) {
    fmt::print(out, "Created {} (example, with migrations: false: {} creates the users table)\n",
               kExampleSchemaPath, *laravel_users);
  } else {
    fmt::print(out, "Created {} (example)\n", kExampleSchemaPath);
  }
  return {};
}

// Sets up a project in the working directory. Nothing the user already has
// is replaced: an existing plivex.yaml stops the run before anything is
// written, the editor and assistant files are merged, and an existing
// example schema is kept. The files it merges are read and parsed before
// the first write, and a failure later on takes back what was written.
Status RunInit(std::FILE* out) {
  if (Exists("plivex.yaml")) return Fail("plivex.yaml already exists");
  if (Status s = editor::CheckEditorPaths("."); !s) return s;
  if (Status s = CheckStaysInside(".", "schemas", "the schemas directory"); !s) return s;
  if (Status s = editor::CheckVSCodeSettings(".", "schemas"); !s) {
    return Fail(Error::Wrap("creating .vscode/settings.json", s.error()));
  }
  if (Status s = editor::CheckMCPConfig("."); !s) return Fail(Error::Wrap("creating MCP config", s.error()));
  const InitUndo undo;
  if (Status s = InitSteps(out); !s) {
    if (!(s.error().message() == "plivex.yaml already exists")) undo.Restore();
    return s;
  }
  fmt::print(out, "{}", kNextSteps);
  return {};
}

}  // namespace

std::unique_ptr<Command> NewInitCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("init", "Initialize plivex project",
                                       "Creates plivex.yaml config file and schemas/ directory");
  cmd->set_action([](const Invocation& inv) -> Status { return RunInit(inv.out); });
  return cmd;
}

}  // namespace plivex::cli
