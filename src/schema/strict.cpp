/*
 * Walks a mapping's keys in written order and fails on the first one the caller's predicate
 * refuses.
 */
#include "schema/strict.h"

#include <fmt/format.h>

#include <cstddef>
#include <vector>

#include "base/format.h"

namespace plivex::schema {

Status CheckKeys(const yaml::Node& node, std::string_view type_name,
                 const std::function<bool(std::string_view)>& known) {
  if (node.kind != yaml::Kind::kMapping) return {};
  const std::vector<yaml::Node>& children = node.children();
  // Keys and values alternate among the children, hence steps of two.
  for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
    const yaml::Node& key = children[i];
    // An alias key is judged by its target's text.
    const std::string& text = yaml::ResolveAlias(key).value;
    if (known(text)) continue;
    return Fail(fmt::format("line {}: unknown field {} in {}", key.line, Quote(text), type_name), ErrorKind::kInvalid);
  }
  return {};
}

}  // namespace plivex::schema
