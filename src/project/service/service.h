#pragma once

// The project as the two long-running servers (`gui`, `mcp`) see it: its
// schemas loaded and kept current, and every operation on them a server
// offers, as typed records. The servers only decode their requests, call in
// here and format the answer; an error carries the ErrorKind a server maps
// to its own status: kInvalid, kNotFound, kExists and kConflict for what the
// request met, kOther for every failure that is not the caller's (a project
// that does not load, a file that cannot be written).
//
// Loading sees the files as they are on disk at the call. When the kernel
// reports no change below the schemas directories since the last look
// (DirWatch), the last state is answered without a look at any file;
// otherwise every file is stat'ed, and only the files whose size,
// modification or change time or inode changed since the previous call
// (or that are new; a file whose change time is too recent to tell another
// change in the same clock tick is compared by its bytes) are read; a
// schema file is read only where its real path lies in the directory it
// was found below. An unchanged file's decoding comes from the last
// state (taken over when no holder of it is left) or, for partials and the
// schemas they extend, from a copy the service keeps. A service is shared
// by request threads: every member may be called from several threads at
// once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "compound/registry.h"
#include "config/config.h"
#include "lock/lock_file.h"
#include "schema/definition.h"
#include "schema/loader.h"
#include "validation/context.h"

namespace plivex::project {

class ProjectState;
using StatePtr = std::shared_ptr<const ProjectState>;

// A schema as the schema list shows it.
struct SchemaSummary {
  std::string name = {};
  std::string kind = {};
  std::string group = {};
  // The table the migrations create (a pivot's join table); "-" for an
  // enum; empty for the other kinds.
  std::string table = {};
  std::size_t property_count = 0;
  std::size_t association_count = 0;
  std::size_t value_count = 0;
  std::string package = {};
  std::string file_path = {};  // relative to its schemas directory

  friend bool operator==(const SchemaSummary&, const SchemaSummary&) = default;
};

// One schema whole: its summary, its loaded record (borrowed from `state`,
// which the view keeps alive) and its file's text, the very bytes the
// record was decoded from.
struct SchemaView {
  StatePtr state = {};
  const schema::LoadedSchema* schema = nullptr;
  SchemaSummary summary = {};
  std::string text = {};  // "" when the file cannot be read
};

// A schema file the service wrote.
struct SavedSchema {
  std::string name = {};
  std::string file_path = {};  // as written: the schemas directory joined with the group and file name
};

// The findings on one submitted schema text, checked with the project's
// schemas around it (the submitted one in place of a loaded one of the same
// name).
struct TextValidation {
  std::string name = {};
  std::vector<validation::ValidationError> findings = {};  // the submitted schema's only
  // Its hints that are no findings (the searchable hint), for the caller's
  // diagnostics stream.
  std::vector<validation::ValidationError> advisories = {};
  // The submitted schema as checked (partials of the project merged in).
  schema::LoadedSchema checked = {};
};

// The ER diagram: one node per schema that is not a partial, with its
// columns; one edge per association target and per pivot side.
struct ERProperty {
  std::string name = {};
  std::string type = {};
  bool nullable = false;
  bool primary = false;
  bool unique = false;
};

struct ERNode {
  std::string id = {};  // the schema name
  std::string kind = {};
  std::string group = {};
  std::string table_name = {};  // object and pivot schemas only
  std::vector<ERProperty> properties = {};
};

struct EREdge {
  std::string id = {};  // "e1", "e2", ... numbered over the whole diagram
  std::string source = {};
  std::string target = {};
  std::string relation = {};
  std::string label = {};
};

struct ERData {
  std::vector<ERNode> nodes = {};
  std::vector<EREdge> edges = {};
};

// Nodes in name order; edges schema by schema in name order, a schema's
// association edges (property name order) before its pivot edges.
ERData BuildERData(const schema::SchemaCollection& schemas);

// The named schema's neighbourhood: the edges that touch it and the nodes
// at either end of them (and its own), with the ids of the whole diagram.
ERData FilterERForSchema(const ERData& data, std::string_view name);

// "1:1", "N:1", "morph N", ...; any other relation unchanged.
std::string RelationLabel(std::string_view relation);

// One load of the project's schemas (packages' included, partials merged),
// with what is made from them once and kept while they stay as they are.
// Never changed once made (the kept products are made under a once flag),
// so holders on any thread read it without a lock.
class ProjectState {
 public:
  explicit ProjectState(schema::SchemaCollection schemas) : schemas_(std::move(schemas)) {}
  const schema::SchemaCollection& schemas() const { return schemas_; }

  // Every schema's summary, in group order (name order within a group).
  const std::vector<SchemaSummary>& Summaries() const;
  // The ER data of the whole project.
  const ERData& ER() const;

  // What a server makes from the whole state and hands out many times (an
  // answer's text), kept under `key` while the state lives: made by `make`
  // on the first call, then shared. A failure is returned, not kept.
  using Text = std::shared_ptr<const std::string>;
  Result<Text> Keep(std::string_view key, const std::function<Result<std::string>()>& make) const;

  // A file a record was decoded from: the directory it was found below,
  // and the MD5 digest of the bytes decoded.
  struct FileRead {
    std::shared_ptr<const std::string> root;
    std::string digest;
  };

 private:
  // The service takes the schemas of a state nobody holds any more over
  // into the next one.
  friend class ProjectService;

  schema::SchemaCollection schemas_;
  // By the file's path as the records name it.
  std::map<std::string, FileRead, std::less<>> files_;
  mutable std::once_flag summaries_once_;
  mutable std::vector<SchemaSummary> summaries_;
  // Summaries of the state before, of the schemas it handed over as they
  // were: a summary of a schema that is no pivot depends on its record only.
  mutable std::unordered_map<std::string, SchemaSummary> earlier_summaries_;
  mutable std::once_flag er_once_;
  mutable ERData er_;
  mutable std::mutex kept_mutex_;
  mutable std::map<std::string, Text, std::less<>> kept_;
};

// One lock version's number, time of writing and changes (all of them, or
// those of one schema).
struct VersionChanges {
  std::int64_t version = 0;
  std::string timestamp = {};
  std::vector<lock::SchemaChange> changes = {};
};

struct ServiceOptions {
  config::PlivexConfig config = {};
  // The configuration file's path, as given.
  std::string config_path = {};
  // The directory relative paths of the configuration (the schemas
  // directory, the lock file, the packages) are taken from; "" for the
  // working directory.
  std::string root = {};
};

class ProjectService {
 public:
  explicit ProjectService(ServiceOptions options);
  ~ProjectService();
  ProjectService(const ProjectService&) = delete;
  ProjectService& operator=(const ProjectService&) = delete;

  const config::PlivexConfig& config() const { return config_; }
  const std::string& config_path() const { return config_path_; }
  const compound::Registry& registry() const { return registry_; }

  // The project's schemas as on disk now, packages' included. Errors as
  // schema::LoadAllSchemas's, or "resolving packages: %w". Loader warnings
  // are dropped: a server never prints them.
  Result<StatePtr> Load();

  // How many loads looked at every file so far; the others were told by
  // the kernel that no file had changed since the look before. For tests.
  std::uint64_t Walks() const;

  // Every schema, in group order (name order within a group): a copy of
  // the loaded state's Summaries(), which a frequent caller reads in place.
  Result<std::vector<SchemaSummary>> List();

  // One schema; kNotFound "schema %q not found"; kConflict "schema %q
  // changed while it was read; try again" when its file kept changing
  // between loading it and reading its text.
  Result<SchemaView> Get(std::string_view name);

  // Checks a submitted schema text (named `name`, "Untitled" when empty)
  // against `state`'s schemas. A text that does not decode fails with the
  // decoder's error (kind kInvalid); findings are data.
  Result<TextValidation> ValidateText(const ProjectState& state, std::string_view text, std::string_view name) const;

  // Writes a new schema file <schemas dir>/<group>/<name>.yaml. Errors:
  // kInvalid "invalid schema name %q", "schema name is too long: ..." (a
  // file name over the file system's limit), "invalid group %q: ..." (a
  // path leaving the schemas directory, or a directory name over that
  // limit), a text the next load would refuse
  // (CheckSchemaText's reasons); kExists "schema %q already exists";
  // kConflict "loading schemas: %w" when the other schemas do not load;
  // other write errors.
  Result<SavedSchema> Create(std::string_view name, std::string_view group, std::string_view text);

  // Replaces the text of the file a loaded schema came from, atomically,
  // keeping the file's permission bits. Only the project's own schema files
  // are written, in its schemas directory as Create checks it. Errors:
  // kInvalid for an unusable name, a package's schema ("schema %q comes
  // from package %q and is read-only here"), a file outside the schemas
  // directory, or a text the next load would refuse; kNotFound when the
  // schema is not loaded (or the project does not load, or its file is
  // gone by the time it would be written); other write errors.
  Result<SavedSchema> Replace(std::string_view name, std::string_view text);

  // Removes the file a loaded schema came from; errors as Replace's.
  // Create, Replace and Delete take turns: each acts on the files as the
  // ones before it left them.
  Status Delete(std::string_view name);

  // The ER data of the whole project: a copy of the loaded state's ER().
  Result<ERData> ER();

  // The lock file as the generator left it; nothing when there is none.
  Result<std::optional<lock::LockFile>> LockSnapshot() const;
  // The numbered copies of the lock, oldest first, without their
  // snapshots: a copy is read once (a few at a time, so that a long history
  // of a large project never sits in memory whole), and its version, time
  // and changes are kept for the next call while its file stays the one
  // read (bounded; see VersionCache).
  Result<std::vector<VersionChanges>> History() const;
  // The numbered copy of that version in full; kNotFound "lock version %d
  // not found" when there is none.
  Result<lock::LockFile> HistoryVersion(std::int64_t version) const;
  // The versions that recorded changes to the named schema, read the same
  // way (and kept together with History's).
  Result<std::vector<VersionChanges>> SchemaHistory(std::string_view name) const;
  // How many numbered copies were read so far. For tests.
  std::uint64_t VersionReads() const;

 private:
  class Cache;
  // Answers from the cache when no file changed, else loads again.
  Result<StatePtr> Refresh(std::vector<std::string> dirs, std::span<const schema::PackageSource> sources);

  config::PlivexConfig config_;
  std::string config_path_;
  std::string root_;
  compound::Registry registry_;
  std::unique_ptr<Cache> cache_;
  // What was read of the lock's numbered copies.
  class VersionCache;
  std::unique_ptr<VersionCache> versions_;
  // Held by each write from its look at the files to its change of them.
  std::mutex writes_;
};

// Refuses a text that the next load of the project would not take: one the
// schema reader rejects ("parsing YAML: %w"), a partial without a target,
// or a second schema of a name another file already holds (all kInvalid).
Status CheckSchemaText(std::string_view text, std::string_view name, std::string_view path,
                       const schema::SchemaCollection& schemas);

}  // namespace plivex::project
