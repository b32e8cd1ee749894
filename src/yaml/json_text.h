#pragma once

// The JSON text of typed values written straight from their field tables:
// byte for byte what json::EncodeAt writes for EncodeJson's tree (indented,
// two blanks a level), without the tree. Large documents of many records
// (schemas.json) spend most of their time building and dropping that tree.
//
// Records go member by member through their tables; texts, numbers, flags,
// optionals, lists and maps are written directly, and so is a type with a
// text hook of its own:
//   Status AppendJsonText(std::string& out, std::size_t depth) const;
//       appends what AppendJson would write for its EncodeJson tree, byte
//       for byte, failing where the tree's writing fails.
// Everything else (types with only an EncodeJson hook, any-values, records
// whose tables have inline records or a JSON key twice) goes through
// EncodeJson and json::EncodeAt, so its text is the tree's by construction. A
// value the tree path fails on fails here too; the message may differ (a NaN
// met before a failing hook), so a caller that must report the tree's message
// encodes the tree again on failure.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "yaml/json_form.h"
#include "yaml/record.h"
#include "json/encode.h"
#include "json/value.h"

namespace plivex::yaml {

// One member of a record written apart: its key and where its value's text
// starts in the text the pieces share. A piece's text ends where the next
// piece's starts, the last one's at the end of that text.
struct JsonPiece {
  std::string_view key;  // a field table's key, which lives as long as the program
  std::size_t begin = 0;
};

// Where the members of a record go while its fields are written: into the
// record's text, or each into a piece of its own (one after the other in one
// text) for a caller that merges them with members of its own. `depth` is
// the level of the member values.
class JsonMembers {
 public:
  JsonMembers(std::string& out, std::size_t depth) : out_(&out), depth_(depth) {}
  JsonMembers(std::string& texts, std::vector<JsonPiece>& pieces, std::size_t depth)
      : out_(&texts), pieces_(&pieces), depth_(depth) {}

  // Starts a member under `key`; its value's text goes to the string given.
  std::string& Start(std::string_view key) {
    if (pieces_ != nullptr) {
      pieces_->push_back(JsonPiece{.key = key, .begin = out_->size()});
      return *out_;
    }
    const bool comma = std::exchange(any_, true);
    const std::size_t indent = 2 * depth_;
    if (!IsPlainName(key)) {
      if (comma) *out_ += ',';
      *out_ += '\n';
      out_->append(indent, ' ');
      json::AppendQuoted(*out_, key);
      *out_ += ": ";
      return *out_;
    }
    // The keys of tables are names that need no escaping: the member's
    // opening goes in at once (records have many members, most of them short).
    const std::size_t at = out_->size();
    const std::size_t size = at + comma + 1 + indent + key.size() + 4;
    // The size is returned as asked for: some standard libraries hand the
    // writer the grown capacity instead.
    out_->resize_and_overwrite(size, [&](char* data, std::size_t) {
      char* next = data + at;
      if (comma) *next++ = ',';
      *next++ = '\n';
      next = std::fill_n(next, indent, ' ');
      *next++ = '"';
      next = std::copy(key.begin(), key.end(), next);
      std::copy_n("\": ", 3, next);
      return size;
    });
    return *out_;
  }

  std::size_t depth() const { return depth_; }
  bool any() const { return any_; }

 private:
  static bool IsPlainName(std::string_view key) {
    return std::ranges::all_of(key, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
  }

  std::string* out_ = nullptr;
  std::vector<JsonPiece>* pieces_ = nullptr;
  std::size_t depth_;
  bool any_ = false;
};

// Appends the value's JSON text as it stands `depth` levels deep in an
// indented document (json::EncodeAt with Indent::kTwoSpaces). On failure
// `out` holds the part written before the problem.
template <typename T>
Status AppendJson(std::string& out, const T& value, std::size_t depth);

// Writes each JSON member of the record into `members`, in table order.
// REQUIRES: JsonTextWritable<T>().
template <typename T>
Status AppendJsonMembers(JsonMembers& members, const T& record);

// Whether the record's members can be written one by one: its table has no
// inline record and no JSON key twice (the tree keeps the first place of a
// key set twice, with the last value).
template <typename T>
bool JsonTextWritable();

// ---------------------------------------------------------------------------
// Implementation.

namespace detail {

template <typename T>
concept JsonTextHook = requires(const T& t, std::string& out, std::size_t depth) {
  { t.AppendJsonText(out, depth) } -> std::same_as<Status>;
};

// What json::EncodeAt writes for the tree of the value.
template <typename T>
Status AppendJsonOfTree(std::string& out, const T& value, std::size_t depth) {
  Result<json::Value> tree = EncodeJson(value);
  if (!tree) return Fail(tree.error());
  return json::EncodeAt(out, *tree, json::Indent::kTwoSpaces, depth);
}

// Maps keyed by std::string in std::less order iterate in byte order, the
// order the JSON writer sorts a map's keys in.
template <typename T>
struct IterateInByteOrder : std::false_type {};
template <typename V, typename A>
struct IterateInByteOrder<std::map<std::string, V, std::less<std::string>, A>> : std::true_type {};
template <typename V, typename A>
struct IterateInByteOrder<std::map<std::string, V, std::less<>, A>> : std::true_type {};
template <typename V>
struct IterateInByteOrder<SlimMap<std::string, V>> : std::true_type {};

inline void AppendNewLine(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(2 * depth, ' ');
}

template <typename T>
Status AppendJsonList(std::string& out, const T& list, std::size_t depth) {
  if (list.empty()) {
    out += "[]";
    return {};
  }
  out += '[';
  bool first = true;
  for (const auto& item : list) {
    if (!first) out += ',';
    first = false;
    AppendNewLine(out, depth + 1);
    if (Status status = AppendJson(out, item, depth + 1); !status) return status;
  }
  AppendNewLine(out, depth);
  out += ']';
  return {};
}

template <typename T>
Status AppendJsonMap(std::string& out, const T& map, std::size_t depth) {
  if (map.empty()) {
    out += "{}";
    return {};
  }
  JsonMembers members(out, depth + 1);
  out += '{';
  const auto member = [&](const auto& entry) { return AppendJson(members.Start(entry.first), entry.second, depth + 1); };
  if constexpr (IterateInByteOrder<T>::value) {
    for (const auto& entry : map) {
      if (Status status = member(entry); !status) return status;
    }
  } else {
    using Entry = typename T::value_type;
    std::vector<const Entry*> entries;
    entries.reserve(map.size());
    for (const Entry& entry : map) entries.push_back(&entry);
    std::ranges::sort(entries, [](const Entry* a, const Entry* b) { return a->first < b->first; });
    for (const Entry* entry : entries) {
      if (Status status = member(*entry); !status) return status;
    }
  }
  AppendNewLine(out, depth);
  out += '}';
  return {};
}

template <typename T>
Status AppendJsonRecord(std::string& out, const T& record, std::size_t depth) {
  out += '{';
  JsonMembers members(out, depth + 1);
  if (Status status = AppendJsonMembers(members, record); !status) return status;
  if (members.any()) AppendNewLine(out, depth);
  out += '}';
  return {};
}

}  // namespace detail

template <typename T>
bool JsonTextWritable() {
  static const bool writable = [] {
    std::set<std::string_view> keys;
    for (const FieldSpec<T>& field : FieldsOf(Tag<T>{}).specs()) {
      if (field.is_inline || field.append_json == nullptr) return false;
      if (!field.json_key.empty() && !keys.insert(field.json_key).second) return false;
    }
    return true;
  }();
  return writable;
}

template <typename T>
Status AppendJsonMembers(JsonMembers& members, const T& record) {
  for (const FieldSpec<T>& field : FieldsOf(Tag<T>{}).specs()) {
    if (field.json_key.empty()) continue;
    if (Status status = field.append_json(record, field, members); !status) return status;
  }
  return {};
}

template <typename T>
Status AppendJson(std::string& out, const T& value, std::size_t depth) {
  if constexpr (detail::JsonTextHook<T>) {
    return value.AppendJsonText(out, depth);
  } else if constexpr (detail::JsonEncodeHook<T>) {
    return detail::AppendJsonOfTree(out, value, depth);
  } else if constexpr (detail::Text<T>) {
    json::AppendQuoted(out, std::string_view(value));
    return {};
  } else if constexpr (std::same_as<T, bool>) {
    out += value ? "true" : "false";
    return {};
  } else if constexpr (detail::Integer<T>) {
    out += std::to_string(value);
    return {};
  } else if constexpr (detail::IsOptional<T>::value) {
    if (!value) {
      out += "null";
      return {};
    }
    return AppendJson(out, *value, depth);
  } else if constexpr (detail::IsVector<T>::value || detail::IsArray<T>::value) {
    return detail::AppendJsonList(out, value, depth);
  } else if constexpr (detail::IsTextMap<T>::value) {
    return detail::AppendJsonMap(out, value, depth);
  } else if constexpr (Record<T>) {
    if (!JsonTextWritable<T>()) return detail::AppendJsonOfTree(out, value, depth);
    return detail::AppendJsonRecord(out, value, depth);
  } else {
    // Doubles (the writer's shortest form), any-values and the rest.
    return detail::AppendJsonOfTree(out, value, depth);
  }
}

}  // namespace plivex::yaml
