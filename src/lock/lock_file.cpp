#include "lock/lock_file.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/fs.h"
#include "base/parallel.h"
#include "base/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "lock/field_modes.h"
#include "lock/merge_conflict.h"
#include "yaml/json_form.h"
#include "yaml/json_text.h"

namespace plivex::lock {

const yaml::Fields<AuditLogSnapshot>& FieldsOf(yaml::Tag<AuditLogSnapshot>) {
  static const yaml::Fields<AuditLogSnapshot> fields("lock.AuditLogSnapshot", {
      Always<&AuditLogSnapshot::enabled>("enabled"),
      WhenNotEmpty<&AuditLogSnapshot::global_exclude>("globalExclude"),
      WhenNotEmpty<&AuditLogSnapshot::retention>("retention"),
      WhenNotEmpty<&AuditLogSnapshot::queue>("queue"),
      WhenNotEmpty<&AuditLogSnapshot::user_pk_type>("userPkType"),
  });
  return fields;
}

const yaml::Fields<LockFile>& FieldsOf(yaml::Tag<LockFile>) {
  static const yaml::Fields<LockFile> fields("lock.LockFile", {
      Always<&LockFile::version>("version"),
      Always<&LockFile::timestamp>("timestamp"),
      WhenNotEmpty<&LockFile::connections>("connections"),
      Always<&LockFile::changes>("changes"),
      Always<&LockFile::snapshot>("snapshot"),
      WhenNotEmpty<&LockFile::managed_elsewhere>("managedElsewhere"),
      WhenNotEmpty<&LockFile::migration_timestamps>("migrationTimestamps"),
      WhenNotEmpty<&LockFile::workspace_project_schemas>("workspaceProjectSchemas"),
      WhenNotEmpty<&LockFile::workspace_project_snapshots>("workspaceProjectSnapshots"),
      WhenNotEmpty<&LockFile::compound_types>("compoundTypes"),
      WhenSet<&LockFile::audit_log>("auditLog"),
  });
  return fields;
}

Result<json::Value> LockFile::EncodeJson() const {
  json::Object object = json::Object::Record();
  for (const yaml::FieldSpec<LockFile>& field : FieldsOf(yaml::Tag<LockFile>{}).specs()) {
    if (Status status = field.encode_json(*this, field, object); !status) return Fail(status.error());
  }
  // A run without changes is recorded as null, never as an empty list.
  if (changes.empty()) object.Set("changes", json::Value());
  return json::Value(std::move(object));
}

namespace {

// What stands before a schema's record in the snapshot map's text.
void AppendTextPrefix(std::string& out, std::string_view name) {
  out += "\n    ";
  json::AppendQuoted(out, name);
  out += ": ";
}

std::string TextPrefix(std::string_view name) {
  std::string prefix;
  AppendTextPrefix(prefix, name);
  return prefix;
}

// How many containers a value nests, counted up to `cap`.
int Depth(const yaml::Value& value, int cap) {
  if (cap <= 0) return 0;
  int inner = 0;
  switch (value.type()) {
    case yaml::Value::Type::kList:
      for (const yaml::Value& item : value.as_list()) inner = std::max(inner, Depth(item, cap - 1));
      return 1 + inner;
    case yaml::Value::Type::kMap:
      for (const auto& [key, item] : value.as_map()) inner = std::max(inner, Depth(item, cap - 1));
      return 1 + inner;
    case yaml::Value::Type::kGeneralMap:
      for (const auto& [key, item] : value.as_general_map()) {
        inner = std::max({inner, Depth(key, cap - 1), Depth(item, cap - 1)});
      }
      return 1 + inner;
    default:
      return 0;
  }
}

// The records around a value nest a few containers deep; the lock's reader
// takes about a thousand.
bool Shallow(const SchemaSnapshot& snapshot) {
  constexpr int kDeep = 64;
  if (snapshot.options && Depth(snapshot.options->id, kDeep) >= kDeep) return false;
  return std::ranges::all_of(snapshot.properties,
                             [](const auto& entry) { return Depth(entry.second.default_value, kDeep) < kDeep; });
}

SchemaText EncodeSchemaText(const std::string& name, const SchemaSnapshot& snapshot) {
  SchemaText piece;
  piece.shallow = Shallow(snapshot);
  // Written into a buffer each thread keeps and copied out at its size:
  // grown where it stays, each text would hold up to twice the memory it
  // needs, and thousands of them are made at once.
  thread_local std::string scratch;
  scratch.clear();
  AppendTextPrefix(scratch, name);
  const std::size_t record_at = scratch.size();
  if (yaml::AppendJson(scratch, snapshot, 2)) {
    piece.text = scratch;
    piece.record_at = record_at;
    return piece;
  }
  // The tree's encoding words the problem as a whole lock's would.
  piece.record_at = 0;
  Result<json::Value> tree = yaml::EncodeJson(snapshot);
  if (!tree) {
    piece.tree_problem = tree.error();
    return piece;
  }
  piece.text = TextPrefix(name);
  piece.record_at = piece.text.size();
  if (Status written = json::EncodeAt(piece.text, *tree, json::Indent::kTwoSpaces, 2); !written) {
    piece.text_problem = written.error();
  }
  return piece;
}

}  // namespace

std::vector<SchemaText> EncodeSchemaTexts(const SnapshotMap& snapshot) {
  std::vector<const SnapshotMap::value_type*> entries;
  entries.reserve(snapshot.size());
  for (const auto& entry : snapshot) entries.push_back(&entry);
  std::vector<SchemaText> texts(entries.size());
  ParallelFor(entries.size(),
              [&](std::size_t i) { texts[i] = EncodeSchemaText(entries[i]->first, entries[i]->second); });
  return texts;
}

namespace {

// Reads a lock's text without ever holding the whole document as a tree: the
// text is cut at its top-level members and at the schemas of its snapshot
// map, each piece is parsed on its own (the schemas on several threads) and
// decoded, and its tree is let go of at once. Only the bytes between the
// pieces (white space, colons, commas, brackets) are checked here; every
// piece must then be one complete JSON value by itself, so a text that gets
// through is valid JSON and each piece's tree is the one the whole text
// would have given. Anything unexpected ends this reading, and the caller
// reads the text whole, which also words the problem.
class PieceReader {
 public:
  // Without `snapshots`, the snapshot members are passed over unread
  // (their brackets balanced, nothing more).
  explicit PieceReader(std::string_view text, bool snapshots = true) : text_(text), snapshots_(snapshots) {}
  // A schema whose text is its current one is taken as unchanged.
  PieceReader(std::string_view text, const SnapshotMap& current, const std::vector<SchemaText>& texts) : text_(text) {
    if (texts.size() != current.size()) return;
    known_.reserve(current.size());
    std::size_t index = 0;
    for (const auto& entry : current) known_.push_back(Known{&entry, &texts[index++]});
  }

  // The names of the schemas left out of the snapshot as unchanged.
  std::vector<std::string> TakeUnchanged() { return std::move(unchanged_); }

  // True with `lock` filled when the pieces decode without any problem and
  // give exactly the record the whole-tree reading gives.
  bool Read(LockFile& lock) {
    // A byte-order mark is taken by the parser at the very start only.
    if (!text_.empty() && static_cast<unsigned char>(text_.front()) == 0xEF) return false;
    SkipSpace();
    if (!Take('{')) return false;
    json::Object rest = json::Object::Map();
    bool have_snapshot = false;
    SkipSpace();
    if (!Take('}')) {
      while (true) {
        std::string key;
        if (!Key(key)) return false;
        SkipSpace();
        if (yaml::detail::EqualFoldKey("snapshot", key)) {
          // The record keeps one value for all the keys that read as
          // `snapshot`; only a single one is taken apart here.
          if (have_snapshot) return false;
          have_snapshot = true;
          if (!(snapshots_ ? Members(kTopRoom) : Extent(kTopRoom).has_value())) return false;
        } else if (!snapshots_ && yaml::detail::EqualFoldKey("workspaceProjectSnapshots", key)) {
          if (!Extent(kTopRoom)) return false;
        } else {
          std::optional<json::Value> value = Piece(kTopRoom);
          if (!value) return false;
          rest.Set(std::move(key), std::move(*value));
        }
        SkipSpace();
        if (Take('}')) break;
        if (!Take(',')) return false;
        SkipSpace();
      }
    }
    SkipSpace();
    if (pos_ != text_.size()) return false;
    if (!yaml::DecodeJson(json::Value(std::move(rest)), lock).has_value()) return false;
    return !have_snapshot || !snapshots_ || DecodeSnapshots(lock.snapshot);
  }

 private:
  // The whole-tree reader takes 1,000 nested containers: the document's own
  // object is one, the snapshot map another.
  static constexpr int kTopRoom = 1000 - 1;

  struct Known {
    const SnapshotMap::value_type* entry;
    const SchemaText* text;
  };

  struct Member {
    std::string key;
    std::string_view value;
    const Known* same = nullptr;  // the current schema whose text it is
  };

  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  bool Take(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // Past a string's closing quote; pos_ is at its opening one.
  bool SkipString() {
    for (++pos_; pos_ < text_.size(); ++pos_) {
      const char c = text_[pos_];
      if (c == '\\') {
        ++pos_;
      } else if (c == '"') {
        ++pos_;
        return true;
      }
    }
    return false;
  }

  // The extent of the value at pos_, with no more than `room` containers
  // nested in it; pos_ moves past it. Only its first byte is checked: the
  // piece's own parse judges the rest.
  std::optional<std::string_view> Extent(int room) {
    const std::size_t begin = pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    const char first = text_[pos_];
    if (first == '"') {
      if (!SkipString()) return std::nullopt;
    } else if (first == '{' || first == '[') {
      int depth = 0;
      while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == '"') {
          if (!SkipString()) return std::nullopt;
          continue;
        }
        ++pos_;
        if (c == '{' || c == '[') {
          if (++depth > room) return std::nullopt;
        } else if ((c == '}' || c == ']') && --depth == 0) {
          break;
        }
      }
      if (depth != 0) return std::nullopt;
    } else if (first == '-' || (first >= '0' && first <= '9') || first == 't' || first == 'f' || first == 'n') {
      while (pos_ < text_.size() && !IsSpace(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != '}' &&
             text_[pos_] != ']') {
        ++pos_;
      }
    } else {
      return std::nullopt;
    }
    return text_.substr(begin, pos_ - begin);
  }

  // The value at pos_ as a tree of its own.
  std::optional<json::Value> Piece(int room) {
    std::optional<std::string_view> extent = Extent(room);
    if (!extent) return std::nullopt;
    Result<json::Value> value = json::Decode(*extent);
    if (!value) return std::nullopt;
    return std::move(*value);
  }

  // A member's key and the colon after it.
  bool Key(std::string& key) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    const std::size_t begin = pos_;
    if (!SkipString()) return false;
    const std::string_view quoted = text_.substr(begin, pos_ - begin);
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    // Plain printable ASCII is the key as it stands; anything else is
    // parsed, which also checks escapes and UTF-8.
    if (std::ranges::all_of(inner, [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; })) {
      key.assign(inner);
    } else {
      Result<json::Value> parsed = json::Decode(quoted);
      if (!parsed || !parsed->is_string()) return false;
      key = std::move(parsed->as_string());
    }
    SkipSpace();
    return Take(':');
  }

  // The snapshot map at pos_: its members are kept as text, to be parsed
  // and decoded by DecodeSnapshots.
  bool Members(int room) {
    if (!Take('{')) return false;
    members_.reserve(known_.size());
    SkipSpace();
    if (Take('}')) return true;
    while (true) {
      Member member;
      if (!Key(member.key)) return false;
      SkipSpace();
      // A complete value of our own writing, found at pos_, ends where it
      // ends: no need to scan it.
      if (const Known* known = Find(member.key); known != nullptr && known->text->ok() && known->text->shallow &&
                                                 text_.substr(pos_).starts_with(known->text->record())) {
        member.value = text_.substr(pos_, known->text->record().size());
        member.same = known;
        pos_ += member.value.size();
      } else {
        std::optional<std::string_view> extent = Extent(room - 1);
        if (!extent) return false;
        member.value = *extent;
      }
      members_.push_back(std::move(member));
      SkipSpace();
      if (Take('}')) return true;
      if (!Take(',')) return false;
      SkipSpace();
    }
  }

  // The current schema of that name. The lock's names come in order, so
  // the search goes on from the last one found.
  const Known* Find(std::string_view name) {
    const auto key = [](const Known& known) { return std::string_view(known.entry->first); };
    auto from = known_.begin() + static_cast<std::ptrdiff_t>(next_known_);
    if (from != known_.begin() && key(*(from - 1)) >= name) from = known_.begin();
    auto it = std::ranges::lower_bound(from, known_.end(), name, {}, key);
    if (it == known_.end() || key(*it) != name) return nullptr;
    next_known_ = static_cast<std::size_t>(it - known_.begin()) + 1;
    return &*it;
  }

  // A key written twice keeps the later schema, as in the whole tree. The
  // unchanged schemas are left out only while the names come in strict
  // order; otherwise their current records are copied in.
  bool DecodeSnapshots(SnapshotMap& snapshots) {
    const bool in_order = std::ranges::adjacent_find(members_, std::greater_equal<>(), &Member::key) == members_.end();
    // Records are made only for the schemas the snapshot takes: mostly a
    // few, and a record for each of thousands would be fresh memory for
    // nothing.
    std::vector<std::size_t> taken;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (!in_order || members_[i].same == nullptr) taken.push_back(i);
    }
    std::vector<SchemaSnapshot> built(taken.size());
    std::vector<char> decoded(taken.size(), 0);
    ParallelFor(taken.size(), [&](std::size_t j) {
      const Member& member = members_[taken[j]];
      if (member.same != nullptr) {
        built[j] = member.same->entry->second;
        decoded[j] = 1;
        return;
      }
      Result<json::Value> value = json::Decode(member.value);
      decoded[j] = value.has_value() && yaml::DecodeJson(*value, built[j]).has_value();
    });
    if (std::ranges::find(decoded, 0) != decoded.end()) return false;
    snapshots.clear();
    std::size_t next = 0;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (next < taken.size() && taken[next] == i) {
        snapshots.insert_or_assign(std::move(members_[i].key), std::move(built[next++]));
      } else {
        unchanged_.push_back(std::move(members_[i].key));
      }
    }
    return true;
  }

  std::string_view text_;
  bool snapshots_ = true;
  std::size_t pos_ = 0;
  std::vector<Member> members_;
  std::vector<Known> known_;  // in name order
  std::size_t next_known_ = 0;
  std::vector<std::string> unchanged_;
};

}  // namespace

namespace {

// A version the next run could not count on from: one past the largest
// would overflow, and numbers beyond 2^53 do not survive the JSON readers
// of other programs (the GUI's). 0 stands for a file without a version.
Result<std::optional<LockFile>> WithUsableVersion(std::string_view path, LockFile lock) {
  if (lock.version < 0 || lock.version > kMaxLockVersion) {
    return Fail(fmt::format("parsing lock file: {}: version {} is not between 1 and {}", path, lock.version,
                            kMaxLockVersion),
                ErrorKind::kInvalid);
  }
  return std::optional<LockFile>(std::move(lock));
}

Result<std::optional<LockFile>> ReadWith(std::string_view path, const SnapshotMap* current,
                                         const std::vector<SchemaText>* texts, std::vector<std::string>* unchanged,
                                         bool snapshots = true) {
  // A run's own reading maps the file rather than copying it: in a process
  // that ends soon after, under the generate lock, where no writer of ours
  // rewrites it in place. A long-lived reader (the GUI's history) copies it.
  std::optional<FileBytes> mapped;
  Result<std::string> copied;
  if (current != nullptr) {
    Result<FileBytes> bytes = FileBytes::Read(path, kLockFileLimit);
    if (bytes) {
      mapped.emplace(std::move(*bytes));
    } else {
      copied = Fail(bytes.error());
    }
  } else {
    copied = ReadRegularFile(path, kLockFileLimit);
  }
  if (!mapped && !copied) {
    if (copied.error().kind() == ErrorKind::kNotFound) return std::optional<LockFile>();
    return Fail(Error::Wrap("reading lock file", copied.error()));
  }
  const std::string_view text = mapped ? mapped->view() : std::string_view(*copied);
  LockFile lock;
  PieceReader reader = current != nullptr ? PieceReader(text, *current, *texts) : PieceReader(text, snapshots);
  if (reader.Read(lock)) {
    if (unchanged != nullptr) *unchanged = reader.TakeUnchanged();
    return WithUsableVersion(path, std::move(lock));
  }
  // The one reading that also words every problem.
  lock = LockFile{};
  Result<json::Value> value = json::Decode(text);
  if (!value && HasConflictMarkers(text)) {
    // Every reader says what a merge left, and what to do about it.
    return Fail(fmt::format("parsing lock file: {}: merge conflict: it holds git's conflict markers; take either "
                            "side (`git checkout --theirs {}`, or --ours): either is safe, and `plivex generate` "
                            "rewrites the lock from the run records beside it",
                            path, path),
                ErrorKind::kInvalid);
  }
  if (!value) return Fail(Error::Wrap("parsing lock file", value.error(), ErrorKind::kInvalid));
  if (Status decoded = yaml::DecodeJson(*value, lock); !decoded) {
    return Fail(Error::Wrap("parsing lock file", decoded.error(), ErrorKind::kInvalid));
  }
  if (!snapshots) {
    lock.snapshot.clear();
    lock.workspace_project_snapshots.clear();
  }
  return WithUsableVersion(path, std::move(lock));
}

}  // namespace

Result<std::optional<LockFile>> Read(std::string_view path) { return ReadWith(path, nullptr, nullptr, nullptr); }

Result<std::optional<LockFile>> ReadWithoutSnapshots(std::string_view path) {
  return ReadWith(path, nullptr, nullptr, nullptr, false);
}

Result<std::optional<LockFile>> Read(std::string_view path, const SnapshotMap& current,
                                     const std::vector<SchemaText>& texts, std::vector<std::string>& unchanged) {
  unchanged.clear();
  return ReadWith(path, &current, &texts, &unchanged);
}

namespace {

// True when `texts` are the map's texts name for name: made for the same
// names in the same order.
bool TextsOf(const std::vector<SchemaText>& texts, const SnapshotMap& snapshot) {
  if (texts.size() != snapshot.size()) return false;
  std::size_t index = 0;
  for (const auto& entry : snapshot) {
    const SchemaText& text = texts[index++];
    if (!text.tree_problem && !text.text.starts_with(TextPrefix(entry.first))) return false;
  }
  return true;
}

// The bytes of the record's JSON form (EncodeJson, then json::Encode), but
// with the snapshot map's schemas encoded apart, a batch at a time on
// several threads, and their texts appended as each batch is done, so that
// neither one tree nor every schema's text on its own is ever held. The
// first problem is the one the whole tree would give: a tree's, in field
// order, before a text's, in text order. With `spent` (the lock's own
// snapshot map) each schema's record is emptied as soon as its text is made;
// with `texts` (the map's texts, made beforehand) those texts are joined as
// they are.
Result<std::string> EncodeLock(const LockFile& lock, SnapshotMap* spent, std::vector<SchemaText>* texts) {
  json::Object top = json::Object::Record();
  std::string out = "{";
  std::optional<Error> text_problem;
  const auto write_key = [&](std::string_view key) {
    if (out.size() > 1) out += ',';
    out += "\n  ";
    json::AppendQuoted(out, key);
    out += ": ";
  };
  // Appends the members of `top` from `from` on, keeping the first text
  // problem for after every tree is built.
  const auto write_members = [&](std::size_t from) {
    std::size_t index = 0;
    for (const json::Member& member : top) {
      if (index++ < from) continue;
      write_key(member.key);
      if (text_problem) continue;
      if (Status written = json::EncodeAt(out, member.value, json::Indent::kTwoSpaces, 1); !written) {
        text_problem = written.error();
      }
    }
  };
  std::size_t written_members = 0;
  for (const yaml::FieldSpec<LockFile>& field : FieldsOf(yaml::Tag<LockFile>{}).specs()) {
    if (field.json_key != "snapshot") {
      if (Status status = field.encode_json(lock, field, top); !status) return Fail(status.error());
      continue;
    }
    // A run without changes is recorded as null, never as an empty list.
    if (lock.changes.empty()) top.Set("changes", json::Value());
    write_members(0);
    written_members = top.size();
    write_key(field.json_key);
    if (lock.snapshot.empty()) {
      out += "{}";
      continue;
    }
    std::vector<const SnapshotMap::value_type*> entries;
    entries.reserve(lock.snapshot.size());
    for (const auto& entry : lock.snapshot) entries.push_back(&entry);
    std::vector<SchemaSnapshot*> records;
    if (spent != nullptr) {
      records.reserve(spent->size());
      for (auto& entry : *spent) records.push_back(&entry.second);
    }
    // Schema names come sorted by bytes, as a map's keys are written.
    out += '{';
    constexpr std::size_t kBatch = 256;
    if (texts != nullptr && !TextsOf(*texts, lock.snapshot)) texts = nullptr;
    std::vector<SchemaText> pieces;
    for (std::size_t start = 0; start < entries.size(); start += kBatch) {
      const std::size_t count = std::min(kBatch, entries.size() - start);
      pieces.assign(count, SchemaText{});
      ParallelFor(count, [&](std::size_t i) {
        pieces[i] = texts != nullptr ? std::move((*texts)[start + i])
                                     : EncodeSchemaText(entries[start + i]->first, entries[start + i]->second);
        if (!records.empty()) *records[start + i] = SchemaSnapshot();
      });
      if (start == 0) {
        // The whole text is reserved once, from the first batch's sizes
        // with room to spare: room that is never written costs nothing.
        std::size_t batch_size = 0;
        for (const SchemaText& piece : pieces) batch_size += piece.text.size() + 1;
        out.reserve(out.size() + 1024 + batch_size / count * entries.size() * 5 / 4);
      }
      for (std::size_t i = 0; i < count; ++i) {
        SchemaText& piece = pieces[i];
        if (piece.tree_problem) return Fail(*piece.tree_problem);
        if (text_problem) continue;
        if (piece.text_problem) {
          text_problem = std::move(piece.text_problem);
          continue;
        }
        if (start + i > 0) out += ',';
        out += piece.text;
      }
    }
    out += "\n  }";
  }
  write_members(written_members);
  if (text_problem) return Fail(*text_problem);
  out += "\n}";
  return out;
}

}  // namespace

Result<std::string> Encode(const LockFile& lock) { return EncodeLock(lock, nullptr, nullptr); }

Result<std::string> Encode(LockFile&& lock) { return EncodeLock(lock, &lock.snapshot, nullptr); }

Result<std::string> Encode(LockFile&& lock, std::vector<SchemaText>&& texts) {
  Result<std::string> encoded = EncodeLock(lock, &lock.snapshot, &texts);
  std::vector<SchemaText>().swap(texts);
  return encoded;
}

// Encoded before any file is touched, so an encoding failure changes
// nothing on disk.
Status Write(std::string_view path, const LockFile& lock) { return WriteEncoded(path, Encode(lock)); }

Status WriteEncoded(std::string_view path, const Result<std::string>& bytes) {
  Result<AtomicFile> file = StartWriteEncoded(path, bytes);
  if (!file) return Fail(file.error());
  return file->Commit();
}

Result<AtomicFile> StartWriteEncoded(std::string_view path, const Result<std::string>& bytes) {
  if (Status made = MkdirAll(Dir(path), 0755); !made) {
    return Fail(Error::Wrap("creating lock file directory", made.error()));
  }
  if (!bytes) return Fail(Error::Wrap("marshaling lock file", bytes.error()));
  Result<AtomicFile> file = AtomicFile::Create(
      path, AtomicWriteOptions{.mode = 0644, .temp_pattern = ".lock-*.json.tmp", .temp_name = "temp lock file"});
  if (!file) return Fail(file.error());
  if (Status written = file->Write(*bytes); !written) return Fail(written.error());
  return file;
}

Status WriteVersion(std::string_view lock_path, const LockFile& lock) {
  const std::string versions = Join({Dir(lock_path), "versions"});
  if (Status made = MkdirAll(versions, 0755); !made) {
    return Fail(Error::Wrap("creating versions directory", made.error()));
  }
  return Write(Join({versions, fmt::format("v{}.json", lock.version)}), lock);
}

Status WriteVersionEncoded(std::string_view lock_path, std::int64_t version, const Result<std::string>& bytes) {
  const std::string versions = Join({Dir(lock_path), "versions"});
  if (Status made = MkdirAll(versions, 0755); !made) {
    return Fail(Error::Wrap("creating versions directory", made.error()));
  }
  return WriteEncoded(Join({versions, fmt::format("v{}.json", version)}), bytes);
}

namespace {

std::string NowTimestamp() { return FormatRFC3339(ToUTC(Now())); }

}  // namespace

LockFile NewLockFile(std::map<std::string, std::string> connections, SnapshotMap snapshot,
                     std::vector<SchemaChange> changes) {
  return LockFile{
      .version = 1,
      .timestamp = NowTimestamp(),
      .connections = std::move(connections),
      .changes = std::move(changes),
      .snapshot = std::move(snapshot),
  };
}

LockFile UpdateLockFile(const LockFile* previous, std::map<std::string, std::string> connections, SnapshotMap snapshot,
                        std::vector<SchemaChange> changes) {
  LockFile lock = NewLockFile(std::move(connections), std::move(snapshot), std::move(changes));
  if (previous != nullptr) lock.version = previous->version + 1;
  return lock;
}

namespace {

// The number of a copy's name "v<number>.json": a decimal integer with an
// optional sign; leading zeros are allowed.
std::optional<std::int64_t> VersionNumber(std::string_view name) {
  if (!name.starts_with('v') || !name.ends_with(".json")) return std::nullopt;
  std::string_view digits = name.substr(1, name.size() - 1 - 5);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Parsed as a magnitude first, so that the most negative number fits.
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

struct VersionEntry {
  std::int64_t num;
  std::string path;
};

}  // namespace

namespace {

// The numbered copies' paths, ascending by number (the directory's order
// among equal numbers); empty when there is no versions directory.
Result<std::vector<VersionEntry>> VersionEntries(std::string_view lock_dir) {
  const std::string dir = Join({lock_dir, "versions"});
  Result<std::vector<DirEntry>> entries = ReadDir(dir);
  if (!entries) {
    if (entries.error().kind() == ErrorKind::kNotFound) return std::vector<VersionEntry>();
    return Fail(Error::Wrap("reading versions directory", entries.error()));
  }
  std::vector<VersionEntry> versions;
  for (const DirEntry& entry : *entries) {
    if (std::optional<std::int64_t> num = VersionNumber(entry.name)) {
      versions.push_back(VersionEntry{*num, Join({dir, entry.name})});
    }
  }
  std::ranges::stable_sort(versions, {}, &VersionEntry::num);
  return versions;
}

Result<std::optional<LockFile>> ReadVersionEntry(const VersionEntry& version, VersionParts parts) {
  Result<std::optional<LockFile>> lock =
      parts == VersionParts::kWhole ? Read(version.path) : ReadWithoutSnapshots(version.path);
  if (!lock) return Fail(Error::Wrap(fmt::format("reading {}", version.path), lock.error()));
  return lock;
}

}  // namespace

Status ForEachVersionIn(std::string_view lock_dir, const std::function<Status(LockFile&&)>& each,
                        VersionParts parts) {
  Result<std::vector<VersionEntry>> versions = VersionEntries(lock_dir);
  if (!versions) return Fail(versions.error());
  for (const VersionEntry& version : *versions) {
    Result<std::optional<LockFile>> lock = ReadVersionEntry(version, parts);
    if (!lock) return Fail(lock.error());
    if (!*lock) continue;
    if (Status kept = each(std::move(**lock)); !kept) return kept;
  }
  return {};
}

Result<std::vector<VersionFile>> ListVersionFilesIn(std::string_view lock_dir) {
  Result<std::vector<VersionEntry>> versions = VersionEntries(lock_dir);
  if (!versions) return Fail(versions.error());
  std::vector<VersionFile> files;
  files.reserve(versions->size());
  for (VersionEntry& entry : *versions) files.push_back({.number = entry.num, .path = std::move(entry.path)});
  return files;
}

Result<std::vector<LockFile>> ReadAllVersionsFrom(std::string_view lock_dir) {
  std::vector<LockFile> locks;
  Status read = ForEachVersionIn(lock_dir, [&](LockFile&& lock) -> Status {
    locks.push_back(std::move(lock));
    return {};
  });
  if (!read) return Fail(read.error());
  return locks;
}

Result<std::optional<LockFile>> ReadVersionFrom(std::string_view lock_dir, std::int64_t version) {
  Result<std::vector<VersionEntry>> versions = VersionEntries(lock_dir);
  if (!versions) return Fail(versions.error());
  for (const VersionEntry& entry : *versions) {
    if (entry.num != version) continue;
    Result<std::optional<LockFile>> lock = ReadVersionEntry(entry, VersionParts::kWhole);
    if (!lock || *lock) return lock;
  }
  return std::optional<LockFile>();
}

SnapshotMap TablesManagedElsewhereIn(const LockFile& lock) {
  SnapshotMap tables = lock.managed_elsewhere;
  for (const SchemaChange& change : lock.changes) {
    if (change.action != kSchemaManagedElsewhere || tables.contains(change.schema)) continue;
    SchemaSnapshot record;
    if (const auto* typed = std::get_if<SchemaSnapshot>(&change.from)) {
      record = *typed;
    } else if (const auto* written = std::get_if<json::Value>(&change.from);
               written == nullptr || !written->is_object() || !yaml::DecodeJson(*written, record)) {
      continue;
    }
    tables.emplace(change.schema, std::move(record));
  }
  return tables;
}

}  // namespace plivex::lock
