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
#include "yaml/json_form.h"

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
  explicit PieceReader(std::string_view text) : text_(text) {}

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
          if (!Members(kTopRoom)) return false;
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
    return !have_snapshot || DecodeSnapshots(lock.snapshot);
  }

 private:
  // The whole-tree reader takes 1,000 nested containers: the document's own
  // object is one, the snapshot map another.
  static constexpr int kTopRoom = 1000 - 1;

  struct Member {
    std::string key;
    std::string_view value;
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
    SkipSpace();
    if (Take('}')) return true;
    while (true) {
      Member member;
      if (!Key(member.key)) return false;
      SkipSpace();
      std::optional<std::string_view> extent = Extent(room - 1);
      if (!extent) return false;
      member.value = *extent;
      members_.push_back(std::move(member));
      SkipSpace();
      if (Take('}')) return true;
      if (!Take(',')) return false;
      SkipSpace();
    }
  }

  // A key written twice keeps the later schema, as in the whole tree.
  bool DecodeSnapshots(SnapshotMap& snapshots) {
    std::vector<SchemaSnapshot> built(members_.size());
    std::vector<char> decoded(members_.size(), 0);
    ParallelFor(members_.size(), [&](std::size_t i) {
      Result<json::Value> value = json::Decode(members_[i].value);
      decoded[i] = value.has_value() && yaml::DecodeJson(*value, built[i]).has_value();
    });
    if (std::ranges::find(decoded, 0) != decoded.end()) return false;
    snapshots.clear();
    for (std::size_t i = 0; i < members_.size(); ++i) {
      snapshots.insert_or_assign(std::move(members_[i].key), std::move(built[i]));
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Member> members_;
};

}  // namespace

Result<std::optional<LockFile>> Read(std::string_view path) {
  Result<std::string> text = ReadFile(path);
  if (!text) {
    if (text.error().kind() == ErrorKind::kNotFound) return std::optional<LockFile>();
    return Fail(Error::Wrap("reading lock file", text.error()));
  }
  LockFile lock;
  if (PieceReader(*text).Read(lock)) return std::optional<LockFile>(std::move(lock));
  // The one reading that also words every problem.
  lock = LockFile{};
  Result<json::Value> value = json::Decode(*text);
  if (!value) return Fail(Error::Wrap("parsing lock file", value.error(), ErrorKind::kInvalid));
  if (Status decoded = yaml::DecodeJson(*value, lock); !decoded) {
    return Fail(Error::Wrap("parsing lock file", decoded.error(), ErrorKind::kInvalid));
  }
  return std::optional<LockFile>(std::move(lock));
}

namespace {

// One schema of the snapshot map as it stands in the lock's text: its line
// break, key and value, two levels deep. The tree and the text fail apart,
// since a lock reports any tree's problem before any text's.
struct SchemaPiece {
  std::string text;
  std::optional<Error> tree_problem;
  std::optional<Error> text_problem;
};

SchemaPiece EncodePiece(const std::string& name, const SchemaSnapshot& snapshot) {
  SchemaPiece piece;
  Result<json::Value> tree = yaml::EncodeJson(snapshot);
  if (!tree) {
    piece.tree_problem = tree.error();
    return piece;
  }
  piece.text = "\n    ";
  json::AppendQuoted(piece.text, name);
  piece.text += ": ";
  if (Status written = json::EncodeAt(piece.text, *tree, json::Indent::kTwoSpaces, 2); !written) {
    piece.text_problem = written.error();
  }
  return piece;
}

// The bytes of the record's JSON form (EncodeJson, then json::Encode), but
// with the snapshot map's schemas encoded apart, a batch at a time on
// several threads, and their texts appended as each batch is done, so that
// neither one tree nor every schema's text on its own is ever held. The
// first problem is the one the whole tree would give: a tree's, in field
// order, before a text's, in text order. With `spent` (the lock's own
// snapshot map) each schema's record is emptied as soon as its text is made.
Result<std::string> EncodeLock(const LockFile& lock, SnapshotMap* spent) {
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
    std::vector<SchemaPiece> pieces;
    for (std::size_t start = 0; start < entries.size(); start += kBatch) {
      const std::size_t count = std::min(kBatch, entries.size() - start);
      pieces.assign(count, SchemaPiece{});
      ParallelFor(count, [&](std::size_t i) {
        pieces[i] = EncodePiece(entries[start + i]->first, entries[start + i]->second);
        if (!records.empty()) *records[start + i] = SchemaSnapshot();
      });
      if (start == 0) {
        // The whole text is reserved once, from the first batch's sizes
        // with room to spare: room that is never written costs nothing.
        std::size_t batch_size = 0;
        for (const SchemaPiece& piece : pieces) batch_size += piece.text.size() + 1;
        out.reserve(out.size() + 1024 + batch_size / count * entries.size() * 5 / 4);
      }
      for (std::size_t i = 0; i < count; ++i) {
        SchemaPiece& piece = pieces[i];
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

Result<std::string> Encode(const LockFile& lock) { return EncodeLock(lock, nullptr); }

Result<std::string> Encode(LockFile&& lock) { return EncodeLock(lock, &lock.snapshot); }

// Encoded before any file is touched, so an encoding failure changes
// nothing on disk.
Status Write(std::string_view path, const LockFile& lock) { return WriteEncoded(path, Encode(lock)); }

Status WriteEncoded(std::string_view path, const Result<std::string>& bytes) {
  if (Status made = MkdirAll(Dir(path), 0755); !made) {
    return Fail(Error::Wrap("creating lock file directory", made.error()));
  }
  if (!bytes) return Fail(Error::Wrap("marshaling lock file", bytes.error()));
  return AtomicWriteFile(
      path, *bytes,
      AtomicWriteOptions{.mode = 0644, .temp_pattern = ".lock-*.json.tmp", .temp_name = "temp lock file"});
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

Result<std::vector<LockFile>> ReadAllVersionsFrom(std::string_view lock_dir) {
  const std::string dir = Join({lock_dir, "versions"});
  Result<std::vector<DirEntry>> entries = ReadDir(dir);
  if (!entries) {
    if (entries.error().kind() == ErrorKind::kNotFound) return std::vector<LockFile>();
    return Fail(Error::Wrap("reading versions directory", entries.error()));
  }
  std::vector<VersionEntry> versions;
  for (const DirEntry& entry : *entries) {
    if (std::optional<std::int64_t> num = VersionNumber(entry.name)) {
      versions.push_back(VersionEntry{*num, Join({dir, entry.name})});
    }
  }
  std::ranges::stable_sort(versions, {}, &VersionEntry::num);

  std::vector<LockFile> locks;
  for (const VersionEntry& version : versions) {
    Result<std::optional<LockFile>> lock = Read(version.path);
    if (!lock) return Fail(Error::Wrap(fmt::format("reading {}", version.path), lock.error()));
    if (*lock) locks.push_back(std::move(**lock));
  }
  return locks;
}

}  // namespace plivex::lock
