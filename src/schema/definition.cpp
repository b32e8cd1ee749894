/*
 * Turns the YAML of a schema file into a SchemaDefinition and writes definitions and loaded
 * schemas back out as JSON or YAML. DecodeSchema enters through the YAML layer, which calls the
 * DecodeYaml hook; that runs the strict key checks first, then the field table, then the
 * hand-written readers for properties and policies. Both of those bypass the table for YAML, so
 * EncodeWholeYaml has to add them by hand when writing. The field tables and the set of type names
 * are function statics, built on first use and only read afterwards.
 */
#include "schema/definition.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/format.h"
#include "naming/naming.h"
#include "schema/strict.h"
#include "yaml/decode.h"
#include "yaml/encode.h"
#include "yaml/fields.h"
#include "yaml/json_form.h"

namespace plivex::schema {
namespace {

// Calls fn(key text, value) for each entry of a mapping in written order;
// stops at the first failure.
template <typename Fn>
Status ForEachEntry(const yaml::Node& mapping, Fn fn) {
  // Children alternate key, value, key, value, so entry n sits at 2n and 2n + 1.
  const std::vector<yaml::Node>& children = mapping.children();
  // Testing i + 1 keeps the value index in range. With six children, i takes 0, 2 and 4; with none
  // the loop does not run.
  for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
    // Only the key is resolved here. The value is passed on as written, so the callback must look
    // through an alias itself if it needs the target.
    if (Status status = fn(yaml::ResolveAlias(children[i]).value, children[i + 1]); !status) return status;
  }
  return {};
}

// Step 2 of decoding: the keys of `options` and of every property. Aliased
// blocks are looked through, so that an anchor cannot hide a misspelt key.
Status CheckNestedKeys(const yaml::Node& root) {
  // A root of another shape passes, because decoding the fields afterwards reports it with its
  // line and type.
  if (root.kind != yaml::Kind::kMapping) return {};
  return ForEachEntry(root, [](const std::string& key, const yaml::Node& value) -> Status {
    const yaml::Node& block = yaml::ResolveAlias(value);
    if (block.kind != yaml::Kind::kMapping) return {};
    if (key == "options") return CheckUnknownFields<SchemaOptions>(block, "SchemaOptions");
    if (key != "properties") return {};
    // Entries are visited in written order, so the first misspelt property in the file is the one
    // reported.
    return ForEachEntry(block, [](const std::string& name, const yaml::Node& property) -> Status {
      Status status = CheckUnknownFields<PropertyDefinition>(yaml::ResolveAlias(property), "PropertyDefinition");
      // The wrapping adds the property name, since the inner message has only the line, the key
      // and the record type.
      if (!status)
        return Fail(Error::Wrap(fmt::format("property {}", Quote(name)), status.error(), ErrorKind::kInvalid));
      return {};
    });
  });
}

// Step 4 of decoding: the property map and the file order of its names.
Status DecodeProperties(const yaml::Node& node, SchemaDefinition& out) {
  const yaml::Node& properties = yaml::ResolveAlias(node);
  if (properties.kind != yaml::Kind::kMapping) {
    // A null value and an empty list stay "no properties" (`[]` is how
    // many write "none yet"); any other shape is refused with its line,
    // like a misshapen value anywhere else.
    if (properties.kind == yaml::Kind::kSequence && properties.children().empty()) return {};
    // `shape` is thrown away. Decoding into it makes the YAML layer word the error with the line
    // and the expected map type, and succeeds for a null value.
    std::map<std::string, PropertyDefinition> shape;
    return yaml::DecodeNode(properties, shape);
  }
  // The YAML layer reports a name written twice; a later definition must not
  // silently replace an earlier one.
  std::map<std::string, yaml::Node> seen;
  // Values stay raw nodes here, so this pass finds repeated names before a property is decoded. A
  // repeated name therefore wins over a faulty property, even one higher up in the file.
  if (Status status = yaml::DecodeNode(properties, seen); !status) return status;
  out.property_order.reserve(seen.size());
  return ForEachEntry(properties, [&out](const std::string& name, const yaml::Node& value) -> Status {
    PropertyDefinition property;
    if (Status status = yaml::DecodeNode(value, property); !status) {
      return Fail(Error::Wrap(fmt::format("decoding property {}", Quote(name)), status.error(), ErrorKind::kInvalid));
    }
    // The map entry and the order entry are added together, and only after the property decoded,
    // so the two hold the same names.
    out.properties[name] = std::move(property);
    out.property_order.push_back(name);
    return {};
  });
}

}  // namespace

const yaml::Fields<SchemaDefinition>& FieldsOf(yaml::Tag<SchemaDefinition>) {
  using R = SchemaDefinition;
  // Ten of the twelve rows are read from YAML. NoYaml hides the other two from the strict check as
  // well, which is why DecodeYaml passes their names separately; they still appear in JSON.
  static const yaml::Fields<R> fields("schema.SchemaDefinition", {
      yaml::Field<&R::connection>("connection").OmitEmpty(),
      yaml::Field<&R::kind>("kind").OmitEmpty(),
      yaml::Field<&R::target>("target").OmitEmpty(),
      yaml::Field<&R::priority>("priority").OmitEmpty(),
      yaml::Field<&R::pivot_for>("pivotFor").OmitEmpty(),
      yaml::Field<&R::display_name>("displayName").OmitEmpty(),
      yaml::Field<&R::title_index>("titleIndex").OmitEmpty(),
      yaml::Field<&R::group>("group").OmitEmpty(),
      yaml::Field<&R::options>("options").OmitEmpty(),
      // Decoded by the hook's own steps, not through the table.
      yaml::Field<&R::properties>("properties").OmitEmpty().NoYaml(),
      yaml::Field<&R::values>("values").OmitEmpty(),
      yaml::Field<&R::policies>("policies").OmitEmpty().NoYaml(),
  });
  return fields;
}

// The origin's table carries the name of LoadedSchema, the record whose JSON form these keys
// belong to. The three keys without OmitEmpty are written even when empty.
const yaml::Fields<SchemaOrigin>& FieldsOf(yaml::Tag<SchemaOrigin>) {
  using R = SchemaOrigin;
  static const yaml::Fields<R> fields("schema.LoadedSchema", {
      yaml::Field<&R::name>("name"),
      yaml::Field<&R::file_path>("filePath"),
      yaml::Field<&R::relative_path>("relativePath"),
      yaml::Field<&R::package>("package").OmitEmpty(),
  });
  return fields;
}

std::string SchemaDefinition::GetKind() const {
  if (kind.empty()) return "object";
  if (kind == "extend") return "partial";
  return kind;
}

std::vector<std::string> SchemaDefinition::OrderedProperties() const {
  // The recorded order is returned without comparing it to `properties`. Code that adds a property
  // to a decoded definition must append its name too, or the property is left out of this list and
  // of EncodeWholeYaml.
  if (!property_order.empty()) return property_order;
  std::vector<std::string> names;
  names.reserve(properties.size());
  for (const auto& [name, property] : properties) names.push_back(name);
  return names;
}

Status SchemaDefinition::DecodeYaml(const yaml::Node& node, yaml::Decoder&) {
  // This goes first so that a misspelt key is reported even when another key has a value of the
  // wrong type.
  if (Status status = CheckUnknownFields<SchemaDefinition>(node, "SchemaDefinition", {"properties", "policies"});
      !status) {
    return status;
  }
  if (Status status = CheckNestedKeys(node); !status) return status;

  // Everything is collected in a local and moved into place at the end, so a failed decode leaves
  // this object as it was.
  SchemaDefinition decoded;
  if (Status status = yaml::DecodeFields(node, decoded); !status) return status;
  if (node.kind == yaml::Kind::kMapping) {
    if (const yaml::Node* properties = node.Find("properties")) {
      if (Status status = DecodeProperties(*properties, decoded); !status) return status;
    }
    // Policy items are taken as they stand: their reader refuses aliases.
    if (const yaml::Node* policies = node.Find("policies")) {
      if (policies->kind != yaml::Kind::kSequence) {
        // A null value stays "no policies"; any other shape is refused with
        // its line, naming the list it should be.
        std::vector<yaml::Node> shape;
        // As with properties, the decode serves only its error message. That message names the C++
        // side's element type, so `policies: x` first yields "... into []yaml.Node" and is then
        // rewritten to "... into []schema.PolicyDefinition".
        if (Status status = yaml::DecodeNode(*policies, shape); !status) {
          std::string message = status.error().message();
          // Searches from the end because the type name closes the message, while text quoted from
          // the file may come before it.
          if (const std::size_t at = message.rfind("[]yaml.Node"); at != std::string::npos) {
            message.replace(at, std::string_view("[]yaml.Node").size(), "[]schema.PolicyDefinition");
          }
          return Fail(message, ErrorKind::kInvalid);
        }
      }
      Result<std::vector<PolicyDefinition>> list = DecodePoliciesYaml(*policies);
      if (!list) return Fail(list.error());
      decoded.policies = std::move(*list);
    }
  }
  *this = std::move(decoded);
  return {};
}

std::string LoadedSchema::TableName() const {
  // Works for absent options too: the written name is then empty and the name is derived, as
  // BlogPost gives blog_posts.
  const std::string& written = GetTableName(options);
  return written.empty() ? naming::ToTableName(name) : written;
}

// Each cast selects one base record and its own field table. The two tables share no key, so
// adding the origin to the definition's object overwrites nothing.
Result<json::Value> LoadedSchema::EncodeJson() const {
  Result<json::Value> definition = yaml::EncodeJson(static_cast<const SchemaDefinition&>(*this));
  if (!definition) return definition;
  Result<json::Value> origin = yaml::EncodeJson(static_cast<const SchemaOrigin&>(*this));
  if (!origin) return origin;
  json::Object& object = definition->as_object();
  for (const json::Member& member : origin->as_object()) object.Set(member.key, member.value);
  return definition;
}

// Both halves read the same whole object. Unlike DecodeYaml this works in place, so when the
// origin fails, the definition half may already hold new values.
Status LoadedSchema::DecodeJson(const json::Value& value) {
  if (Status status = yaml::DecodeJson(value, static_cast<SchemaDefinition&>(*this)); !status) return status;
  return yaml::DecodeJson(value, static_cast<SchemaOrigin&>(*this));
}

const std::set<std::string, std::less<>>& BuiltInTypes() {
  static const std::set<std::string, std::less<>> types = [] {
    std::set<std::string, std::less<>> names;
    // Walks the numeric values from 0 up to, but not including, kOther. PropertyType must
    // therefore stay contiguous with kOther after the built-in types; a type placed behind it
    // would be missing from the set.
    for (auto value = std::uint8_t{0}; value < static_cast<std::uint8_t>(PropertyType::kOther); ++value) {
      names.emplace(PropertyTypeName(static_cast<PropertyType>(value)));
    }
    return names;
  }();
  return types;
}

Result<yaml::Node> EncodeWholeYaml(const SchemaDefinition& definition) {
  Result<yaml::Node> node = yaml::Encode(definition);
  if (!node) return node;
  if (!definition.properties.empty()) {
    yaml::Node properties = yaml::Node::Mapping();
    for (const std::string& name : definition.OrderedProperties()) {
      auto property = definition.properties.find(name);
      // A name in `property_order` whose property has since been removed is skipped, not written
      // as an empty entry.
      if (property == definition.properties.end()) continue;
      Result<yaml::Node> encoded = yaml::Encode(property->second);
      if (!encoded) return encoded;
      properties.Add(name, std::move(*encoded));
    }
    // Properties and policies are absent from the encoded node until now, so adding them cannot
    // create a second key.
    node->Add("properties", std::move(properties));
  }
  if (!definition.policies.empty()) {
    Result<yaml::Node> policies = yaml::Encode(definition.policies);
    if (!policies) return policies;
    node->Add("policies", std::move(*policies));
  }
  return node;
}

Result<SchemaDefinition> DecodeSchema(std::string_view text) {
  SchemaDefinition definition;
  // Failure returns only the error; the partly used local is dropped.
  if (Status status = yaml::Decode(text, definition); !status) return Fail(status.error());
  return definition;
}

}  // namespace plivex::schema
