/*
 * Checks the policies of one schema: their action names, the operands of their conditions, and
 * permits and forbids that contradict each other. CheckPolicies goes through the policies in
 * order, parses each raw condition and hands the result to a ConditionCheck made for that policy.
 * That class compares operands with the schema's properties and, for paths and $user attributes,
 * with other schemas found through the context. Contradictions come last and are judged on the raw
 * text, so conditions that fail to parse take part as well. Findings are appended to `out`;
 * nothing is returned.
 */
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/format.h"
#include "schema/condition.h"
#include "validation/cidr.h"
#include "validation/context.h"

namespace plivex::validation {
namespace {

// What a lone "*" stands for in the contradiction check. An action left out here would not be
// compared when a policy uses "*".
constexpr std::array<std::string_view, 5> kEveryAction = {"view", "list", "create", "edit", "delete"};

bool IsProperty(const schema::ConditionOperand& operand) { return operand.type == schema::kOperandProperty; }
// The whole name must match: "$user.department" is not "$user" and is left to CheckUserAttribute.
bool IsVariable(const schema::ConditionOperand& operand, std::string_view name) {
  return operand.type == schema::kOperandVariable && operand.name == name;
}

// The pointer refers into the schema's own map, so it is valid only while that schema lives
// unchanged; null means no such property.
const schema::PropertyDefinition* FindProperty(const schema::SchemaDefinition& schema, std::string_view name) {
  auto it = schema.properties.find(std::string(name));
  return it == schema.properties.end() ? nullptr : &it->second;
}

// Timestamp, soft-delete and foreign-key columns are not known: a condition
// names properties, the id, or an audit column that is switched on.
bool IsKnownPolicyProperty(const schema::LoadedSchema& schema, std::string_view name) {
  return FindProperty(schema, name) != nullptr || (name == "id" && schema::HasAutoID(schema.options)) ||
         schema::IsAuditColumn(schema.options, name);
}

// "team.members" gives team and members. There is at least one segment, even for an empty path,
// and a trailing dot gives an empty last one. The views point into `path`, which must outlive
// them.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> segments;
  for (std::size_t start = 0;;) {
    const std::size_t dot = path.find('.', start);
    segments.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return segments;
    start = dot + 1;
  }
}

// The checks of one policy's conditions; `prefix` is "policy #n".
class ConditionCheck {
 public:
  ConditionCheck(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                 std::string prefix, std::vector<ValidationError>& out)
      : ctx_(ctx), schema_name_(schema_name), schema_(schema), prefix_(std::move(prefix)), out_(out) {}

  // The checks do not depend on one another's outcome, so one condition can add several messages.
  // CheckKnown reports unknown property names, which lets CheckOwner and CheckMembership return
  // quietly when they find none.
  void Check(const schema::SingleCondition& condition) {
    CheckKnown(condition.left);
    CheckKnown(condition.right);
    if (IsProperty(condition.left) && condition.op == "=" && IsVariable(condition.right, "$user")) {
      CheckOwner(condition.left.name);
    }
    if (IsVariable(condition.left, "$user") && condition.op == "in") {
      // The right side is either a property of this schema or a dotted path. CheckKnown passes
      // over a path, so its segments are looked up only in CheckThroughAssociation.
      if (IsProperty(condition.right)) CheckMembership(condition.right.name);
      if (condition.right.type == schema::kOperandPath) CheckThroughAssociation(condition.right.name);
    }
    CheckUserAttribute(condition.left);
    CheckUserAttribute(condition.right);
    if (IsVariable(condition.left, "$ip") && condition.op == "in" && condition.right.type == schema::kOperandCidr) {
      CheckCidr(condition.right.name);
    }
  }

 private:
  // The middle field stays empty because the finding belongs to the schema's policies, not to one
  // property.
  void Add(std::string message) { out_.push_back({std::string(schema_name_), "", std::move(message)}); }

  void CheckKnown(const schema::ConditionOperand& operand) {
    if (IsProperty(operand) && !IsKnownPolicyProperty(schema_, operand.name)) {
      Add(fmt::format("{}: references unknown property {}", prefix_, Quote(operand.name)));
    }
  }

  // `owner = $user`: the owner must be a to-one association to User.
  void CheckOwner(const std::string& name) {
    const schema::PropertyDefinition* property = FindProperty(schema_, name);
    // An unknown name was already reported by CheckKnown. The id and audit columns are known
    // without being in the property map, so they can end here too, with no message.
    if (property == nullptr) return;
    if (property->Type() != schema::PropertyType::kAssociation) {
      Add(fmt::format("{}: {} = $user requires an Association property", prefix_, Quote(name)));
      return;
    }
    // No return here: a wrong target and a wrong relation are both reported. CheckMembership, by
    // contrast, stops at the first mismatch.
    if (property->target != "User") {
      Add(fmt::format("{}: {} = $user requires association target to be User (got {})", prefix_, Quote(name),
                      Quote(property->target)));
    }
    if (property->RelationKind() != schema::Relation::kManyToOne &&
        property->RelationKind() != schema::Relation::kOneToOne) {
      Add(fmt::format("{}: {} = $user requires ManyToOne or OneToOne relation (got {})", prefix_, Quote(name),
                      property->relation));
    }
  }

  // `$user in members`: members must be a many-to-many association to User.
  void CheckMembership(const std::string& name) {
    const schema::PropertyDefinition* property = FindProperty(schema_, name);
    if (property == nullptr) return;
    if (property->Type() != schema::PropertyType::kAssociation) {
      Add(fmt::format("{}: $user in {} requires an Association property", prefix_, Quote(name)));
    } else if (property->RelationKind() != schema::Relation::kManyToMany) {
      Add(fmt::format("{}: $user in {} requires ManyToMany association (got {})", prefix_, Quote(name),
                      property->relation));
    } else if (property->target != "User") {
      Add(fmt::format("{}: $user in {} requires association target to be User (got {})", prefix_, Quote(name),
                      Quote(property->target)));
    }
  }

  // `$user in team.members`: each segment an association, the last a
  // many-to-many to User.
  void CheckThroughAssociation(const std::string& path) {
    const std::vector<std::string_view> segments = SplitPath(path);
    // A single segment would name a direct association, which has no schema to pass through.
    if (segments.size() < 2) {
      Add(fmt::format("{}: through-association path {} must have at least 2 segments", prefix_, Quote(path)));
      return;
    }
    // `current` is the schema in which the next segment is looked up. For team.members on Post,
    // team is sought in Post, its target Team becomes current, and members is sought there as the
    // final segment.
    const schema::SchemaDefinition* current = &schema_;
    std::string current_name(schema_name_);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const std::string_view segment = segments[i];
      const schema::PropertyDefinition* property = FindProperty(*current, segment);
      if (property == nullptr) {
        Add(fmt::format("{}: {} — {} has no property {}", prefix_, Quote(path), current_name, Quote(segment)));
        return;
      }
      if (property->Type() != schema::PropertyType::kAssociation) {
        Add(fmt::format("{}: {} — {} is not an Association", prefix_, Quote(path), Quote(segment)));
        return;
      }
      // Only the final segment is held to a relation kind and to User; those before it just have
      // to be associations.
      if (i + 1 == segments.size()) {
        if (property->RelationKind() != schema::Relation::kManyToMany) {
          Add(fmt::format("{}: $user in {} — final segment {} must be ManyToMany (got {})", prefix_, Quote(path),
                          Quote(segment), property->relation));
        }
        if (property->target != "User") {
          Add(fmt::format("{}: $user in {} — final segment {} must target User (got {})", prefix_, Quote(path),
                          Quote(segment), Quote(property->target)));
        }
        return;
      }
      // The name is kept before the lookup so that the message can say which target was not found.
      // A null `current` must not reach the next round, where it would be dereferenced.
      current_name = property->target;
      current = ctx_.FindSchema(current_name);
      if (current == nullptr) {
        Add(fmt::format("{}: {} — target {} not found for {}", prefix_, Quote(path), Quote(current_name),
                        Quote(segment)));
        return;
      }
    }
  }

  // `$user.department`: the attribute must be a property of the User schema,
  // when the collection has one; id and role always exist.
  void CheckUserAttribute(const schema::ConditionOperand& operand) {
    constexpr std::string_view kUserPrefix = "$user.";
    if (operand.type != schema::kOperandVariable || !operand.name.starts_with(kUserPrefix)) return;
    const std::string_view attribute = std::string_view(operand.name).substr(kUserPrefix.size());
    if (attribute == "id" || attribute == "role") return;
    const schema::LoadedSchema* user = ctx_.FindSchema("User");
    // Without a User schema there is nothing to compare the attribute with, so it is accepted.
    if (user == nullptr || FindProperty(*user, attribute) != nullptr) return;
    Add(fmt::format("{}: User schema has no property {} (referenced as {})", prefix_, Quote(attribute),
                    operand.name));
  }

  void CheckCidr(const std::string& text) {
    // Only success or failure matters here; the parsed network is dropped and the parser's message
    // is passed on.
    Result<Network> network = ParseCIDR(text);
    if (network) return;
    Add(fmt::format("{}: invalid CIDR {}: {}", prefix_, Quote(text), network.error().message()));
  }

  const Context& ctx_;
  std::string_view schema_name_;
  const schema::LoadedSchema& schema_;
  std::string prefix_;
  std::vector<ValidationError>& out_;
};

// No `when` and an empty condition list both give "", so the two count as the same condition in
// the contradiction check.
std::string ConditionText(const schema::PolicyDefinition& policy) {
  if (!policy.when) return "";
  return fmt::format("{}", fmt::join(policy.when->raw, " && "));
}

// A permit and a forbid of the same action under the same condition text
// (compared as written) cancel out; the later one is reported.
void CheckContradictingPolicies(std::string_view schema_name, const std::vector<schema::PolicyDefinition>& policies,
                                std::vector<ValidationError>& out) {
  // The effect last seen for each pair of action and condition text. The views point into
  // `policies`, which stays unchanged during the loop.
  std::map<std::pair<std::string, std::string>, std::string_view> effects;
  for (const schema::PolicyDefinition& policy : policies) {
    std::vector<std::string_view> actions(policy.actions.begin(), policy.actions.end());
    // Spreading "*" out lets a permit of "*" meet a forbid of edit: both then have an entry for
    // edit.
    if (policy.actions.size() == 1 && policy.actions.front() == "*") actions.assign(kEveryAction.begin(), kEveryAction.end());
    const std::string condition = ConditionText(policy);
    for (std::string_view action : actions) {
      // try_emplace leaves an existing entry alone, so `it` still holds the earlier policy's
      // effect for the comparison.
      auto [it, inserted] = effects.try_emplace({std::string(action), condition}, policy.effect);
      if (!inserted && it->second != policy.effect) {
        out.push_back({std::string(schema_name), "",
                       fmt::format("warning: permit and forbid both match action {} with same condition {}",
                                   Quote(action), Quote(condition))});
      }
      // Storing the newest effect means each policy is compared with the one before it for that
      // key: permit, forbid, permit gives two warnings, while two permits in a row give none.
      it->second = policy.effect;
    }
  }
}

}  // namespace

void CheckPolicies(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                   std::vector<ValidationError>& out) {
  int number = 0;
  for (const schema::PolicyDefinition& policy : schema.policies) {
    ++number;
    for (const std::string& action : policy.actions) {
      // An unknown action is reported without dropping the policy; its conditions are still
      // checked below.
      if (Contains(kValidPolicyActions, action)) continue;
      out.push_back({std::string(schema_name), "",
                     fmt::format("policy #{}: unknown action {} (must be view, list, create, edit, delete, or *)",
                                 number, Quote(action))});
    }
    // Nothing to parse, but the policy still counts in the contradiction check after the loop.
    if (!policy.when || policy.when->raw.empty()) continue;
    ConditionCheck check(ctx, schema_name, schema, fmt::format("policy #{}", number), out);
    // Counts within the policy and includes conditions that fail to parse, so the number matches
    // the position in the list. Only parse errors carry it; messages from ConditionCheck name the
    // policy alone.
    int condition_number = 0;
    for (const std::string& text : policy.when->raw) {
      ++condition_number;
      Result<schema::SingleCondition> parsed = schema::ParseCondition(text);
      if (!parsed) {
        out.push_back({std::string(schema_name), "",
                       fmt::format("policy #{} condition #{}: {}", number, condition_number, parsed.error().message())});
        // A condition that did not parse has no operands to check; the remaining ones still get
        // their turn.
        continue;
      }
      check.Check(*parsed);
    }
  }
  CheckContradictingPolicies(schema_name, schema.policies, out);
}

}  // namespace plivex::validation
