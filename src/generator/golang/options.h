#pragma once

// The records every part of a Go target shares: its options, the Bun
// settings inside them, and one generated file.

#include <functional>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "base/part_layout.h"
#include "dialect/dialect.h"

namespace plivex::schema {
struct LoadedSchema;
}  // namespace plivex::schema

namespace plivex::generator::golang {

// The module that provides the Bun base model when a target names none.
inline constexpr std::string_view kBunModule = "github.com/uptrace/bun";

struct BunOptions {
  bool enabled = false;
  // The base model's table alias: empty derives one from the schema name,
  // "-" means none.
  std::string alias = {};
  std::string base_model_import = {};  // empty: kBunModule
  std::string soft_delete_tag = {};    // empty: ",soft_delete,nullzero"

  std::string ResolvedBaseModelImport() const;
  std::string ResolvedSoftDeleteTag() const;
};

// Everything a Go target's emitters need besides the schemas. Emitters take
// it by value; an empty directory means that kind of file is not produced.
struct GoGenerateOptions {
  std::string root_path = {};
  dialect::Dialect dialect = dialect::GoTargetDialect("");  // the `database`; none is SQLite
  std::string domain_dir = {};
  std::string domain_package = {};
  std::string enums_dir = {};
  std::string enums_package = {};
  std::string enums_import_path = {};
  std::string migrations_dir = {};
  std::string sqlc_dir = {};
  std::string sqlc_package = {};
  std::string repo_dir = {};
  std::string repo_package = {};
  std::string domain_import_path = {};
  std::vector<std::string> locales = {"en"};
  std::string default_locale = "en";
  BunOptions bun = {};
  std::string migration_style = {};  // "inline" or "numbered_files"; empty picks by dialect
  bool json_tags = true;
  bool omitempty_for_nullable = true;
  // Translatable properties leave the domain struct for a translation struct.
  bool emit_translations = true;
};

// One output file of a Go target. An empty `path` means "no file".
struct GeneratedFile {
  std::string path = {};  // relative to the target root: the configured directory, "/", the file name
  std::string content = {};
  bool overwrite = true;
  // One of a numbered migration series: after writing, the directory's other
  // ".sql" files are removed.
  bool sequenced = false;
  // Known, without rendering it (`content` is then empty), to be on disk as
  // it would be rendered: the caller vouched for it (KeptFile).
  bool kept = false;
  // A file joined from one part per schema (migrations.go): where each
  // schema's part lies in `content`, for the caller to note.
  PartLayout parts = {};

  friend bool operator==(const GeneratedFile&, const GeneratedFile&) = default;
};

// Whether a schema's file of its own (its struct, translation struct,
// queries or repository, or the SQLite table file of its table or its
// translation table, by its path relative to the target root) is known
// to be on disk as it would be rendered now, so that it is not rendered
// again. A caller answers true only where neither the schema nor anything
// it is rendered from changed since the file was written.
using KeptFile = std::function<bool(const schema::LoadedSchema& schema, std::string_view path)>;

// A schema's part of a file joined from one part per schema (migrations.go,
// by its path relative to the target root) as the last run wrote it, when
// the caller vouches that neither the schema nor anything its part is made
// from changed since; none otherwise. Called from several threads.
using KeptPart =
    std::function<std::optional<std::string_view>(const schema::LoadedSchema& schema, std::string_view path)>;

}  // namespace plivex::generator::golang
