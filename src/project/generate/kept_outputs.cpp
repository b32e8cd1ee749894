#include "project/generate/kept_outputs.h"

#include <cctype>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/parallel.h"
#include "json/encode.h"
#include "lock/lock_file.h"
#include "naming/naming.h"
#include "schema/options.h"

namespace plivex::project {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Calls `each` with every identifier token of `text`, lower-cased, until it
// returns true; whether one did.
template <typename Each>
bool AnyToken(std::string_view text, Each each) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && !IdentifierChar(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && IdentifierChar(text[at])) ++at;
    if (at > start && each(Lower(text.substr(start, at - start)))) return true;
  }
  return false;
}

// The whole current definition as text; "" when it cannot be encoded (then
// the schema is made again).
std::string TextOf(const schema::LoadedSchema& schema) {
  Result<json::Value> value = schema.EncodeJson();
  if (!value) return {};
  Result<std::string> text = json::Encode(*value);
  return text ? std::move(*text) : std::string();
}

}  // namespace

std::set<std::string> SchemasAround(const schema::SchemaCollection& current, const lock::SnapshotMap* previous,
                                    const std::set<std::string>& changed) {
  // Every form of every schema's name, current or previous, to its name.
  std::unordered_map<std::string, std::vector<std::string>> named;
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
    AnyToken(text, [&](const std::string& token) {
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
  std::set<std::string> forms;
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
    names_one[i] = text.empty() || AnyToken(text, [&](const std::string& token) { return forms.contains(token); });
  });
  std::set<std::string> remade = std::move(around);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (names_one[i] != 0) remade.insert(listed[i]->first);
  }
  return remade;
}

}  // namespace plivex::project
