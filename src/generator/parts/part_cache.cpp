/*
 * Stores rendered text under digest keys, so that a later run can look it up instead of rendering
 * it. A caller builds a PartKey from framed pieces, passes the digest from Take to Find, and on a
 * miss renders the text and gives it to Put. Read loads an earlier file before that; Serialize or
 * Appended gives the bytes to store afterwards. Entries are views into file_ or owned_, and one
 * mutex guards the map. SchemaDigests supplies the schema digests that AddSchema puts into a key.
 */
#include "generator/parts/part_cache.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/md5.h"
#include "base/parallel.h"
#include "json/encode.h"
#include "yaml/json_form.h"
#include "yaml/json_text.h"
#include "yaml/value.h"

namespace plivex::generator {
namespace {

// MD5 as 32 lower-case hexadecimal digits, like Md5Hex, with the digest
// fetched once and a context per thread: a run takes tens of thousands of
// small digests on several threads, and the library's lookup of the digest
// on each call would cost more than the digest itself.
std::string Digest(std::string_view bytes) {
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  // A context holds the state of one digest in progress, so threads cannot share it.
  // EVP_DigestInit_ex2 starts it afresh on each call.
  thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                                     &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed fetch, for instance where the OpenSSL provider in use has no MD5, or a failed step
  // falls back to Md5Hex.
  if (md5 == nullptr || context == nullptr || EVP_DigestInit_ex2(context.get(), md5, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    return Md5Hex(bytes);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * length, '0');
  for (unsigned int i = 0; i < length; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return hex;
}

// The first line of a cache file; a file of another form is read as empty.
constexpr std::string_view kMagic = "plivex parts 1\n";
constexpr std::size_t kDigestSize = 32;

// A number in decimal at the start of `text`, taken off it.
std::optional<std::size_t> TakeNumber(std::string_view& text) {
  std::size_t value = 0;
  // from_chars takes no blank or sign for an unsigned type, and a number too large for size_t is
  // an error that leaves `text` untouched. "12:ab" gives 12 and leaves ":ab".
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
  return Digest(text);
}

// A missing field is one piece, "-", and a present one is four. The default's type name is a piece
// of its own, so that defaults which format alike but differ in type give different keys.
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

void PartCache::Read(std::string bytes) {
  std::lock_guard lock(mutex_);
  // The entries become views into file_, so the bytes are moved in before parsing, and Read has to
  // run once, before the cache is used.
  file_ = std::move(bytes);
  std::string_view rest = file_;
  // Set first and cleared at the end, so that each early return leaves the file marked as damaged.
  // An empty file is damaged too, having no first line; entries read before a bad one stay usable.
  damaged_ = true;
  if (!rest.starts_with(kMagic)) return;
  rest.remove_prefix(kMagic.size());
  // Each entry: "<key> <digest of the text> <size>\n<text>\n". The digests
  // are checked when a text is asked for, on the threads that ask.
  while (!rest.empty()) {
    const std::string_view key = rest.substr(0, kDigestSize);
    // The size test covers both digests and the blank after each, 66 bytes, so the index into the
    // second one below stays in range.
    if (!IsDigest(key) || rest.size() < 2 * kDigestSize + 2 || rest[kDigestSize] != ' ') return;
    rest.remove_prefix(kDigestSize + 1);
    const std::string_view digest = rest.substr(0, kDigestSize);
    if (!IsDigest(digest) || rest[kDigestSize] != ' ') return;
    rest.remove_prefix(kDigestSize + 1);
    const std::optional<std::size_t> size = TakeNumber(rest);
    if (!size || rest.empty() || rest.front() != '\n') return;
    rest.remove_prefix(1);
    if (rest.size() < *size + 1 || rest[*size] != '\n') return;
    // Of two entries with one key the later wins. That lets an appended part replace an earlier
    // one whose text failed its check in Find.
    entries_.insert_or_assign(key, Entry{.text = rest.substr(0, *size), .digest = digest});
    rest.remove_prefix(*size + 1);
  }
  damaged_ = false;
}

namespace {

void AppendEntry(std::string& out, std::string_view key, std::string_view text, std::string_view digest) {
  out += key;
  out += ' ';
  if (digest.empty()) {
    out += Digest(text);
  } else {
    out += digest;
  }
  fmt::format_to(std::back_inserter(out), " {}\n", text.size());
  out += text;
  out += '\n';
}

}  // namespace

std::string PartCache::Serialize() const {
  std::lock_guard lock(mutex_);
  std::vector<const std::pair<const std::string_view, Entry>*> kept;
  std::size_t size = kMagic.size();
  for (const auto& entry : entries_) {
    if (!entry.second.used) continue;
    kept.push_back(&entry);
    // Room for two digests, the text, and 24 bytes for two blanks, two line breaks and the digits
    // of the size. A text of 3 bytes reserves 91 and takes 72.
    size += entry.second.text.size() + 2 * kDigestSize + 24;
  }
  // In key order, so that the same parts give the same file.
  std::ranges::sort(kept, {}, [](const auto* entry) { return entry->first; });
  std::string out;
  out.reserve(size);
  out += kMagic;
  for (const auto* entry : kept) AppendEntry(out, entry->first, entry->second.text, entry->second.digest);
  return out;
}

// The result has no first line of its own, so it fits behind a file that Read took whole; after a
// damaged one WorthRewriting asks for Serialize.
std::string PartCache::Appended() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& [key, entry] : entries_) {
    if (entry.put) AppendEntry(out, key, entry.text, {});
  }
  return out;
}

bool PartCache::WorthRewriting() const {
  std::lock_guard lock(mutex_);
  if (damaged_) return true;
  std::size_t unused = 0;
  for (const auto& [key, entry] : entries_) {
    if (!entry.used) unused += entry.text.size();
  }
  // Counts the texts without their keys and digests. For a file of 1000 bytes, 501 unused bytes
  // ask for a rewrite and 500 do not.
  return unused > file_.size() / 2;
}

bool PartCache::Grew() const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(entries_, [](const auto& entry) { return entry.second.put; });
}

// The lock is held for the lookup and again for the mark, but not while the text is hashed, so
// that threads do not wait for each other's digests.
std::optional<std::string_view> PartCache::Find(std::string_view key) {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    entry = found->second;
  }
  // An entry put in this run has an empty digest and is not checked. A mismatch counts as a miss,
  // and a Put of the same key then replaces the entry.
  if (!entry.digest.empty() && Digest(entry.text) != entry.digest) return std::nullopt;
  std::lock_guard lock(mutex_);
  // Looked up again because a Put on another thread may have rehashed the map and made the first
  // iterator invalid.
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  found->second.used = true;
  return entry.text;
}

std::string_view PartCache::Put(std::string key, std::string text) {
  std::lock_guard lock(mutex_);
  // A deque does not move its elements when it grows at the end, so views into them hold. When two
  // threads put one key the later text wins, and the earlier stays in owned_ for whoever holds its
  // view.
  const std::string_view kept_key = owned_.emplace_back(std::move(key));
  const std::string_view kept_text = owned_.emplace_back(std::move(text));
  entries_.insert_or_assign(kept_key, Entry{.text = kept_text, .digest = {}, .used = true, .put = true});
  return kept_text;
}

std::shared_ptr<const SchemaDigests> PartCache::DigestsOf(const schema::SchemaCollection& schemas) {
  if (run_ != nullptr && !run_digests_) run_digests_ = std::make_shared<const SchemaDigests>(*run_);
  if (&schemas == run_) return run_digests_;
  return std::make_shared<const SchemaDigests>(schemas, run_digests_.get(), run_);
}

SchemaDigests::SchemaDigests(const schema::SchemaCollection& schemas, const SchemaDigests* known,
                             const schema::SchemaCollection* known_schemas) {
  const auto listed = AddressesOf(schemas);
  std::vector<std::string> digests(listed.size());
  // Each index writes its own slot, so the workers need no lock; the map is filled afterwards on
  // one thread.
  ParallelFor(listed.size(), [&](std::size_t i) {
    const auto& [name, schema] = *listed[i];
    if (known != nullptr && known_schemas != nullptr) {
      auto same = known_schemas->find(name);
      if (same != known_schemas->end() && (&same->second == &schema || same->second == schema)) {
        digests[i] = std::string(known->Of(name));
        return;
      }
    }
    digests[i] = DigestOf(schema).value_or("");
  });
  digests_.reserve(listed.size());
  // The keys are views of the schemas' names, so the collection has to outlive these digests.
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
    // The count before a list marks where it ends, so a field cannot pass for the start of the
    // next type.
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
  // "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc".
  fmt::format_to(std::back_inserter(text_), "{}:", piece.size());
  text_ += piece;
  return *this;
}

bool PartKey::AddSchema(const schema::LoadedSchema& schema, const SchemaDigests& digests) {
  const std::string_view own = digests.Of(schema.name);
  // A named schema may be absent, and the key then changes once it appears; the part's own schema
  // may not. After a false return some pieces may already be in the text, so the key is to be
  // dropped.
  if (own.empty() || own == SchemaDigests::kAbsent) return false;
  Add(schema.name).Add(own);
  for (std::string_view name : NamedSchemas(schema)) {
    const std::string_view digest = digests.Of(name);
    if (digest.empty()) return false;
    Add(name).Add(digest);
  }
  return true;
}

std::string PartKey::Take() const { return Digest(text_); }

std::string PackPieces(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& piece : pieces) {
    fmt::format_to(std::back_inserter(out), "{}:", piece.size());
    out += piece;
  }
  return out;
}

std::optional<std::vector<std::string>> UnpackPieces(std::string_view packed) {
  std::vector<std::string> pieces;
  while (!packed.empty()) {
    const std::optional<std::size_t> size = TakeNumber(packed);
    // The length is compared with what follows the colon by subtraction from a text known not to
    // be empty, so a huge number cannot wrap round. "2:ab1:c" gives "ab" and "c"; an empty text
    // gives an empty list.
    if (!size || packed.empty() || packed.front() != ':' || packed.size() - 1 < *size) return std::nullopt;
    pieces.emplace_back(packed.substr(1, *size));
    packed.remove_prefix(1 + *size);
  }
  return pieces;
}

}  // namespace plivex::generator
