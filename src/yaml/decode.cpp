/*
 * Implements the non-template half of the decoding pass, whose templates drive it. Each decoding
 * step first passes through Count, which stops the pass after a fatal error or when aliases take
 * too large a share of the work. Ordinary problems gather in findings_ while decoding goes on,
 * whereas the first fatal error is kept in fatal_, and Finish turns either into the returned
 * Status. Mappings decoded into a Value have their own entries set first and merge keys applied
 * last, with merged_keys_ carrying the keys already taken.
 */
#include "yaml/decode.h"

#include <unordered_map>

#include <fmt/format.h>

#include "base/format.h"
#include "base/utf8.h"

namespace plivex::yaml {
namespace {

// Alias expansion is allowed to make up most of a small document but only a
// small share of a large one: up to 400,000 decoding steps 99% may come from
// aliases, from 4,000,000 steps on only 10%, scaled in between. A billion
// laughs document hits the bound after a few thousand steps, while ordinary
// documents that reuse anchored blocks never come near it.
constexpr double kRangeLow = 400000;
constexpr double kRangeHigh = 4000000;

// Falls linearly between the two bounds: at 2,200,000 steps, halfway, the limit is 0.99 - 0.89 *
// 0.5 = 0.545.
double AllowedAliasRatio(std::size_t decode_count) {
  const auto count = static_cast<double>(decode_count);
  if (count <= kRangeLow) return 0.99;
  if (count >= kRangeHigh) return 0.10;
  return 0.99 - 0.89 * ((count - kRangeLow) / (kRangeHigh - kRangeLow));
}

}  // namespace

namespace detail {

// A "<<" explicitly tagged as a string is an ordinary key.
bool IsMergeKey(const Node& key) {
  return key.kind == Kind::kScalar && key.value == "<<" &&
         (key.tag.empty() || key.tag == "!" || ShortTagOf(key.tag) == kMergeTag);
}

// Chooses between a text-keyed and a general map in MappingValue. A merge key does not count
// against text keys because it adds no entry under its own name. An empty mapping yields true.
bool HasTextKeys(const Node& mapping) {
  const std::vector<Node>& children = mapping.children();
  for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
    const std::string tag = ShortTag(children[i]);
    if (tag != kStrTag && tag != kMergeTag) return false;
  }
  return true;
}

namespace {

// Walks in document order, with `defined` holding the anchors met so far. If &a lies outside the
// node and *a is used twice, the first use becomes the anchored content and the second stays *a.
// Aliases inside inlined content are treated the same way.
void InlineOutsideAnchors(Node& node, std::unordered_set<std::string>& defined) {
  if (node.kind == Kind::kAlias) {
    if (!node.alias || defined.contains(node.value)) return;
    // A copy first: the alias may hold the only reference to its target.
    // The copy keeps the anchor, so later aliases stay aliases.
    Node target = *node.alias;
    node = std::move(target);
  }
  // Must come before the children are visited: an alias to its own enclosing anchor then stays an
  // alias instead of being expanded without end.
  if (!node.anchor.empty()) defined.insert(node.anchor);
  if (node.children().empty()) return;
  for (Node& child : node.mutable_children()) InlineOutsideAnchors(child, defined);
}

}  // namespace

Node SelfContained(const Node& node) {
  Node copy = node;
  std::unordered_set<std::string> defined;
  InlineOutsideAnchors(copy, defined);
  return copy;
}

// The leading letter keeps types apart, so the integer 1 ("i1") and the text "1" ("s1") are
// different keys. The "s" form must match the one built by hand in MergeKeyOf and the mapping
// loops, or merged entries would overwrite existing ones.
std::string MergeKeyOfValue(const Value& key) {
  switch (key.type()) {
    case Value::Type::kString: return "s" + key.as_string();
    case Value::Type::kNull: return "n";
    case Value::Type::kBool: return key.as_bool() ? "bt" : "bf";
    case Value::Type::kInt: return "i" + FormatInt(key.as_int());
    case Value::Type::kUint: return "u" + FormatUint(key.as_uint());
    case Value::Type::kDouble: return "d" + FormatFloat(key.as_double());
    default: return "x" + Format(key);
  }
}

}  // namespace detail

void Decoder::AddFinding(std::string finding) {
  if (findings_.size() < kMaxFindings) findings_.push_back(std::move(finding));
}

// The first fatal error wins; later ones are dropped.
void Decoder::SetFatal(Error error) {
  if (!fatal_) fatal_ = std::move(error);
}

Status Decoder::Finish() {
  if (fatal_) return Fail(*fatal_);
  if (findings_.empty()) return {};
  std::string message = "yaml: unmarshal errors:";
  for (const std::string& finding : findings_) {
    message += "\n  ";
    message += finding;
  }
  return Fail(std::move(message), ErrorKind::kInvalid);
}

bool Decoder::Count() {
  if (fatal_) return false;
  ++decode_count_;
  if (alias_depth_ > 0) ++alias_count_;
  // The minimum counts spare small documents, where the ratio means little. At 1,001 steps, 991
  // alias steps fail (0.9900 rounded, just above 0.99) and 990 pass.
  if (alias_count_ > 100 && decode_count_ > 1000 &&
      static_cast<double>(alias_count_) / static_cast<double>(decode_count_) > AllowedAliasRatio(decode_count_)) {
    SetFatal(Error("yaml: document contains excessive aliasing", ErrorKind::kInvalid));
    return false;
  }
  return true;
}

// A tag written on the node takes precedence over the resolved one passed in. Sequences and
// mappings are shown by tag alone.
void Decoder::TypeError(const Node& node, std::string_view tag, std::string_view type_name) {
  const std::string shown = node.tag.empty() ? std::string(tag) : ShortTagOf(node.tag);
  std::string value;
  if (shown != kSeqTag && shown != kMapTag) {
    if (node.value.size() > 10) {
      // Cut on a character boundary: half a character would make the whole
      // message invalid UTF-8.
      value = " `" + std::string(PrefixOnRuneBoundary(node.value, 7)) + "...`";
    } else {
      value = " `" + node.value + "`";
    }
  }
  AddFinding(fmt::format("line {}: cannot unmarshal {}{} into {}", node.line, shown, value, type_name));
}

// An empty result means the fatal error is already set, so callers just return.
std::optional<Resolved> Decoder::ResolveScalar(const Node& node) {
  // Quoted and block scalars are texts unless a tag says otherwise.
  const bool untagged_quoted = (node.tag.empty() || node.tag == "!") && node.style != ScalarStyle::kPlain;
  if (untagged_quoted || ShortTagOf(node.tag) == kStrTag) return Resolved{std::string(kStrTag), node.value};
  Result<Resolved> resolved = Resolve(node.tag, node.value);
  if (!resolved) {
    SetFatal(resolved.error());
    return std::nullopt;
  }
  return std::move(*resolved);
}

// Keys compare by kind and text as written. Findings come in the order of
// the first occurrence, then of each repetition.
bool Decoder::CheckDuplicateKeys(const Node& node) {
  const std::vector<Node>& children = node.children();
  const std::size_t before = findings_.size();
  // Index 0 holds scalar keys and index 1 aliases, so the key a and the alias *a do not clash. The
  // views point into the node's own key texts.
  std::unordered_map<std::string_view, std::vector<std::size_t>> seen[2];
  for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
    const Node& key = children[i];
    if (key.kind != Kind::kScalar && key.kind != Kind::kAlias) continue;
    seen[key.kind == Kind::kAlias ? 1 : 0][key.value].push_back(i);
  }
  for (std::size_t i = 0; i + 1 < children.size() && findings_.size() < kMaxFindings; i += 2) {
    const Node& key = children[i];
    if (key.kind != Kind::kScalar && key.kind != Kind::kAlias) continue;
    const std::vector<std::size_t>& same = seen[key.kind == Kind::kAlias ? 1 : 0][key.value];
    if (same.size() < 2) continue;
    for (std::size_t j : same) {
      // Reports each pair once, from its earlier key: three equal keys give three findings, second
      // and third against the first, then third against the second.
      if (j <= i) continue;
      AddFinding(fmt::format("line {}: mapping key {} already defined at line {}", children[j].line,
                             Quote(children[j].value), key.line));
      if (findings_.size() >= kMaxFindings) break;
    }
  }
  return findings_.size() == before;
}

std::optional<std::string> Decoder::MergeKeyOf(const Node& key, bool text_keys) {
  if (text_keys) {
    std::string name;
    if (!Unmarshal(key, name)) return std::nullopt;
    return "s" + name;
  }
  Value value;
  if (!Unmarshal(key, value)) return std::nullopt;
  return detail::MergeKeyOfValue(value);
}

bool Decoder::MappingValue(const Node& node, Value& out, bool fresh) {
  if (fresh) out = detail::HasTextKeys(node) ? Value::MakeMap() : Value::MakeGeneralMap();
  // The set concerns this mapping's keys only. It is taken away while values are decoded, since a
  // nested mapping would otherwise lose entries whose names appear in it.
  std::unordered_set<std::string>* merged = std::exchange(merged_keys_, nullptr);
  const Node* merge = nullptr;
  const std::vector<Node>& children = node.children();
  for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
    const Node& key = children[i];
    const Node& value = children[i + 1];
    if (detail::IsMergeKey(key)) {
      // Only remembered here; it is applied after the loop, so the mapping's own entries win
      // wherever the merge key stands.
      merge = &value;
      continue;
    }
    if (out.is_map()) {
      std::string name;
      if (!Unmarshal(key, name)) {
        if (failed()) break;
        continue;
      }
      // The insert both tests and records. With own key a and merged mappings {a, b} then {b, c},
      // b comes from the first and c from the second.
      if (merged != nullptr && !merged->insert("s" + name).second) continue;
      Value element;
      // The result is ignored on purpose of keeping the entry: after a mere finding, the key is
      // still set, with the element as it was left.
      Unmarshal(value, element);
      if (failed()) break;
      out.Set(std::move(name), std::move(element));
    } else {
      Value name;
      if (!Unmarshal(key, name)) {
        if (failed()) break;
        continue;
      }
      if (name.is_list() || name.is_map() || name.is_general_map()) {
        SetFatal(Error("yaml: invalid map key: " + Format(name), ErrorKind::kInvalid));
        break;
      }
      if (merged != nullptr && !merged->insert(detail::MergeKeyOfValue(name)).second) continue;
      Value element;
      Unmarshal(value, element);
      if (failed()) break;
      out.SetGeneral(std::move(name), std::move(element));
    }
  }
  // Reached on failure too, as the loop breaks rather than returns. It must precede Merge, which
  // extends this set when there is one and otherwise collects the keys afresh.
  merged_keys_ = merged;
  if (merge != nullptr && !failed()) Merge(node, *merge, out);
  return !failed();
}

}  // namespace plivex::yaml
