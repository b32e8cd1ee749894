#include "lock/output_record.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/value.h"
#include "lock/merge_conflict.h"

namespace plivex::lock {
namespace {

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

bool IsDirectoryOutput(OutputKind kind) {
  return kind == OutputKind::kLaravel || kind == OutputKind::kSql || kind == OutputKind::kGo;
}

// A file of a directory output is removed as its directory joined with it:
// it must name a place below that directory and nothing else.
bool StaysBelow(std::string_view file) {
  return !file.empty() && !IsAbs(file) && Clean(file) == file && file != "." && !LeavesBase(file) &&
         file.find('\0') == std::string_view::npos;
}

json::Value EncodeOutputs(const OutputRecord& record) {
  json::Array outputs;
  for (const auto& [key, files] : record.outputs) {
    json::Object entry = json::Object::Record();
    entry.Set("kind", OutputKindName(key.kind));
    if (!key.connection.empty()) entry.Set("connection", key.connection);
    entry.Set("path", key.path);
    json::Array names;
    for (const std::string& file : files) names.emplace_back(file);
    entry.Set("files", std::move(names));
    if (auto digests = record.digests.find(key); digests != record.digests.end() && !digests->second.empty()) {
      json::Object known = json::Object::Map();
      for (const auto& [file, digest] : digests->second) known.Set(file, digest);
      entry.Set("digests", json::Value(std::move(known)));
    }
    if (record.behind.contains(key)) entry.Set("behind", json::Value(true));
    outputs.emplace_back(std::move(entry));
  }
  return json::Value(std::move(outputs));
}

// Why a member cannot be read; nothing when it can.
using Why = std::optional<std::string>;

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
    if (!record.Wrote(key, member.key)) return fmt::format("a digest of \"{}\" names no file of it", path);
    if (!member.value.is_string() || !IsDigest(member.value.as_string())) {
      return fmt::format("the digest of \"{}\" in \"{}\" is not an MD5", member.key, path);
    }
    record.digests[key][member.key] = member.value.as_string();
  }
  return std::nullopt;
}

Why DecodeOutputs(const json::Value& value, OutputRecord& record) {
  if (!value.is_array()) return "a list of outputs is not a list";
  for (const json::Value& item : value.as_array()) {
    if (!item.is_object()) return "an output is not an object";
    const json::Object& entry = item.as_object();
    Why why;
    const std::string* kind_name = TextMember(entry, "kind", true, why);
    const std::string* connection = TextMember(entry, "connection", false, why);
    const std::string* path = TextMember(entry, "path", true, why);
    if (why) return why;
    const std::optional<OutputKind> kind = KindNamed(*kind_name);
    if (!kind) return fmt::format("unknown output kind \"{}\"", *kind_name);
    if (path->empty()) return "an output without a path";
    const OutputKey key = KeyOf(*kind, connection != nullptr ? *connection : std::string_view(), *path);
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
      const bool fits = IsDirectoryOutput(*kind) ? StaysBelow(name) : RecordedPath(name) == key.path;
      if (!fits) return fmt::format("\"{}\" is not a file of \"{}\"", name, *path);
      record.Add(key, IsDirectoryOutput(*kind) ? name : key.path);
    }
    if (Why digested = DecodeDigests(entry, key, *path, record)) return digested;
  }
  return std::nullopt;
}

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

OutputKey KeyOf(OutputKind kind, std::string_view connection, std::string_view path) {
  return {.kind = kind, .connection = std::string(connection), .path = RecordedPath(path)};
}

bool OutputRecord::Knows(const OutputKey& key) const { return outputs.contains(key); }

bool OutputRecord::Wrote(const OutputKey& key, std::string_view file) const {
  const std::set<std::string>* files = FilesOf(key);
  return files != nullptr && files->contains(std::string(file));
}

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
  std::optional<ConflictSides> sides = SplitConflict(text);
  if (!sides) return Fail(fmt::format("parsing output record: {}: merge conflict{}", path, hint), ErrorKind::kInvalid);
  OutputRecordFile both;
  for (const std::string* side : {&sides->ours, &sides->theirs}) {
    Result<json::Value> document = json::Decode(*side);
    OutputRecordFile file;
    Why why = document ? Decode(*document, file) : Why(document.error().message());
    if (why) return Fail(fmt::format("parsing output record: {}: merge conflict: {}{}", path, *why, hint), ErrorKind::kInvalid);
    for (auto& [project, record] : file.projects) {
      OutputRecord& into = both.projects[project];
      for (auto& [key, files] : record.outputs) into.outputs[key].merge(files);
      into.behind.merge(record.behind);
    }
  }
  return std::optional<OutputRecordFile>(std::move(both));
}

}  // namespace

Result<std::optional<OutputRecordFile>> ReadOutputRecord(std::string_view path) {
  Result<std::string> text = ReadRegularFile(path, kOutputRecordLimit);
  if (!text) {
    if (text.error().Is(ErrorKind::kNotFound)) return std::optional<OutputRecordFile>();
    return Fail(Error::WithCause(fmt::format("reading output record: {}{}", text.error().message(), kBrokenRecordHint),
                                 text.error()));
  }
  if (HasConflictMarkers(*text)) return ReadConflictedRecord(path, *text);
  Result<json::Value> document = json::Decode(*text);
  if (!document) {
    return Fail(Error::WithCause(
        fmt::format("parsing output record: {}: {}{}", path, document.error().message(), kBrokenRecordHint),
        document.error(), ErrorKind::kInvalid));
  }
  OutputRecordFile file;
  if (Why why = Decode(*document, file)) {
    return Fail(fmt::format("parsing output record: {}: {}{}", path, *why, kBrokenRecordHint), ErrorKind::kInvalid);
  }
  return std::optional<OutputRecordFile>(std::move(file));
}

Result<std::string> EncodeOutputRecord(const OutputRecordFile& record) {
  json::Object top = json::Object::Record();
  json::Object projects = json::Object::Map();
  for (const auto& [project, outputs] : record.projects) {
    if (outputs.outputs.empty()) continue;
    if (project.empty()) {
      top.Set("outputs", EncodeOutputs(outputs));
    } else {
      projects.Set(project, EncodeOutputs(outputs));
    }
  }
  if (!projects.empty()) top.Set("projects", json::Value(std::move(projects)));
  return json::Encode(json::Value(std::move(top)), json::Indent::kTwoSpaces);
}

OutputRecord CarryOver(OutputRecord next, const OutputRecord* previous) {
  if (previous == nullptr) return next;
  for (const auto& [key, files] : previous->outputs) {
    if (!next.outputs.emplace(key, files).second) continue;
    if (previous->behind.contains(key)) next.behind.insert(key);
    if (auto digests = previous->digests.find(key); digests != previous->digests.end()) {
      next.digests.emplace(key, digests->second);
    }
  }
  return next;
}

}  // namespace plivex::lock
