#include "mcp/messages.h"

#include "yaml/fields.h"

namespace plivex::mcp {

const yaml::Fields<NoArguments>& FieldsOf(yaml::Tag<NoArguments>) {
  static const yaml::Fields<NoArguments> fields("mcp.NoArguments", {});
  return fields;
}

const yaml::Fields<GuideArguments>& FieldsOf(yaml::Tag<GuideArguments>) {
  static const yaml::Fields<GuideArguments> fields("mcp.GuideArguments", {
      yaml::Field<&GuideArguments::topic>("topic"),
  });
  return fields;
}

const yaml::Fields<ListSchemasArguments>& FieldsOf(yaml::Tag<ListSchemasArguments>) {
  static const yaml::Fields<ListSchemasArguments> fields("mcp.ListSchemasArguments", {
      yaml::Field<&ListSchemasArguments::kind>("kind"),
      yaml::Field<&ListSchemasArguments::group>("group"),
      yaml::Field<&ListSchemasArguments::connection>("connection"),
      yaml::Field<&ListSchemasArguments::package>("package"),
  });
  return fields;
}

const yaml::Fields<GetSchemaArguments>& FieldsOf(yaml::Tag<GetSchemaArguments>) {
  static const yaml::Fields<GetSchemaArguments> fields("mcp.GetSchemaArguments", {
      yaml::Field<&GetSchemaArguments::name>("name"),
  });
  return fields;
}

const yaml::Fields<ListTypesArguments>& FieldsOf(yaml::Tag<ListTypesArguments>) {
  static const yaml::Fields<ListTypesArguments> fields("mcp.ListTypesArguments", {
      yaml::Field<&ListTypesArguments::category>("category"),
  });
  return fields;
}

const yaml::Fields<ValidateArguments>& FieldsOf(yaml::Tag<ValidateArguments>) {
  static const yaml::Fields<ValidateArguments> fields("mcp.ValidateArguments", {
      yaml::Field<&ValidateArguments::yaml>("yaml"),
      yaml::Field<&ValidateArguments::schema_name>("schemaName"),
  });
  return fields;
}

const yaml::Fields<DomainArguments>& FieldsOf(yaml::Tag<DomainArguments>) {
  static const yaml::Fields<DomainArguments> fields("mcp.DomainArguments", {
      yaml::Field<&DomainArguments::name>("name"),
      yaml::Field<&DomainArguments::feature>("feature"),
  });
  return fields;
}

}  // namespace plivex::mcp
