/*
 * Ties the members of each argument record to the JSON keys, descriptions and required marks that
 * clients see in the listings. Overload resolution on the yaml::Tag parameter picks the table, so
 * code that knows only the record type can find it. Each table is a function-local static: the
 * first call builds it, which the language makes thread-safe, and later calls return the same
 * object, so callers may keep the reference.
 */
#include "mcp/messages.h"

#include "yaml/fields.h"

namespace plivex::mcp {

const yaml::Fields<NoArguments>& FieldsOf(yaml::Tag<NoArguments>) {
  // The empty list still gives the record a table, so an operation without arguments is listed and
  // decoded the same way as the others.
  static const yaml::Fields<NoArguments> fields("mcp.NoArguments", {});
  return fields;
}

const yaml::Fields<GuideArguments>& FieldsOf(yaml::Tag<GuideArguments>) {
  static const yaml::Fields<GuideArguments> fields("mcp.GuideArguments", {
      yaml::Field<&GuideArguments::topic>("topic").Describe(
          "Filter by topic. Options: overview, schema-format, types, associations, compound, options, policies, "
          "config, best-practices. Omit for all sections."),
  });
  return fields;
}

const yaml::Fields<ListSchemasArguments>& FieldsOf(yaml::Tag<ListSchemasArguments>) {
  // None of the filters is marked required. One that is left out keeps the record's empty string,
  // so a handler cannot tell it from a filter sent as "".
  static const yaml::Fields<ListSchemasArguments> fields("mcp.ListSchemasArguments", {
      yaml::Field<&ListSchemasArguments::kind>("kind").Describe("Filter by schema kind: object, enum, pivot"),
      yaml::Field<&ListSchemasArguments::group>("group").Describe("Filter by group name (e.g. blog, system, shop)"),
      yaml::Field<&ListSchemasArguments::connection>("connection").Describe("Filter by connection name"),
      yaml::Field<&ListSchemasArguments::package>("package").Describe(
          "Filter by package name (e.g. sso-pkg). Use 'project' for project-owned schemas only"),
  });
  return fields;
}

const yaml::Fields<GetSchemaArguments>& FieldsOf(yaml::Tag<GetSchemaArguments>) {
  static const yaml::Fields<GetSchemaArguments> fields("mcp.GetSchemaArguments", {
      yaml::Field<&GetSchemaArguments::name>("name")
          .Describe("Schema name in PascalCase (e.g. Post, Customer, PostStatus)")
          .Required(),
  });
  return fields;
}

const yaml::Fields<ListTypesArguments>& FieldsOf(yaml::Tag<ListTypesArguments>) {
  static const yaml::Fields<ListTypesArguments> fields("mcp.ListTypesArguments", {
      yaml::Field<&ListTypesArguments::category>("category")
          .Describe("Filter by category: builtin, compound, simple, enum"),
  });
  return fields;
}

const yaml::Fields<ValidateArguments>& FieldsOf(yaml::Tag<ValidateArguments>) {
  // The key schemaName fills the member schema_name. Clients see only the key, so renaming the
  // member changes nothing for them, while renaming the key breaks their calls.
  static const yaml::Fields<ValidateArguments> fields("mcp.ValidateArguments", {
      yaml::Field<&ValidateArguments::yaml>("yaml").Describe("YAML content of the schema to validate").Required(),
      yaml::Field<&ValidateArguments::schema_name>("schemaName")
          .Describe("Name for the schema in PascalCase (default: Untitled)"),
  });
  return fields;
}

const yaml::Fields<DomainArguments>& FieldsOf(yaml::Tag<DomainArguments>) {
  // Neither key is marked required because either one can stand for the other. An object with
  // neither still decodes, to two empty strings, and choosing between them is left to the handler.
  static const yaml::Fields<DomainArguments> fields("mcp.DomainArguments", {
      yaml::Field<&DomainArguments::name>("name").Describe(
          "Exact domain pack name (e.g. 'ecommerce', 'restaurant', 'chat', 'task-management', 'crm'). Omit when "
          "using 'feature' for fuzzy match."),
      yaml::Field<&DomainArguments::feature>("feature").Describe(
          "Free-text feature description. When set, the tool picks the best-matching domain pack via keyword "
          "scoring. Ignored when 'name' is provided."),
  });
  return fields;
}

const yaml::Fields<CreateSchemaPromptArguments>& FieldsOf(yaml::Tag<CreateSchemaPromptArguments>) {
  static const yaml::Fields<CreateSchemaPromptArguments> fields("mcp.CreateSchemaPromptArguments", {
      yaml::Field<&CreateSchemaPromptArguments::description>("description")
          .Describe("What model to create (e.g. 'product with name, price, and category relation')")
          .Required(),
  });
  return fields;
}

const yaml::Fields<AddPropertyPromptArguments>& FieldsOf(yaml::Tag<AddPropertyPromptArguments>) {
  // Both values end up in the text that AddPropertyText builds; `schema` is also its lookup key,
  // so it has to match the name of a loaded schema.
  static const yaml::Fields<AddPropertyPromptArguments> fields("mcp.AddPropertyPromptArguments", {
      yaml::Field<&AddPropertyPromptArguments::schema>("schema")
          .Describe("Schema name in PascalCase (e.g. Product, User)")
          .Required(),
      yaml::Field<&AddPropertyPromptArguments::description>("description")
          .Describe("What property to add (e.g. 'email address field', 'relation to Category')")
          .Required(),
  });
  return fields;
}

const yaml::Fields<ReviewSchemaPromptArguments>& FieldsOf(yaml::Tag<ReviewSchemaPromptArguments>) {
  static const yaml::Fields<ReviewSchemaPromptArguments> fields("mcp.ReviewSchemaPromptArguments", {
      yaml::Field<&ReviewSchemaPromptArguments::schema>("schema")
          .Describe("Schema name in PascalCase (e.g. Product, User)")
          .Required(),
  });
  return fields;
}

}  // namespace plivex::mcp
