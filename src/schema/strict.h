#pragma once

// The strict key check of the schema file: the top level, `options`, each
// property and `options.service` reject keys they do not know, naming the
// first such key with its line. Nested records below them stay lenient.

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "base/error.h"
#include "yaml/node.h"
#include "yaml/record.h"

namespace plivex::schema {

// Fails with "line %d: unknown field %q in %s" (the key's line, the key, the
// record's name) for the first key of a mapping, in written order, that
// `known` refuses. A node that is not a mapping passes.
Status CheckKeys(const yaml::Node& node, std::string_view type_name,
                 const std::function<bool(std::string_view)>& known);

// CheckKeys against the YAML keys of R's field table plus `extra`.
template <yaml::Record R>
Status CheckUnknownFields(const yaml::Node& node, std::string_view type_name,
                          std::initializer_list<std::string_view> extra = {}) {
  const yaml::Fields<R>& fields = FieldsOf(yaml::Tag<R>{});
  return CheckKeys(node, type_name, [&](std::string_view key) {
    return fields.HasYamlKey(key) || std::ranges::find(extra, key) != extra.end();
  });
}

}  // namespace plivex::schema
