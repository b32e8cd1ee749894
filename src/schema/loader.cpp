#include "schema/loader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/parallel.h"
#include "base/path.h"
#include "base/unicode.h"
#include "naming/naming.h"

namespace plivex::schema {
namespace {

bool IsSchemaFile(std::string_view name) {
  const std::string ext = ToLower(Ext(name));
  return ext == ".yaml" || ext == ".yml";
}

// The innermost directory of a path relative to the schemas directory, or ""
// for a file at its top.
std::string GroupFromDirectory(std::string_view relative_path) {
  const std::string dir = Dir(relative_path);
  if (dir.empty() || dir == ".") return "";
  return Base(dir);
}

// The key under which a partial waits for merging when its name is taken.
// A partial already waiting there keeps its place, so that no partial is
// lost: every one of them is merged.
std::string FreeExtendKey(const SchemaCollection& schemas, std::string_view name) {
  std::string key = fmt::format("{}::extend", name);
  for (int n = 2; schemas.contains(key); ++n) key = fmt::format("{}::extend#{}", name, n);
  return key;
}

std::string HolderText(const LoadedSchema& held) {
  if (held.package.empty()) return "project";
  return fmt::format("package {}", Quote(held.package));
}

// Adds one schema of a package to the collection, settling a clash of names
// in favour of the schema that is not a partial.
Status AddPackageSchema(SchemaCollection& schemas, LoadedSchema schema) {
  const std::string name = schema.name;
  auto held = schemas.find(name);
  if (held == schemas.end()) {
    schemas.emplace(name, std::move(schema));
    return {};
  }
  if (IsPartial(held->second)) {
    LoadedSchema displaced = std::exchange(held->second, std::move(schema));
    schemas.emplace(FreeExtendKey(schemas, name), std::move(displaced));
    return {};
  }
  if (IsPartial(schema)) {
    schemas.emplace(FreeExtendKey(schemas, name), std::move(schema));
    return {};
  }
  return Fail(fmt::format("duplicate schema {} from {} and package {}", Quote(name), HolderText(held->second),
                          Quote(schema.package)),
              ErrorKind::kInvalid);
}

struct PartialInfo {
  std::string key;
  std::int64_t priority = 0;
  std::string file_path;
};

// The partials in merge order: priority ascending, then file path, then key.
std::vector<PartialInfo> CollectPartials(const SchemaCollection& schemas) {
  std::vector<PartialInfo> partials;
  for (const auto& [key, schema] : schemas) {
    if (IsPartial(schema)) partials.push_back({key, schema.GetPriority(), schema.file_path});
  }
  std::ranges::sort(partials, {}, [](const PartialInfo& info) {
    return std::tie(info.priority, info.file_path, info.key);
  });
  return partials;
}

// Whether the target has a property of that name. A lean target holds the
// names of the properties it left out in its order alone.
bool HasProperty(const SchemaDefinition& target, const std::string& name, PropertyDetail detail) {
  if (target.properties.contains(name)) return true;
  return detail == PropertyDetail::kAssociations &&
         std::ranges::find(target.property_order, name) != target.property_order.end();
}

// Adds the partial's properties that the target lacks, in the partial's
// order; a property the target has already keeps the target's definition.
// The partial is dropped afterwards, so its entries move over whole (map
// nodes and all) instead of being copied.
void MergeProperties(SchemaDefinition& partial, SchemaDefinition& target, PropertyDetail detail) {
  std::vector<std::string> order =
      partial.property_order.empty() ? partial.OrderedProperties() : std::move(partial.property_order);
  for (std::string& name : order) {
    const auto property = partial.properties.find(name);
    if (property == partial.properties.end() || HasProperty(target, name, detail)) continue;
    target.properties.insert(partial.properties.extract(property));
    target.property_order.push_back(std::move(name));
  }
}

// Notes that the partial's file, and the files merged into the partial
// before, now make part of the target's properties.
void RecordMerge(MergedPartialFiles& merged, const std::string& partial_key, const std::string& partial_file,
                 const std::string& target_key) {
  std::vector<std::string>& files = merged[target_key];
  files.push_back(partial_file);
  if (auto earlier = merged.find(partial_key); earlier != merged.end()) {
    files.insert(files.end(), std::make_move_iterator(earlier->second.begin()),
                 std::make_move_iterator(earlier->second.end()));
    merged.erase(earlier);
  }
}

// A lean load keeps of a schema that is not a partial only its
// associations (see PropertyDetail); a partial stays whole, since its
// properties move into another schema.
void KeepAssociations(LoadedSchema& schema) {
  if (IsPartial(schema)) return;
  std::erase_if(schema.properties, [](const auto& entry) { return entry.second.type != "Association"; });
}

void WarnUnresolvableExtend(const LoadedSchema& partial, bool self_referencing, const WarningSink& warn) {
  const std::string_view reason =
      self_referencing ? "self-referencing (file name equals target name)" : "target not in any loaded schema set";
  const std::string text = fmt::format(
      "  ⚠ [{}] kind: extend target {} is not resolvable ({}); defaulting options.id to Uuid for FK resolution "
      "(#80). Declare the upstream package in plivex.yaml 'packages:' or set options.id explicitly on the extend "
      "to silence.",
      partial.name, Quote(partial.target), reason);
  if (warn) warn(text);
}

// Turns a partial whose target is not loaded into the object that stands for
// the table owned elsewhere, stored under the target's name.
void MakeExternallyManaged(SchemaCollection& schemas, SchemaCollection::iterator partial, bool self_referencing,
                           const WarningSink& warn, MergedPartialFiles* merged) {
  LoadedSchema schema = std::move(partial->second);
  // What was merged into the partial goes with it to the target's name.
  if (merged != nullptr && partial->first != schema.target) {
    if (auto earlier = merged->extract(partial->first)) {
      earlier.key() = schema.target;
      merged->insert(std::move(earlier));
    }
  }
  schemas.erase(partial);
  if (!schema.options) schema.options.emplace();
  if (!schema.options->id.is_set) {
    // Foreign keys to the missing table need an id type; upstream packages
    // of this kind key their tables by UUID.
    schema.options->id = IdSetting{.enabled = true, .type = "Uuid", .is_set = true};
    WarnUnresolvableExtend(schema, self_referencing, warn);
  }
  schema.kind = "object";
  schema.options->externally_managed = true;
  schema.name = schema.target;
  std::string key = schema.name;
  schemas.insert_or_assign(std::move(key), std::move(schema));
}

// Sets `out` to the definition a schema file's text holds. Errors:
// "parsing YAML: %w".
Status DecodeSchemaText(std::string_view text, SchemaDefinition& out) {
  Result<SchemaDefinition> definition = DecodeSchema(text);
  if (!definition) return Fail(Error::Wrap("parsing YAML", definition.error()));
  out = std::move(*definition);
  return {};
}

// Sets `out` to the definition in a schema file, read as ReadSchemaText
// does. Errors: "reading file: %w", "parsing YAML: %w".
Status ReadSchemaFile(std::string_view path, std::string_view root, SchemaDefinition& out) {
  Result<std::string> text = ReadSchemaText(path, root);
  if (!text) return Fail(text.error());
  return DecodeSchemaText(*text, out);
}

// A file found below a directory link that the walk follows (SchemaWalk)
// lies where that link leads, not in the schemas directory: it is read when
// the deepest link on its way below `root` leads inside the project and
// the file's real path lies where that link leads.
Result<std::string> ReadThroughFollowedLink(std::string_view path, std::string_view root) {
  Result<std::string> relative = Rel(root, path);
  if (!relative || LeavesBase(*relative)) return Fail(Error("not below the schemas directory"));
  for (std::string dir = Dir(*relative); dir != "." && !dir.empty(); dir = Dir(dir)) {
    const std::string link = Join({root, dir});
    Result<FileInfo> info = Lstat(link);
    if (!info || !info->is_symlink) continue;
    Result<std::string> project = RealPath(".");
    Result<std::string> real = RealPath(link);
    if (!project || !real || !IsWithin(*project, *real)) break;
    return ReadFileInside(link, path, kProjectTextLimit);
  }
  return Fail(Error("not below a followed link"));
}

Result<SchemaCollection> LoadSchemasKeeping(std::string_view dir, PropertyDetail detail,
                                            const SchemaFileReader& read);
Status MergePartials(SchemaCollection& schemas, const WarningSink& warn, PropertyDetail detail,
                     MergedPartialFiles* merged);

}  // namespace

namespace {

// ReadSchemaText with `inside` standing for the files below `root`.
Result<std::string> ReadSchemaTextIn(std::string_view path, std::string_view root, FilesInside& inside) {
  Result<std::string> text =
      root.empty() ? ReadRegularFile(path, kProjectTextLimit) : inside.Read(path, kProjectTextLimit);
  if (!text && text.error().Is(ErrorKind::kInvalid)) {
    if (Result<std::string> followed = ReadThroughFollowedLink(path, root)) return followed;
  }
  if (!text) return Fail(Error::Wrap("reading file", text.error()));
  return text;
}

Result<LoadedSchema> LoadSchemaIn(std::string_view path, std::string_view root, FilesInside& inside) {
  Result<std::string> text = ReadSchemaTextIn(path, root, inside);
  if (!text) return Fail(text.error());
  return LoadSchemaText(*text, path, root);
}

// LoadSchema for every file of one load: each schemas directory, and each
// folder below it, is resolved once for the load rather than once per file
// (a project of thousands of files in a few dozen folders). Files are read
// on several threads at once.
class LoadReader {
 public:
  Result<LoadedSchema> operator()(std::string_view path, std::string_view root) {
    return LoadSchemaIn(path, root, Inside(root));
  }

 private:
  FilesInside& Inside(std::string_view root) {
    std::lock_guard lock(mutex_);
    auto held = by_root_.find(root);
    if (held == by_root_.end()) {
      held = by_root_.emplace(std::string(root), std::make_unique<FilesInside>(std::string(root))).first;
    }
    return *held->second;
  }

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<FilesInside>, std::less<>> by_root_;
};

}  // namespace

Result<std::string> ReadSchemaText(std::string_view path, std::string_view root) {
  FilesInside inside{std::string(root)};
  return ReadSchemaTextIn(path, root, inside);
}

Result<LoadedSchema> LoadSchema(std::string_view path, std::string_view root) {
  FilesInside inside{std::string(root)};
  return LoadSchemaIn(path, root, inside);
}

Result<LoadedSchema> LoadSchemaText(std::string_view text, std::string_view path, std::string_view root) {
  LoadedSchema schema;
  if (Status decoded = DecodeSchemaText(text, schema); !decoded) return Fail(decoded.error());
  Result<std::string> relative = Rel(root, path);
  schema.relative_path = relative ? std::move(*relative) : std::string(path);
  schema.name = naming::FileNameToSchemaName(Base(path));
  if (schema.group.empty()) schema.group = GroupFromDirectory(schema.relative_path);
  schema.file_path = path;
  return schema;
}

Result<SchemaCollection> LoadSchemas(std::string_view dir) {
  LoadReader reader;
  return LoadSchemasKeeping(dir, PropertyDetail::kAll, std::ref(reader));
}

namespace {

// The walk of LoadSchemas below one schemas directory. A link to a
// directory is followed when it leads to a folder inside the project (the
// working directory; a monorepo's shared models); one leading into the
// schemas directory itself is not, as the walk reads that folder where it
// lies anyway. A link to a folder that holds the schemas directory, or
// that holds, lies in or is a folder another link led to, stops the load:
// followed, it would loop or load the same schemas twice, under groups
// that the order of the walk would pick. So does a link leading out of the
// project: skipping it would leave its schemas out unnoticed.
class SchemaWalk {
 public:
  SchemaWalk(SchemaFileList& list, std::string project, std::string root)
      : list_(list), project_(std::move(project)), root_(std::move(root)) {}

  Status Directory(const std::string& path) {
    Result<std::vector<DirEntry>> entries = ReadDir(path);
    if (!entries) return Fail(entries.error());
    list_.dirs.push_back(path);
    for (const DirEntry& child : *entries) {
      const std::string child_path = Join({path, child.name});
      if (child.is_dir) {
        if (Status walked = Directory(child_path); !walked) return walked;
        continue;
      }
      if (child.is_symlink) {
        if (Result<FileInfo> target = Stat(child_path); target && target->is_dir) {
          if (Status followed = Follow(child_path); !followed) return followed;
          continue;
        }
      }
      if (IsSchemaFile(child.name)) list_.paths.push_back(child_path);
    }
    return {};
  }

 private:
  Status Follow(const std::string& link) {
    Result<std::string> real = RealPath(link);
    if (!real) return Fail(real.error());
    if (!IsWithin(project_, *real)) {
      return Fail(fmt::format("follow {}: it leads outside the project (to {})", link, *real), ErrorKind::kInvalid);
    }
    if (IsWithin(root_, *real)) return {};
    const auto overlap = [&](const std::string& read) {
      return Fail(fmt::format("follow {}: {} overlaps {}, which the load reads too", link, *real, read),
                  ErrorKind::kInvalid);
    };
    if (IsWithin(*real, root_)) return overlap(root_);
    for (const std::string& followed : followed_) {
      if (IsWithin(followed, *real) || IsWithin(*real, followed)) return overlap(followed);
    }
    followed_.push_back(*real);
    return Directory(link);
  }

  SchemaFileList& list_;
  std::string project_;
  std::string root_;  // real paths
  std::vector<std::string> followed_;
};

// A directory that cannot be walked fails; an error met while walking is
// left in `walked`, after the files met before it.
Status WalkSchemaFiles(std::string_view dir, SchemaFileList& list, Status& walked) {
  Result<std::string> root = Abs(dir);
  if (!root) return Fail(Error::Wrap("resolving schemas directory", root.error()));
  list.root = *root;
  Result<FileInfo> info = Stat(*root);
  if (!info && info.error().kind() == ErrorKind::kNotFound) {
    return Fail(fmt::format("schemas directory does not exist: {}", *root), ErrorKind::kNotFound);
  }
  if (!info) {
    walked = Fail(info.error());
    return {};
  }
  // A schemas directory that is itself a link is still the directory the
  // caller named: it is walked wherever it leads.
  if (!info->is_dir) {
    if (IsSchemaFile(Base(*root))) list.paths.push_back(*root);
    return {};
  }
  Result<std::string> project = RealPath(".");
  Result<std::string> real = project ? RealPath(*root) : project;
  if (!real) {
    walked = Fail(real.error());
    return {};
  }
  SchemaWalk walk(list, std::move(*project), std::move(*real));
  walked = walk.Directory(*root);
  return {};
}

Result<SchemaCollection> LoadSchemasKeeping(std::string_view dir, PropertyDetail detail,
                                            const SchemaFileReader& read) {
  SchemaFileList list;
  Status walked;
  if (Status opened = WalkSchemaFiles(dir, list, walked); !opened) return Fail(opened.error());
  const std::vector<std::string>& paths = list.paths;

  // Files are read and decoded on several threads and taken in walk order,
  // so the collection and the first error are those of loading each file as
  // the walk meets it; a walk error comes after the files met before it.
  // Each schema is decoded straight into the map node it will live in: the
  // collection takes the nodes over, and no second record per schema (a
  // moved-from one in a list of results) stays behind while loading ends.
  std::vector<Result<SchemaCollection::node_type>> loaded(paths.size());
  ParallelFor(paths.size(), [&](std::size_t i) {
    Result<LoadedSchema> schema = read(paths[i], list.root);
    if (!schema) {
      loaded[i] = Fail(std::move(schema).error());
      return;
    }
    if (detail == PropertyDetail::kAssociations) KeepAssociations(*schema);
    SchemaCollection single;
    std::string name = schema->name;
    single.emplace(std::move(name), std::move(*schema));
    loaded[i] = single.extract(single.begin());
  });

  SchemaCollection schemas;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Result<SchemaCollection::node_type>& node = loaded[i];
    if (!node) return Fail(Error::Wrap(fmt::format("loading schema {}", paths[i]), node.error()));
    const std::string& name = node->key();
    if (const auto held = schemas.find(name); held != schemas.end()) {
      return Fail(
          fmt::format("duplicate schema name {}: {} and {}", Quote(name), held->second.file_path, paths[i]),
          ErrorKind::kInvalid);
    }
    schemas.insert(schemas.end(), std::move(*node));
  }
  if (!walked) return Fail(walked.error());
  return schemas;
}

Status MergePartials(SchemaCollection& schemas, const WarningSink& warn, PropertyDetail detail,
                     MergedPartialFiles* merged) {
  for (const PartialInfo& info : CollectPartials(schemas)) {
    // Only the partial being merged ever leaves or moves, so every key
    // collected above is still there when its turn comes.
    const auto partial = schemas.find(info.key);
    if (partial->second.target.empty()) {
      return Fail(fmt::format("partial/extend schema {} has no target", Quote(partial->second.name)),
                  ErrorKind::kInvalid);
    }
    const auto target = schemas.find(partial->second.target);
    if (target != schemas.end() && target != partial) {
      MergeProperties(partial->second, target->second, detail);
      if (merged != nullptr) RecordMerge(*merged, partial->first, partial->second.file_path, target->first);
      schemas.erase(partial);
      continue;
    }
    MakeExternallyManaged(schemas, partial, target == partial, warn, merged);
  }
  return {};
}

}  // namespace

Result<SchemaCollection> LoadAllSchemas(std::string_view schemas_dir, std::span<const PackageSource> packages,
                                        const WarningSink& warn) {
  Result<LoadedSchemas> loaded = LoadAllSchemas(schemas_dir, packages, warn, PropertyDetail::kAll);
  if (!loaded) return Fail(loaded.error());
  return std::move(loaded->schemas);
}

Result<LoadedSchemas> LoadAllSchemas(std::string_view schemas_dir, std::span<const PackageSource> packages,
                                     const WarningSink& warn, PropertyDetail detail) {
  LoadReader reader;
  return LoadAllSchemas(schemas_dir, packages, warn, detail, std::ref(reader));
}

Result<LoadedSchemas> LoadAllSchemas(std::string_view schemas_dir, std::span<const PackageSource> packages,
                                     const WarningSink& warn, PropertyDetail detail, const SchemaFileReader& read) {
  Result<SchemaCollection> schemas = LoadSchemasKeeping(schemas_dir, detail, read);
  if (!schemas) return Fail(Error::Wrap("loading main schemas", schemas.error()));
  for (const PackageSource& package : packages) {
    Result<SchemaCollection> loaded = LoadSchemasKeeping(package.schemas_dir, detail, read);
    if (!loaded) {
      const std::string context =
          fmt::format("loading schemas from package {} ({})", Quote(package.name), package.schemas_dir);
      return Fail(Error::Wrap(context, loaded.error()));
    }
    for (auto& [name, schema] : *loaded) {
      schema.package = package.name;
      if (Status added = AddPackageSchema(*schemas, std::move(schema)); !added) return Fail(added.error());
    }
  }
  MergedPartialFiles merged;
  MergedPartialFiles* record = detail == PropertyDetail::kAssociations ? &merged : nullptr;
  if (Status done = MergePartials(*schemas, warn, detail, record); !done) {
    return Fail(Error::Wrap("merging partials", done.error()));
  }
  return LoadedSchemas{.schemas = std::move(*schemas), .merged = std::move(merged)};
}

Result<SchemaFileList> ListSchemaFiles(std::string_view dir) {
  SchemaFileList list;
  Status walked;
  if (Status opened = WalkSchemaFiles(dir, list, walked); !opened) return Fail(opened.error());
  if (!walked) return Fail(walked.error());
  return list;
}

Status MergePartialSchemas(SchemaCollection& schemas, const WarningSink& warn) {
  return MergePartials(schemas, warn, PropertyDetail::kAll, nullptr);
}

Status LoadWholeProperties(SchemaDefinition& schema, std::string_view file_path,
                           std::span<const std::string> partial_files) {
  // Files the load read, and judged against their directory, before.
  const auto read = [](std::string_view path, SchemaDefinition& out) -> Status {
    if (Status got = ReadSchemaFile(path, {}, out); !got) {
      return Fail(Error::Wrap(fmt::format("loading schema {}", path), got.error()));
    }
    return {};
  };
  SchemaDefinition whole;
  if (Status own = read(file_path, whole); !own) return own;
  for (const std::string& path : partial_files) {
    SchemaDefinition partial;
    if (Status merged = read(path, partial); !merged) return merged;
    MergeProperties(partial, whole, PropertyDetail::kAll);
  }
  schema.properties = std::move(whole.properties);
  schema.property_order = std::move(whole.property_order);
  return {};
}

bool IsPartial(const SchemaDefinition& schema) { return schema.Kind() == SchemaKind::kPartial; }

}  // namespace plivex::schema
