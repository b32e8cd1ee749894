#include "generator/parts/part_cache.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/md5.h"
#include "base/parallel.h"
#include "json/encode.h"
#include "yaml/json_form.h"
#include "yaml/json_text.h"
#include "yaml/value.h"

namespace plivex::generator {
namespace {

// The first line of a cache file; a file of another form is read as empty.
constexpr std::string_view kMagic = "plivex parts 1\n";
constexpr std::size_t kDigestSize = 32;

// A number in decimal at the start of `text`, taken off it.
std::optional<std::size_t> TakeNumber(std::string_view& text) {
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool IsDigest(std::string_view text) {
  return text.size() == kDigestSize && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The schema's whole form as loaded: the members of its definition and of
// its origin, and its property order, which the JSON form leaves out.
std::optional<std::string> DigestOf(const schema::LoadedSchema& schema) {
  std::string text;
  if (yaml::JsonTextWritable<schema::SchemaDefinition>() && yaml::JsonTextWritable<schema::SchemaOrigin>()) {
    yaml::JsonMembers definition(text, 1);
    if (!yaml::AppendJsonMembers(definition, static_cast<const schema::SchemaDefinition&>(schema))) return std::nullopt;
    text += '\n';
    yaml::JsonMembers origin(text, 1);
    if (!yaml::AppendJsonMembers(origin, static_cast<const schema::SchemaOrigin&>(schema))) return std::nullopt;
  } else {
    Result<json::Value> value = yaml::EncodeJson(schema);
    if (!value) return std::nullopt;
    Result<std::string> encoded = json::Encode(*value);
    if (!encoded) return std::nullopt;
    text = std::move(*encoded);
  }
  for (const std::string& name : schema.property_order) {
    text += '\n';
    text += name;
  }
  return Md5Hex(text);
}

void AddSql(PartKey& key, const std::optional<compound::FieldSQL>& sql) {
  if (!sql) {
    key.Add("-");
    return;
  }
  key.Add(sql->sql_type)
      .Add(fmt::format("{} {} {} {} {}", sql->length, sql->nullable, sql->is_unsigned, sql->precision, sql->scale))
      .Add(yaml::TypeName(sql->default_value))
      .Add(yaml::Format(sql->default_value));
}

}  // namespace

void PartCache::Parse(std::string_view bytes, PartCache& into) {
  if (!bytes.starts_with(kMagic)) return;
  bytes.remove_prefix(kMagic.size());
  // Each entry: "<key> <digest of the text> <size>\n<text>\n".
  while (!bytes.empty()) {
    const std::string_view key = bytes.substr(0, kDigestSize);
    if (!IsDigest(key) || bytes.size() < 2 * kDigestSize + 2 || bytes[kDigestSize] != ' ') return;
    bytes.remove_prefix(kDigestSize + 1);
    const std::string_view digest = bytes.substr(0, kDigestSize);
    if (!IsDigest(digest) || bytes[kDigestSize] != ' ') return;
    bytes.remove_prefix(kDigestSize + 1);
    const std::optional<std::size_t> size = TakeNumber(bytes);
    if (!size || bytes.empty() || bytes.front() != '\n') return;
    bytes.remove_prefix(1);
    if (bytes.size() < *size + 1 || bytes[*size] != '\n') return;
    const std::string_view text = bytes.substr(0, *size);
    bytes.remove_prefix(*size + 1);
    if (Md5Hex(text) != digest) continue;
    into.entries_.insert_or_assign(std::string(key), Entry{.text = std::string(text)});
  }
}

std::string PartCache::Serialize() const {
  std::lock_guard lock(mutex_);
  std::vector<const std::pair<const std::string, Entry>*> kept;
  std::size_t size = kMagic.size();
  for (const auto& entry : entries_) {
    if (!entry.second.used) continue;
    kept.push_back(&entry);
    size += entry.second.text.size() + 2 * kDigestSize + 24;
  }
  // In key order, so that the same parts give the same file.
  std::ranges::sort(kept, {}, [](const auto* entry) -> std::string_view { return entry->first; });
  std::string out;
  out.reserve(size);
  out += kMagic;
  for (const auto* entry : kept) {
    const std::string& text = entry->second.text;
    fmt::format_to(std::back_inserter(out), "{} {} {}\n", entry->first, Md5Hex(text), text.size());
    out += text;
    out += '\n';
  }
  return out;
}

std::optional<std::string> PartCache::Find(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(std::string(key));
  if (found == entries_.end()) return std::nullopt;
  found->second.used = true;
  return found->second.text;
}

void PartCache::Put(std::string key, std::string text) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::move(key), Entry{.text = std::move(text), .used = true});
}

std::size_t PartCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

SchemaDigests::SchemaDigests(const schema::SchemaCollection& schemas) {
  const auto listed = AddressesOf(schemas);
  std::vector<std::string> digests(listed.size());
  ParallelFor(listed.size(), [&](std::size_t i) { digests[i] = DigestOf(listed[i]->second).value_or(""); });
  digests_.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) digests_.emplace(listed[i]->first, std::move(digests[i]));
}

std::string_view SchemaDigests::Of(std::string_view name) const {
  auto found = digests_.find(name);
  return found == digests_.end() ? kAbsent : std::string_view(found->second);
}

std::string RegistryDigest(const compound::Registry* registry) {
  PartKey key("registry");
  if (registry == nullptr) return key.Add("none").Take();
  for (const auto& [name, type] : registry->CompoundTypes()) {
    key.Add("compound").Add(name).Add(fmt::format("{}", type.expand.size()));
    for (const compound::ExpandedField& field : type.expand) {
      key.Add(field.suffix).Add(field.enum_ref);
      AddSql(key, field.sql);
    }
  }
  for (const auto& [name, type] : registry->SimpleTypes()) {
    key.Add("simple").Add(name).Add(type.maps_to);
    AddSql(key, type.sql);
  }
  for (const auto& [name, values] : registry->Enums()) {
    key.Add("enum").Add(name).Add(fmt::format("{}", values.size()));
    for (const std::string& value : values) key.Add(value);
  }
  return key.Take();
}

std::vector<std::string_view> NamedSchemas(const schema::LoadedSchema& schema) {
  std::vector<std::string_view> names;
  if (!schema.target.empty()) names.emplace_back(schema.target);
  for (const std::string& side : schema.pivot_for) names.emplace_back(side);
  for (const auto& [name, property] : schema.properties) {
    if (!property.target.empty()) names.emplace_back(property.target);
    for (const std::string& target : property.targets) names.emplace_back(target);
    if (property.enum_field && !property.enum_field->string_ref.empty()) {
      names.emplace_back(property.enum_field->string_ref);
    }
  }
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

PartKey& PartKey::Add(std::string_view piece) {
  fmt::format_to(std::back_inserter(text_), "{}:", piece.size());
  text_ += piece;
  return *this;
}

bool PartKey::AddSchema(const schema::LoadedSchema& schema, const SchemaDigests& digests) {
  const std::string_view own = digests.Of(schema.name);
  if (own.empty() || own == SchemaDigests::kAbsent) return false;
  Add(schema.name).Add(own);
  for (std::string_view name : NamedSchemas(schema)) {
    const std::string_view digest = digests.Of(name);
    if (digest.empty()) return false;
    Add(name).Add(digest);
  }
  return true;
}

std::string PartKey::Take() const { return Md5Hex(text_); }

}  // namespace plivex::generator
