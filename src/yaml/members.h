#pragma once

// Reading the members of a JSON object that came from outside (a request
// body, a tool's or prompt's arguments) into a record through its field
// table (record.h). The peers on each side have always been answered their
// own way, so what differs between them is chosen by the rules below.

#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "yaml/json_form.h"
#include "yaml/record.h"

namespace plivex::yaml {

struct MemberRules {
  // A member matches a field whose key equals its own in simple case
  // folding, not only the one it names exactly.
  bool fold_case = false;
  // A null member reads as an absent one; otherwise it is refused with
  //   json: cannot unmarshal null into field <key>
  bool null_is_absent = true;
  // A field reader's message about the value alone
  //   json: cannot unmarshal number into Go value of type string
  // names the member instead:
  //   json: cannot unmarshal number into field <key> of type string
  bool name_field = false;
};

// Reads the object's members into `out` field by field in table order, so
// that the first fault reported is the same whatever order the members come
// in. Members that are no field are ignored; so are inline fields. The JSON
// object keeps each key once, so only folded letter case lets two members
// match one field: both are read in member order, the last written
// counting. The first fault ends the reading (kind kInvalid).
template <typename R>
Status DecodeMembers(const json::Object& object, R& out, const MemberRules& rules);

// ---------------------------------------------------------------------------
// Implementation.

namespace detail {

Error NullMember(std::string_view key);
Error MemberFault(const Error& fault, std::string_view key, bool name_field);

template <typename R>
Status DecodeMember(const FieldSpec<R>& field, const json::Value& value, R& out, const MemberRules& rules) {
  if (value.is_null()) {
    if (rules.null_is_absent) return {};
    return Fail(NullMember(field.json_key));
  }
  JsonReader reader;
  field.decode_json(reader, value, out);
  if (Status read = reader.Finish(); !read) return Fail(MemberFault(read.error(), field.json_key, rules.name_field));
  return {};
}

}  // namespace detail

template <typename R>
Status DecodeMembers(const json::Object& object, R& out, const MemberRules& rules) {
  for (const FieldSpec<R>& field : FieldsOf(Tag<R>{}).specs()) {
    if (field.is_inline || field.json_key.empty()) continue;
    if (!rules.fold_case) {
      const json::Value* value = object.Find(field.json_key);
      if (value == nullptr) continue;
      if (Status read = detail::DecodeMember(field, *value, out, rules); !read) return read;
      continue;
    }
    for (const json::Member& member : object) {
      if (!detail::EqualFoldKey(field.json_key, member.key)) continue;
      if (Status read = detail::DecodeMember(field, member.value, out, rules); !read) return read;
    }
  }
  return {};
}

}  // namespace plivex::yaml
