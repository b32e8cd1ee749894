/*
 * Converts policies between their records and YAML nodes, JSON values and JSON text. YAML input
 * runs from the policy list through the single policy to its condition, and the DecodeYaml members
 * delegate to the same functions. A condition holds raw texts, structured conditions or neither:
 * YAML fills and writes the raw texts, while JSON output prefers the structured ones. The JSON
 * tree and JSON text writers choose shapes separately and have to stay in step. Decoders replace
 * the target once the input has been accepted, so a failure leaves the old value in place.
 */
#include "schema/policy.h"

#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "yaml/decode.h"
#include "yaml/fields.h"
#include "yaml/json_form.h"
#include "yaml/json_text.h"

namespace plivex::schema {
namespace {

// Returning the unexpected wrapper lets one helper serve functions with different result types,
// since it converts to Status as well as to each Result used here.
std::unexpected<Error> Invalid(std::string message) { return Fail(std::move(message), ErrorKind::kInvalid); }

// The JSON shape of two or more conditions that must all hold.
struct ConditionGroup {
  // `operator` is a C++ keyword, so the member has another name and the field table supplies the
  // JSON key. The one value written or accepted for it in a group is "and".
  std::string op;
  std::vector<SingleCondition> conditions;
};

const yaml::Fields<ConditionGroup>& FieldsOf(yaml::Tag<ConditionGroup>) {
  // The table is built on the first call and shared from then on, so the returned reference stays
  // valid.
  static const yaml::Fields<ConditionGroup> fields("schema.ConditionGroup", {
      yaml::Field<&ConditionGroup::conditions>("conditions"),
      yaml::Field<&ConditionGroup::op>("operator"),
  });
  return fields;
}

// The actions under a permit or forbid key: a list of scalars, each taken as
// its text.
Result<std::vector<std::string>> DecodeActions(std::string_view key, const yaml::Node& node) {
  std::vector<std::string> actions;
  if (Status status = yaml::DecodeNode(node, actions); !status) {
    // The key serves the message alone. Wrapping keeps the underlying error, so the reader learns
    // both which key was wrong and why.
    return Fail(Error::Wrap(fmt::format("policy {}: actions must be a string array", key), status.error(),
                            ErrorKind::kInvalid));
  }
  return actions;
}

}  // namespace

const yaml::Fields<ConditionOperand>& FieldsOf(yaml::Tag<ConditionOperand>) {
  static const yaml::Fields<ConditionOperand> fields("schema.ConditionOperand", {
      yaml::Field<&ConditionOperand::type>("type"),
      yaml::Field<&ConditionOperand::name>("name").OmitEmpty(),
      yaml::Field<&ConditionOperand::value>("value").OmitEmpty(),
      yaml::Field<&ConditionOperand::items>("items").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<SingleCondition>& FieldsOf(yaml::Tag<SingleCondition>) {
  static const yaml::Fields<SingleCondition> fields("schema.SingleCondition", {
      yaml::Field<&SingleCondition::op>("operator"),
      yaml::Field<&SingleCondition::left>("left"),
      yaml::Field<&SingleCondition::right>("right"),
  });
  return fields;
}

// The YAML side of a policy is its hooks': the effect is a key, not a field.
const yaml::Fields<PolicyDefinition>& FieldsOf(yaml::Tag<PolicyDefinition>) {
  static const yaml::Fields<PolicyDefinition> fields("schema.PolicyDefinition", {
      yaml::Field<&PolicyDefinition::effect>("effect").NoYaml(),
      yaml::Field<&PolicyDefinition::actions>("actions").NoYaml(),
      yaml::Field<&PolicyDefinition::when>("when").JsonMode(json::FieldMode::kWhenSet).NoYaml(),
      yaml::Field<&PolicyDefinition::desc>("desc").OmitEmpty().NoYaml(),
  });
  return fields;
}

// ---- LiteralValue ------------------------------------------------------------

Result<json::Value> LiteralValue::EncodeJson() const {
  // std::visit needs a call operator that accepts each alternative, so a new kind of literal has
  // to be handled here, in AppendJsonText and in EncodeYaml alike.
  struct Encoder {
    json::Value operator()(std::monostate) const { return json::Value(); }
    json::Value operator()(const std::string& text) const { return json::Value(text); }
    json::Value operator()(std::int64_t number) const { return json::Value(number); }
    json::Value operator()(double number) const { return json::Value(number); }
  };
  // The cast hands std::visit the variant base itself instead of the derived LiteralValue.
  return std::visit(Encoder{}, static_cast<const variant&>(*this));
}

Status LiteralValue::AppendJsonText(std::string& out, std::size_t depth) const {
  struct Writer {
    std::string& out;
    std::size_t depth;
    // Writing null can't fail, yet it returns a Status because std::visit requires the same return
    // type from every overload.
    Status operator()(std::monostate) const {
      out += "null";
      return {};
    }
    Status operator()(const std::string& text) const { return yaml::AppendJson(out, text, depth); }
    Status operator()(std::int64_t number) const { return yaml::AppendJson(out, number, depth); }
    // The writer's shortest form, and its refusal of NaN and infinities.
    Status operator()(double number) const { return yaml::AppendJson(out, number, depth); }
  };
  return std::visit(Writer{out, depth}, static_cast<const variant&>(*this));
}

Status LiteralValue::DecodeJson(const json::Value& value) {
  if (value.is_null()) {
    emplace<std::monostate>();
  } else if (value.is_string()) {
    emplace<std::string>(value.as_string());
  } else if (value.is_number()) {
    // The is_number test must come before this dereference. Every JSON number lands in the double
    // alternative, so an integer literal 5 that goes out as JSON comes back as the double 5.
    emplace<double>(*value.ToDouble());
  } else {
    return Invalid(fmt::format("json: cannot unmarshal {} into a condition literal (string, number or null)",
                               json::TypeName(value.type())));
  }
  return {};
}

Result<yaml::Node> LiteralValue::EncodeYaml() const {
  struct Encoder {
    yaml::Node operator()(std::monostate) const { return yaml::Node::Null(); }
    yaml::Node operator()(const std::string& text) const { return yaml::Node::String(text); }
    yaml::Node operator()(std::int64_t number) const { return yaml::Node::Int(number); }
    yaml::Node operator()(double number) const { return yaml::Node::Float(number); }
  };
  return std::visit(Encoder{}, static_cast<const variant&>(*this));
}

// ---- PolicyCondition ---------------------------------------------------------

Result<json::Value> PolicyCondition::EncodeJson() const {
  // The shape follows the counts, and structured conditions win over raw texts. One condition is
  // written bare and two become a group under "and"; without any, no raw text gives null, one
  // gives a string and two give an array.
  if (conditions.size() == 1) return yaml::EncodeJson(conditions.front());
  if (conditions.size() > 1) {
    return yaml::EncodeJson(ConditionGroup{.op = "and", .conditions = conditions});
  }
  if (raw.empty()) return json::Value();
  if (raw.size() == 1) return json::Value(raw.front());
  return yaml::EncodeJson(raw);
}

// These branches must mirror EncodeJson in order and outcome, or the same condition would differ
// between the two outputs.
Status PolicyCondition::AppendJsonText(std::string& out, std::size_t depth) const {
  if (conditions.size() == 1) return yaml::AppendJson(out, conditions.front(), depth);
  if (conditions.size() > 1) return yaml::AppendJson(out, ConditionGroup{.op = "and", .conditions = conditions}, depth);
  if (raw.empty()) {
    out += "null";
    return {};
  }
  if (raw.size() == 1) return yaml::AppendJson(out, raw.front(), depth);
  return yaml::AppendJson(out, raw, depth);
}

Status PolicyCondition::DecodeJson(const json::Value& value) {
  // Starting from an empty condition also clears the other form. If an old structured condition
  // survived the reading of a string, EncodeJson would write it in place of the new text.
  PolicyCondition decoded;
  ConditionGroup group;
  SingleCondition single;
  // Groups and single conditions both carry an `operator` key, so reading as a group is not proof
  // enough: the operator must be "and" and the list non-empty. An object whose operator is "eq"
  // therefore falls through to the next test.
  if (yaml::DecodeJson(value, group) && group.op == "and" && !group.conditions.empty()) {
    decoded.conditions = std::move(group.conditions);
  } else if (yaml::DecodeJson(value, single) && !single.op.empty()) {
    decoded.conditions.push_back(std::move(single));
  } else if (value.is_string()) {
    decoded.raw.push_back(value.as_string());
  } else if (!value.is_array() || !yaml::DecodeJson(value, decoded.raw)) {
    return Invalid("cannot unmarshal PolicyCondition from JSON");
  }
  *this = std::move(decoded);
  return {};
}

Result<yaml::Node> PolicyCondition::EncodeYaml() const {
  // Just the raw texts are consulted. One text becomes a plain scalar, and any other number a
  // sequence, so an empty raw list gives an empty sequence.
  if (raw.size() == 1) return yaml::Node::String(raw.front());
  yaml::Node list = yaml::Node::Sequence();
  for (const std::string& text : raw) list.Append(yaml::Node::String(text));
  return list;
}

Status PolicyCondition::DecodeYaml(const yaml::Node& node, yaml::Decoder&) {
  Result<PolicyCondition> decoded = DecodePolicyConditionYaml(node);
  if (!decoded) return Fail(decoded.error());
  *this = std::move(*decoded);
  return {};
}

// ---- PolicyDefinition --------------------------------------------------------

Result<yaml::Node> PolicyDefinition::EncodeYaml() const {
  yaml::Node node = yaml::Node::Mapping();
  // The effect serves as the key of the action list: "permit" with read and write becomes `permit:
  // [read, write]`. With an empty effect there is no key to hold the actions, so they are not
  // written.
  if (!effect.empty()) {
    yaml::Node list = yaml::Node::Sequence();
    for (const std::string& action : actions) list.Append(yaml::Node::String(action));
    node.Add(effect, std::move(list));
  }
  if (when) {
    Result<yaml::Node> condition = when->EncodeYaml();
    if (!condition) return condition;
    node.Add("when", std::move(*condition));
  }
  if (!desc.empty()) node.Add("desc", yaml::Node::String(desc));
  return node;
}

Status PolicyDefinition::DecodeYaml(const yaml::Node& node, yaml::Decoder&) {
  Result<PolicyDefinition> decoded = DecodePolicyYaml(node);
  if (!decoded) return Fail(decoded.error());
  *this = std::move(*decoded);
  return {};
}

// ---- YAML entry points -------------------------------------------------------

Result<std::vector<PolicyDefinition>> DecodePoliciesYaml(const yaml::Node& node) {
  std::vector<PolicyDefinition> policies;
  // Anything but a sequence yields an empty list, not an error. Inside a sequence, the first bad
  // policy fails the whole list.
  if (node.kind != yaml::Kind::kSequence) return policies;
  for (std::size_t i = 0; i < node.children().size(); ++i) {
    Result<PolicyDefinition> policy = DecodePolicyYaml(node.children()[i]);
    if (!policy) {
      // Positions count from one in the message, so the item at index 0 is reported as #1.
      return Fail(Error::Wrap(fmt::format("decoding policy #{}", i + 1), policy.error(), ErrorKind::kInvalid));
    }
    policies.push_back(std::move(*policy));
  }
  return policies;
}

Result<PolicyDefinition> DecodePolicyYaml(const yaml::Node& node) {
  if (node.kind != yaml::Kind::kMapping) {
    return Invalid(fmt::format("policy: expected mapping, got {}", static_cast<int>(node.kind)));
  }
  PolicyDefinition policy;
  bool has_effect = false;
  const std::vector<yaml::Node>& children = node.children();
  // A mapping's children alternate between key and value, so the loop steps by two: with four
  // children, i is 0 and then 2. The bound makes sure that children[i + 1] exists.
  for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
    const yaml::Node& key = children[i];
    const yaml::Node& value = children[i + 1];
    if (key.value == kPermit || key.value == kForbid) {
      // Either key sets the flag, so a second effect key fails whichever of the two it is, and the
      // first can't be overwritten.
      if (has_effect) return Invalid("policy cannot have both 'permit' and 'forbid'");
      has_effect = true;
      policy.effect = key.value;
      Result<std::vector<std::string>> actions = DecodeActions(key.value, value);
      if (!actions) return Fail(actions.error());
      policy.actions = std::move(*actions);
    } else if (key.value == "when") {
      Result<PolicyCondition> condition = DecodePolicyConditionYaml(value);
      if (!condition) return Fail(condition.error());
      policy.when = std::move(*condition);
    } else if (key.value == "desc") {
      // A description that is not a scalar is read as empty and doesn't fail the policy.
      policy.desc = value.kind == yaml::Kind::kScalar ? value.value : "";
    } else {
      return Invalid(fmt::format("line {}: unknown field {} in policy (expected permit, forbid, when, desc)", key.line,
                                 Quote(key.value)));
    }
  }
  // These checks wait for the end of the loop because keys may come in any order. The missing
  // effect is tested first, since without one the actions are empty too and the other message
  // would hide the cause.
  if (!has_effect) return Invalid("policy must have 'permit' or 'forbid'");
  if (policy.actions.empty()) return Invalid("policy must have at least one action");
  return policy;
}

Result<PolicyCondition> DecodePolicyConditionYaml(const yaml::Node& node) {
  PolicyCondition condition;
  switch (node.kind) {
    case yaml::Kind::kScalar:
      // The scalar's text is taken without regard to its type, so an unquoted 5 is kept as the
      // text "5".
      condition.raw.push_back(node.value);
      return condition;
    case yaml::Kind::kSequence:
      if (Status status = yaml::DecodeNode(node, condition.raw); !status) return Fail(status.error());
      return condition;
    // Mappings and the remaining kinds are refused, and the message gives the kind as its enum
    // number.
    default:
      return Invalid(
          fmt::format("policy 'when': expected string or string array, got {}", static_cast<int>(node.kind)));
  }
}

}  // namespace plivex::schema
