/*
 * Judges the `rules` block of one property and appends a message for every clash it detects.
 * CheckRules is the entry point; it runs a pass over rule categories, then passes over lengths,
 * numbers, arrays and exclusions, and finally compares with the column length. The passes share
 * one PropertyFindings that writes to the caller's list, so their order is the order of the
 * messages. None of them stops the next: a rule that doesn't suit the type still has its value
 * checked.
 */
#include "validation/rule_checks.h"

#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/format.h"
#include "validation/property_rules.h"

namespace plivex::validation {
namespace {

using schema::ValidationRules;

// Both views point at string literals, so rows can be copied freely. `set` belongs to one block,
// which is why the table is built anew for each check.
struct RuleRow {
  std::string_view name;
  std::string_view category;  // "string", "numeric" or "array": shown in messages
  bool set;
};

// Every rule but `required`, in the order its findings are reported, with
// whether this block writes it.
std::array<RuleRow, 25> RuleRows(const ValidationRules& r) {
  // The size must grow with a new rule. Too many rows fail to compile, but too few leave empty
  // rows with `set` false, which CheckCategories skips silently. A rule written as false has a
  // value and so counts as set; the prefix and suffix rules, which take a string or a list, are
  // tested for null instead.
  return {{
      {"minLength", "string", r.min_length.has_value()},
      {"maxLength", "string", r.max_length.has_value()},
      {"url", "string", r.url.has_value()},
      {"uuid", "string", r.uuid.has_value()},
      {"ip", "string", r.ip.has_value()},
      {"ipv4", "string", r.ipv4.has_value()},
      {"ipv6", "string", r.ipv6.has_value()},
      {"alpha", "string", r.alpha.has_value()},
      {"alphaNum", "string", r.alpha_num.has_value()},
      {"alphaDash", "string", r.alpha_dash.has_value()},
      {"numeric", "string", r.numeric.has_value()},
      {"digits", "string", r.digits.has_value()},
      {"digitsBetween", "string", r.digits_between.has_value()},
      {"startsWith", "string", !r.starts_with.is_null()},
      {"endsWith", "string", !r.ends_with.is_null()},
      {"lowercase", "string", r.lowercase.has_value()},
      {"uppercase", "string", r.uppercase.has_value()},
      {"min", "numeric", r.min.has_value()},
      {"max", "numeric", r.max.has_value()},
      {"between", "numeric", r.between.has_value()},
      {"gt", "numeric", r.gt.has_value()},
      {"lt", "numeric", r.lt.has_value()},
      {"multipleOf", "numeric", r.multiple_of.has_value()},
      {"arrayMin", "array", r.array_min.has_value()},
      {"arrayMax", "array", r.array_max.has_value()},
  }};
}

// Anything other than "string" or "numeric" is taken as "array", so a new category needs its own
// branch here.
bool CategoryApplies(std::string_view category, std::string_view type) {
  const TypeRules rules = RulesOfType(schema::PropertyTypeOf(type));
  if (category == "string") return rules.string_rules;
  if (category == "numeric") return rules.numeric_rules;
  return rules.array_rules;
}

void CheckCategories(const ValidationRules& rules, std::string_view type, PropertyFindings& findings) {
  for (const RuleRow& row : RuleRows(rules)) {
    // For `min: 1` on String, the row is set and String takes no numeric rules, giving "numeric
    // rule 'min' has no effect on type "String"".
    if (!row.set || CategoryApplies(row.category, type)) continue;
    findings.Add(fmt::format("{} rule '{}' has no effect on type {}", row.category, row.name, Quote(type)));
  }
}

void CheckLengthRanges(const ValidationRules& r, PropertyFindings& findings) {
  if (r.min_length && *r.min_length < 0) {
    findings.Add(fmt::format("'minLength' must be non-negative (got {})", *r.min_length));
  }
  if (r.max_length && *r.max_length < 1) {
    findings.Add(fmt::format("'maxLength' must be positive (got {})", *r.max_length));
  }
  // Compares only values of at least 1, so a value already reported isn't reported again: 0 and 0
  // give one message, about the maximum. Skipping a minimum of 0 loses nothing, as any valid
  // maximum exceeds it.
  if (r.min_length && r.max_length && *r.min_length >= 1 && *r.max_length >= 1 && *r.max_length < *r.min_length) {
    findings.Add(fmt::format("'minLength' ({}) must be <= 'maxLength' ({})", *r.min_length, *r.max_length));
  }
  if (r.digits && *r.digits < 1) findings.Add(fmt::format("'digits' must be positive (got {})", *r.digits));
  // Both ends are checked separately, so [0, -2] gives two messages. Their order is judged only
  // once both are positive: [5, 3] fails and [3, 3] passes.
  if (r.digits_between) {
    const auto [low, high] = *r.digits_between;
    if (low < 1) findings.Add(fmt::format("'digitsBetween' min must be positive (got {})", low));
    if (high < 1) findings.Add(fmt::format("'digitsBetween' max must be positive (got {})", high));
    if (low >= 1 && high >= 1 && high < low) {
      findings.Add(fmt::format("'digitsBetween' min ({}) must be <= max ({})", low, high));
    }
  }
}

// Comparisons with NaN are false, so a NaN bound adds nothing here.
void CheckNumberRanges(const ValidationRules& r, PropertyFindings& findings) {
  // Equal bounds are fine because both are inclusive: 5 and 5 still admit 5.
  if (r.min && r.max && *r.min > *r.max) {
    findings.Add(fmt::format("'min' ({}) must be <= 'max' ({})", FormatFloat(*r.min), FormatFloat(*r.max)));
  }
  if (r.between && (*r.between)[0] > (*r.between)[1]) {
    findings.Add(fmt::format("'between' min ({}) must be <= max ({})", FormatFloat((*r.between)[0]),
                             FormatFloat((*r.between)[1])));
  }
  // Equality fails here, unlike for min and max, because both bounds are strict: no number is
  // above 5 and below 5.
  if (r.gt && r.lt && *r.gt >= *r.lt) {
    findings.Add(fmt::format("'gt' ({}) must be < 'lt' ({})", FormatFloat(*r.gt), FormatFloat(*r.lt)));
  }
  if (r.multiple_of && *r.multiple_of <= 0) {
    findings.Add(fmt::format("'multipleOf' must be positive (got {})", FormatFloat(*r.multiple_of)));
  }
}

void CheckArrayRanges(const ValidationRules& r, PropertyFindings& findings) {
  if (r.array_min && *r.array_min < 0) {
    findings.Add(fmt::format("'arrayMin' must be non-negative (got {})", *r.array_min));
  }
  if (r.array_max && *r.array_max < 1) {
    findings.Add(fmt::format("'arrayMax' must be positive (got {})", *r.array_max));
  }
  // Follows the same pattern as the length check: 5 and 2 are reported, while 0 and 0 yield only
  // the message about the maximum.
  if (r.array_min && r.array_max && *r.array_min >= 1 && *r.array_max >= 1 && *r.array_max < *r.array_min) {
    findings.Add(fmt::format("'arrayMin' ({}) must be <= 'arrayMax' ({})", *r.array_min, *r.array_max));
  }
}

// Flags clash only when both are true, so `uppercase: false` beside `lowercase: true` is fine.
// Numeric rules clash by being written, whatever their values.
void CheckExclusions(const ValidationRules& r, PropertyFindings& findings) {
  if (On(r.lowercase) && On(r.uppercase)) findings.Add("'lowercase' and 'uppercase' are mutually exclusive");

  const std::array<std::pair<std::string_view, bool>, 4> classes = {{
      {"'alpha'", On(r.alpha)},
      {"'alphaNum'", On(r.alpha_num)},
      {"'alphaDash'", On(r.alpha_dash)},
      {"'numeric'", On(r.numeric)},
  }};
  // Collects the active names in table order to give one message for the group instead of one per
  // pair. The names already hold their quotes, so the joined text reads 'alpha', 'numeric'.
  std::vector<std::string_view> kept;
  for (const auto& [name, on] : classes) {
    if (on) kept.push_back(name);
  }
  if (kept.size() > 1) findings.Add(fmt::format("{} are mutually exclusive (pick one)", fmt::join(kept, ", ")));

  if (On(r.ip) && On(r.ipv4)) findings.Add("'ipv4' is redundant when 'ip' is set ('ip' matches both v4 and v6)");
  if (On(r.ip) && On(r.ipv6)) findings.Add("'ipv6' is redundant when 'ip' is set ('ip' matches both v4 and v6)");
  if (On(r.url) && On(r.uuid)) findings.Add("'url' and 'uuid' are mutually exclusive");
  if (r.min && r.gt) findings.Add("'min' and 'gt' both define a lower bound; use only one");
  if (r.max && r.lt) findings.Add("'max' and 'lt' both define an upper bound; use only one");
  // These add to the messages above: `between` with `min` and `gt` gives three, first the double
  // lower bound, then one for each redundant rule.
  if (r.between) {
    if (r.min) findings.Add("'min' is redundant when 'between' is set");
    if (r.max) findings.Add("'max' is redundant when 'between' is set");
    if (r.gt) findings.Add("'gt' is redundant when 'between' is set");
    if (r.lt) findings.Add("'lt' is redundant when 'between' is set");
  }
  if (r.digits && r.digits_between) {
    findings.Add("'digits' and 'digitsBetween' both constrain digit count; use only one");
  }
}

}  // namespace

void CheckRules(std::string_view schema_name, std::string_view property_name,
                const schema::PropertyDefinition& property, std::vector<ValidationError>& out) {
  // Rules are optional, and the dereference below relies on this return.
  if (!property.rules) return;
  const ValidationRules& rules = *property.rules;
  PropertyFindings findings(schema_name, property_name, out);
  CheckCategories(rules, property.type, findings);
  CheckLengthRanges(rules, findings);
  CheckNumberRanges(rules, findings);
  CheckArrayRanges(rules, findings);
  CheckExclusions(rules, findings);
  // Any difference counts, in either direction, and neither value needs to be valid: 100 against
  // 255 is reported, and so is 10 against 0.
  if (rules.max_length && property.length && *rules.max_length != *property.length) {
    findings.Add(fmt::format(
        "'rules.maxLength' ({}) conflicts with 'length' ({}); rules.maxLength will override length-based max "
        "validation",
        *rules.max_length, *property.length));
  }
}

}  // namespace plivex::validation
