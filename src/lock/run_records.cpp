/*
 * Keeps a history of runs as JSON records beside the lock file and rebuilds a lock's state from
 * them. ReadRunHistory loads the records and takes as heads those that no record it read started
 * from; AgreesWith checks a single head against the lock. Rebuild turns the records into a graph
 * of ancestors and takes each schema from its newest writers, merging three-way where lines
 * parted. ReplacedFiles uses the same graph for migration files that separate lines wrote
 * differently. Both need a history read with whole set, since start records otherwise carry no
 * schemas.
 */
#include "lock/run_records.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/md5.h"
#include "base/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "lock/field_modes.h"
#include "lock/merge_conflict.h"
#include "yaml/json_form.h"

namespace plivex::lock {

const yaml::Fields<RunRecord>& FieldsOf(yaml::Tag<RunRecord>) {
  static const yaml::Fields<RunRecord> fields("lock.RunRecord", {
      Always<&RunRecord::from>("from"),
      Always<&RunRecord::version>("version"),
      Always<&RunRecord::timestamp>("timestamp"),
      Always<&RunRecord::schemas>("schemas"),
      WhenNotEmpty<&RunRecord::lock_digest>("lockDigest"),
      WhenNotEmpty<&RunRecord::removed>("removed"),
      WhenNotEmpty<&RunRecord::migration_timestamps>("migrationTimestamps"),
      WhenNotEmpty<&RunRecord::compound_types>("compoundTypes"),
      WhenSet<&RunRecord::audit_log>("auditLog"),
      WhenNotEmpty<&RunRecord::files>("files"),
      WhenNotEmpty<&RunRecord::digests>("digests"),
  });
  return fields;
}

std::string RunRecordsDir(std::string_view lock_path) { return Join({Dir(lock_path), kRunRecordsDirName}); }

Result<std::string> EncodeRunRecord(const RunRecord& record) {
  Result<json::Value> value = yaml::EncodeJson(record);
  if (!value) return Fail(Error::Wrap("encoding run record", value.error()));
  // An empty list of starts is a first run's, written [] rather than null.
  if (record.from.empty()) value->as_object().Set("from", json::Value(json::Array()));
  return json::Encode(*value, json::Indent::kTwoSpaces);
}

namespace {

// Makes a timestamp fit for a file name: 2024-05-01T10:20:30Z becomes 20240501T102030Z. With the
// dashes gone, the first dash in a record name ends its time, which NamedLock relies on. An empty
// timestamp gives 0, so the result is never empty.
std::string CompactTime(std::string_view timestamp) {
  std::string time;
  for (char c : timestamp) {
    if (c != '-' && c != ':') time.push_back(c);
  }
  return time.empty() ? "0" : time;
}

}  // namespace

std::string RunRecordName(const RunRecord& record, std::string_view bytes) {
  const std::string time = CompactTime(record.timestamp);
  // Part of the digest keeps apart the names of runs that share a timestamp but differ in content.
  const std::string digest = Md5Hex(bytes).substr(0, 12);
  // A record that starts a history (a first run's, or a start record of a
  // lock) holds every schema: its name says which lock it records, so that
  // it need not be read to see that the lock agrees.
  if (record.from.empty()) return fmt::format("{}-v{}-start-{}", time, record.version, digest);
  return fmt::format("{}-{}", time, digest);
}

bool IsStartRecordName(std::string_view name) { return name.find("-start-") != std::string_view::npos; }

namespace {

// The lock a start record names: "<time>-v<version>-start-<digest>".
std::optional<RunRecord> NamedLock(std::string_view name) {
  const std::size_t first = name.find('-');
  const std::size_t start = name.find("-start-");
  // In 20240501T102030Z-v4-start-ab the first dash is at 16, the v at 17 and the marker at 19,
  // which leaves the digit at 18. A marker at first + 2 or earlier leaves no digits, so a name
  // with -v-start- is refused.
  if (first == std::string_view::npos || start == std::string_view::npos || start <= first + 2 ||
      name[first + 1] != 'v') {
    return std::nullopt;
  }
  // The time stays in its compact form; AgreesWith compacts the lock's time before comparing the
  // two.
  RunRecord named{.timestamp = std::string(name.substr(0, first))};
  const std::string_view digits = name.substr(first + 2, start - first - 2);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), named.version);
  // from_chars stops at the first character that is no digit, so the end check refuses 4x; a
  // number too large for the field sets the error.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return named;
}

}  // namespace

RunRecord StartRecordOf(const LockFile& lock) {
  // from stays empty, so RunRecordName gives this record a start name, and no lock digest is set
  // because the schemas are held here in full.
  RunRecord start{.version = lock.version,
                  .timestamp = lock.timestamp,
                  .schemas = lock.snapshot,
                  .migration_timestamps = lock.migration_timestamps,
                  .compound_types = lock.compound_types,
                  .audit_log = lock.audit_log};
  return start;
}

bool RunHistory::AgreesWith(const LockFile& lock) const {
  // No head leaves nothing to compare, and two or more mean lines not yet joined; neither can
  // match one lock.
  if (heads.size() != 1) return false;
  const RunRecord& head = runs.at(heads.front());
  // A name that NamedLock could not parse left a default record here. Its timestamp is empty,
  // which CompactTime never returns, so the answer is then false.
  if (IsStartRecordName(heads.front()) && !whole) {
    // Listed unread: its name names the lock.
    return head.version == lock.version && head.timestamp == CompactTime(lock.timestamp);
  }
  return head.version == lock.version && head.timestamp == lock.timestamp;
}

namespace {

Result<RunRecord> ReadRunRecord(const std::string& path) {
  Result<std::string> text = ReadRegularFile(path, kLockFileLimit);
  if (!text) return Fail(Error::Wrap(fmt::format("reading run record {}", path), text.error()));
  // Checked before decoding, because a file with markers would otherwise fail as bad JSON, without
  // the advice on how to restore it.
  if (HasConflictMarkers(*text)) {
    return Fail(fmt::format("reading run record {}: it holds the markers of a merge conflict; each run writes a "
                            "record of its own, so take it back as either branch wrote it (`git checkout --theirs "
                            "{}`, or --ours) and run `plivex generate` again",
                            path, path),
                ErrorKind::kInvalid);
  }
  Result<json::Value> value = json::Decode(*text);
  if (!value) return Fail(Error::Wrap(fmt::format("parsing run record {}", path), value.error(), ErrorKind::kInvalid));
  RunRecord record;
  if (Status decoded = yaml::DecodeJson(*value, record); !decoded) {
    return Fail(Error::Wrap(fmt::format("parsing run record {}", path), decoded.error(), ErrorKind::kInvalid));
  }
  return record;
}

// The schemas of a record that refers to the lock it committed: that lock's
// snapshot, from its numbered copy or the lock in place, whichever holds
// the bytes it names.
Status ReadReferredSchemas(std::string_view lock_path, const std::string& record_path, RunRecord& record) {
  const std::string copy = Join({Dir(lock_path), "versions", fmt::format("v{}.json", record.version)});
  for (const std::string& path : {copy, std::string(lock_path)}) {
    Result<std::string> bytes = ReadRegularFile(path, kLockFileLimit);
    // The digest covers the file's bytes, so the same lock with other formatting is not accepted.
    // An unreadable or different file is passed over rather than reported, which gives the next
    // path its turn.
    if (!bytes || Md5Hex(*bytes) != record.lock_digest) continue;
    Result<std::optional<LockFile>> lock = Read(path);
    if (!lock || !*lock) continue;
    record.schemas = std::move((*lock)->snapshot);
    record.migration_timestamps = std::move((*lock)->migration_timestamps);
    record.compound_types = std::move((*lock)->compound_types);
    record.audit_log = std::move((*lock)->audit_log);
    return {};
  }
  return Fail(fmt::format("reading run record {}: it takes its schemas from the lock of version {} it committed, and "
                          "neither {} nor {} holds that lock any more: take {} back from version control",
                          record_path, record.version, copy, lock_path, copy),
              ErrorKind::kInvalid);
}

}  // namespace

Result<RunHistory> ReadRunHistory(std::string_view lock_path, bool whole) {
  RunHistory history{.whole = whole};
  const std::string dir = RunRecordsDir(lock_path);
  Result<std::vector<DirEntry>> entries = ReadDir(dir);
  if (!entries) {
    if (entries.error().Is(ErrorKind::kNotFound)) return history;
    return Fail(Error::Wrap("reading run records", entries.error()));
  }
  std::set<std::string> started_from;
  for (const DirEntry& entry : *entries) {
    if (!entry.is_regular || entry.name.starts_with('.') || !entry.name.ends_with(".json")) continue;
    std::string name = entry.name.substr(0, entry.name.size() - 5);
    if (!whole && IsStartRecordName(name)) {
      // A start name that does not parse still gets an entry, so it can count as a head. Leaving
      // started_from alone loses nothing, since a record with a start name is one whose from was
      // empty.
      history.runs.emplace(name, NamedLock(name).value_or(RunRecord()));
      continue;
    }
    const std::string path = Join({dir, entry.name});
    Result<RunRecord> record = ReadRunRecord(path);
    if (!record) return Fail(record.error());
    // Filled in while reading, so that later code need not tell records that refer to a lock from
    // those that hold their schemas.
    if (!record->lock_digest.empty() && record->schemas.empty()) {
      if (Status read = ReadReferredSchemas(lock_path, path, *record); !read) return Fail(read.error());
    }
    // Has to come before the record is moved into the history below.
    started_from.insert(record->from.begin(), record->from.end());
    history.runs.emplace(std::move(name), std::move(*record));
  }
  // With A, and B and C both started from A, the heads are B and C; once D starts from both, D
  // alone is left. A name in from that has no record here has no effect.
  for (const auto& [name, record] : history.runs) {
    if (!started_from.contains(name)) history.heads.push_back(name);
  }
  return history;
}

namespace {

using Bits = std::vector<bool>;

// The records as a graph: each record's ancestors (itself included),
// following `from` to the records that are there.
class Graph {
 public:
  // Keeps pointers to the names and records of the history, which must outlive the graph and not
  // change meanwhile. Records are numbered in the order of runs, and these numbers index the
  // vectors below.
  explicit Graph(const RunHistory& history) {
    for (const auto& [name, record] : history.runs) {
      index_.emplace(name, names_.size());
      names_.push_back(&name);
      records_.push_back(&record);
    }
    // Sized in full before the first Visit, so that a reference into ancestors_ stays valid while
    // Visit calls itself.
    ancestors_.assign(names_.size(), Bits());
    state_.assign(names_.size(), 0);
    for (std::size_t i = 0; i < names_.size(); ++i) Visit(i);
  }

  std::size_t size() const { return names_.size(); }
  const std::string& name(std::size_t i) const { return *names_[i]; }
  const RunRecord& record(std::size_t i) const { return *records_[i]; }
  const Bits& ancestors(std::size_t i) const { return ancestors_[i]; }
  std::optional<std::size_t> Find(const std::string& name) const {
    auto found = index_.find(name);
    if (found == index_.end()) return std::nullopt;
    return found->second;
  }

 private:
  void Visit(std::size_t i) {
    if (state_[i] != 0) return;  // done, or on the way (a planted loop is cut)
    state_[i] = 1;
    Bits bits(names_.size(), false);
    bits[i] = true;
    for (const std::string& parent : records_[i]->from) {
      auto found = index_.find(parent);
      // A parent without a record is left out, and so is one still being visited, whose own
      // ancestors are not complete yet.
      if (found == index_.end() || state_[found->second] == 1) continue;
      Visit(found->second);
      const Bits& theirs = ancestors_[found->second];
      for (std::size_t k = 0; k < bits.size(); ++k) {
        if (theirs[k]) bits[k] = true;
      }
    }
    ancestors_[i] = std::move(bits);
    state_[i] = 2;
  }

  std::map<std::string, std::size_t> index_;
  std::vector<const std::string*> names_;
  std::vector<const RunRecord*> records_;
  // ancestors_[i][k] is true when k is i itself or a record that i descends from.
  std::vector<Bits> ancestors_;
  // 0 is unvisited, 1 on the way, 2 done.
  std::vector<int> state_;
};

bool Touches(const RunRecord& record, const std::string& schema) {
  // A removal counts as a write too; otherwise an older snapshot would bring the removed schema
  // back.
  return record.schemas.contains(schema) || std::ranges::find(record.removed, schema) != record.removed.end();
}

// One schema's state as the records leave it, and the records that made it.
struct Value {
  // Empty when no record wrote the schema and also when its newest writers removed it; writers is
  // empty in the first case alone.
  std::optional<SchemaSnapshot> snapshot;
  std::vector<std::size_t> writers;
};

class Rebuilder {
 public:
  Rebuilder(const Graph& graph, std::string_view dir) : graph_(graph), dir_(dir) {}

  // The elements of `set` that no other element of it descends from.
  std::vector<std::size_t> Newest(const Bits& set) const {
    // From A, B and C, with B and C both started from A, this gives B and C. The k != i test below
    // is needed because each record counts as its own ancestor.
    std::vector<std::size_t> newest;
    for (std::size_t i = 0; i < set.size(); ++i) {
      if (!set[i]) continue;
      bool later = false;
      for (std::size_t k = 0; k < set.size() && !later; ++k) {
        later = k != i && set[k] && graph_.ancestors(k)[i];
      }
      if (!later) newest.push_back(i);
    }
    return newest;
  }

  Bits Union(const std::vector<std::size_t>& of) const {
    Bits bits(graph_.size(), false);
    for (std::size_t i : of) {
      for (std::size_t k = 0; k < bits.size(); ++k) {
        if (graph_.ancestors(i)[k]) bits[k] = true;
      }
    }
    return bits;
  }

  // The schema's state at the records `at`.
  Result<Value> ValueAt(const std::string& schema, const std::vector<std::size_t>& at) const {
    // Narrows the records reachable from `at` to those that touch the schema, then to the newest
    // of these. Say A wrote it, B and C, both from A, changed it, and D joined them without
    // touching it: the newest are B and C. Had D written it, D alone would count and its snapshot
    // would settle the matter.
    const Bits reach = Union(at);
    Bits writers(graph_.size(), false);
    for (std::size_t i = 0; i < reach.size(); ++i) writers[i] = reach[i] && Touches(graph_.record(i), schema);
    const std::vector<std::size_t> newest = Newest(writers);
    if (newest.empty()) return Value{};
    if (newest.size() == 1) return Value{.snapshot = SnapshotOf(newest.front(), schema), .writers = newest};
    // Two lines changed it: merged against the state where they parted.
    Bits common(graph_.size(), true);
    // Keeps the records that are ancestors of each newest writer; in the example above that leaves
    // A.
    for (std::size_t i : newest) {
      for (std::size_t k = 0; k < common.size(); ++k) common[k] = common[k] && graph_.ancestors(i)[k];
    }
    // The recursion ends because none of the newest writers descends from another, so the common
    // set is smaller than the one before. Without a shared ancestor the base has no snapshot, and
    // MergeSchema sees two creates. Several newest common records are themselves merged here
    // first.
    Result<Value> base = ValueAt(schema, Newest(common));
    if (!base) return base;
    std::optional<SchemaSnapshot> merged = SnapshotOf(newest.front(), schema);
    for (std::size_t n = 1; n < newest.size(); ++n) {
      std::vector<std::string> conflicts;
      merged = MergeSchema(base->snapshot, merged, SnapshotOf(newest[n], schema), conflicts);
      // An empty merged is also the proper result of a removal, so the conflict list, not the
      // result, tells whether the merge failed.
      if (conflicts.empty()) continue;
      // Named with the line it conflicts with, of those merged so far.
      std::size_t other = newest.front();
      // merged may already combine several lines, so each earlier one is tried alone to find the
      // one at fault. If none conflicts by itself, the first is named, with the conflicts of the
      // combined merge.
      for (std::size_t k = 0; k < n; ++k) {
        std::vector<std::string> pair;
        MergeSchema(base->snapshot, SnapshotOf(newest[k], schema), SnapshotOf(newest[n], schema), pair);
        if (!pair.empty()) {
          other = newest[k];
          conflicts = std::move(pair);
          break;
        }
      }
      return Fail(Conflict(schema, other, newest[n], conflicts));
    }
    return Value{.snapshot = std::move(merged), .writers = newest};
  }

 private:
  std::optional<SchemaSnapshot> SnapshotOf(std::size_t i, const std::string& schema) const {
    auto found = graph_.record(i).schemas.find(schema);
    if (found == graph_.record(i).schemas.end()) return std::nullopt;
    return found->second;
  }

  std::string Described(std::size_t i) const {
    const RunRecord& record = graph_.record(i);
    std::string text = Join({dir_, graph_.name(i) + ".json"});
    if (!record.files.empty()) text += fmt::format(" (which wrote {})", fmt::join(record.files, ", "));
    return text;
  }

  Error Conflict(const std::string& schema, std::size_t ours, std::size_t theirs,
                 const std::vector<std::string>& what) const {
    return Error(fmt::format("schema \"{}\" was changed differently on two branches ({}): {} and {}. Decide which "
                             "stays: remove the other branch's migration files and its run record, make the schema "
                             "say what the table should be, and run `plivex generate` again, which writes the change "
                             "from the branch kept",
                             schema, fmt::join(what, ", "), Described(ours), Described(theirs)),
                 ErrorKind::kInvalid);
  }

  const Graph& graph_;
  std::string dir_;
};

}  // namespace

Result<RebuiltState> Rebuild(const RunHistory& history, std::string_view dir) {
  const Graph graph(history);
  const Rebuilder rebuilder(graph, dir);
  std::vector<std::size_t> heads;
  for (const std::string& name : history.heads) {
    if (std::optional<std::size_t> found = graph.Find(name)) heads.push_back(*found);
  }
  RebuiltState state;
  std::set<std::string> schemas;
  // Collected from the whole history, removed names included; a schema that ends up removed gets
  // no snapshot below and so stays out of the state.
  for (std::size_t i = 0; i < graph.size(); ++i) {
    for (const auto& [name, snapshot] : graph.record(i).schemas) schemas.insert(name);
    for (const std::string& name : graph.record(i).removed) schemas.insert(name);
  }
  for (const std::string& schema : schemas) {
    Result<Value> value = rebuilder.ValueAt(schema, heads);
    if (!value) return Fail(value.error());
    if (value->snapshot) state.snapshot.emplace(schema, std::move(*value->snapshot));
  }
  // The newest head speaks for the lock; the create dates of every line
  // count, each record's after those it started from.
  std::optional<std::size_t> newest;
  for (std::size_t head : heads) {
    const RunRecord& record = graph.record(head);
    // Heads of versions 5 and 6 give 6. At equal versions the greater name wins, so that the
    // choice does not depend on the order of the heads.
    if (!newest || record.version > graph.record(*newest).version ||
        (record.version == graph.record(*newest).version && graph.name(head) > graph.name(*newest))) {
      newest = head;
    }
  }
  if (newest) {
    const RunRecord& record = graph.record(*newest);
    state.version = record.version;
    state.timestamp = record.timestamp;
    // Taken from that one head as they are, not merged across lines.
    state.compound_types = record.compound_types;
    state.audit_log = record.audit_log;
  }
  std::vector<std::size_t> order(graph.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Unless records form a loop, each has more ancestors than those it started from, so the counts
  // put parents first: with D from B and C, both from A, they are A 1, B 2, C 2, D 4. Equal counts
  // keep the graph's order.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    const std::size_t depth_a = std::ranges::count(graph.ancestors(a), true);
    const std::size_t depth_b = std::ranges::count(graph.ancestors(b), true);
    return depth_a < depth_b;
  });
  for (std::size_t i : order) {
    for (const auto& [table, date] : graph.record(i).migration_timestamps) {
      // A table seen for the first time gets an empty string, and no date compares less than that,
      // so its first date is stored.
      std::string& kept = state.migration_timestamps[table];
      // The latest removal date only grows: a database may have run it.
      if (table.starts_with("__") && date < kept) continue;
      kept = date;
    }
  }
  return state;
}

Result<std::vector<ReplacedFile>> ReplacedFiles(
    const RunHistory& history, std::string_view dir,
    const std::function<std::optional<std::string>(const std::string& path)>& digest_of) {
  std::vector<ReplacedFile> replaced;
  // By path, the records that list it with a digest.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> claims;
  for (const auto& [name, record] : history.runs) {
    for (const auto& [path, digest] : record.digests) claims[path].emplace_back(name, digest);
  }
  // Paths on which the records agree, including those with a single record, cannot show a
  // replacement. Each list has at least one entry, so front() is valid.
  std::erase_if(claims, [](const auto& claim) {
    const auto& [path, by] = claim;
    return std::ranges::all_of(by, [&](const auto& one) { return one.second == by.front().second; });
  });
  if (claims.empty()) return replaced;
  const Graph graph(history);
  const Rebuilder rebuilder(graph, dir);
  // Apart: neither descends from the other, and no record from both.
  const auto apart = [&](std::size_t a, std::size_t b) {
    // Once a record D descends from both B and C, the two are no longer apart, and the file is not
    // reported any more.
    if (graph.ancestors(a)[b] || graph.ancestors(b)[a]) return false;
    for (std::size_t i = 0; i < graph.size(); ++i) {
      if (graph.ancestors(i)[a] && graph.ancestors(i)[b]) return false;
    }
    return true;
  };
  for (const auto& [path, by] : claims) {
    const std::optional<std::string> held = digest_of(path);
    if (!held) continue;
    for (const auto& [kept, kept_digest] : by) {
      // If B claims digest x, C claims y and the file in place has x, then B is kept and C lost. A
      // file that matches no claim yields no report.
      if (kept_digest != *held) continue;
      for (const auto& [lost, lost_digest] : by) {
        if (lost_digest == *held) continue;
        const std::optional<std::size_t> k = graph.Find(kept);
        const std::optional<std::size_t> l = graph.Find(lost);
        if (!k || !l || !apart(*k, *l)) continue;
        // Two kept records with the same digest would otherwise report the lost one twice; the
        // first of them stays in by.
        if (std::ranges::any_of(replaced, [&](const ReplacedFile& file) {
              return file.record == lost && file.file == path;
            })) {
          continue;
        }
        ReplacedFile file{.record = lost, .by = kept, .file = path};
        const RunRecord& record = graph.record(*l);
        // Valuing the schemas at the lost record's parents gives the state before it ran. An empty
        // value there means the schema did not exist at that point.
        std::vector<std::size_t> from;
        for (const std::string& parent : record.from) {
          if (std::optional<std::size_t> found = graph.Find(parent)) from.push_back(*found);
        }
        for (const auto& [schema, snapshot] : record.schemas) {
          Result<Value> value = rebuilder.ValueAt(schema, from);
          if (!value) return Fail(value.error());
          file.before.emplace(schema, std::move(value->snapshot));
          file.after.emplace(schema, snapshot);
        }
        replaced.push_back(std::move(file));
      }
    }
  }
  return replaced;
}

namespace {

// A three-way choice of one value: the side that changed it, or the
// conflict when both did, differently.
template <typename T>
bool Choose(const T* base, const T* ours, const T* theirs, const T*& chosen) {
  // A null pointer stands for an absent value, so a removal is a change like any other. Base 1,
  // ours 1, theirs 2 gives 2; base 1, ours null, theirs 1 gives null; 1, 2 and 3 return false and
  // leave chosen untouched.
  const auto same = [](const T* a, const T* b) { return a == b || (a != nullptr && b != nullptr && *a == *b); };
  if (same(ours, theirs) || same(theirs, base)) {
    chosen = ours;
    return true;
  }
  if (same(ours, base)) {
    chosen = theirs;
    return true;
  }
  return false;
}

const json::Value* Member(const json::Value* object, std::string_view key) {
  return object == nullptr || !object->is_object() ? nullptr : object->Find(key);
}

std::vector<std::string> Keys(std::initializer_list<const json::Value*> objects) {
  // A vector with a linear search keeps the order of first appearance, so the merged object lists
  // the members of ours first, then those new in theirs.
  std::vector<std::string> keys;
  for (const json::Value* object : objects) {
    if (object == nullptr || !object->is_object()) continue;
    for (const json::Member& member : object->as_object()) {
      if (std::ranges::find(keys, member.key) == keys.end()) keys.push_back(member.key);
    }
  }
  return keys;
}

// Merges the members of three objects one by one; `nested` names the
// members merged one level deeper (a schema's properties and options).
json::Object MergeMembers(const json::Value* base, const json::Value* ours, const json::Value* theirs,
                          const std::function<bool(const std::string&)>& nested, std::string_view what,
                          std::vector<std::string>& conflicts) {
  json::Object merged = ours != nullptr && ours->is_object() ? json::Object(ours->as_object().kind())
                                                             : json::Object::Record();
  for (const std::string& key : Keys({ours, theirs, base})) {
    const json::Value* b = Member(base, key);
    const json::Value* o = Member(ours, key);
    const json::Value* t = Member(theirs, key);
    // Going one level down lets one branch add property r while the other changes q. A side
    // without the member counts as lacking each of its members. If both lack it, or one holds
    // something other than an object, it is chosen as a whole below.
    if (nested(key) && (o == nullptr || o->is_object()) && (t == nullptr || t->is_object()) &&
        (b == nullptr || b->is_object()) && !(o == nullptr && t == nullptr)) {
      const std::string_view inner = key == "properties" ? "property" : "option";
      // The inner call nests nothing, so a property is compared whole: two different edits of one
      // property conflict even if they touch different parts of it.
      json::Object object = MergeMembers(b, o, t, [](const std::string&) { return false; }, inner, conflicts);
      if (o != nullptr || t != nullptr) merged.Set(key, json::Value(std::move(object)));
      continue;
    }
    const json::Value* chosen = nullptr;
    if (!Choose(b, o, t, chosen)) {
      // Reads "connection" at the top level and property "q" one level down. The loop goes on, so
      // that one run collects the conflicts of the other members too.
      conflicts.push_back(what.empty() ? fmt::format("\"{}\"", key) : fmt::format("{} \"{}\"", what, key));
      continue;
    }
    if (chosen != nullptr) merged.Set(key, *chosen);
  }
  return merged;
}

}  // namespace

std::optional<SchemaSnapshot> MergeSchema(const std::optional<SchemaSnapshot>& base,
                                          const std::optional<SchemaSnapshot>& ours,
                                          const std::optional<SchemaSnapshot>& theirs,
                                          std::vector<std::string>& conflicts) {
  // conflicts has to be empty on entry, because the check after the member merge reads the whole
  // list. Comparing whole schemas first settles the cases where one side did not change or both
  // made the same change, removals included, without going through JSON.
  const SchemaSnapshot* chosen = nullptr;
  if (Choose(base ? &*base : nullptr, ours ? &*ours : nullptr, theirs ? &*theirs : nullptr, chosen)) {
    return chosen == nullptr ? std::nullopt : std::optional<SchemaSnapshot>(*chosen);
  }
  if (!base) {
    // Each branch wrote a create of its own.
    conflicts.emplace_back("created on both with different definitions");
    return std::nullopt;
  }
  // Past Choose, both sides differ from the base and from each other, so a side without a snapshot
  // is a removal against a change.
  if (!ours || !theirs) {
    conflicts.emplace_back("removed on one and changed on the other");
    return std::nullopt;
  }
  Result<json::Value> b = yaml::EncodeJson(*base);
  Result<json::Value> o = yaml::EncodeJson(*ours);
  Result<json::Value> t = yaml::EncodeJson(*theirs);
  if (!b || !o || !t) {
    conflicts.emplace_back("the whole schema");
    return std::nullopt;
  }
  // Members other than these two, policies among them, are chosen whole, so different edits of the
  // policies on both sides conflict.
  json::Object merged = MergeMembers(
      &*b, &*o, &*t, [](const std::string& key) { return key == "properties" || key == "options"; }, "", conflicts);
  if (!conflicts.empty()) return std::nullopt;
  SchemaSnapshot snapshot;
  if (Status decoded = yaml::DecodeJson(json::Value(std::move(merged)), snapshot); !decoded) {
    conflicts.emplace_back("the whole schema");
    return std::nullopt;
  }
  return snapshot;
}

}  // namespace plivex::lock
