#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/output.h"
#include "config/config.h"

// The files that connect a project to editors and AI coding assistants, kept
// in the project directory beside the generated code:
// - the two JSON Schemas under .plivex (of the schema files and of the
//   configuration), which belong to the program and are replaced each time;
// - .vscode/settings.json, whose "yaml.schemas" binds those JSON Schemas to
//   the project's YAML files;
// - the MCP client files of three assistants (.mcp.json, .cursor/mcp.json,
//   .codex/config.toml), each registering `plivex mcp`;
// - the AI rules files (.plivex/rules.md, .cursor/rules/plivex.mdc), which
//   belong to the program.
//
// The settings and MCP client files belong to the user: only the program's
// own entries are set and everything else is kept. A JSON file is read with
// comments and trailing commas allowed, as editors write them, and edited in
// place: outside the members the program sets, its bytes (comments, key
// order, indentation, line ends) stay as they were. A file that cannot be
// read as a JSON object is left untouched and the writer fails. The Codex file is edited as text, replacing or appending only the
// program's table, and checked with a TOML parser before and after. Every
// write replaces the file atomically and keeps its permission bits (0644 for
// a new file); an unchanged merge writes nothing. A symbolic link at a
// file's name is written through only when it leads to a place inside the
// project (the directory given, else the working directory); a link leading anywhere else is neither
// read nor followed but replaced by a regular file, so that a planted link
// never makes a run write outside the project.
//
// The functions keep no state; each takes the project directory.

namespace plivex::editor {

// The published locations of the two JSON Schemas: named in the first line
// of the schema and configuration files the program writes and bound to the
// project's files in the editor settings.
inline constexpr std::string_view kSchemaFileSchemaURL = "https://plivex.dev/schemas/plivex-schema.json";
inline constexpr std::string_view kConfigSchemaURL = "https://plivex.dev/schemas/plivex-config-schema.json";

// The embedded texts.
std::string_view SchemaFileJSONSchema();
std::string_view ConfigJSONSchema();
// The configuration template that `init` writes behind its header line.
std::string_view ConfigTemplate();

// The writers below write through plain disk unless given an Output (the
// generate run passes its transaction, so that a failing run takes the
// files back); the files are not counted among an Output's files written.

// .plivex/plivex-schema.json and .plivex/plivex-config-schema.json. Errors:
// "creating .plivex: %w", "writing <path>: %w".
Status WriteSchemaJSON(std::string_view project_dir);
Status WriteSchemaJSON(std::string_view project_dir, Output& output);
Status WriteConfigSchemaJSON(std::string_view project_dir);

// Sets the two associations of "yaml.schemas" in .vscode/settings.json: the
// schema-file JSON Schema to <schemas_dir>/**/*.yaml and the configuration's
// to plivex.yaml. Errors: "creating .vscode/: %w", "marshaling settings: %w",
// "writing <path>: %w" (an unreadable file included).
Status WriteVSCodeSettings(std::string_view project_dir, std::string_view schemas_dir);
Status WriteVSCodeSettings(std::string_view project_dir, std::string_view schemas_dir, Output& output);

// Registers the server "plivex" (command "plivex", arguments ["mcp"]) in
// .mcp.json, .cursor/mcp.json and .codex/config.toml, in that order. Errors:
// "writing .mcp.json: %w", "creating .cursor/: %w",
// "writing .cursor/mcp.json: %w", "creating .codex/: %w",
// "writing .codex/config.toml: %w".
Status WriteMCPConfig(std::string_view project_dir);

// Sets mcpServers.<server> of a JSON client file to {command, args},
// replacing an earlier entry of that name whole. A missing or blank file
// counts as an empty object; the new object is then written whole, with two
// blanks a level.
Status MergeMCPFile(std::string_view path, std::string_view server, std::string_view command,
                    std::span<const std::string> args);

// Replaces the table [mcp_servers.<server>] of a TOML file (from its header
// line to the next table header) or appends it after one empty line; the
// rest of the file stays byte for byte. Errors: "reading <path>: %w", and
// a refusal, the file unchanged, when it is not valid TOML or would not be
// after the edit.
Status MergeCodexMCPFile(std::string_view path, std::string_view server, std::string_view command,
                         std::span<const std::string> args);

// Fails before any of this library's files is written when a directory on
// the way to one of them below `project_dir` (`.plivex`, `.vscode`,
// `.cursor`, `.codex`, ...) is a link leading out of the project
// (CheckStaysInside of base/path.h, naming the file and the link).
Status CheckEditorPaths(std::string_view project_dir);

// Read and parse the user files that WriteVSCodeSettings and
// WriteMCPConfig merge into and work each merge out without writing or
// creating anything, so that a file that cannot be merged stops `init`
// before its first write. Errors are the writers' own.
Status CheckVSCodeSettings(std::string_view project_dir, std::string_view schemas_dir);
Status CheckMCPConfig(std::string_view project_dir);

// The table's three lines: the header, command = "<command>" and
// args = ["mcp"] (a compact JSON array, which TOML reads the same).
std::string RenderCodexMCPBlock(std::string_view server, std::string_view command,
                                std::span<const std::string> args);

// The offset of the first line that, after leading blanks and tabs, is the
// header or starts with it followed by a blank, a tab or "#"; -1 when none.
// A carriage return before the line feed is ignored.
std::ptrdiff_t IndexOfTOMLSection(std::string_view text, std::string_view header);

// The rules text: AIRules of the configuration's schemas directory and lock
// file path, or of "schemas" and ".plivex/lock.json" without one.
std::string BuildAIRulesContent(const config::PlivexConfig* config);

// .plivex/rules.md (the rules text as it is) and .cursor/rules/plivex.mdc
// (front matter, then the text inside <plivex-guidelines> tags). Errors:
// "creating .plivex/: %w", "writing .plivex/rules.md: %w",
// "creating .cursor/rules/: %w", "writing .cursor/rules/plivex.mdc: %w".
Status WriteAIRules(std::string_view project_dir, const config::PlivexConfig* config);
Status WriteAIRules(std::string_view project_dir, const config::PlivexConfig* config, Output& output);

// Replaces a file atomically, keeping the permission bits of an existing
// one (0644 for a new file); a symbolic link is written through to its
// target when that lies inside the project, else replaced.
Status ReplaceFile(std::string_view path, std::string_view bytes);
// The same through `output`, uncounted, for a file of the project in
// `project_dir`.
Status ReplaceFile(Output& output, std::string_view path, std::string_view bytes, std::string_view project_dir);

// Where ReplaceFile puts the bytes of `path` and with which bits: the
// link's target for a symbolic link leading inside `project_dir`, the
// existing file's permission bits or 0644.
// `outside_link`: `path` is a link leading elsewhere (or nowhere that can
// be resolved), which is replaced and whose target is never read.
struct ReplaceTarget {
  std::string path;
  mode_t mode = 0644;
  bool outside_link = false;
};
ReplaceTarget ReplaceTargetOf(std::string_view path, std::string_view project_dir = ".");

// The text of a JSON document with comments (// and /* */) and trailing
// commas blanked out, positions kept; strings are left alone. Fails on an
// unterminated block comment.
Result<std::string> StripJSONC(std::string_view text);

}  // namespace plivex::editor
