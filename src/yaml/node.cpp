/*
 * Makes, reads, changes, compares and prints nodes of a YAML tree. The scalar builders pick a tag
 * and a style and all end in Scalar; String and Float ask ResolveTag what their text would be read
 * as, the same question ShortTag asks for an untagged plain scalar. Child lists are read through
 * children() and changed through mutable_children(), which first separates a list shared with a
 * copy. Equivalent and DebugString walk the children recursively, but stop at an alias and use its
 * name.
 */
#include "yaml/node.h"

#include <cstddef>

#include "base/format.h"
#include "yaml/resolve.h"

namespace plivex::yaml {
namespace {

constexpr std::string_view kCorePrefix = "tag:yaml.org,2002:";

// An explicit string tag counts in any style and in its long form too. Without a tag the quotes or
// block style decide, so !!int "7" is no string.
bool IndicatesString(const Node& node) {
  if (node.kind != Kind::kScalar) return false;
  if (ShortTagOf(node.tag) == kStrTag) return true;
  return (node.tag.empty() || node.tag == "!") && node.style != ScalarStyle::kPlain;
}

void AppendDebug(std::string& out, const Node& node) {
  if (!node.anchor.empty()) {
    out += '&';
    out += node.anchor;
    out += ' ';
  }
  switch (node.kind) {
    case Kind::kAlias:
      out += '*';
      out += node.value;
      return;
    case Kind::kSequence:
      out += node.tag;
      out += '[';
      for (std::size_t i = 0; i < node.children().size(); ++i) {
        if (i > 0) out += ", ";
        AppendDebug(out, node.children()[i]);
      }
      out += ']';
      return;
    case Kind::kMapping:
      out += node.tag;
      out += '{';
      // Testing i + 1 keeps an empty list from wrapping below zero and passes over a last key that
      // has no value.
      for (std::size_t i = 0; i + 1 < node.children().size(); i += 2) {
        if (i > 0) out += ", ";
        AppendDebug(out, node.children()[i]);
        out += ": ";
        AppendDebug(out, node.children()[i + 1]);
      }
      out += '}';
      return;
    case Kind::kScalar:
      out += node.tag;
      switch (node.style) {
        case ScalarStyle::kPlain:
          // An empty plain scalar shows its tag alone, so the item "-" prints as "!!null" with no
          // trailing blank.
          if (!node.value.empty()) {
            out += ' ';
            out += node.value;
          }
          return;
        case ScalarStyle::kDoubleQuoted:
          out += ' ';
          break;
        case ScalarStyle::kSingleQuoted:
          out += " '";
          // A quote inside the text is doubled as YAML writes it: it's becomes 'it''s'.
          for (char c : node.value) out += c == '\'' ? std::string("''") : std::string(1, c);
          out += '\'';
          return;
        case ScalarStyle::kLiteral:
          out += " |";
          break;
        case ScalarStyle::kFolded:
          out += " >";
          break;
      }
      out += Quote(node.value);
      return;
  }
}

}  // namespace

Node Node::Null() { return Scalar("null", kNullTag); }

// The tag is !!str in every style; only the quoting varies. "12" resolves to an integer and so is
// quoted, while "yes" resolves to a string and is quoted only because of the two further checks.
Node Node::String(std::string_view text) {
  ScalarStyle style = ScalarStyle::kDoubleQuoted;
  if (text.find('\n') != std::string_view::npos) {
    style = ScalarStyle::kLiteral;
  } else if (ResolveTag(text) == kStrTag && !IsBase60Float(text) && !OldBool(text)) {
    style = ScalarStyle::kPlain;
  }
  return Scalar(std::string(text), kStrTag, style);
}

Node Node::Bool(bool value) { return Scalar(value ? "true" : "false", kBoolTag); }

Node Node::Int(std::int64_t value) { return Scalar(FormatInt(value), kIntTag); }

Node Node::Uint(std::uint64_t value) { return Scalar(FormatUint(value), kIntTag); }

Node Node::Float(double value) {
  // The infinities and NaN must get their YAML spelling before the tag is resolved, because the
  // tag comes from the text.
  std::string text = FormatFloat(value);
  if (text == "+Inf") {
    text = ".inf";
  } else if (text == "-Inf") {
    text = "-.inf";
  } else if (text == "NaN") {
    text = ".nan";
  }
  // A whole number is written without a fraction, so it reads back as an
  // integer; the tag says what the text will be read as.
  const std::string_view tag = ResolveTag(text);
  // The tag is worked out before this call because arguments have no fixed order, and the text
  // could already be moved away.
  return Scalar(std::move(text), tag);
}

Node Node::Scalar(std::string value, std::string_view tag, ScalarStyle style) {
  Node node;
  node.kind = Kind::kScalar;
  node.tag = std::string(tag);
  node.value = std::move(value);
  node.style = style;
  return node;
}

Node Node::Sequence() {
  Node node;
  node.kind = Kind::kSequence;
  node.tag = std::string(kSeqTag);
  return node;
}

Node Node::Mapping() {
  Node node;
  node.kind = Kind::kMapping;
  node.tag = std::string(kMapTag);
  return node;
}

// A node that never had children owns no list, so all such nodes return one static empty vector.
const std::vector<Node>& Node::children() const {
  static const std::vector<Node> kNone;
  return children_ ? *children_ : kNone;
}

// Only this level is copied; the copied children still share their own lists until those are
// changed in turn. Don't keep the reference across a copy of the node, or writes through it would
// show up in both.
std::vector<Node>& Node::mutable_children() {
  if (!children_) {
    children_ = std::make_shared<std::vector<Node>>();
  } else if (children_.use_count() > 1) {
    children_ = std::make_shared<std::vector<Node>>(*children_);
  }
  return *children_;
}

// Both nodes are taken by value, so a child of this same mapping can be passed even though the
// list may move as it grows. Duplicate keys are not refused.
void Node::Add(Node key, Node value) {
  std::vector<Node>& list = mutable_children();
  list.push_back(std::move(key));
  list.push_back(std::move(value));
}

// The first match wins. Only the key's text is compared, so "1" finds an integer key 1 as well.
// The value may itself be an alias, returned unresolved.
const Node* Node::Find(std::string_view key) const {
  if (kind != Kind::kMapping) return nullptr;
  const std::vector<Node>& list = children();
  for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
    const Node& k = ResolveAlias(list[i]);
    if (k.kind == Kind::kScalar && k.value == key) return &list[i + 1];
  }
  return nullptr;
}

// An alias to a null counts as null; a quoted "null" does not.
bool Node::IsNull() const { return ShortTag(*this) == kNullTag; }

// An alias without a target is returned as it is, so callers can still receive a kAlias node.
const Node& ResolveAlias(const Node& node) {
  const Node* current = &node;
  while (current->kind == Kind::kAlias && current->alias) current = current->alias.get();
  return *current;
}

// The string test must come first: a quoted "12" tagged "!" is a string, while a plain 12 with the
// same tag falls through to ResolveTag. An alias without a target gives an empty tag.
std::string ShortTag(const Node& node) {
  if (IndicatesString(node)) return std::string(kStrTag);
  if (node.tag.empty() || node.tag == "!") {
    switch (node.kind) {
      case Kind::kMapping: return std::string(kMapTag);
      case Kind::kSequence: return std::string(kSeqTag);
      case Kind::kAlias: return node.alias ? ShortTag(*node.alias) : std::string();
      case Kind::kScalar: return std::string(ResolveTag(node.value));
    }
  }
  return ShortTagOf(node.tag);
}

std::string LongTag(std::string_view tag) {
  if (tag.starts_with("!!")) return std::string(kCorePrefix) + std::string(tag.substr(2));
  return std::string(tag);
}

std::string ShortTagOf(std::string_view tag) {
  if (tag.starts_with(kCorePrefix)) return "!!" + std::string(tag.substr(kCorePrefix.size()));
  return std::string(tag);
}

bool Equivalent(const Node& a, const Node& b) {
  // Tags are compared as stored, so the short and long forms of one tag count as different.
  if (a.kind != b.kind || a.tag != b.tag || a.value != b.value || a.anchor != b.anchor || a.tagged != b.tagged) {
    return false;
  }
  if (a.kind == Kind::kScalar && a.style != b.style) return false;
  if (a.children().size() != b.children().size()) return false;
  for (std::size_t i = 0; i < a.children().size(); ++i) {
    if (!Equivalent(a.children()[i], b.children()[i])) return false;
  }
  return true;
}

std::string DebugString(const Node& node) {
  std::string out;
  AppendDebug(out, node);
  return out;
}

}  // namespace plivex::yaml
