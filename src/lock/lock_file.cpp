#include "lock/lock_file.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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
      WhenNotEmpty<&LockFile::compound_types>("compoundTypes"),
      WhenSet<&LockFile::audit_log>("auditLog"),
  });
  return fields;
}

Result<json::Value> LockFile::EncodeJson() const {
  json::Object object = json::Object::Record();
  for (const yaml::FieldSpec<LockFile>& spec : FieldsOf(yaml::Tag<LockFile>{}).specs()) {
    if (Status status = spec.encode_json(*this, spec, object); !status) return Fail(status.error());
  }
  // A run without changes is recorded as null, never as an empty list.
  if (changes.empty()) object.Set("changes", json::Value());
  return json::Value(std::move(object));
}

namespace {

// Decodes the record with its snapshot map's schemas on several threads
// (they are most of a lock). Succeeds only where the whole-record reading
// would give the same record without a problem: the top level is an object
// with one key that reads as `snapshot`, holding an object, and nothing
// anywhere fails to decode. False otherwise, `value` as it was; the caller
// then reads it whole, which also words the problem.
bool DecodeWithSnapshotsApart(json::Value& value, LockFile& lock) {
  if (!value.is_object()) return false;
  json::Value* snapshot = nullptr;
  for (const json::Member& member : value.as_object()) {
    if (!yaml::detail::EqualFoldKey("snapshot", member.key)) continue;
    if (snapshot != nullptr) return false;
    snapshot = value.as_object().Find(member.key);
  }
  if (snapshot == nullptr || !snapshot->is_object()) return false;

  // The rest is read with the snapshot set aside (a null clears the map),
  // then the snapshot is put back.
  json::Value schemas = std::exchange(*snapshot, json::Value());
  const bool rest = yaml::DecodeJson(value, lock).has_value();
  *snapshot = std::move(schemas);
  if (!rest) return false;

  const json::Object& members = snapshot->as_object();
  std::vector<SchemaSnapshot> built(members.size());
  std::vector<char> decoded(members.size(), 0);
  ParallelFor(members.size(), [&](std::size_t i) {
    decoded[i] = yaml::DecodeJson(members.begin()[i].value, built[i]).has_value();
  });
  if (std::ranges::find(decoded, 0) != decoded.end()) return false;
  lock.snapshot.clear();
  for (std::size_t i = 0; i < members.size(); ++i) {
    lock.snapshot.insert_or_assign(members.begin()[i].key, std::move(built[i]));
  }
  return true;
}

}  // namespace

Result<std::optional<LockFile>> Read(std::string_view path) {
  Result<std::string> text = ReadFile(path);
  if (!text) {
    if (text.error().kind() == ErrorKind::kNotFound) return std::optional<LockFile>();
    return Fail(Error::Wrap("reading lock file", text.error()));
  }
  Result<json::Value> value = json::Decode(*text);
  if (!value) return Fail(Error::Wrap("parsing lock file", value.error(), ErrorKind::kInvalid));
  LockFile lock;
  if (DecodeWithSnapshotsApart(*value, lock)) return std::optional<LockFile>(std::move(lock));
  // The one reading that also words every problem.
  lock = LockFile{};
  if (Status decoded = yaml::DecodeJson(*value, lock); !decoded) {
    return Fail(Error::Wrap("parsing lock file", decoded.error(), ErrorKind::kInvalid));
  }
  return std::optional<LockFile>(std::move(lock));
}

Result<std::string> Encode(const LockFile& lock) {
  Result<json::Value> value = lock.EncodeJson();
  if (!value) return Fail(value.error());
  return json::Encode(*value, json::Indent::kTwoSpaces);
}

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

// Follows the parse events of a whole document, keeping only the integer
// under the top level's version key.
class VersionPeeker {
 public:
  using Json = nlohmann::json;

  bool null() { return Scalar(); }
  bool boolean(bool) { return Scalar(); }
  bool number_integer(Json::number_integer_t value) {
    if (AtVersion()) version_ = value;
    return Scalar();
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    if (AtVersion() && std::in_range<std::int64_t>(value)) version_ = static_cast<std::int64_t>(value);
    return Scalar();
  }
  bool number_float(Json::number_float_t, const Json::string_t&) { return Scalar(); }
  bool string(Json::string_t&) { return Scalar(); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(/*object=*/true); }
  bool key(Json::string_t& key) {
    at_version_key_ = depth_ == 1 && top_is_object_ && yaml::detail::EqualFoldKey("version", key);
    if (at_version_key_) ++version_keys_;
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(/*object=*/false); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<std::int64_t> version() const {
    if (!top_is_object_ || version_keys_ != 1) return std::nullopt;
    return version_;
  }

 private:
  bool AtVersion() const { return depth_ == 1 && at_version_key_; }
  bool Scalar() {
    at_version_key_ = false;
    return true;
  }
  bool Open(bool object) {
    if (depth_ == 0) top_is_object_ = object;
    at_version_key_ = false;
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool top_is_object_ = false;
  bool at_version_key_ = false;
  int version_keys_ = 0;
  std::optional<std::int64_t> version_;
};

}  // namespace

std::optional<std::int64_t> PeekVersion(std::string_view text) {
  VersionPeeker peeker;
  try {
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &peeker, nlohmann::json::input_format_t::json, true)) {
      return std::nullopt;
    }
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return peeker.version();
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
