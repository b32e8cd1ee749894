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
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compound/registry.h"
#include "schema/definition.h"

namespace plivex::generator {

class SchemaDigests;

class PartCache {
 public:
  PartCache() = default;
  PartCache(const PartCache&) = delete;
  PartCache& operator=(const PartCache&) = delete;

  // Takes the bytes of a cache file (Serialize, Appended). Reading stops at
  // the first entry that is not whole (Damaged() then says so); an entry
  // whose text does not match its digest is found as missing.
  void Read(std::string bytes);

  // The whole file again: the entries found or put since it was read, so
  // that parts no run asks for any more are not carried on.
  std::string Serialize() const;
  // What to add to the end of the file read: the entries put since.
  std::string Appended() const;
  // Whether the file read is best written anew rather than added to: it
  // was damaged, of another form, or mostly made of parts no longer asked
  // for.
  bool Damaged() const { return damaged_; }
  bool WorthRewriting() const;
  // Whether anything was put since the file was read.
  bool Grew() const;

  // The text kept under `key`, checked against its digest; it lives as long
  // as the cache. Safe from several threads.
  std::optional<std::string_view> Find(std::string_view key);
  // Keeps `text` under `key` and returns where it is kept. Safe from
  // several threads.
  std::string_view Put(std::string key, std::string text);

  // The run's own collection, which outlives the cache's use: its digests
  // are taken once (DigestsOf), and serve every other collection of the
  // run for each schema that is the same there.
  void KnowSchemas(const schema::SchemaCollection* run) { run_ = run; }
  // The digests of the schemas of `schemas`. Not for several threads.
  std::shared_ptr<const SchemaDigests> DigestsOf(const schema::SchemaCollection& schemas);

 private:
  struct Entry {
    std::string_view text;
    std::string_view digest;  // of the text, as read; empty for one put
    bool used = false;
    bool put = false;
  };
  mutable std::mutex mutex_;
  std::string file_;
  bool damaged_ = false;
  // Keys and texts of the entries put, at addresses that stay.
  std::deque<std::string> owned_;
  std::unordered_map<std::string_view, Entry> entries_;
  const schema::SchemaCollection* run_ = nullptr;
  std::shared_ptr<const SchemaDigests> run_digests_;
};

// The digest of each schema of a collection as loaded (its definition,
// property order and origin), taken side by side.
class SchemaDigests {
 public:
  // `known`, when given, holds the digests of the schemas of `known_schemas`:
  // a schema that is the same there (the same record, or an equal one)
  // takes its digest from it.
  explicit SchemaDigests(const schema::SchemaCollection& schemas, const SchemaDigests* known = nullptr,
                         const schema::SchemaCollection* known_schemas = nullptr);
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

// Several texts in one kept part, each framed by its length, and back;
// none when `packed` is not such a list.
std::string PackPieces(const std::vector<std::string>& pieces);
std::optional<std::vector<std::string>> UnpackPieces(std::string_view packed);

}  // namespace plivex::generator
