/*
 * Decodes the target lists of the `codegen` section and decides which targets and schemas are
 * active. The list types' DecodeYaml hooks go through one of two helpers: DecodeListAlone decodes
 * the node by itself and returns its error, while DecodeListJoined passes the node to the decoder
 * it was given. The FieldsOf tables at the end tie the YAML keys to struct members.
 * ApplyLayoutDefaults is a separate step that the decoding here does not call, so Laravel paths
 * left out of the YAML stay empty until a caller runs it.
 */
#include "config/codegen.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "yaml/fields.h"

namespace plivex::config {
namespace {

// Target lists are checked on their own text: findings count lines from the
// list's first line, wherever the list sits in the file.
constexpr yaml::DecodeOptions kStrictFragment{.known_fields = true, .rewrite = true};

// Exact, case-sensitive linear search; an empty list contains nothing.
bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// TypeScript and Laravel lists: the first problem, whether the shape or a
// finding of the strict pass, ends the configuration load on its own.
template <typename List>
Status DecodeListAlone(const yaml::Node& node, std::string_view key, List& list) {
  using Target = typename List::value_type;
  if (node.kind == yaml::Kind::kSequence) {
    // Decoded into a local first, so the caller's list stays as it was when decoding fails.
    std::vector<Target> targets;
    if (Status status = yaml::DecodeNode(node, targets, kStrictFragment); !status) {
      // The key, such as "codegen.laravel", is put on the error because the fragment is decoded
      // apart from the file and the inner error would not tell which list it came from.
      return Fail(Error::Wrap(key, status.error(), ErrorKind::kInvalid));
    }
    list.items() = std::move(targets);
    return {};
  }
  if (node.kind == yaml::Kind::kMapping) {
    Target target;
    if (Status status = yaml::DecodeNode(node, target, kStrictFragment); !status) {
      return Fail(Error::Wrap(key, status.error(), ErrorKind::kInvalid));
    }
    // Only the single-mapping form gets a default name. An entry of a sequence keeps its empty
    // name.
    if (target.name.empty()) target.name = "default";
    // A single mapping replaces whatever the list held, so the result is exactly one target.
    list.clear();
    list.push_back(std::move(target));
    return {};
  }
  // Scalars and other node kinds end here. The message gives the kind as its enum number, not as a
  // word.
  return Fail(fmt::format("{}: expected mapping or sequence, got {}", key, static_cast<int>(node.kind)),
              ErrorKind::kInvalid);
}

// Go and Prisma lists: findings join those of the rest of the file, so a
// user sees every problem at once; only a fatal error ends the load here.
template <typename List>
Status DecodeListJoined(const yaml::Node& node, yaml::Decoder& decoder, List& list) {
  using Target = typename List::value_type;
  // A sequence is decoded straight into the list, without the local copy that DecodeListAlone
  // uses, and its entries get no default name.
  if (node.kind == yaml::Kind::kSequence) return decoder.DecodeJoined(node, list.items(), kStrictFragment);
  // Every other node kind is tried as one target. There is no kind check here as in
  // DecodeListAlone, so a wrong shape is left to the decoder to report.
  Target target;
  if (Status status = decoder.DecodeJoined(node, target, kStrictFragment); !status) return status;
  if (target.name.empty()) target.name = "default";
  list.clear();
  list.push_back(std::move(target));
  return {};
}

using LayerField = std::optional<CodegenLaravelPathConfig> CodegenLaravelConfig::*;

// Pairs a layer's name with a pointer to its member, so code can reach a layer of any
// CodegenLaravelConfig by name.
struct NamedLayer {
  std::string_view name;
  LayerField field;
};

// Lists every path layer of CodegenLaravelConfig, including the four without layout defaults.
// `nestedset` is missing because it has another type and does not fit LayerField.
constexpr NamedLayer kLayers[] = {
    {"model", &CodegenLaravelConfig::model},       {"request", &CodegenLaravelConfig::request},
    {"resource", &CodegenLaravelConfig::resource}, {"factory", &CodegenLaravelConfig::factory},
    {"provider", &CodegenLaravelConfig::provider}, {"policy", &CodegenLaravelConfig::policy},
    {"controller", &CodegenLaravelConfig::controller}, {"service", &CodegenLaravelConfig::service},
    {"route", &CodegenLaravelConfig::route},       {"config", &CodegenLaravelConfig::config},
};

// Returns a null member pointer for an unknown name. ApplyLayoutDefaults uses the result
// unchecked, so each layer named in kCanonicalLayoutDefaults must also be in kLayers.
LayerField LayerNamed(std::string_view name) {
  for (const NamedLayer& layer : kLayers) {
    if (layer.name == name) return layer.field;
  }
  return nullptr;
}

// Only the four locations count. A layer that sets just `enable` or one of the folder flags still
// has no places and gets the defaults.
bool HasPlaces(const CodegenLaravelPathConfig& layer) {
  return !layer.path.empty() || !layer.namespace_.empty() || !layer.user_editable_path.empty() ||
         !layer.user_editable_namespace.empty();
}

}  // namespace

// A target without `enable` is off. With `enable: true` but neither `output` nor `modelsPath` it
// is off as well, as there is nowhere to write.
bool CodegenTypeScriptTarget::IsEnabled() const {
  return enable.value_or(false) && (!output.empty() || !models_path.empty());
}

// Returns a reference into this target, so it must not outlive the target or be kept across a
// change to it.
const std::string& CodegenTypeScriptTarget::ResolvedModelsPath() const {
  return output.empty() ? models_path : output;
}

// The decoder argument goes unused: this list is decoded as its own fragment, and its findings do
// not join the file's.
Status CodegenTypeScriptTargets::DecodeYaml(const yaml::Node& node, yaml::Decoder&) {
  return DecodeListAlone(node, "codegen.typescript", *this);
}

bool CodegenTypeScriptTargets::AnyEnabled() const {
  return std::ranges::any_of(*this, [](const CodegenTypeScriptTarget& t) { return t.IsEnabled(); });
}

void CodegenLaravelConfig::ApplyLayoutDefaults() {
  // Only the exact text "legacy" opts out. An empty or any other layout gets the defaults.
  if (layout == "legacy") return;
  for (const LayoutDefaults& row : kCanonicalLayoutDefaults) {
    std::optional<CodegenLaravelPathConfig>& layer = this->*LayerNamed(row.layer);
    // All or nothing: a layer with only `path` set keeps its other three locations empty, as
    // mixing them with defaults could pair a custom path with a foreign namespace. This also makes
    // a second call harmless, since a filled layer now has places.
    if (layer && HasPlaces(*layer)) continue;
    // An existing layer is kept and only completed, so `policy: {enable: false}` gets the default
    // locations and stays disabled. A new layer has `enable` unset.
    if (!layer) layer.emplace();
    layer->path = row.base_path;
    layer->namespace_ = row.base_namespace;
    layer->user_editable_path = row.user_editable_path;
    layer->user_editable_namespace = row.user_editable_namespace;
    // Set together with the default locations, overriding a `flatBase: false` written in a layer
    // without places. Layers skipped above keep their own value.
    layer->flat_base = true;
  }
}

Status CodegenLaravelTargets::DecodeYaml(const yaml::Node& node, yaml::Decoder&) {
  return DecodeListAlone(node, "codegen.laravel", *this);
}

bool CodegenLaravelTargets::AnyEnabled() const {
  return std::ranges::any_of(*this, [](const CodegenLaravelTarget& t) { return t.IsEnabled(); });
}

bool IsEnabled(const std::optional<CodegenGoBunConfig>& bun) { return bun && bun->IsEnabled(); }

// The exclusion test comes first, so a schema in both lists is left out. With include ["User"] and
// exclude [], "User" passes and "user" does not.
bool CodegenGoTarget::ShouldIncludeSchema(std::string_view schema_name) const {
  // A missing block and a block with two empty lists give the same answer: every schema passes.
  if (!schemas) return true;
  if (Contains(schemas->exclude, schema_name)) return false;
  return schemas->include.empty() || Contains(schemas->include, schema_name);
}

Status CodegenGoTargets::DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder) {
  return DecodeListJoined(node, decoder, *this);
}

// Takes the same path as the Go list, so a single unnamed mapping becomes a target named "default"
// here too.
Status CodegenPrismaTargets::DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder) {
  return DecodeListJoined(node, decoder, *this);
}

bool ShouldIncludeSchema(std::string_view schema_name, std::string_view group,
                         const std::vector<std::string>& include_groups,
                         const std::vector<std::string>& include_schemas,
                         const std::vector<std::string>& exclude_schemas) {
  // Exclusion is by schema name only and beats both include lists, even when the schema's group is
  // included.
  if (Contains(exclude_schemas, schema_name)) return false;
  if (include_groups.empty() && include_schemas.empty()) return true;
  // One match is enough. With include_groups ["shop"] and include_schemas ["User"], the schema
  // "User" of group "blog" passes by name, while "Post" of group "blog" fails. With only one list
  // filled, the empty one matches nothing and the other decides.
  return Contains(include_groups, group) || Contains(include_schemas, schema_name);
}

// ---- Field tables ----------------------------------------------------------

const yaml::Fields<CodegenTypeScriptTarget>& FieldsOf(yaml::Tag<CodegenTypeScriptTarget>) {
  using T = CodegenTypeScriptTarget;
  // This and the tables below are function-local statics: built once on the first call, with
  // initialization that is safe across threads, and alive until the program ends, so the returned
  // reference can be kept. The quoted names are the keys users write; renaming a member is
  // harmless, renaming a key breaks existing configurations.
  static const yaml::Fields<T> fields("config.CodegenTypeScriptTarget", {
      yaml::Field<&T::name>("name").OmitEmpty(),
      yaml::Field<&T::enable>("enable").OmitEmpty(),
      yaml::Field<&T::models_path>("modelsPath").OmitEmpty(),
      yaml::Field<&T::output>("output").OmitEmpty(),
      yaml::Field<&T::platform>("platform").OmitEmpty(),
      yaml::Field<&T::auth>("auth").OmitEmpty(),
      yaml::Field<&T::enum_style>("enumStyle").OmitEmpty(),
      yaml::Field<&T::include_groups>("includeGroups").OmitEmpty(),
      yaml::Field<&T::include_schemas>("includeSchemas").OmitEmpty(),
      yaml::Field<&T::exclude_schemas>("excludeSchemas").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<CodegenLaravelPathConfig>& FieldsOf(yaml::Tag<CodegenLaravelPathConfig>) {
  using T = CodegenLaravelPathConfig;
  // The member is called namespace_ because `namespace` is a C++ keyword; the YAML key has no
  // underscore.
  static const yaml::Fields<T> fields("config.CodegenLaravelPathConfig", {
      yaml::Field<&T::enable>("enable").OmitEmpty(),
      yaml::Field<&T::path>("path").OmitEmpty(),
      yaml::Field<&T::namespace_>("namespace").OmitEmpty(),
      yaml::Field<&T::user_editable_path>("userEditablePath").OmitEmpty(),
      yaml::Field<&T::user_editable_namespace>("userEditableNamespace").OmitEmpty(),
      yaml::Field<&T::flat_base>("flatBase").OmitEmpty(),
      yaml::Field<&T::user_editable_group_by_folder>("userEditableGroupByFolder").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<CodegenNestedSetConfig>& FieldsOf(yaml::Tag<CodegenNestedSetConfig>) {
  static const yaml::Fields<CodegenNestedSetConfig> fields(
      "config.CodegenNestedSetConfig", {yaml::Field<&CodegenNestedSetConfig::namespace_>("namespace").OmitEmpty()});
  return fields;
}

const yaml::Fields<CodegenLaravelConfig>& FieldsOf(yaml::Tag<CodegenLaravelConfig>) {
  using T = CodegenLaravelConfig;
  // The ten layer keys from `model` to `config` repeat the names in kLayers. A new layer needs a
  // member, a row here and, to be found by name, a row there.
  static const yaml::Fields<T> fields("config.CodegenLaravelConfig", {
      yaml::Field<&T::enable>("enable").OmitEmpty(),
      yaml::Field<&T::root_path>("rootPath").OmitEmpty(),
      yaml::Field<&T::structure>("structure").OmitEmpty(),
      yaml::Field<&T::layout>("layout").OmitEmpty(),
      yaml::Field<&T::model>("model").OmitEmpty(),
      yaml::Field<&T::request>("request").OmitEmpty(),
      yaml::Field<&T::resource>("resource").OmitEmpty(),
      yaml::Field<&T::factory>("factory").OmitEmpty(),
      yaml::Field<&T::provider>("provider").OmitEmpty(),
      yaml::Field<&T::policy>("policy").OmitEmpty(),
      yaml::Field<&T::controller>("controller").OmitEmpty(),
      yaml::Field<&T::service>("service").OmitEmpty(),
      yaml::Field<&T::route>("route").OmitEmpty(),
      yaml::Field<&T::config>("config").OmitEmpty(),
      yaml::Field<&T::nestedset>("nestedset").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<LaravelMigrationsConfig>& FieldsOf(yaml::Tag<LaravelMigrationsConfig>) {
  using T = LaravelMigrationsConfig;
  static const yaml::Fields<T> fields("config.LaravelMigrationsConfig", {
      yaml::Field<&T::output_path>("outputPath").OmitEmpty(),
      yaml::Field<&T::schemas_path>("schemasPath").OmitEmpty(),
      yaml::Field<&T::stable_timestamps>("stableTimestamps").OmitEmpty(),
      yaml::Field<&T::enum_strategy>("enumStrategy").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<CodegenLaravelTarget>& FieldsOf(yaml::Tag<CodegenLaravelTarget>) {
  using T = CodegenLaravelTarget;
  // The settings are inlined, so their keys sit directly in the target beside `name`. A key added
  // to CodegenLaravelConfig must therefore not reuse one listed here, such as `migrations` or
  // `includeGroups`.
  static const yaml::Fields<T> fields("config.CodegenLaravelTarget", {
      yaml::Field<&T::name>("name").OmitEmpty(),
      yaml::Inline<&T::settings>(),
      yaml::Field<&T::migrations>("migrations").OmitEmpty(),
      yaml::Field<&T::include_groups>("includeGroups").OmitEmpty(),
      yaml::Field<&T::include_schemas>("includeSchemas").OmitEmpty(),
      yaml::Field<&T::exclude_schemas>("excludeSchemas").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<CodegenGoPathConfig>& FieldsOf(yaml::Tag<CodegenGoPathConfig>) {
  using T = CodegenGoPathConfig;
  static const yaml::Fields<T> fields("config.CodegenGoPathConfig", {
      yaml::Field<&T::output_path>("outputPath").OmitEmpty(),
      yaml::Field<&T::package_name>("packageName").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<CodegenGoSchemaFilter>& FieldsOf(yaml::Tag<CodegenGoSchemaFilter>) {
  using T = CodegenGoSchemaFilter;
  // Both lists hold schema names that ShouldIncludeSchema compares exactly; there are no group
  // filters for Go targets.
  static const yaml::Fields<T> fields("config.CodegenGoSchemaFilter", {
      yaml::Field<&T::include>("include").OmitEmpty(),
      yaml::Field<&T::exclude>("exclude").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<CodegenGoBunConfig>& FieldsOf(yaml::Tag<CodegenGoBunConfig>) {
  using T = CodegenGoBunConfig;
  // Writing the block is not enough to turn Bun on: IsEnabled also needs `enable: true`.
  static const yaml::Fields<T> fields("config.CodegenGoBunConfig", {
      yaml::Field<&T::enable>("enable").OmitEmpty(),
      yaml::Field<&T::alias>("alias").OmitEmpty(),
      yaml::Field<&T::base_model_import>("baseModelImport").OmitEmpty(),
      yaml::Field<&T::soft_delete_tag>("softDeleteTag").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<CodegenGoTarget>& FieldsOf(yaml::Tag<CodegenGoTarget>) {
  using T = CodegenGoTarget;
  // `domain`, `enums`, `migrations`, `sqlc` and `repo` share one path type, so a key added to
  // CodegenGoPathConfig becomes valid in all five. The optional booleans keep "not written" apart
  // from an explicit false, which a plain bool could not do.
  static const yaml::Fields<T> fields("config.CodegenGoTarget", {
      yaml::Field<&T::name>("name").OmitEmpty(),
      yaml::Field<&T::enable>("enable").OmitEmpty(),
      yaml::Field<&T::root_path>("rootPath").OmitEmpty(),
      yaml::Field<&T::database>("database").OmitEmpty(),
      yaml::Field<&T::module_path>("modulePath").OmitEmpty(),
      yaml::Field<&T::domain>("domain").OmitEmpty(),
      yaml::Field<&T::enums>("enums").OmitEmpty(),
      yaml::Field<&T::migrations>("migrations").OmitEmpty(),
      yaml::Field<&T::sqlc>("sqlc").OmitEmpty(),
      yaml::Field<&T::repo>("repo").OmitEmpty(),
      yaml::Field<&T::schemas>("schemas").OmitEmpty(),
      yaml::Field<&T::bun>("bun").OmitEmpty(),
      yaml::Field<&T::migration_style>("migrationStyle").OmitEmpty(),
      yaml::Field<&T::json_tags>("jsonTags").OmitEmpty(),
      yaml::Field<&T::omitempty_for_nullable>("omitemptyForNullable").OmitEmpty(),
      yaml::Field<&T::emit_translations>("emitTranslations").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<CodegenPrismaTarget>& FieldsOf(yaml::Tag<CodegenPrismaTarget>) {
  using T = CodegenPrismaTarget;
  // `enable` is optional as in the other targets, and IsEnabled reads a missing value as false, so
  // a Prisma target must be switched on explicitly.
  static const yaml::Fields<T> fields("config.CodegenPrismaTarget", {
      yaml::Field<&T::name>("name").OmitEmpty(),
      yaml::Field<&T::enable>("enable").OmitEmpty(),
      yaml::Field<&T::root_path>("rootPath").OmitEmpty(),
      yaml::Field<&T::schema_path>("schemaPath").OmitEmpty(),
      yaml::Field<&T::provider>("provider").OmitEmpty(),
      yaml::Field<&T::url_env>("urlEnv").OmitEmpty(),
      yaml::Field<&T::generator>("generator").OmitEmpty(),
      yaml::Field<&T::preview_features>("previewFeatures").OmitEmpty(),
      yaml::Field<&T::enum_strategy>("enumStrategy").OmitEmpty(),
      yaml::Field<&T::soft_delete>("softDelete").OmitEmpty(),
      yaml::Field<&T::translatable>("translatable").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<CodegenConfig>& FieldsOf(yaml::Tag<CodegenConfig>) {
  using T = CodegenConfig;
  // The members are list types with their own DecodeYaml, which is how each key accepts a single
  // mapping as well as a sequence. A key that is not written leaves its list empty, and so without
  // targets.
  static const yaml::Fields<T> fields("config.CodegenConfig", {
      yaml::Field<&T::typescript>("typescript").OmitEmpty(),
      yaml::Field<&T::laravel>("laravel").OmitEmpty(),
      yaml::Field<&T::go>("go").OmitEmpty(),
      yaml::Field<&T::prisma>("prisma").OmitEmpty(),
  });
  return fields;
}

}  // namespace plivex::config
