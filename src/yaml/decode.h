#pragma once

// Decoding YAML into typed values: records through their field tables
// (record.h), the built-in field types, and "any value" (value.h).
//
// One decoding pass collects its findings and reports them together:
//
//   yaml: unmarshal errors:
//     line 3: field nmae not found in type config.PlivexConfig
//     line 7: cannot unmarshal !!str `yes-ple...` into int
//
// - "line %d: cannot unmarshal %s%s into %s": a value of the wrong shape (its
//   short tag; for a scalar " `text`", cut to 7 bytes and "..." when longer
//   than 10; the type being filled);
// - "line %d: field %s not found in type %s": an unknown key, when the pass
//   is strict (known_fields);
// - "line %d: mapping key %#v already defined at line %d": a key written
//   twice in one mapping (%#v: the key between double quotes, escaped).
// A value with a finding is left as it was; decoding goes on with the rest.
// Conversions: any scalar fills a text field as written; a flag field takes
// true/false and also y/yes/on, n/no/off in their usual letter cases; an
// integer field takes integers and floats (truncated); a float field takes
// integers; a null leaves text, flag, number and record fields unchanged and
// empties optionals, lists, maps and any-values. Null values never reach a
// hook. Merge keys (<<: *base, or a list of such) add the entries the mapping
// lacks, earlier merged mappings winning over later ones.
//
// Fatal errors end the pass at once and are returned alone: a hook's own
// error (unchanged), "yaml: document contains excessive aliasing" when alias
// expansion outgrows the document, "yaml: map merge requires map or sequence
// of maps as the value", "yaml: invalid array: want 2 elements but got 3",
// "yaml: invalid map key: ...", and the resolver's "yaml: cannot decode ...".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "yaml/emit.h"
#include "yaml/node.h"
#include "yaml/parse.h"
#include "yaml/record.h"
#include "yaml/resolve.h"
#include "yaml/value.h"

namespace plivex::yaml {

struct DecodeOptions {
  // Unknown keys of records are findings ("field %s not found in type %s").
  bool known_fields = false;
  // Decode the node's YAML text (written by Emit and read again) instead of
  // the node, so that finding lines count from the fragment's first line.
  // Aliases to anchors outside the node are written out in full where first
  // used.
  bool rewrite = false;
};

// At most this many findings are kept; a hostile document cannot make the
// message grow without bound.
inline constexpr std::size_t kMaxFindings = 1000;

class Decoder;

namespace detail {
// One fresh pass. With `findings`, a pass without fatal error hands its
// findings over there and succeeds.
template <typename T>
Status RunPass(const Node& node, T& out, DecodeOptions options, bool fields_only,
               std::vector<std::string>* findings);
}  // namespace detail

// A hook's view of the pass it runs in. Made by the functions below; a hook
// receives it by reference for the duration of its call. Not thread-safe.
class Decoder {
 public:
  explicit Decoder(DecodeOptions options) : options_(options) {}
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  const DecodeOptions& options() const { return options_; }

  // Decodes a node into `out` within this pass. Returns whether the value was
  // set (false after a finding, for a null into a plain field, or once the
  // pass has failed).
  template <typename T>
  bool Unmarshal(const Node& node, T& out);

  // As Unmarshal, but a record is filled through its table even when it has
  // a hook of its own (the hook's way to fall back to the plain form).
  template <typename T>
  bool UnmarshalFields(const Node& node, T& out);

  // Runs a fresh pass over the node with its own options; its findings join
  // this pass's findings, and only its fatal error is returned.
  template <typename T>
  Status DecodeJoined(const Node& node, T& out, DecodeOptions options);

  // A finding of the hook's own ("line 3: ..."), reported with the others.
  void AddFinding(std::string finding);
  // True once the pass has met a fatal error.
  bool failed() const { return fatal_.has_value(); }

 private:
  template <typename T>
  friend Status detail::RunPass(const Node& node, T& out, DecodeOptions options, bool fields_only,
                                std::vector<std::string>* findings);

  // The pass's outcome: its fatal error, else its findings joined into one
  // error, else success.
  Status Finish();
  std::vector<std::string> TakeFindings() { return std::move(findings_); }

  bool Count();
  void SetFatal(Error error);
  void TypeError(const Node& node, std::string_view tag, std::string_view type_name);
  std::optional<Resolved> ResolveScalar(const Node& node);
  bool CheckDuplicateKeys(const Node& node);

  template <typename T>
  bool Prepared(const Node& node, T& out);
  template <typename T>
  bool Kinds(const Node& node, T& out);
  template <typename T>
  bool Alias(const Node& node, T& out);
  template <typename T>
  bool CallHook(const Node& node, T& out);
  template <typename T>
  bool Null(T& out);
  template <typename T>
  bool Scalar(const Node& node, T& out);
  template <typename T>
  bool Sequence(const Node& node, T& out);
  template <typename T>
  bool Mapping(const Node& node, T& out);
  template <typename R>
  bool MappingRecord(const Node& node, R& out);
  template <typename M>
  bool MappingTextMap(const Node& node, M& out);
  bool MappingValue(const Node& node, Value& out, bool fresh);
  template <typename T>
  void Merge(const Node& parent, const Node& merge, T& out);
  template <typename T>
  bool MergeOne(const Node& item, T& out);
  std::optional<std::string> MergeKeyOf(const Node& key, bool text_keys);

  DecodeOptions options_;
  std::vector<std::string> findings_;
  std::optional<Error> fatal_;
  std::size_t decode_count_ = 0;
  std::size_t alias_count_ = 0;
  int alias_depth_ = 0;
  // Keys already present while merge keys are applied (see Merge).
  std::unordered_set<std::string>* merged_keys_ = nullptr;
};

// Parses the first document of the text (parse.h; no document at all is the
// error "EOF") and decodes it into `out` in one pass.
template <typename T>
Status Decode(std::string_view text, T& out, DecodeOptions options = {});

// Decodes a node into `out` in a fresh pass.
template <typename T>
Status DecodeNode(const Node& node, T& out, DecodeOptions options = {});

// As DecodeNode, but a record is filled through its table even when it has a
// decoding hook: the hook's own way to decode the plain form of its record.
template <typename T>
Status DecodeFields(const Node& node, T& out, DecodeOptions options = {});

// ---------------------------------------------------------------------------
// Implementation.

namespace detail {

template <typename T>
concept YamlDecodeHook = requires(T& t, const Node& node, Decoder& decoder) {
  { t.DecodeYaml(node, decoder) } -> std::same_as<Status>;
};

bool IsMergeKey(const Node& key);
bool HasTextKeys(const Node& mapping);
// The node with each alias to an anchor defined outside it replaced, at its
// first use, by the anchored node itself, so that its text stands alone.
Node SelfContained(const Node& node);
std::string MergeKeyOfValue(const Value& key);

template <typename T>
Status RunPass(const Node& node, T& out, DecodeOptions options, bool fields_only,
               std::vector<std::string>* findings) {
  if (options.rewrite) {
    auto text = Emit(SelfContained(node));
    if (!text) return Fail(text.error());
    auto reread = Parse(*text);
    if (!reread) return Fail(reread.error());
    options.rewrite = false;
    return detail::RunPass(*reread, out, options, fields_only, findings);
  }
  Decoder decoder(options);
  if (fields_only) {
    decoder.UnmarshalFields(node, out);
  } else {
    decoder.Unmarshal(node, out);
  }
  if (findings != nullptr && !decoder.failed()) {
    *findings = decoder.TakeFindings();
    return {};
  }
  return decoder.Finish();
}

}  // namespace detail

template <typename T>
Status Decode(std::string_view text, T& out, DecodeOptions options) {
  auto root = Parse(text);
  if (!root) return Fail(root.error());
  options.rewrite = false;
  return detail::RunPass(*root, out, options, false, nullptr);
}

template <typename T>
Status DecodeNode(const Node& node, T& out, DecodeOptions options) {
  return detail::RunPass(node, out, options, false, nullptr);
}

template <typename T>
Status DecodeFields(const Node& node, T& out, DecodeOptions options) {
  return detail::RunPass(node, out, options, true, nullptr);
}

template <typename T>
Status Decoder::DecodeJoined(const Node& node, T& out, DecodeOptions options) {
  std::vector<std::string> findings;
  Status status = detail::RunPass(node, out, options, false, &findings);
  if (!status) return status;
  for (std::string& finding : findings) AddFinding(std::move(finding));
  return {};
}

template <typename T>
bool Decoder::Unmarshal(const Node& node, T& out) {
  if (!Count()) return false;
  if constexpr (std::same_as<T, Node>) {
    out = node;
    return true;
  } else {
    if (node.kind == Kind::kAlias) return Alias(node, out);
    return Prepared(node, out);
  }
}

template <typename T>
bool Decoder::UnmarshalFields(const Node& node, T& out) {
  if (!Count()) return false;
  const Node& target = ResolveAlias(node);
  if (target.IsNull()) return Null(out);
  return Kinds(target, out);
}

template <typename T>
bool Decoder::Alias(const Node& node, T& out) {
  if (!node.alias) {
    SetFatal(Error("yaml: unknown anchor '" + node.value + "' referenced", ErrorKind::kInvalid));
    return false;
  }
  ++alias_depth_;
  const bool good = Unmarshal(*node.alias, out);
  --alias_depth_;
  return good;
}

template <typename T>
bool Decoder::Prepared(const Node& node, T& out) {
  if constexpr (detail::IsOptional<T>::value) {
    if (node.IsNull()) {
      out.reset();
      return true;
    }
    if constexpr (detail::IsCompactOptional<T>::value) {
      typename T::value_type value = out.has_value() ? *out : typename T::value_type{};
      const bool good = Prepared(node, value);
      out = value;
      return good;
    } else {
      if (!out) out.emplace();
      return Prepared(node, *out);
    }
  } else if constexpr (detail::YamlDecodeHook<T>) {
    if (node.IsNull()) return Kinds(node, out);
    return CallHook(node, out);
  } else {
    return Kinds(node, out);
  }
}

template <typename T>
bool Decoder::CallHook(const Node& node, T& out) {
  const std::size_t findings_before = findings_.size();
  Status status = out.DecodeYaml(node, *this);
  if (!status) {
    if (!fatal_) SetFatal(status.error());
    return false;
  }
  return !failed() && findings_.size() == findings_before;
}

template <typename T>
bool Decoder::Kinds(const Node& node, T& out) {
  switch (node.kind) {
    case Kind::kScalar: return Scalar(node, out);
    case Kind::kSequence: return Sequence(node, out);
    case Kind::kMapping: return Mapping(node, out);
    case Kind::kAlias: return Alias(node, out);
  }
  return false;
}

template <typename T>
bool Decoder::Null(T& out) {
  if constexpr (detail::IsOptional<T>::value) {
    out.reset();
    return true;
  } else if constexpr (detail::IsVector<T>::value || detail::IsTextMap<T>::value) {
    out.clear();
    return true;
  } else if constexpr (std::same_as<T, Value>) {
    out = Value();
    return true;
  } else {
    return false;
  }
}

template <typename T>
bool Decoder::Scalar(const Node& node, T& out) {
  std::optional<Resolved> resolved = ResolveScalar(node);
  if (!resolved) return false;
  if (std::holds_alternative<Resolved::Null>(resolved->value)) return Null(out);
  const auto& v = resolved->value;

  if constexpr (detail::Text<T>) {
    out = node.value;
    return true;
  } else if constexpr (std::same_as<T, bool>) {
    if (const bool* flag = std::get_if<bool>(&v)) {
      out = *flag;
      return true;
    }
    if (std::holds_alternative<std::string>(v) && resolved->tag == kStrTag) {
      if (std::optional<bool> old = OldBool(node.value)) {
        out = *old;
        return true;
      }
    }
  } else if constexpr (detail::Integer<T>) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
      if (std::in_range<T>(*i)) {
        out = static_cast<T>(*i);
        return true;
      }
    } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
      if (std::in_range<T>(*u)) {
        out = static_cast<T>(*u);
        return true;
      }
    } else if (const auto* d = std::get_if<double>(&v)) {
      // Truncated toward zero. NaN and values beyond 64 bits are findings
      // rather than undefined conversions.
      if constexpr (std::is_signed_v<T>) {
        if (*d >= -9223372036854775808.0 && *d < 9223372036854775808.0) {
          const auto truncated = static_cast<std::int64_t>(*d);
          if (std::in_range<T>(truncated)) {
            out = static_cast<T>(truncated);
            return true;
          }
        }
      } else if (*d > -1.0 && *d < 18446744073709551616.0) {
        const auto truncated = static_cast<std::uint64_t>(*d);
        if (std::in_range<T>(truncated)) {
          out = static_cast<T>(truncated);
          return true;
        }
      }
    }
  } else if constexpr (std::floating_point<T>) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
      out = static_cast<T>(*i);
      return true;
    }
    if (const auto* u = std::get_if<std::uint64_t>(&v)) {
      out = static_cast<T>(*u);
      return true;
    }
    if (const auto* d = std::get_if<double>(&v)) {
      out = static_cast<T>(*d);
      return true;
    }
  } else if constexpr (std::same_as<T, Value>) {
    if (resolved->tag == kTimestampTag) {
      out = Value(node.value);
    } else {
      out = std::visit(
          [](const auto& item) -> Value {
            if constexpr (std::same_as<std::decay_t<decltype(item)>, Resolved::Null>) {
              return Value();
            } else {
              return Value(item);
            }
          },
          v);
    }
    return true;
  }
  TypeError(node, resolved->tag, TypeName<T>());
  return false;
}

template <typename T>
bool Decoder::Sequence(const Node& node, T& out) {
  const std::vector<Node>& items = node.children();
  if constexpr (detail::IsVector<T>::value) {
    T list;
    list.reserve(items.size());
    for (const Node& item : items) {
      typename T::value_type element{};
      if (Unmarshal(item, element)) list.push_back(std::move(element));
      if (failed()) return false;
    }
    out = std::move(list);
    return true;
  } else if constexpr (detail::IsArray<T>::value) {
    if (items.size() != out.size()) {
      SetFatal(Error("yaml: invalid array: want " + std::to_string(out.size()) + " elements but got " +
                         std::to_string(items.size()),
                     ErrorKind::kInvalid));
      return false;
    }
    std::size_t filled = 0;
    for (const Node& item : items) {
      typename T::value_type element{};
      if (Unmarshal(item, element)) out[filled++] = std::move(element);
      if (failed()) return false;
    }
    return true;
  } else if constexpr (std::same_as<T, Value>) {
    Value::List list;
    list.reserve(items.size());
    for (const Node& item : items) {
      Value element;
      Unmarshal(item, element);
      if (failed()) return false;
      list.push_back(std::move(element));
    }
    out = Value(std::move(list));
    return true;
  } else {
    TypeError(node, kSeqTag, TypeName<T>());
    return false;
  }
}

template <typename T>
bool Decoder::Mapping(const Node& node, T& out) {
  if (!CheckDuplicateKeys(node)) return false;
  if constexpr (Record<T>) {
    return MappingRecord(node, out);
  } else if constexpr (detail::IsTextMap<T>::value) {
    return MappingTextMap(node, out);
  } else if constexpr (std::same_as<T, Value>) {
    return MappingValue(node, out, true);
  } else {
    TypeError(node, kMapTag, TypeName<T>());
    return false;
  }
}

template <typename R>
bool Decoder::MappingRecord(const Node& node, R& out) {
  const Fields<R>& fields = FieldsOf(Tag<R>{});
  std::unordered_set<std::string>* merged = std::exchange(merged_keys_, nullptr);
  std::unordered_set<std::string> done;
  const Node* merge = nullptr;
  const std::vector<Node>& children = node.children();
  for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
    const Node& key = children[i];
    const Node& value = children[i + 1];
    if (detail::IsMergeKey(key)) {
      merge = &value;
      continue;
    }
    std::string name;
    if (!Unmarshal(key, name)) {
      if (failed()) break;
      continue;
    }
    if (merged != nullptr && !merged->insert("s" + name).second) continue;
    if (const FieldSpec<R>* spec = fields.FindYaml(name)) {
      if (!done.insert(name).second) {
        AddFinding("line " + std::to_string(key.line) + ": field " + name + " already set in type " +
                   std::string(fields.name()));
        continue;
      }
      spec->decode_yaml(*this, value, out);
    } else if (fields.HasYamlKey(name)) {
      if (!done.insert(name).second) {
        AddFinding("line " + std::to_string(key.line) + ": field " + name + " already set in type " +
                   std::string(fields.name()));
        continue;
      }
      for (const FieldSpec<R>* spec : fields.inline_specs()) {
        if (spec->decode_yaml_key(*this, name, value, out)) break;
      }
    } else if (options_.known_fields) {
      AddFinding("line " + std::to_string(key.line) + ": field " + name + " not found in type " +
                 std::string(fields.name()));
    }
    if (failed()) break;
  }
  merged_keys_ = merged;
  if (merge != nullptr && !failed()) Merge(node, *merge, out);
  return !failed();
}

template <typename M>
bool Decoder::MappingTextMap(const Node& node, M& out) {
  std::unordered_set<std::string>* merged = std::exchange(merged_keys_, nullptr);
  const bool was_empty = out.empty();
  const Node* merge = nullptr;
  const std::vector<Node>& children = node.children();
  for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
    const Node& key = children[i];
    const Node& value = children[i + 1];
    if (detail::IsMergeKey(key)) {
      merge = &value;
      continue;
    }
    std::string name;
    if (!Unmarshal(key, name)) {
      if (failed()) break;
      continue;
    }
    if (merged != nullptr && !merged->insert("s" + name).second) continue;
    typename M::mapped_type element{};
    const bool good = Unmarshal(value, element);
    if (failed()) break;
    if (good || (value.IsNull() && (was_empty || !out.contains(name)))) out[std::move(name)] = std::move(element);
  }
  merged_keys_ = merged;
  if (merge != nullptr && !failed()) Merge(node, *merge, out);
  return !failed();
}

// Applies a merge key's value to `out`, which already holds the parent's own
// entries. The keys present so far are collected first, so that neither the
// parent's keys nor those of an earlier merged mapping are overwritten.
template <typename T>
void Decoder::Merge(const Node& parent, const Node& merge, T& out) {
  std::unordered_set<std::string> present;
  std::unordered_set<std::string>* outer = merged_keys_;
  if (merged_keys_ == nullptr) {
    bool text_keys = true;
    if constexpr (std::same_as<T, Value>) text_keys = out.is_map();
    const std::vector<Node>& children = parent.children();
    for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
      if (detail::IsMergeKey(children[i])) continue;
      if (std::optional<std::string> key = MergeKeyOf(children[i], text_keys)) present.insert(std::move(*key));
      if (failed()) return;
    }
    merged_keys_ = &present;
  }

  auto is_mapping = [](const Node& item) {
    return ResolveAlias(item).kind == Kind::kMapping && (item.kind != Kind::kAlias || item.alias);
  };
  bool shape_ok = true;
  switch (merge.kind) {
    case Kind::kMapping:
    case Kind::kAlias:
      shape_ok = is_mapping(merge);
      if (shape_ok) MergeOne(merge, out);
      break;
    case Kind::kSequence:
      for (const Node& item : merge.children()) {
        if (!is_mapping(item)) {
          shape_ok = false;
          break;
        }
        MergeOne(item, out);
        if (failed()) break;
      }
      break;
    default:
      shape_ok = false;
      break;
  }
  if (!shape_ok) {
    SetFatal(Error("yaml: map merge requires map or sequence of maps as the value", ErrorKind::kInvalid));
  }
  merged_keys_ = outer;
}

template <typename T>
bool Decoder::MergeOne(const Node& item, T& out) {
  if constexpr (std::same_as<T, Value>) {
    // Into the map made for the parent, keeping its key type.
    if (!Count()) return false;
    if (item.kind == Kind::kAlias) {
      ++alias_depth_;
      const bool good = MergeOne(*item.alias, out);
      --alias_depth_;
      return good;
    }
    if (!CheckDuplicateKeys(item)) return false;
    return MappingValue(item, out, false);
  } else {
    return Unmarshal(item, out);
  }
}

}  // namespace plivex::yaml
