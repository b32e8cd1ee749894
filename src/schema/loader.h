#pragma once

// Loading a project's schema files into one SchemaCollection: the project's
// schemas directory and each package's are walked, every YAML file decoded,
// name clashes between the project and the packages settled, and partial
// schemas merged into their targets.
//
// Loading keeps no state between calls and shares nothing between threads
// (the GUI loads on several request threads at once, each its own
// collection). It writes nothing to the process's streams: the one warning
// (an extend whose target is not loaded) goes to the caller's sink.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "schema/definition.h"

namespace plivex::schema {

// Where a loader warning goes: one line, without its line break. An empty
// sink drops the warnings.
using WarningSink = std::function<void(std::string_view line)>;

// One package directory to load beside the project's schemas; the command
// line and the GUI make one from each resolved package.
struct PackageSource {
  std::string name;
  std::string schemas_dir;

  friend bool operator==(const PackageSource&, const PackageSource&) = default;
};

// Reads and decodes one schema file (only its first document). The name is
// FileNameToSchemaName of the base name; `relative_path` is the path relative
// to `root` (the path itself when there is none); a file that states no group
// and lies in a subdirectory of `root` takes that innermost directory's name
// as its group. `file_path` is `path` as given; `package` is empty. A file
// whose real path lies outside the real path of `root` (a link leading out
// of the schemas directory) is not read: a schema loads only from its own
// directory, which a package's or the project's schemas directory is, or
// from where a directory link that LoadSchemas follows leads (the deepest
// link on the file's way below `root`, when it leads inside the project).
// Errors: "reading file: %w" ("reading file: read <path>: it leads outside
// <root>" for such a link), "parsing YAML: %w" (an empty or comment-only
// file gives "parsing YAML: EOF").
Result<LoadedSchema> LoadSchema(std::string_view path, std::string_view root);

// The text LoadSchema decodes: with a `root`, a file whose real path lies
// outside it is not read. Errors: "reading file: %w".
Result<std::string> ReadSchemaText(std::string_view path, std::string_view root);

// LoadSchema of a file's text read by the caller, for one that must know
// the very bytes decoded (to tell later whether the file still holds them).
// Errors: "parsing YAML: %w".
Result<LoadedSchema> LoadSchemaText(std::string_view text, std::string_view path, std::string_view root);

// A partial (or extend) schema: merged into its target rather than loaded
// as a schema of its own.
bool IsPartial(const SchemaDefinition& schema);

// Every file below `dir` whose extension, in any letter case, is ".yaml" or
// ".yml", walked in byte order with hidden entries included (a link to a
// file is read like the file when the file lies in `dir`, and refused
// otherwise, as LoadSchema does). A link to a directory is followed, in its
// place in the order, when it leads to a folder inside the project (the
// working directory); its files are named through the link, so the link's
// name is their group. One leading into `dir` itself is not followed (the
// walk reads that folder where it lies). A link to a folder holding `dir`,
// or holding, lying in or being a folder another link led to, or leading
// out of the project, stops the walk (kind kInvalid):
//   follow <link>: it leads outside the project (to <real path>)
//   follow <link>: <real path> overlaps <real path>, which the load reads too
// `dir` itself may be a symbolic link to a directory: it is what the caller
// named. Paths are the absolute directory joined with the path below it. No
// partial merging. Errors: "resolving schemas directory: %w", "schemas
// directory does not exist: %s" (kind kNotFound), a walk error unwrapped,
// "loading schema %s: %w", "duplicate schema name %q: %s and %s" (the file
// met first, then the other).
Result<SchemaCollection> LoadSchemas(std::string_view dir);

// The project's schemas, then each package's in the given order (their
// `package` set to the package name), partials merged. A name held twice is
// allowed only when one side is a partial: the partial steps aside and is
// merged later; every partial of a name is kept. Errors:
// "loading main schemas: %w", "loading schemas from package %q (%s): %w",
// "duplicate schema %q from %s and package %q" ("project" or
// "package %q" for the schema held first), "merging partials: %w".
// Warnings (an extend whose target is not loaded) go to `warn`, one line
// each without its line break.
Result<SchemaCollection> LoadAllSchemas(std::string_view schemas_dir, std::span<const PackageSource> packages,
                                        const WarningSink& warn);

// How much of the schemas' properties loading keeps.
enum class PropertyDetail : std::uint8_t {
  kAll,
  // Of a schema that is not a partial, only its associations: what another
  // schema's table names and keys are found from. The other properties
  // keep their names in `property_order`, so that merging still sees them.
  // A reader that needs the whole of one schema at a time loads it lean
  // and reads its properties again when it comes to it
  // (LoadWholeProperties): a project is then held at a fraction of its
  // size.
  kAssociations,
};

// Schema key → the files of the partials merged into it, in the order they
// were merged (a partial merged into a partial brings its own along).
using MergedPartialFiles = std::map<std::string, std::vector<std::string>>;

struct LoadedSchemas {
  SchemaCollection schemas;
  MergedPartialFiles merged = {};  // filled for kAssociations only
};

// LoadAllSchemas keeping `detail` of the properties, with the same errors
// and warnings; for kAssociations also where each schema's merged
// properties came from.
Result<LoadedSchemas> LoadAllSchemas(std::string_view schemas_dir, std::span<const PackageSource> packages,
                                     const WarningSink& warn, PropertyDetail detail);

// Reads one schema file while loading, as LoadSchema does; a caller that
// keeps what earlier loads decoded may hand back its copy for a file it
// knows to be unchanged. Called on several threads at once.
using SchemaFileReader = std::function<Result<LoadedSchema>(std::string_view path, std::string_view root)>;

// LoadAllSchemas reading each file through `read` (`root` being the
// absolute schemas directory the file lies below).
Result<LoadedSchemas> LoadAllSchemas(std::string_view schemas_dir, std::span<const PackageSource> packages,
                                     const WarningSink& warn, PropertyDetail detail, const SchemaFileReader& read);

// The files LoadSchemas reads below `dir`, in the order it reads them (see
// LoadSchemas), and the absolute directory they lie below. Errors: as
// LoadSchemas's for the directory and the walk.
struct SchemaFileList {
  std::string root;
  std::vector<std::string> paths;
  // Every directory the walk read, the root first, named as the paths are
  // (through the links it followed).
  std::vector<std::string> dirs;
};
Result<SchemaFileList> ListSchemaFiles(std::string_view dir);

// Reads the properties of a schema loaded with kAssociations again, whole:
// those of its own file, then the partials' files merged in the same way as
// loading merges them. Errors: "loading schema %s: %w" with LoadSchema's
// reasons (the files changed since).
Status LoadWholeProperties(SchemaDefinition& schema, std::string_view file_path,
                           std::span<const std::string> partial_files);

// Merges every schema of kind partial (or extend) into its target and removes
// it, lowest priority first (ties by file path, then key), so that the
// lowest priority wins a clash of property names and the target's own
// properties always win. Only properties move, appended to the target's
// order. A partial whose target is not loaded, or is the partial itself,
// becomes an externally managed object under the target's name (id Uuid
// unless written, with a warning to `warn`).
// Afterwards every key equals its schema's name and no partial remains.
// Error: "partial/extend schema %q has no target" (kind kInvalid).
Status MergePartialSchemas(SchemaCollection& schemas, const WarningSink& warn);

}  // namespace plivex::schema
