#pragma once

// The parts of the project-wide files (all.sql and the like) that describe
// one schema each, kept from one run to the next so that an edit renders
// only the parts of what changed.
//
// A part is found by a key that digests everything its text is made from:
// the file it belongs to and that file's settings, the schema as loaded,
// and each schema it names (its association targets, pivot sides, enum
// references) as loaded. A key never names a run, a version or a time, so
// an entry cannot go stale: when anything a part reads changes, its key
// changes with it and the part is rendered again. Each entry is kept with
// the digest of its text and checked against it when read; a damaged or
// missing cache only means that every part is rendered again.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compound/registry.h"
#include "schema/definition.h"

namespace plivex::generator {

class PartCache {
 public:
  PartCache() = default;
  PartCache(const PartCache&) = delete;
  PartCache& operator=(const PartCache&) = delete;

  // The entries of a cache file's bytes (Serialize). Reading stops at the
  // first entry that is not whole; an entry whose text does not match its
  // digest is left out.
  static void Parse(std::string_view bytes, PartCache& into);

  // The entries found or put since the cache was read: parts no run asks
  // for any more are not carried on.
  std::string Serialize() const;

  // The text kept under `key`, if any. Safe from several threads.
  std::optional<std::string> Find(std::string_view key);
  // Keeps `text` under `key`. Safe from several threads.
  void Put(std::string key, std::string text);

  std::size_t size() const;

 private:
  struct Entry {
    std::string text;
    bool used = false;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The digest of each schema of a collection as loaded (its definition,
// property order and origin), taken side by side.
class SchemaDigests {
 public:
  explicit SchemaDigests(const schema::SchemaCollection& schemas);
  // kAbsent for a name the collection does not hold; "" for a schema whose
  // form cannot be written (a default no JSON takes): no part that reads it
  // is kept.
  std::string_view Of(std::string_view name) const;
  static constexpr std::string_view kAbsent = "absent";

 private:
  std::unordered_map<std::string_view, std::string> digests_;
};

// The digest of a registry's custom types.
std::string RegistryDigest(const compound::Registry* registry);

// The names a schema's part may read another schema by: its pivot sides,
// its association targets and its enum references; sorted, each once.
std::vector<std::string_view> NamedSchemas(const schema::LoadedSchema& schema);

// A key built from pieces; each piece is framed by its length, so that no
// two lists of pieces give the same key.
class PartKey {
 public:
  explicit PartKey(std::string_view kind) { Add(kind); }
  PartKey& Add(std::string_view piece);
  // The schema's own digest and that of each schema it names (absent ones
  // as absent). False when one of them has no digest: the part is not kept.
  bool AddSchema(const schema::LoadedSchema& schema, const SchemaDigests& digests);
  std::string Take() const;

 private:
  std::string text_;
};

}  // namespace plivex::generator
