/*
 * Reads, merges and writes the record of output files as JSON text. ReadOutputRecord sends a text
 * with an opening conflict marker to ReadConflictedRecord, offers another first to
 * UsualRecordReader, and falls back on a JSON tree walked by Decode when that declines. Both
 * readings test kinds, file names and digests with the same helpers, and a rule changed in one
 * must be changed in the other. Writing makes one text per output in parallel, then EncodeProjects
 * joins them in the order of the project names. CarryOver completes a run's record with the
 * outputs only the previous record knows.
 */
#include "lock/output_record.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/parallel.h"
#include "base/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/value.h"
#include "lock/merge_conflict.h"

namespace plivex::lock {
namespace {

// Writing and reading share this table. A kind without a row would be written as "?", which
// KindNamed does not find, so the record could not be read again.
constexpr std::array<std::pair<OutputKind, std::string_view>, 5> kKindNames = {{
    {OutputKind::kLaravel, "laravel"},
    {OutputKind::kSql, "sql"},
    {OutputKind::kGo, "go"},
    {OutputKind::kPrisma, "prisma"},
    {OutputKind::kSchemasJson, "schemasJson"},
}};

std::optional<OutputKind> KindNamed(std::string_view name) {
  for (const auto& [kind, spelling] : kKindNames) {
    if (spelling == name) return kind;
  }
  return std::nullopt;
}

// The other two kinds are single files, whose list may name nothing but the output's own path.
bool IsDirectoryOutput(OutputKind kind) {
  return kind == OutputKind::kLaravel || kind == OutputKind::kSql || kind == OutputKind::kGo;
}

// A file of a directory output is removed as its directory joined with it:
// it must name a place below that directory and nothing else.
bool StaysBelow(std::string_view file) {
  // Comparing with the cleaned form refuses second spellings such as "a//b" or "./a". "." and
  // "../a" are clean as they stand and need tests of their own, and a NUL would cut the path short
  // in a system call.
  return !file.empty() && !IsAbs(file) && Clean(file) == file && file != "." && !LeavesBase(file) &&
         file.find('\0') == std::string_view::npos;
}

// The record is written straight as text, byte for byte what json::Encode
// writes of it with two blanks a level: at thousands of schemas it is
// megabytes of file names, and a tree of them costs more than the text.
void NewLine(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(2 * depth, ' ');
}

// One output's object, its list `depth` levels deep.
void AppendOutput(std::string& out, const OutputRecord& record, const OutputKey& key,
                  const std::set<std::string>& files, std::size_t depth) {
  // The caller has already placed the opening brace. It stands at depth + 1, the members at depth
  // + 2 and the items of their lists at depth + 3: with depth 1 that is 4, 6 and 8 blanks.
  out += '{';
  NewLine(out, depth + 2);
  out += "\"kind\": ";
  json::AppendQuoted(out, OutputKindName(key.kind));
  // A connection left out is read back as the empty one, so the key survives the round trip.
  if (!key.connection.empty()) {
    out += ',';
    NewLine(out, depth + 2);
    out += "\"connection\": ";
    json::AppendQuoted(out, key.connection);
  }
  out += ',';
  NewLine(out, depth + 2);
  out += "\"path\": ";
  json::AppendQuoted(out, key.path);
  out += ',';
  NewLine(out, depth + 2);
  out += "\"files\": ";
  // An output without files is still written, since being listed is what makes it known to the
  // next run.
  if (files.empty()) {
    out += "[]";
  } else {
    out += '[';
    bool first = true;
    for (const std::string& file : files) {
      if (!first) out += ',';
      first = false;
      NewLine(out, depth + 3);
      json::AppendQuoted(out, file);
    }
    NewLine(out, depth + 2);
    out += ']';
  }
  if (auto digests = record.digests.find(key); digests != record.digests.end() && !digests->second.empty()) {
    out += ',';
    NewLine(out, depth + 2);
    out += "\"digests\": {";
    bool first = true;
    for (const auto& [file, digest] : digests->second) {
      if (!first) out += ',';
      first = false;
      NewLine(out, depth + 3);
      json::AppendQuoted(out, file);
      out += ": ";
      json::AppendQuoted(out, digest);
    }
    NewLine(out, depth + 2);
    out += '}';
  }
  if (record.behind.contains(key)) {
    out += ',';
    NewLine(out, depth + 2);
    out += "\"behind\": true";
  }
  NewLine(out, depth + 1);
  out += '}';
}

// The texts of a project's outputs, made side by side: a record lists
// tens of thousands of files, and walking their sets is most of what
// writing it costs.
std::vector<std::string> OutputTexts(const OutputRecord& record, std::size_t depth) {
  // A map has no access by index, so the addresses of its entries are gathered for the parallel
  // loop.
  const auto outputs = AddressesOf(record.outputs);
  std::vector<std::string> texts(outputs.size());
  // Each call writes its own slot and only reads the record, so no lock is needed, and the slots
  // keep the key order whichever call ends first. In the size reserved, a file takes a break, 2 *
  // (depth + 3) blanks, two quotes and a comma, which is 2 * depth + 10 beside its name.
  ParallelFor(outputs.size(), [&](std::size_t i) {
    const auto& [key, files] = *outputs[i];
    // About the size of the text (file names are some 40 bytes), so that
    // it seldom grows.
    texts[i].reserve(256 + files.size() * (2 * depth + 56));
    AppendOutput(texts[i], record, key, files, depth);
  });
  return texts;
}

// The list of a project's outputs, `depth` levels deep, of their texts.
void AppendOutputs(std::string& out, const std::vector<std::string>& texts, std::size_t depth) {
  if (texts.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    NewLine(out, depth + 1);
    out += texts[i];
  }
  NewLine(out, depth);
  out += ']';
}

// Why a member cannot be read; nothing when it can.
using Why = std::optional<std::string>;

// Null means absent or not a text; `why` tells the two apart for a required member and is left
// alone on success, so several calls can share it before it is looked at. A JSON null is refused
// here, unlike for "files", "digests" and "behind", where it counts as absent.
const std::string* TextMember(const json::Object& object, std::string_view key, bool required, Why& why) {
  const json::Value* value = object.Find(key);
  if (value == nullptr) {
    if (required) why = fmt::format("an output without {}", key);
    return nullptr;
  }
  if (!value->is_string()) {
    why = fmt::format("{} is not a text", key);
    return nullptr;
  }
  return &value->as_string();
}

// Capital digits do not pass, so a digest has one spelling.
bool IsDigest(std::string_view text) {
  return text.size() == 32 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The digests of an output's files: each of a file the output lists.
Why DecodeDigests(const json::Object& entry, const OutputKey& key, const std::string& path, OutputRecord& record) {
  const json::Value* digests = entry.Find("digests");
  if (digests == nullptr || digests->is_null()) return std::nullopt;
  if (!digests->is_object()) return fmt::format("the digests of \"{}\" are not an object", path);
  for (const json::Member& member : digests->as_object()) {
    // Wrote looks in the files added so far, so the file list has to be decoded before the
    // digests. The name is compared as stored: for a single-file output that is the cleaned path,
    // and a digest under "./schemas.json" is refused.
    if (!record.Wrote(key, member.key)) return fmt::format("a digest of \"{}\" names no file of it", path);
    if (!member.value.is_string() || !IsDigest(member.value.as_string())) {
      return fmt::format("the digest of \"{}\" in \"{}\" is not an MD5", member.key, path);
    }
    record.digests[key][member.key] = member.value.as_string();
  }
  return std::nullopt;
}

// On an error `record` is left partly filled; the callers pass the error on and drop it.
Why DecodeOutputs(const json::Value& value, OutputRecord& record) {
  if (!value.is_array()) return "a list of outputs is not a list";
  for (const json::Value& item : value.as_array()) {
    if (!item.is_object()) return "an output is not an object";
    const json::Object& entry = item.as_object();
    Why why;
    const std::string* kind_name = TextMember(entry, "kind", true, why);
    const std::string* connection = TextMember(entry, "connection", false, why);
    const std::string* path = TextMember(entry, "path", true, why);
    // From here on `kind_name` and `path` are not null; only `connection` may be.
    if (why) return why;
    const std::optional<OutputKind> kind = KindNamed(*kind_name);
    if (!kind) return fmt::format("unknown output kind \"{}\"", *kind_name);
    if (path->empty()) return "an output without a path";
    const OutputKey key = KeyOf(*kind, connection != nullptr ? *connection : std::string_view(), *path);
    // The output is known from here on, even when no file follows. Entries with the same key, such
    // as the paths "db/sql" and "./db/sql" of one kind and connection, add up in one output.
    record.Note(key);
    if (const json::Value* behind = entry.Find("behind"); behind != nullptr && !behind->is_null()) {
      if (!behind->is_bool()) return fmt::format("behind of \"{}\" is not true or false", *path);
      if (behind->as_bool()) record.behind.insert(key);
    }
    const json::Value* files = entry.Find("files");
    if (files == nullptr || files->is_null()) continue;
    if (!files->is_array()) return fmt::format("the files of \"{}\" are not a list", *path);
    for (const json::Value& file : files->as_array()) {
      if (!file.is_string()) return fmt::format("a file of \"{}\" is not a text", *path);
      const std::string& name = file.as_string();
      // For a single file both sides are cleaned first, so "./schemas.json" fits an output at
      // "schemas.json". What is stored below is then the key's path, not the spelling read.
      const bool fits = IsDirectoryOutput(*kind) ? StaysBelow(name) : RecordedPath(name) == key.path;
      if (!fits) return fmt::format("\"{}\" is not a file of \"{}\"", name, *path);
      record.Add(key, IsDirectoryOutput(*kind) ? name : key.path);
    }
    if (Why digested = DecodeDigests(entry, key, *path, record)) return digested;
  }
  return std::nullopt;
}

// The usual record read straight from its text, without a JSON tree: the
// shape this program writes, each text plain ASCII without an escape. It
// declines (none) at anything else, and at anything the general reading
// refuses, which then reads the text and tells what is wrong; what it reads
// is what the general reading makes of the same text.
class UsualRecordReader {
 public:
  // The reader keeps views of the text, which must outlive it; the file Read returns owns copies.
  // The position is not set back, so one reader serves one Read.
  explicit UsualRecordReader(std::string_view text) : text_(text) {}

  std::optional<OutputRecordFile> Read() {
    OutputRecordFile file;
    bool outputs = false;
    // Names already read: a repeated project declines here instead of adding to the first one's
    // record.
    std::set<std::string_view> projects;
    if (!Take('{')) return std::nullopt;
    if (!Take('}')) {
      do {
        std::string_view name;
        if (!String(name) || !Take(':')) return std::nullopt;
        if (name == "outputs" && !outputs) {
          outputs = true;
          // The unnamed project is made even for an empty list, as Decode makes it, so that the
          // two results compare equal.
          if (!Outputs(file.projects[""])) return std::nullopt;
        } else if (name == "projects" && projects.empty()) {
          if (!Take('{')) return std::nullopt;
          // In a do-while, `continue` goes to the condition, so a comma after the empty object is
          // still taken.
          if (Take('}')) continue;
          do {
            std::string_view project;
            // An empty name is what Decode refuses too, since it stands for the single project.
            if (!String(project) || project.empty() || !projects.insert(project).second || !Take(':')) {
              return std::nullopt;
            }
            if (!Outputs(file.projects[std::string(project)])) return std::nullopt;
          } while (Take(','));
          if (!Take('}')) return std::nullopt;
        } else {
          return std::nullopt;
        }
      } while (Take(','));
      if (!Take('}')) return std::nullopt;
    }
    SkipBlanks();
    // Only blanks may follow the closing brace.
    if (pos_ != text_.size()) return std::nullopt;
    return file;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t')) {
      ++pos_;
    }
  }

  // On a mismatch nothing but blanks is consumed, so callers can try one character after another
  // at the same place.
  bool Take(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // The end of the word is not checked: after "truex" the caller looks for a comma or a brace,
  // meets the 'x' and declines.
  bool Take(std::string_view word) {
    SkipBlanks();
    if (!text_.substr(pos_).starts_with(word)) return false;
    pos_ += word.size();
    return true;
  }

  bool String(std::string_view& out) {
    if (!Take('"')) return false;
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        out = text_.substr(start, pos_ - start);
        ++pos_;
        return true;
      }
      // Without escapes the bytes between the quotes are the text itself, so a view of them is
      // enough and nothing is copied.
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
      ++pos_;
    }
    return false;
  }

  bool Outputs(OutputRecord& record) {
    if (!Take('[')) return false;
    if (Take(']')) return true;
    // A comma must be followed by another entry, so a trailing one before the bracket declines.
    do {
      if (!Entry(record)) return false;
    } while (Take(','));
    return Take(']');
  }

  bool Entry(OutputRecord& record) {
    // One bit per member, to notice repeated and missing ones. Members may come in any order, so
    // the tests that need several of them wait until the object is closed.
    enum Member : unsigned { kKind = 1, kConnection = 2, kPath = 4, kFiles = 8, kDigests = 16, kBehind = 32 };
    unsigned seen = 0;
    std::string_view kind_name;
    std::string_view connection;
    std::string_view path;
    bool behind = false;
    // Cleared rather than made anew, so the room they have grown to serves the next entries.
    files_.clear();
    digests_.clear();
    if (!Take('{')) return false;
    if (Take('}')) return false;  // no kind
    do {
      std::string_view name;
      if (!String(name) || !Take(':')) return false;
      unsigned member = 0;
      bool read = false;
      if (name == "kind") {
        member = kKind;
        read = String(kind_name);
      } else if (name == "connection") {
        member = kConnection;
        read = String(connection);
      } else if (name == "path") {
        member = kPath;
        read = String(path);
      } else if (name == "files") {
        member = kFiles;
        read = Files();
      } else if (name == "digests") {
        member = kDigests;
        read = Digests();
      } else if (name == "behind") {
        member = kBehind;
        // A null matches neither word and declines; the general reading takes it as not set.
        behind = Take("true");
        read = behind || Take("false");
      }
      // An unknown name leaves `read` false. After "kind" and "path" `seen` is 1 | 4 = 5, so a
      // second "path" gives 5 & 4 = 4 and declines.
      if (!read || (seen & member) != 0) return false;
      seen |= member;
    } while (Take(','));
    if (!Take('}')) return false;
    // What the general reading needs and refuses.
    if ((seen & kKind) == 0 || (seen & kPath) == 0 || path.empty()) return false;
    // Without files the general reading does not look at the digests.
    if ((seen & kDigests) != 0 && (seen & kFiles) == 0) return false;
    const std::optional<OutputKind> kind = KindNamed(kind_name);
    if (!kind) return false;
    const OutputKey key = KeyOf(*kind, connection, path);
    // An entry that is already there is kept and added to, as Note does in the general reading. If
    // a test below declines, Read drops the whole file, so a half-filled record does not get out.
    auto entry = record.outputs.try_emplace(key).first;
    if (behind) record.behind.insert(key);
    std::set<std::string>& files = entry->second;
    const bool directory = IsDirectoryOutput(*kind);
    for (std::string_view name : files_) {
      if (directory) {
        // The cheap test settles a usual name; StaysBelow, which cleans the path, is asked only
        // when it fails.
        if (!PlainRelative(name) && !StaysBelow(name)) return false;
        // A written list is sorted, so each name belongs at the end and the hint spares the
        // search. An unsorted list is still stored correctly, only more slowly.
        files.emplace_hint(files.end(), name);
      } else {
        if (RecordedPath(name) != key.path) return false;
        files.insert(key.path);
      }
    }
    // Returning before the lookup below matters: operator[] would make an empty digest map, which
    // the general reading does not, and the two records would differ.
    if (digests_.empty()) return true;
    std::map<std::string, std::string>& known = record.digests[key];
    for (const auto& [name, digest] : digests_) {
      // The files were added above, so a digest is held against the full list, as Wrote does for
      // DecodeDigests.
      if (!IsDigest(digest) || !files.contains(std::string(name))) return false;
      known.insert_or_assign(known.end(), std::string(name), std::string(digest));
    }
    return true;
  }

  // A relative path of plain names: one StaysBelow takes, told without
  // cleaning it.
  static bool PlainRelative(std::string_view file) {
    // Walks the names between slashes. "a/b" gives "a", then "b", which ends at the size and
    // passes. "/a", "a//b", "a/" and an empty text each give an empty name and fail. No test for
    // NUL is needed, as String lets no control character through.
    std::size_t start = 0;
    while (true) {
      const std::size_t end = std::min(file.find('/', start), file.size());
      const std::string_view name = file.substr(start, end - start);
      if (name.empty() || name == "." || name == "..") return false;
      if (end == file.size()) return true;
      start = end + 1;
    }
  }

  // The names are only collected: whether they fit depends on the kind and the path, which may
  // come later in the entry.
  bool Files() {
    if (!Take('[')) return false;
    if (Take(']')) return true;
    do {
      std::string_view name;
      if (!String(name)) return false;
      files_.push_back(name);
    } while (Take(','));
    return Take(']');
  }

  bool Digests() {
    if (!Take('{')) return false;
    if (Take('}')) return true;
    do {
      std::string_view name;
      std::string_view digest;
      if (!String(name) || !Take(':') || !String(digest)) return false;
      digests_.emplace_back(name, digest);
    } while (Take(','));
    return Take('}');
  }

  // `pos_` does not pass the size of the text, so `substr(pos_)` cannot throw.
  std::string_view text_;
  std::size_t pos_ = 0;
  // The members of the entry being read, as texts of `text_`.
  std::vector<std::string_view> files_;
  std::vector<std::pair<std::string_view, std::string_view>> digests_;
};

// Members with other names are passed over here, while the usual reading declines them, so a text
// with additional members is read by this way alone. An explicit null counts as a member left out.
Why Decode(const json::Value& document, OutputRecordFile& file) {
  if (!document.is_object()) return "the record is not an object";
  const json::Object& top = document.as_object();
  if (const json::Value* outputs = top.Find("outputs"); outputs != nullptr && !outputs->is_null()) {
    if (Why why = DecodeOutputs(*outputs, file.projects[""])) return why;
  }
  const json::Value* projects = top.Find("projects");
  if (projects == nullptr || projects->is_null()) return std::nullopt;
  if (!projects->is_object()) return "projects is not an object";
  for (const json::Member& member : projects->as_object()) {
    // The empty name belongs to the top-level "outputs"; accepting it here would mix the two
    // records.
    if (member.key.empty()) return "a project without a name";
    if (Why why = DecodeOutputs(member.value, file.projects[member.key])) {
      return fmt::format("project \"{}\": {}", member.key, *why);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view OutputKindName(OutputKind kind) {
  for (const auto& [candidate, spelling] : kKindNames) {
    if (candidate == kind) return spelling;
  }
  return "?";
}

std::string RecordedPath(std::string_view path) { return Clean(path); }

// Keys are compared by the text of their path, so a key built without this cleaning would miss the
// recorded one: "db/sql/" finds "db/sql" only once cleaned.
OutputKey KeyOf(OutputKind kind, std::string_view connection, std::string_view path) {
  return {.kind = kind, .connection = std::string(connection), .path = RecordedPath(path)};
}

bool OutputRecord::Knows(const OutputKey& key) const { return outputs.contains(key); }

bool OutputRecord::Wrote(const OutputKey& key, std::string_view file) const {
  const std::set<std::string>* files = FilesOf(key);
  // The set compares std::string only, so the lookup needs a copy of the name.
  return files != nullptr && files->contains(std::string(file));
}

// The pointer is into the record itself. Adding other outputs leaves it valid, but it ends with
// the record or when this output is erased.
const std::set<std::string>* OutputRecord::FilesOf(const OutputKey& key) const {
  auto found = outputs.find(key);
  return found == outputs.end() ? nullptr : &found->second;
}

const std::string* OutputRecord::DigestOf(const OutputKey& key, const std::string& file) const {
  auto output = digests.find(key);
  if (output == digests.end()) return nullptr;
  auto found = output->second.find(file);
  return found == output->second.end() ? nullptr : &found->second;
}

// An output already known keeps its files.
void OutputRecord::Note(const OutputKey& key) { outputs[key]; }

void OutputRecord::Add(const OutputKey& key, std::string file) { outputs[key].insert(std::move(file)); }

const OutputRecord* OutputRecordFile::Of(std::string_view project) const {
  auto found = projects.find(std::string(project));
  return found == projects.end() ? nullptr : &found->second;
}

std::string OutputRecordPath(std::string_view lock_path) { return Join({Dir(lock_path), kOutputRecordName}); }

namespace {

// A record git could not merge is read as both sides: what either
// branch's runs wrote is the program's. Every output of both is known.
Result<std::optional<OutputRecordFile>> ReadConflictedRecord(std::string_view path, std::string_view text) {
  const std::string hint = fmt::format(
      "; it holds the markers of a merge conflict that could not be read as its two sides: take either side (`git "
      "checkout --theirs {}`, or --ours) and run `plivex generate` again, which is safe with either",
      path);
  // The opening marker that led here does not promise a whole conflict, so the split can still
  // fail.
  std::optional<ConflictSides> sides = SplitConflict(text);
  if (!sides) return Fail(fmt::format("parsing output record: {}: merge conflict{}", path, hint), ErrorKind::kInvalid);
  OutputRecordFile both;
  // Each side has to be a complete record by itself; if one cannot be read, the whole reading
  // fails rather than going on with the other.
  for (const std::string* side : {&sides->ours, &sides->theirs}) {
    Result<json::Value> document = json::Decode(*side);
    OutputRecordFile file;
    Why why = document ? Decode(*document, file) : Why(document.error().message());
    if (why) return Fail(fmt::format("parsing output record: {}: merge conflict: {}{}", path, *why, hint), ErrorKind::kInvalid);
    for (auto& [project, record] : file.projects) {
      OutputRecord& into = both.projects[project];
      // The file lists are united: "a", "b" on one side and "b", "c" on the other give "a", "b",
      // "c". An output is behind when either side says so. Digests are not taken over, so DigestOf
      // answers null for a merged record.
      for (auto& [key, files] : record.outputs) into.outputs[key].merge(files);
      into.behind.merge(record.behind);
    }
  }
  return std::optional<OutputRecordFile>(std::move(both));
}

}  // namespace

std::optional<OutputRecordFile> DecodeUsualOutputRecord(std::string_view text) {
  return UsualRecordReader(text).Read();
}

// `path` serves the messages only; nothing is read from it here.
Result<OutputRecordFile> DecodeOutputRecord(std::string_view path, std::string_view text) {
  Result<json::Value> document = json::Decode(text);
  if (!document) {
    return Fail(Error::WithCause(
        fmt::format("parsing output record: {}: {}{}", path, document.error().message(), kBrokenRecordHint),
        document.error(), ErrorKind::kInvalid));
  }
  OutputRecordFile file;
  if (Why why = Decode(*document, file)) {
    return Fail(fmt::format("parsing output record: {}: {}{}", path, *why, kBrokenRecordHint), ErrorKind::kInvalid);
  }
  return file;
}

Result<std::optional<OutputRecordFile>> ReadOutputRecord(std::string_view path) {
  Result<std::string> text = ReadRegularFile(path, kOutputRecordLimit);
  if (!text) {
    // No file is an ordinary answer, as before a first run; other failures are errors.
    if (text.error().Is(ErrorKind::kNotFound)) return std::optional<OutputRecordFile>();
    return Fail(Error::WithCause(fmt::format("reading output record: {}{}", text.error().message(), kBrokenRecordHint),
                                 text.error()));
  }
  // This comes before either decoding, which would report the markers as broken JSON without the
  // advice on conflicts. A valid record is not caught by it, as a JSON text cannot hold a raw line
  // break and so no line of one starts with a marker.
  if (HasConflictMarkers(*text)) return ReadConflictedRecord(path, *text);
  // Declining is no error: the general reading below decides whether the text is good and words
  // the complaint.
  if (std::optional<OutputRecordFile> usual = DecodeUsualOutputRecord(*text)) return usual;
  Result<OutputRecordFile> file = DecodeOutputRecord(path, *text);
  if (!file) return Fail(file.error());
  return std::optional<OutputRecordFile>(std::move(*file));
}

namespace {

using ProjectRecords = std::vector<std::pair<std::string_view, const OutputRecord*>>;

// `projects` in the order of their names.
std::string EncodeProjects(const ProjectRecords& projects) {
  // All texts are made before any is joined, so that their sizes are known and `out` is allocated
  // once. Of the 16 added for each text, a workspace uses 8: a comma, a break and 6 blanks.
  std::vector<std::vector<std::string>> texts(projects.size());
  std::size_t size = 64;
  for (std::size_t p = 0; p < projects.size(); ++p) {
    const auto& [project, record] = projects[p];
    // The "outputs" list stands one level deep, a project's list two, inside "projects".
    // AppendOutputs must be given the same depth below, or the braces would not line up.
    texts[p] = OutputTexts(*record, project.empty() ? 1 : 2);
    size += project.size() + 16;
    for (const std::string& text : texts[p]) size += text.size() + 16;
  }
  std::string out;
  out.reserve(size);
  out += '{';
  bool any = false;
  bool any_project = false;
  for (std::size_t p = 0; p < projects.size(); ++p) {
    const auto& [project, record] = projects[p];
    // A project without outputs leaves no trace in the text, so after reading it back Of answers
    // null for it.
    if (record->outputs.empty()) continue;
    // The same comma separates "outputs" from "projects" and one project from the next, because it
    // is written before "projects" opens.
    if (any) out += ',';
    any = true;
    if (project.empty()) {
      NewLine(out, 1);
      out += "\"outputs\": ";
      AppendOutputs(out, texts[p], 1);
      continue;
    }
    // The one project without a name sorts first: "outputs" is written
    // before "projects" opens.
    if (!any_project) {
      NewLine(out, 1);
      out += "\"projects\": {";
      any_project = true;
    }
    NewLine(out, 2);
    json::AppendQuoted(out, project);
    out += ": ";
    AppendOutputs(out, texts[p], 2);
  }
  if (!any) return "{}";
  if (any_project) {
    NewLine(out, 1);
    out += '}';
  }
  NewLine(out, 0);
  out += '}';
  return out;
}

}  // namespace

Result<std::string> EncodeOutputRecord(const OutputRecordFile& record) {
  // Only views of the names and addresses of the records are gathered; `record` outlives the
  // encoding, so nothing is copied.
  ProjectRecords projects;
  projects.reserve(record.projects.size());
  for (const auto& [project, outputs] : record.projects) projects.emplace_back(project, &outputs);
  return EncodeProjects(projects);
}

Result<std::string> EncodeOutputRecord(const OutputRecordFile* record, std::string_view project,
                                       const OutputRecord& replacement) {
  ProjectRecords projects;
  if (record != nullptr) {
    projects.reserve(record->projects.size() + 1);
    for (const auto& [name, outputs] : record->projects) {
      // The old record of the project is left out here and its replacement put in below, so the
      // name is there once.
      if (name != project) projects.emplace_back(name, &outputs);
    }
  }
  // Keeps the order of the names that EncodeProjects needs: among "", "api" and "web", a project
  // "docs" goes before "web", and the unnamed one goes first.
  auto at = std::ranges::lower_bound(projects, project, {}, [](const auto& entry) { return entry.first; });
  projects.emplace(at, project, &replacement);
  return EncodeProjects(projects);
}

OutputRecord CarryOver(OutputRecord next, const OutputRecord* previous) {
  if (previous == nullptr) return next;
  for (const auto& [key, files] : previous->outputs) {
    // An output this run recorded stands as it is, even with an empty list: neither files, digests
    // nor the behind mark of the previous record are mixed in.
    if (!next.outputs.emplace(key, files).second) continue;
    if (previous->behind.contains(key)) next.behind.insert(key);
    if (auto digests = previous->digests.find(key); digests != previous->digests.end()) {
      next.digests.emplace(key, digests->second);
    }
  }
  return next;
}

}  // namespace plivex::lock
