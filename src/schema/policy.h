#pragma once

// Access policies of an object schema: the records, their YAML form under the
// schema file's `policies` key and their JSON form (schemas.json, the MCP
// server, the GUI). Condition texts are kept as written when a schema file is
// read; validation parses them (condition.h) and stores the parsed form in
// `PolicyCondition::conditions`, which the JSON form then shows instead of
// the texts.
//
// Entry points:
// - Reading a schema file: DecodePoliciesYaml on the node of `policies`, as
//   it stands in the file (aliases unresolved).
// - JSON: the records plug into the field tables of the YAML layer, so
//   yaml::EncodeJson(policy) and yaml::DecodeJson(json, policy) (json_form.h)
//   give the JSON form, and a table field of type
//   std::vector<PolicyDefinition> needs nothing more.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "yaml/node.h"
#include "yaml/record.h"

namespace plivex::schema {

// A policy's effect: kPermit or kForbid. A text, because the JSON form may
// carry any text and writes it back as read.
using PolicyEffect = std::string;
inline constexpr std::string_view kPermit = "permit";
inline constexpr std::string_view kForbid = "forbid";

// The kind of a condition operand: one of the six constants below. A text
// for the same reason as PolicyEffect.
using OperandType = std::string;
inline constexpr std::string_view kOperandProperty = "property";  // a bare name
inline constexpr std::string_view kOperandPath = "path";          // names joined by "."
inline constexpr std::string_view kOperandVariable = "variable";  // "$name", at most one ".attribute"
inline constexpr std::string_view kOperandLiteral = "literal";    // a quoted text or a number
inline constexpr std::string_view kOperandSet = "set";            // a bracketed list
inline constexpr std::string_view kOperandCidr = "cidr";          // an address range

// A literal's value: none, a text, an integer or a float. JSON: null, a
// string or a number; every number read from JSON is a float.
class LiteralValue : public std::variant<std::monostate, std::string, std::int64_t, double> {
 public:
  using variant::variant;
  static constexpr std::string_view kTypeName = "interface {}";

  bool IsZero() const { return std::holds_alternative<std::monostate>(*this); }
  Result<json::Value> EncodeJson() const;
  // EncodeJson's text, without its tree (yaml/json_text.h).
  Status AppendJsonText(std::string& out, std::size_t depth) const;
  Status DecodeJson(const json::Value& value);
  Result<yaml::Node> EncodeYaml() const;
};

// One side of a comparison.
struct ConditionOperand {
  OperandType type;
  // The property name, the dotted path, the variable with its attribute, or
  // the address range text.
  std::string name;
  LiteralValue value;              // literals only
  std::vector<std::string> items;  // a set's members as written, quotes removed

  friend bool operator==(const ConditionOperand&, const ConditionOperand&) = default;
};

// One parsed comparison. `op` is "=", "!=", "<", ">", "<=", ">=", "in" or
// "not in" (JSON key "operator").
struct SingleCondition {
  std::string op;
  ConditionOperand left;
  ConditionOperand right;

  friend bool operator==(const SingleCondition&, const SingleCondition&) = default;
};

// The `when` of a policy: every text must hold. `conditions` is empty after
// reading YAML; validation is its only writer (it rebuilds it from `raw` on
// every run), and reading JSON may fill it.
//
// JSON, written: null when it holds nothing; its one parsed condition as an
// object; two or more as {"conditions": [...], "operator": "and"}; otherwise
// (texts only) one text as a string, several as an array of strings. Parsed
// conditions are written instead of the texts. Read, the first shape that
// fits: {"operator": "and", "conditions": [at least one]}; a condition
// object with a non-empty "operator"; a string; an array of strings. Anything
// else fails with "cannot unmarshal PolicyCondition from JSON".
struct PolicyCondition {
  static constexpr std::string_view kTypeName = "schema.PolicyCondition";

  std::vector<std::string> raw;
  std::vector<SingleCondition> conditions;

  Result<json::Value> EncodeJson() const;
  Status AppendJsonText(std::string& out, std::size_t depth) const;
  Status DecodeJson(const json::Value& value);
  // The texts: one as a scalar, otherwise a sequence.
  Result<yaml::Node> EncodeYaml() const;
  // DecodePolicyConditionYaml; the decoder has resolved aliases already.
  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);

  friend bool operator==(const PolicyCondition&, const PolicyCondition&) = default;
};

// One policy: an effect over a list of actions, optionally under conditions.
// JSON keys in order: effect, actions, when (left out when absent; a null
// reads as absent), desc (left out when empty).
struct PolicyDefinition {
  PolicyEffect effect;
  std::vector<std::string> actions;
  std::optional<PolicyCondition> when;
  std::string desc;

  // The mapping the schema file reader takes: the effect as the key of the
  // actions, then when and desc.
  Result<yaml::Node> EncodeYaml() const;
  // DecodePolicyYaml; the decoder has resolved aliases already.
  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);

  friend bool operator==(const PolicyDefinition&, const PolicyDefinition&) = default;
};

const yaml::Fields<ConditionOperand>& FieldsOf(yaml::Tag<ConditionOperand>);
const yaml::Fields<SingleCondition>& FieldsOf(yaml::Tag<SingleCondition>);
const yaml::Fields<PolicyDefinition>& FieldsOf(yaml::Tag<PolicyDefinition>);

// ---- YAML (schema file) ----------------------------------------------------
// Nodes are taken as they stand in the file: an alias given where a policy or
// a `when` is expected is refused, not resolved. Errors are kInvalid; the
// YAML layer's own errors pass through as they are.

// The value of the schema file's `policies` key: a sequence gives one policy
// per item, in order, a failing item ending the read with
// "decoding policy #<n>: <cause>" (n from 1); any other node gives no
// policies and no error.
Result<std::vector<PolicyDefinition>> DecodePoliciesYaml(const yaml::Node& node);

// One item of `policies`: a mapping whose keys, in written order, are
// permit or forbid (the actions), when and desc.
Result<PolicyDefinition> DecodePolicyYaml(const yaml::Node& node);

// The value of `when`: a scalar gives one text (whatever its type), a
// sequence a list of texts.
Result<PolicyCondition> DecodePolicyConditionYaml(const yaml::Node& node);

}  // namespace plivex::schema
