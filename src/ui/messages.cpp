/*
 * Turns the text of a request body into a typed record, and holds the tables that tie record
 * members to JSON keys. A body is parsed under the limits below; then the record either reads the
 * JSON value itself or is filled through its table and rules. Each table is a function-local
 * static behind an overload of FieldsOf picked by its tag argument, so it is built on first use
 * and shared from then on. DecodeRequest is only declared in the header, so other source files can
 * decode just the records instantiated here.
 */
#include "ui/messages.h"

#include <fmt/format.h>

#include "json/decode.h"
#include "yaml/fields.h"

namespace plivex::ui {

// What the largest request needs: a row of a few thousand columns, a schema
// definition of some hundred properties, a handful of levels deep. A body
// beyond that is refused as soon as reading passes the limit, before it
// costs memory and time in proportion to its size.
constexpr json::Limits kRequestLimits = {.max_depth = 32, .max_values = 20'000};

// The branch is chosen at compile time: a record with a DecodeJson, such as RowRequest, discards
// the else part and therefore needs neither kRules nor a field table. Both branches wrap a
// reader's error under the same prefix and kind, so callers can treat a syntax error and a wrong
// member alike.
template <typename R>
Result<R> DecodeRequest(std::string_view body) {
  Result<json::Value> value = json::Decode(body, json::Trailing::kReject, kRequestLimits);
  if (!value) return Fail(Error::Wrap("invalid JSON", value.error(), ErrorKind::kInvalid));
  R request{};
  if constexpr (yaml::detail::JsonDecodeHook<R>) {
    if (Status read = request.DecodeJson(*value); !read) {
      return Fail(Error::Wrap("invalid JSON", read.error(), ErrorKind::kInvalid));
    }
    return request;
  } else {
    // Null returns the record with its default members, so a QueryRequest then has an empty sql. A
    // record with its own DecodeJson gets the null passed to it and decides for itself.
    if (value->is_null()) return request;
    // as_object below is reached only with an object; a body such as [1] is well-formed JSON but
    // stops here.
    if (!value->is_object()) {
      return Fail(fmt::format("invalid JSON: json: cannot unmarshal {} into an object", json::TypeName(value->type())),
                  ErrorKind::kInvalid);
    }
    if (Status read = yaml::DecodeMembers(value->as_object(), request, R::kRules); !read) {
      return Fail(Error::Wrap("invalid JSON", read.error(), ErrorKind::kInvalid));
    }
    return request;
  }
}

// Appends one pair per member in the order of the decoded object and stops at the first value of
// another type. On failure the pairs read before it stay in values, but DecodeRequest then returns
// the error and not the record. The loop does not look for repeated keys itself.
Status RowRequest::DecodeJson(const json::Value& value) {
  // Clearing first makes the result depend on this value alone, also when the record held columns
  // before.
  values.clear();
  if (value.is_null()) return {};
  if (!value.is_object()) return Fail("json: a row is an object", ErrorKind::kInvalid);
  for (const json::Member& member : value.as_object()) {
    if (member.value.is_null()) {
      // No value stands for NULL and is distinct from empty text: {"a":null,"c":""} gives a
      // without a value and c with "".
      values.emplace_back(member.key, std::nullopt);
    } else if (member.value.is_string()) {
      values.emplace_back(member.key, member.value.as_string());
    } else {
      // Numbers and booleans are refused rather than turned into text, so {"a":1} fails with an
      // error naming column a.
      return Fail(fmt::format("json: the value of column {} is neither text nor null", member.key),
                  ErrorKind::kInvalid);
    }
  }
  return {};
}

// A new request record needs its own line here, or calls from other source files fail to link.
template Result<CreateSchemaRequest> DecodeRequest<CreateSchemaRequest>(std::string_view);
template Result<UpdateSchemaRequest> DecodeRequest<UpdateSchemaRequest>(std::string_view);
template Result<CredentialsRequest> DecodeRequest<CredentialsRequest>(std::string_view);
template Result<QueryRequest> DecodeRequest<QueryRequest>(std::string_view);
template Result<RowRequest> DecodeRequest<RowRequest>(std::string_view);

// The quoted names are the keys clients send, so raw_yaml can be renamed in C++ without changing
// the API, but "rawYaml" cannot. definition is an optional, which lets a request without one be
// told from one with an empty definition.
const yaml::Fields<CreateSchemaRequest>& FieldsOf(yaml::Tag<CreateSchemaRequest>) {
  static const yaml::Fields<CreateSchemaRequest> fields("ui.CreateSchemaRequest", {
      yaml::Field<&CreateSchemaRequest::name>("name"),
      yaml::Field<&CreateSchemaRequest::group>("group"),
      yaml::Field<&CreateSchemaRequest::raw_yaml>("rawYaml"),
      yaml::Field<&CreateSchemaRequest::definition>("definition"),
  });
  return fields;
}

const yaml::Fields<UpdateSchemaRequest>& FieldsOf(yaml::Tag<UpdateSchemaRequest>) {
  static const yaml::Fields<UpdateSchemaRequest> fields("ui.UpdateSchemaRequest", {
      yaml::Field<&UpdateSchemaRequest::raw_yaml>("rawYaml"),
  });
  return fields;
}

// These keys are matched under the record's own kRules, which fold case, so "Host" fills host as
// well, and which do not take a null member as absent. port is held as text.
const yaml::Fields<CredentialsRequest>& FieldsOf(yaml::Tag<CredentialsRequest>) {
  static const yaml::Fields<CredentialsRequest> fields("ui.CredentialsRequest", {
      yaml::Field<&CredentialsRequest::host>("host"),
      yaml::Field<&CredentialsRequest::port>("port"),
      yaml::Field<&CredentialsRequest::user>("user"),
      yaml::Field<&CredentialsRequest::dbname>("dbname"),
      yaml::Field<&CredentialsRequest::pass>("pass"),
  });
  return fields;
}

const yaml::Fields<QueryRequest>& FieldsOf(yaml::Tag<QueryRequest>) {
  static const yaml::Fields<QueryRequest> fields("ui.QueryRequest", {
      yaml::Field<&QueryRequest::sql>("sql"),
  });
  return fields;
}

// schemasDir has no OmitEmpty and is written even when empty; the other three keys are left out
// when they have nothing to say.
const yaml::Fields<ConfigAnswer>& FieldsOf(yaml::Tag<ConfigAnswer>) {
  static const yaml::Fields<ConfigAnswer> fields("ui.ConfigAnswer", {
      yaml::Field<&ConfigAnswer::schemas_dir>("schemasDir"),
      yaml::Field<&ConfigAnswer::locales>("locales").OmitEmpty(),
      yaml::Field<&ConfigAnswer::default_locale>("defaultLocale").OmitEmpty(),
      yaml::Field<&ConfigAnswer::driver>("driver").OmitEmpty(),
  });
  return fields;
}

// Inline puts the summary's keys on the same level as the ones below, so a key added to the
// SchemaSummary table must not be definition, rawYaml or propertyOrder.
const yaml::Fields<SchemaAnswer>& FieldsOf(yaml::Tag<SchemaAnswer>) {
  static const yaml::Fields<SchemaAnswer> fields("ui.SchemaAnswer", {
      yaml::Inline<&SchemaAnswer::summary>(),
      yaml::Field<&SchemaAnswer::definition>("definition"),
      yaml::Field<&SchemaAnswer::raw_yaml>("rawYaml"),
      yaml::Field<&SchemaAnswer::property_order>("propertyOrder").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<SavedAnswer>& FieldsOf(yaml::Tag<SavedAnswer>) {
  static const yaml::Fields<SavedAnswer> fields("ui.SavedAnswer", {
      yaml::Field<&SavedAnswer::file_path>("filePath"),
      yaml::Field<&SavedAnswer::name>("name"),
  });
  return fields;
}

const yaml::Fields<DeletedAnswer>& FieldsOf(yaml::Tag<DeletedAnswer>) {
  static const yaml::Fields<DeletedAnswer> fields("ui.DeletedAnswer", {
      yaml::Field<&DeletedAnswer::deleted>("deleted"),
  });
  return fields;
}

// connected is written when false too, so a client can read it without testing for the key.
const yaml::Fields<ConnectionAnswer>& FieldsOf(yaml::Tag<ConnectionAnswer>) {
  static const yaml::Fields<ConnectionAnswer> fields("ui.ConnectionAnswer", {
      yaml::Field<&ConnectionAnswer::name>("name"),
      yaml::Field<&ConnectionAnswer::driver>("driver"),
      yaml::Field<&ConnectionAnswer::connected>("connected"),
  });
  return fields;
}

// The keys equal those of CredentialsRequest except for pass, so an answer sent back as a request
// leaves the stored password as it is.
const yaml::Fields<CredentialsAnswer>& FieldsOf(yaml::Tag<CredentialsAnswer>) {
  static const yaml::Fields<CredentialsAnswer> fields("ui.CredentialsAnswer", {
      yaml::Field<&CredentialsAnswer::host>("host"),
      yaml::Field<&CredentialsAnswer::port>("port"),
      yaml::Field<&CredentialsAnswer::user>("user"),
      yaml::Field<&CredentialsAnswer::dbname>("dbname"),
  });
  return fields;
}

// error appears only when the optional holds a value, while ok is written either way.
const yaml::Fields<PingAnswer>& FieldsOf(yaml::Tag<PingAnswer>) {
  static const yaml::Fields<PingAnswer> fields("ui.PingAnswer", {
      yaml::Field<&PingAnswer::error>("error").JsonMode(json::FieldMode::kWhenSet),
      yaml::Field<&PingAnswer::ok>("ok"),
  });
  return fields;
}

}  // namespace plivex::ui

namespace plivex::project {

// This overload stands in the record's own namespace because argument-dependent lookup finds it
// there through yaml::Tag<SchemaSummary>. The table serves both the schema list and the inlined
// part of SchemaAnswer, so a change here shows in both. The counts are written even when zero.
const yaml::Fields<SchemaSummary>& FieldsOf(yaml::Tag<SchemaSummary>) {
  static const yaml::Fields<SchemaSummary> fields("project.SchemaSummary", {
      yaml::Field<&SchemaSummary::name>("name"),
      yaml::Field<&SchemaSummary::kind>("kind"),
      yaml::Field<&SchemaSummary::group>("group"),
      yaml::Field<&SchemaSummary::table>("table"),
      yaml::Field<&SchemaSummary::property_count>("propertyCount"),
      yaml::Field<&SchemaSummary::association_count>("associationCount"),
      yaml::Field<&SchemaSummary::value_count>("valueCount"),
      yaml::Field<&SchemaSummary::package>("package").OmitEmpty(),
      yaml::Field<&SchemaSummary::file_path>("filePath"),
  });
  return fields;
}

// changes has no OmitEmpty, so its key is there for an empty list too.
const yaml::Fields<VersionChanges>& FieldsOf(yaml::Tag<VersionChanges>) {
  static const yaml::Fields<VersionChanges> fields("project.VersionChanges", {
      yaml::Field<&VersionChanges::version>("version"),
      yaml::Field<&VersionChanges::timestamp>("timestamp"),
      yaml::Field<&VersionChanges::changes>("changes"),
  });
  return fields;
}

}  // namespace plivex::project
