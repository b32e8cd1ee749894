#pragma once

// The MCP tools' arguments: each tool's declared once, as a record with a
// field table (yaml/record.h), whose JSON keys are the argument names that
// tools/list shows and tools/call reads. Calls are read through
// DecodeArguments.

#include <string>

#include "base/error.h"
#include "json/value.h"
#include "yaml/json_form.h"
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

// A call's arguments as record R. Keys match exactly as written: MCP clients
// name arguments as tools/list shows them, and a key in another letter case
// has always been an argument the tool does not know, so it is ignored, as
// are null members and members that are no field. Errors (kind kInvalid)
// are the field reader's, for a member of the wrong type.
template <typename R>
Result<R> DecodeArguments(const json::Object& arguments) {
  R record{};
  for (const yaml::FieldSpec<R>& field : FieldsOf(yaml::Tag<R>{}).specs()) {
    const json::Value* value = arguments.Find(field.json_key);
    if (value == nullptr || value->is_null()) continue;
    yaml::JsonReader reader;
    field.decode_json(reader, *value, record);
    if (Status read = reader.Finish(); !read) return Fail(read.error().message(), ErrorKind::kInvalid);
  }
  return record;
}

}  // namespace plivex::mcp
