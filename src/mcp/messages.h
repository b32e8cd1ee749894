#pragma once

// The MCP tools' and prompts' arguments: each one's declared once, as a
// record with a field table (yaml/record.h) whose JSON keys are the argument
// names that tools/list and prompts/list show and a call is read by, and
// whose descriptions, required marks and field types are what the listings
// show of them. Calls are read through DecodeArguments.

#include <string>

#include "base/error.h"
#include "json/value.h"
#include "yaml/json_form.h"
#include "yaml/members.h"
#include "yaml/record.h"

namespace plivex::mcp {

// The skill tools and plivex_domains_list.
struct NoArguments {};
const yaml::Fields<NoArguments>& FieldsOf(yaml::Tag<NoArguments>);

// plivex_guide.
struct GuideArguments {
  std::string topic = {};
};
const yaml::Fields<GuideArguments>& FieldsOf(yaml::Tag<GuideArguments>);

// plivex_list_schemas.
struct ListSchemasArguments {
  std::string kind = {};
  std::string group = {};
  std::string connection = {};
  std::string package = {};
};
const yaml::Fields<ListSchemasArguments>& FieldsOf(yaml::Tag<ListSchemasArguments>);

// plivex_get_schema.
struct GetSchemaArguments {
  std::string name = {};
};
const yaml::Fields<GetSchemaArguments>& FieldsOf(yaml::Tag<GetSchemaArguments>);

// plivex_list_types.
struct ListTypesArguments {
  std::string category = {};
};
const yaml::Fields<ListTypesArguments>& FieldsOf(yaml::Tag<ListTypesArguments>);

// plivex_validate.
struct ValidateArguments {
  std::string yaml = {};
  std::string schema_name = {};
};
const yaml::Fields<ValidateArguments>& FieldsOf(yaml::Tag<ValidateArguments>);

// plivex_domain.
struct DomainArguments {
  std::string name = {};
  std::string feature = {};
};
const yaml::Fields<DomainArguments>& FieldsOf(yaml::Tag<DomainArguments>);

// create_schema.
struct CreateSchemaPromptArguments {
  std::string description = {};
};
const yaml::Fields<CreateSchemaPromptArguments>& FieldsOf(yaml::Tag<CreateSchemaPromptArguments>);

// add_property.
struct AddPropertyPromptArguments {
  std::string schema = {};
  std::string description = {};
};
const yaml::Fields<AddPropertyPromptArguments>& FieldsOf(yaml::Tag<AddPropertyPromptArguments>);

// review_schema.
struct ReviewSchemaPromptArguments {
  std::string schema = {};
};
const yaml::Fields<ReviewSchemaPromptArguments>& FieldsOf(yaml::Tag<ReviewSchemaPromptArguments>);

// Keys match exactly as written: MCP clients name arguments as the listings
// show them, and a key in another letter case has always been an argument
// the tool does not know, so it is ignored, as are members that are no
// field. A listed argument that is null or not of its listed JSON type
// never gets here: the registry refuses the call first with -32602
// ("argument <name> must be of type <type>"). What the listed type admits
// but the field reader does not fails with the reader's own message.
inline constexpr yaml::MemberRules kArgumentRules = {};

// A call's arguments as record R. Errors (kind kInvalid) are the field
// reader's, for a member of the wrong type.
template <typename R>
Result<R> DecodeArguments(const json::Object& arguments) {
  R record{};
  if (Status read = yaml::DecodeMembers(arguments, record, kArgumentRules); !read) return Fail(read.error());
  return record;
}

}  // namespace plivex::mcp
