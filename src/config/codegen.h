#pragma once

// The code-generation targets of the configuration's `codegen` section, of a
// package entry's `codegen` override and of a workspace project's `targets`.
// Each of the four keys takes one mapping (one target, named "default" when
// it has no name) or a list of mappings (names as written, possibly empty).
//
// Every list is checked strictly on its own YAML text, so finding lines count
// from the list's first line. TypeScript and Laravel lists stop the whole
// configuration load at their first problem ("codegen.laravel: ..."); Go and
// Prisma lists add their findings to those of the rest of the file.
//
// Plain data, filled by config::Load and only read afterwards; concurrent
// const use is safe. Every field has an initializer, so records built in code
// with designated initializers may leave any field out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "yaml/decode.h"
#include "yaml/encode.h"
#include "yaml/json_form.h"
#include "yaml/node.h"
#include "yaml/record.h"

namespace plivex::config {

// A list of targets of one kind. The YAML decoding hook lives in each kind's
// own list type below; this base gives the shared encodings.
template <typename Target>
class TargetList : public std::vector<Target> {
 public:
  using std::vector<Target>::vector;

  bool IsZero() const { return this->empty(); }
  Result<yaml::Node> EncodeYaml() const { return yaml::Encode(items()); }
  Result<json::Value> EncodeJson() const { return yaml::EncodeJson(items()); }
  Status DecodeJson(const json::Value& value) {
    if (value.is_null()) {
      this->clear();
      return {};
    }
    return yaml::DecodeJson(value, items());
  }

  const std::vector<Target>& items() const { return *this; }
  std::vector<Target>& items() { return *this; }
};

// ---- TypeScript ------------------------------------------------------------

struct CodegenTypeScriptTarget {
  std::string name = {};
  std::optional<bool> enable = {};
  std::string models_path = {};
  std::string output = {};  // wins over models_path
  std::string platform = {};
  std::string auth = {};
  std::string enum_style = {};
  std::vector<std::string> include_groups = {};
  std::vector<std::string> include_schemas = {};
  std::vector<std::string> exclude_schemas = {};

  // Enabled and with somewhere to write: `output` or `modelsPath` set.
  bool IsEnabled() const;
  // `output` when set, else `modelsPath` (possibly empty).
  const std::string& ResolvedModelsPath() const;
};

struct CodegenTypeScriptTargets : TargetList<CodegenTypeScriptTarget> {
  static constexpr std::string_view kTypeName = "config.CodegenTypeScriptTargets";
  using TargetList::TargetList;

  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);
  bool AnyEnabled() const;
};

// ---- Laravel ---------------------------------------------------------------

// One layer's output: the regenerated base classes and the editable stubs.
struct CodegenLaravelPathConfig {
  std::optional<bool> enable = {};
  std::string path = {};
  std::string namespace_ = {};  // `namespace`
  std::string user_editable_path = {};
  std::string user_editable_namespace = {};
  bool flat_base = false;
  bool user_editable_group_by_folder = false;
};

struct CodegenNestedSetConfig {
  std::string namespace_ = {};  // `namespace`
};

// The settings of a Laravel target, written at the level of its `name`.
struct CodegenLaravelConfig {
  std::optional<bool> enable = {};
  std::string root_path = {};
  std::string structure = {};
  std::string layout = {};  // "legacy" turns the layout defaults off
  std::optional<CodegenLaravelPathConfig> model = {};
  std::optional<CodegenLaravelPathConfig> request = {};
  std::optional<CodegenLaravelPathConfig> resource = {};
  std::optional<CodegenLaravelPathConfig> factory = {};
  std::optional<CodegenLaravelPathConfig> provider = {};
  std::optional<CodegenLaravelPathConfig> policy = {};
  std::optional<CodegenLaravelPathConfig> controller = {};
  std::optional<CodegenLaravelPathConfig> service = {};
  std::optional<CodegenLaravelPathConfig> route = {};
  std::optional<CodegenLaravelPathConfig> config = {};
  std::optional<CodegenNestedSetConfig> nestedset = {};

  // Fills the canonical paths and namespaces of the model, request,
  // resource, service, policy and controller layers that give none of the
  // four (see kCanonicalLayoutDefaults), unless `layout` is "legacy".
  void ApplyLayoutDefaults();
};

// Read by workspace generation.
struct LaravelMigrationsConfig {
  std::string output_path = {};
  std::string schemas_path = {};
  std::optional<bool> stable_timestamps = {};
  std::string enum_strategy = {};
};

struct CodegenLaravelTarget {
  std::string name = {};
  CodegenLaravelConfig settings = {};  // its keys sit beside `name`
  std::optional<LaravelMigrationsConfig> migrations = {};
  std::vector<std::string> include_groups = {};
  std::vector<std::string> include_schemas = {};
  std::vector<std::string> exclude_schemas = {};

  bool IsEnabled() const { return settings.enable.value_or(false); }
  void ApplyLayoutDefaults() { settings.ApplyLayoutDefaults(); }
};

struct CodegenLaravelTargets : TargetList<CodegenLaravelTarget> {
  static constexpr std::string_view kTypeName = "config.CodegenLaravelTargets";
  using TargetList::TargetList;

  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);
  bool AnyEnabled() const;
};

// The default base and editable locations of one Laravel layer.
struct LayoutDefaults {
  std::string_view layer;
  std::string_view base_path;
  std::string_view base_namespace;
  std::string_view user_editable_path;
  std::string_view user_editable_namespace;
};

// The layers that get defaults, in the order they are filled. factory,
// provider, route and config have none.
inline constexpr LayoutDefaults kCanonicalLayoutDefaults[] = {
    {"model", "app/Plivex/Models", "App\\Plivex\\Models", "app/Models", "App\\Models"},
    {"request", "app/Plivex/Requests", "App\\Plivex\\Requests", "app/Http/Requests", "App\\Http\\Requests"},
    {"resource", "app/Plivex/Resources", "App\\Plivex\\Resources", "app/Http/Resources", "App\\Http\\Resources"},
    {"service", "app/Plivex/Services", "App\\Plivex\\Services", "app/Services", "App\\Services"},
    {"policy", "app/Plivex/Policies", "App\\Plivex\\Policies", "app/Policies", "App\\Policies"},
    {"controller", "app/Plivex/Controllers", "App\\Plivex\\Controllers", "app/Http/Controllers",
     "App\\Http\\Controllers"},
};

// ---- Go --------------------------------------------------------------------

struct CodegenGoPathConfig {
  std::string output_path = {};
  std::string package_name = {};
};

struct CodegenGoSchemaFilter {
  std::vector<std::string> include = {};
  std::vector<std::string> exclude = {};
};

struct CodegenGoBunConfig {
  std::optional<bool> enable = {};
  std::string alias = {};
  std::string base_model_import = {};
  std::string soft_delete_tag = {};

  bool IsEnabled() const { return enable.value_or(false); }
};

// A Bun block that is absent is not enabled.
bool IsEnabled(const std::optional<CodegenGoBunConfig>& bun);

struct CodegenGoTarget {
  std::string name = {};
  std::optional<bool> enable = {};
  std::string root_path = {};
  std::string database = {};
  std::string module_path = {};
  std::optional<CodegenGoPathConfig> domain = {};
  std::optional<CodegenGoPathConfig> enums = {};
  std::optional<CodegenGoPathConfig> migrations = {};
  std::optional<CodegenGoPathConfig> sqlc = {};
  std::optional<CodegenGoPathConfig> repo = {};
  std::optional<CodegenGoSchemaFilter> schemas = {};
  std::optional<CodegenGoBunConfig> bun = {};
  std::string migration_style = {};
  std::optional<bool> json_tags = {};
  std::optional<bool> omitempty_for_nullable = {};
  std::optional<bool> emit_translations = {};

  bool IsEnabled() const { return enable.value_or(false); }
  // Every schema without a `schemas` block; else not the excluded ones, and
  // only the included ones when `include` is not empty. Exact comparison.
  bool ShouldIncludeSchema(std::string_view schema_name) const;
};

struct CodegenGoTargets : TargetList<CodegenGoTarget> {
  static constexpr std::string_view kTypeName = "config.CodegenGoTargets";
  using TargetList::TargetList;

  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);
};

// ---- Prisma ----------------------------------------------------------------

struct CodegenPrismaTarget {
  std::string name = {};
  std::optional<bool> enable = {};
  std::string root_path = {};
  std::string schema_path = {};
  std::string provider = {};
  std::string url_env = {};
  std::string generator = {};
  std::vector<std::string> preview_features = {};
  std::string enum_strategy = {};
  std::string soft_delete = {};
  std::string translatable = {};

  bool IsEnabled() const { return enable.value_or(false); }
};

struct CodegenPrismaTargets : TargetList<CodegenPrismaTarget> {
  static constexpr std::string_view kTypeName = "config.CodegenPrismaTargets";
  using TargetList::TargetList;

  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);
};

// ---- The section -----------------------------------------------------------

struct CodegenConfig {
  CodegenTypeScriptTargets typescript = {};
  CodegenLaravelTargets laravel = {};
  CodegenGoTargets go = {};
  CodegenPrismaTargets prisma = {};
};

// The filter of a TypeScript or Laravel target's copy of schemas.json: a name
// in `exclude_schemas` is dropped; otherwise, with include lists, a schema
// passes when its group is in `include_groups` or its name in
// `include_schemas`; without include lists every schema passes. Exact,
// case-sensitive comparison.
bool ShouldIncludeSchema(std::string_view schema_name, std::string_view group,
                         const std::vector<std::string>& include_groups,
                         const std::vector<std::string>& include_schemas,
                         const std::vector<std::string>& exclude_schemas);

const yaml::Fields<CodegenTypeScriptTarget>& FieldsOf(yaml::Tag<CodegenTypeScriptTarget>);
const yaml::Fields<CodegenLaravelPathConfig>& FieldsOf(yaml::Tag<CodegenLaravelPathConfig>);
const yaml::Fields<CodegenNestedSetConfig>& FieldsOf(yaml::Tag<CodegenNestedSetConfig>);
const yaml::Fields<CodegenLaravelConfig>& FieldsOf(yaml::Tag<CodegenLaravelConfig>);
const yaml::Fields<LaravelMigrationsConfig>& FieldsOf(yaml::Tag<LaravelMigrationsConfig>);
const yaml::Fields<CodegenLaravelTarget>& FieldsOf(yaml::Tag<CodegenLaravelTarget>);
const yaml::Fields<CodegenGoPathConfig>& FieldsOf(yaml::Tag<CodegenGoPathConfig>);
const yaml::Fields<CodegenGoSchemaFilter>& FieldsOf(yaml::Tag<CodegenGoSchemaFilter>);
const yaml::Fields<CodegenGoBunConfig>& FieldsOf(yaml::Tag<CodegenGoBunConfig>);
const yaml::Fields<CodegenGoTarget>& FieldsOf(yaml::Tag<CodegenGoTarget>);
const yaml::Fields<CodegenPrismaTarget>& FieldsOf(yaml::Tag<CodegenPrismaTarget>);
const yaml::Fields<CodegenConfig>& FieldsOf(yaml::Tag<CodegenConfig>);

}  // namespace plivex::config
