/*
 * Builds the entries of a record's field table from a pointer to member given as a template
 * argument. Each entry carries small functions that read, write or test that one member, and since
 * the member is part of the function's type, they capture nothing. A Field entry handles its own
 * key, while an Inline entry looks a key up in the table of the held record and passes the work to
 * the entry found there. Writers receive the entry itself as an argument, so they see settings
 * chained on after the factory has returned.
 */
#pragma once

// The factories of field-table entries (record.h), for the source file that
// defines a record's table:
//
//   yaml::Field<&ApiOptions::per_page>("perPage").OmitEmpty()
//       a field under one key for YAML and JSON;
//   yaml::Inline<&CodegenLaravelTarget::settings>()
//       a record whose keys are read and written at the level of the record
//       that holds it (no key of its own).

#include <string_view>

#include "yaml/decode.h"
#include "yaml/encode.h"
#include "yaml/json_form.h"
#include "yaml/json_text.h"
#include "yaml/record.h"

namespace plivex::yaml {
namespace detail {

// Splits a pointer-to-member type into its class and value type. The general template has no body,
// so an argument of another kind does not compile.
template <typename M>
struct MemberOf;
template <typename C, typename V>
struct MemberOf<V C::*> {
  using Class = C;
  using Type = V;
};

// For &Index::name this is the record, Index; TypeOf gives the type of the member, std::string.
template <auto Member>
using ClassOf = typename MemberOf<decltype(Member)>::Class;
template <auto Member>
using TypeOf = typename MemberOf<decltype(Member)>::Type;

// The JSON form and the JSON text leave out the same members.
template <typename V>
bool LeftOutOfJson(json::FieldMode mode, const V& value) {
  // With a mode that matches neither test, such as kAlways, the member is written whatever it
  // holds.
  return (mode == json::FieldMode::kWhenSet && IsAbsent(value)) ||
         (mode == json::FieldMode::kWhenNotEmpty && IsJsonEmpty(value));
}

}  // namespace detail

template <auto Member>
FieldSpec<detail::ClassOf<Member>> Field(std::string_view key) {
  using R = detail::ClassOf<Member>;
  using V = detail::TypeOf<Member>;
  // OmitEmpty, JsonMode and the like act on the entry after this function returns, so the lambdas
  // must read the key and the modes from self and not from values known here.
  FieldSpec<R> field;
  field.yaml_key = key;
  field.json_key = key;
  field.json_type = detail::JsonSchemaType<V>();
  field.decode_yaml = [](Decoder& decoder, const Node& node, R& record) { decoder.Unmarshal(node, record.*Member); };
  field.is_zero = [](const R& record) { return IsZero(record.*Member); };
  field.encode_yaml = [](const R& record, const FieldSpec<R>& self, Node& mapping) -> Status {
    // Leaving a field out counts as success and does not touch the mapping. Without OmitEmpty an
    // absent optional is still written, as null.
    if (self.yaml_omit_empty && IsZero(record.*Member)) return {};
    auto node = Encode(record.*Member);
    if (!node) return Fail(node.error());
    mapping.Add(self.yaml_key, std::move(*node));
    return {};
  };
  field.encode_json = [](const R& record, const FieldSpec<R>& self, json::Object& object) -> Status {
    const V& value = record.*Member;
    if (detail::LeftOutOfJson(self.json_mode, value)) return {};
    auto encoded = EncodeJson(value);
    if (!encoded) return Fail(encoded.error());
    object.Set(std::string(self.json_key), std::move(*encoded));
    return {};
  };
  field.append_json = [](const R& record, const FieldSpec<R>& self, JsonMembers& members) -> Status {
    const V& value = record.*Member;
    // Has to come before Start, since a member that is left out must not put its key in the text.
    if (detail::LeftOutOfJson(self.json_mode, value)) return {};
    return AppendJson(members.Start(self.json_key), value, members.depth());
  };
  field.decode_json = [](JsonReader& reader, const json::Value& json, R& record) { reader.Read(json, record.*Member); };
  return field;
}

template <auto Member>
FieldSpec<detail::ClassOf<Member>> Inline() {
  using R = detail::ClassOf<Member>;
  using S = detail::TypeOf<Member>;
  static_assert(Record<S>, "an inline field must be a record with a table");
  // A decoding hook takes a whole node, but an inline record is handed one key at a time.
  static_assert(!detail::YamlDecodeHook<S>, "an inline record cannot have a decoding hook");
  FieldSpec<R> field;
  field.is_inline = true;
  field.inline_yaml_keys = []() -> const std::vector<std::string_view>& { return FieldsOf(Tag<S>{}).yaml_keys(); };
  // Returns whether the key was taken; on false the caller can try elsewhere. The record's own
  // keys come before those of records inlined into it.
  field.decode_yaml_key = [](Decoder& decoder, std::string_view key, const Node& node, R& record) {
    const Fields<S>& fields = FieldsOf(Tag<S>{});
    if (const FieldSpec<S>* inner = fields.FindYaml(key)) {
      inner->decode_yaml(decoder, node, record.*Member);
      return true;
    }
    for (const FieldSpec<S>* inner : fields.inline_specs()) {
      if (inner->decode_yaml_key(decoder, key, node, record.*Member)) return true;
    }
    return false;
  };
  field.is_zero = [](const R& record) { return IsZero(record.*Member); };
  field.encode_yaml = [](const R& record, const FieldSpec<R>&, Node& mapping) -> Status {
    for (const FieldSpec<S>& inner : FieldsOf(Tag<S>{}).specs()) {
      // An inline entry has no key either, yet its members must be written, so an empty key alone
      // is no reason to skip.
      if (inner.yaml_key.empty() && !inner.is_inline) continue;
      // The same mapping is passed down, which puts the inner keys at the outer level.
      if (Status status = inner.encode_yaml(record.*Member, inner, mapping); !status) return status;
    }
    return {};
  };
  field.encode_json = [](const R& record, const FieldSpec<R>&, json::Object& object) -> Status {
    for (const FieldSpec<S>& inner : FieldsOf(Tag<S>{}).specs()) {
      if (inner.json_key.empty() && !inner.is_inline) continue;
      if (Status status = inner.encode_json(record.*Member, inner, object); !status) return status;
    }
    return {};
  };
  field.decode_json_key = [](JsonReader& reader, std::string_view key, const json::Value& json, R& record) {
    const Fields<S>& fields = FieldsOf(Tag<S>{});
    const FieldSpec<S>* match = fields.FindJson(key);
    // Runs only when no key matches exactly; the first entry in table order that matches in
    // another letter case is then taken.
    for (const FieldSpec<S>& inner : fields.specs()) {
      if (match != nullptr) break;
      if (!inner.is_inline && !inner.json_key.empty() && detail::EqualFoldKey(inner.json_key, key)) match = &inner;
    }
    if (match != nullptr) {
      // Puts the key on the reader's path for error messages. The pop must follow, or later errors
      // would carry this key too.
      reader.PushField(match->json_key);
      match->decode_json(reader, json, record.*Member);
      reader.PopField();
      return true;
    }
    for (const FieldSpec<S>* inner : fields.inline_specs()) {
      if (inner->decode_json_key(reader, key, json, record.*Member)) return true;
    }
    return false;
  };
  return field;
}

}  // namespace plivex::yaml
