#include "project/generate/kept_outputs.h"

#include <cctype>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/parallel.h"
#include "json/encode.h"
#include "lock/lock_file.h"
#include "naming/naming.h"
#include "schema/options.h"
#include "yaml/json_text.h"

namespace plivex::project {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Calls `each` with every identifier token of `text`, lower-cased, until it
// returns true; whether one did. The text is lower-cased once, not token by
// token: a project's definitions hold millions of tokens.
template <typename Each>
bool AnyToken(std::string_view text, Each each) {
  const std::string lower = Lower(text);
  std::size_t at = 0;
  while (at < lower.size()) {
    while (at < lower.size() && !IdentifierChar(lower[at])) ++at;
    const std::size_t start = at;
    while (at < lower.size() && IdentifierChar(lower[at])) ++at;
    if (at > start && each(std::string_view(lower).substr(start, at - start))) return true;
  }
  return false;
}

// A hash that finds std::string keys by string_view too.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The whole current definition as text; "" when it cannot be encoded (then
// the schema is made again). Written straight from the field tables where
// they allow it (the tree of every schema was most of what the walk cost):
// the same keys and values, and where the definition and its origin share
// a key, both values, so a name is never missed.
std::string TextOf(const schema::LoadedSchema& schema) {
  if (yaml::JsonTextWritable<schema::SchemaDefinition>() && yaml::JsonTextWritable<schema::SchemaOrigin>()) {
    std::string text;
    yaml::JsonMembers members(text, 1);
    if (yaml::AppendJsonMembers(members, static_cast<const schema::SchemaDefinition&>(schema)) &&
        yaml::AppendJsonMembers(members, static_cast<const schema::SchemaOrigin&>(schema))) {
      return text.empty() ? std::string("{}") : text;
    }
  }
  Result<json::Value> value = schema.EncodeJson();
  if (!value) return {};
  Result<std::string> text = json::Encode(*value);
  return text ? std::move(*text) : std::string();
}

}  // namespace

std::set<std::string> SchemasAround(const schema::SchemaCollection& current, const lock::SnapshotMap* previous,
                                    const std::set<std::string>& changed) {
  // Every form of every schema's name, current or previous, to its name.
  std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> named;
  const auto add_forms = [&](const std::string& name, std::string_view table) {
    for (std::string form : {Lower(name), Lower(naming::ToSnakeCase(name)), Lower(naming::ToTableName(name)),
                             Lower(table)}) {
      if (form.empty()) continue;
      std::vector<std::string>& names = named[std::move(form)];
      if (names.empty() || names.back() != name) names.push_back(name);
    }
  };
  for (const auto& [name, schema] : current) add_forms(name, schema::GetTableName(schema.options));
  if (previous != nullptr) {
    for (const auto& [name, snapshot] : *previous) add_forms(name, {});
  }
  // The changed schemas and those they name, as they are and as they were.
  std::set<std::string> around = changed;
  const auto take_named = [&](std::string_view text) {
    AnyToken(text, [&](std::string_view token) {
      if (auto it = named.find(token); it != named.end()) around.insert(it->second.begin(), it->second.end());
      return false;
    });
  };
  lock::SnapshotMap was;
  for (const std::string& name : changed) {
    if (auto it = current.find(name); it != current.end()) take_named(TextOf(it->second));
    if (previous != nullptr) {
      if (auto it = previous->find(name); it != previous->end()) was.emplace(name, it->second);
    }
  }
  for (const lock::SchemaText& text : lock::EncodeSchemaTexts(was)) take_named(text.text);
  // Their forms, as tokens to look for.
  std::set<std::string, std::less<>> forms;
  for (const auto& [form, names] : named) {
    for (const std::string& name : names) {
      if (around.contains(name)) {
        forms.insert(form);
        break;
      }
    }
  }
  // Every current schema that names any of them.
  std::vector<const std::pair<const std::string, schema::LoadedSchema>*> listed;
  listed.reserve(current.size());
  for (const auto& entry : current) listed.push_back(&entry);
  std::vector<char> names_one(listed.size(), 0);
  ParallelFor(listed.size(), [&](std::size_t i) {
    if (around.contains(listed[i]->first)) return;
    const std::string text = TextOf(listed[i]->second);
    names_one[i] = text.empty() || AnyToken(text, [&](std::string_view token) { return forms.contains(token); });
  });
  std::set<std::string> remade = std::move(around);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (names_one[i] != 0) remade.insert(listed[i]->first);
  }
  return remade;
}

}  // namespace plivex::project
