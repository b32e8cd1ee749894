/*
 * Decides whether a property's default fits its type. CheckDefault handles what needs no look at
 * the value (no default, a clash with useCurrent, the two types that take none), then CheckValue
 * picks one checker by the type's DefaultForm. A checker gives back a message or nothing and knows
 * neither schema nor property name; CheckDefault adds both through PropertyFindings. Checkers stop
 * at the first fault, so a value yields one message at most.
 */
#include "validation/default_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/format.h"
#include "validation/property_rules.h"
#include "yaml/value.h"

namespace plivex::validation {
namespace {

using yaml::Value;

// Compared as exact texts, so 'True' and yes (which the tests show arriving as a text) are
// refused.
constexpr std::array<std::string_view, 4> kBooleanTexts = {"true", "false", "0", "1"};

// A finding about the value, or none when it fits.
using Verdict = std::optional<std::string>;

// Call it only with a number: whatever is neither int nor uint is read as a double. The uint
// branch prints values such as 18446744073709551615 in full.
std::string FormatNumber(const Value& value) {
  if (value.is_int()) return FormatInt(value.as_int());
  if (value.is_uint()) return FormatUint(value.as_uint());
  return FormatFloat(value.as_double());
}

// True when the double is a whole number that a 64-bit integer can hold.
bool IsInt64(double number) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The lower bound is included and the upper is not, because -2^63 is the smallest 64-bit integer
  // while 2^63 is one past the largest. So 3.0 passes, 2.5 fails the truncation test, 1e20 fails
  // the range, and NaN or an infinity fails the first test.
  return std::isfinite(number) && number >= -kLimit && number < kLimit && std::trunc(number) == number;
}

Verdict CheckBoolean(const Value& value) {
  constexpr std::string_view kPrefix = "'default' for Boolean must be true or false";
  switch (value.type()) {
    case Value::Type::kBool:
      return std::nullopt;
    case Value::Type::kInt:
    case Value::Type::kUint:
      // as_int() is read only once is_int() holds; a kUint value goes on to the message.
      if (value.is_int() && (value.as_int() == 0 || value.as_int() == 1)) return std::nullopt;
      return fmt::format("{} (got {})", kPrefix, FormatNumber(value));
    case Value::Type::kDouble:
      // NaN equals neither number, so it is refused here without a test of its own.
      if (value.as_double() == 0 || value.as_double() == 1) return std::nullopt;
      return fmt::format("{} (got {})", kPrefix, FormatFloat(value.as_double()));
    case Value::Type::kString:
      if (Contains(kBooleanTexts, value.as_string())) return std::nullopt;
      return fmt::format("{} (got {})", kPrefix, Quote(value.as_string()));
    default:
      return fmt::format("{} (got {})", kPrefix, yaml::TypeName(value));
  }
}

// Nothing is converted: 5 on a String is refused, not read as "5". The text itself is not
// examined, so 'not a date' passes for a Date.
Verdict MustBeText(std::string_view type, const Value& value) {
  if (value.is_string()) return std::nullopt;
  return fmt::format("'default' for {} must be a string (got {})", type, yaml::TypeName(value));
}

// `whole` matters for doubles alone: 2.5 is refused for Int and accepted for Float.
Verdict CheckNumber(std::string_view type, bool whole, const Value& value) {
  switch (value.type()) {
    case Value::Type::kInt:
    // No size is compared for integers, so 18446744073709551615 passes although IsInt64 would
    // refuse a double that large.
    case Value::Type::kUint:
      return std::nullopt;
    case Value::Type::kDouble: {
      const double number = value.as_double();
      if (whole) {
        if (IsInt64(number)) return std::nullopt;
        return fmt::format("'default' for {} must be an integer (got {})", type, FormatFloat(number));
      }
      // A column default must be a real number; NaN or an infinity would
      // also make the schema snapshot impossible to write.
      if (std::isfinite(number)) return std::nullopt;
      return fmt::format("'default' for {} must be a finite number (got {})", type, FormatFloat(number));
    }
    // A text is refused even when it spells a number; the quotes in the message show why '10' did
    // not count.
    case Value::Type::kString:
      return fmt::format("'default' for {} must be a number (got string {})", type, Quote(value.as_string()));
    default:
      return fmt::format("'default' for {} must be a number (got {})", type, yaml::TypeName(value));
  }
}

// The values of an enum schema's entries, in list order.
std::vector<std::string> EnumSchemaValues(const schema::LoadedSchema& enum_schema) {
  std::vector<std::string> values;
  values.reserve(enum_schema.values.size());
  for (const schema::EnumValue& entry : enum_schema.values) values.push_back(entry.GetValue());
  return values;
}

Verdict CheckEnumMember(const Context& ctx, const schema::PropertyDefinition& property, const Value& value) {
  // The form comes before the lookup, so a list given to an EnumRef is reported even when its enum
  // schema does not exist.
  if (Verdict verdict = MustBeText(property.type, value)) return verdict;
  // With no enum to compare against, any text passes.
  if (!property.enum_field) return std::nullopt;
  const schema::EnumField& field = *property.enum_field;
  const std::string& wanted = value.as_string();
  if (field.is_ref) {
    // A missing enum schema is reported by the EnumRef target rule.
    const schema::LoadedSchema* enum_schema = ctx.FindSchema(field.string_ref);
    if (enum_schema == nullptr) return std::nullopt;
    const std::vector<std::string> values = EnumSchemaValues(*enum_schema);
    if (std::ranges::find(values, wanted) != values.end()) return std::nullopt;
    return fmt::format("'default' value {} is not in enum {} values [{}]", Quote(wanted), field.string_ref,
                       fmt::join(values, ", "));
  }
  // An entry written as an object counts by its value, not its label: {value: b, label: Bee}
  // admits b.
  const std::vector<std::string> values = field.GetStringValues();
  if (std::ranges::find(values, wanted) != values.end()) return std::nullopt;
  return fmt::format("'default' value {} is not in enum values [{}]", Quote(wanted), fmt::join(values, ", "));
}

// Any value fits a Json column, as long as it has a JSON form: no NaN or
// infinity and no mapping keyed by anything but texts, at any depth.
Verdict CheckJson(const Value& value) {
  switch (value.type()) {
    case Value::Type::kDouble:
      if (std::isfinite(value.as_double())) return std::nullopt;
      return fmt::format("'default' for Json must contain only finite numbers (got {})",
                         FormatFloat(value.as_double()));
    case Value::Type::kList:
      for (const Value& item : value.as_list()) {
        // The first fault ends the walk, so a list with several bad items still gives one message.
        if (Verdict verdict = CheckJson(item)) return verdict;
      }
      return std::nullopt;
    case Value::Type::kMap:
      // Keys are passed over in this form; only the items can fail, as -.inf does in {a: {b:
      // -.inf}}.
      for (const auto& [key, item] : value.as_map()) {
        if (Verdict verdict = CheckJson(item)) return verdict;
      }
      return std::nullopt;
    case Value::Type::kGeneralMap:
      // This form is refused whatever its items hold; the loop only looks for a key to name, such
      // as 1 in {1: a}.
      for (const auto& [key, item] : value.as_general_map()) {
        if (!key.is_string()) {
          return fmt::format("'default' for Json must use text keys in its mappings (got key {})",
                             yaml::Format(key));
        }
      }
      // Every key is a text but the map still has no JSON form as read.
      return "'default' for Json must use text keys in its mappings";
    default:
      return std::nullopt;
  }
}

Verdict CheckValue(const Context& ctx, const schema::PropertyDefinition& property) {
  const std::string& type = property.type;
  const Value& value = property.default_value;
  // The parsed type chooses the check, while the messages use the type's own text.
  switch (RulesOfType(property.Type()).default_form) {
    case DefaultForm::kBoolean:
      return CheckBoolean(value);
    case DefaultForm::kText:
      return MustBeText(type, value);
    case DefaultForm::kInteger:
      return CheckNumber(type, true, value);
    case DefaultForm::kNumber:
      return CheckNumber(type, false, value);
    case DefaultForm::kEnumMember:
      return CheckEnumMember(ctx, property, value);
    case DefaultForm::kJson:
      return CheckJson(value);
    case DefaultForm::kNone:
      break;
  }
  return std::nullopt;
}

}  // namespace

void CheckDefault(const Context& ctx, std::string_view schema_name, std::string_view property_name,
                  const schema::PropertyDefinition& property, std::vector<ValidationError>& out) {
  // Must come first: useCurrent without a default is no clash, and a null default on an
  // Association is no finding.
  if (property.default_value.is_null()) return;
  PropertyFindings findings(schema_name, property_name, out);
  // No return here: a DateTime with useCurrent and default 5 gets this finding and then the one
  // about its type.
  if (property.use_current.value_or(false)) {
    findings.Add("'useCurrent' and 'default' are both set; use only one (useCurrent takes precedence)");
  }
  if (property.Type() == schema::PropertyType::kAssociation) {
    findings.Add("'default' has no effect on Association type");
    return;
  }
  // Returning before CheckValue keeps a File default of .nan to this one finding.
  if (property.Type() == schema::PropertyType::kFile) {
    findings.Add("'default' has no effect on File type");
    return;
  }
  if (Verdict verdict = CheckValue(ctx, property)) findings.Add(std::move(*verdict));
}

}  // namespace plivex::validation
