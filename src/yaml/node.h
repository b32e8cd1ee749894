#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plivex::yaml {

// The kind of a node. The numbers are part of messages ("expected mapping,
// got 8"), so they never change.
enum class Kind : int {
  kSequence = 2,
  kMapping = 4,
  kScalar = 8,
  kAlias = 16,
};

// How a scalar was written, or is to be written.
enum class ScalarStyle { kPlain, kDoubleQuoted, kSingleQuoted, kLiteral, kFolded };

// Short forms of the core tags.
inline constexpr std::string_view kNullTag = "!!null";
inline constexpr std::string_view kBoolTag = "!!bool";
inline constexpr std::string_view kStrTag = "!!str";
inline constexpr std::string_view kIntTag = "!!int";
inline constexpr std::string_view kFloatTag = "!!float";
inline constexpr std::string_view kTimestampTag = "!!timestamp";
inline constexpr std::string_view kSeqTag = "!!seq";
inline constexpr std::string_view kMapTag = "!!map";
inline constexpr std::string_view kMergeTag = "!!merge";

// One node of a YAML document as written: no alias is expanded and no merge
// key applied; decoding does that. A default-made node is a null scalar.
//
// A mapping's children alternate key and value. An alias node names its
// anchor in `value` and shares the anchored node through `alias`. Children
// are shared between copies and copied only when a copy is changed, so a copy
// of any subtree is cheap and stays valid on its own. The parser never makes
// a cycle. Not thread-safe for writers; concurrent const use is safe.
struct Node {
  Kind kind = Kind::kScalar;
  // The short tag: the one written (`tagged`), else the type a plain scalar
  // resolves to, "!!str" for a quoted or block scalar, "!!seq" or "!!map".
  std::string tag = std::string(kNullTag);
  std::string value;   // a scalar's text; an alias's anchor name
  std::string anchor;  // the anchor defined on this node, if any
  ScalarStyle style = ScalarStyle::kPlain;
  bool tagged = false;  // the tag was written in the document
  bool flow = false;    // a collection written in flow style
  int line = 0;         // 1-based; 0 for nodes made in code
  int column = 0;       // 1-based; 0 for nodes made in code
  std::shared_ptr<const Node> alias;  // kAlias only: the anchored node

  const std::vector<Node>& children() const;
  // The children for changing; unshares them first.
  std::vector<Node>& mutable_children();

  // Builders for nodes made in code (encoders, tests).
  static Node Null();
  // A text scalar, styled the way a careful emitter writes a string: plain
  // when it reads back as the same text, a literal block when it holds a line
  // break, double-quoted otherwise ("true", "12", "", "yes").
  static Node String(std::string_view text);
  static Node Bool(bool value);
  static Node Int(std::int64_t value);
  static Node Uint(std::uint64_t value);
  // Shortest round-trip digits (1.5, 1e+06; a whole number without fraction,
  // so that 2.0 reads back as the integer 2); .inf, -.inf and .nan.
  static Node Float(double value);
  // A scalar with the tag given as is.
  static Node Scalar(std::string value, std::string_view tag, ScalarStyle style = ScalarStyle::kPlain);
  static Node Sequence();
  static Node Mapping();

  // Appends a key and its value to a mapping.
  void Add(Node key, Node value);
  void Add(std::string_view key, Node value) { Add(String(key), std::move(value)); }
  // Appends an item to a sequence.
  void Append(Node item) { mutable_children().push_back(std::move(item)); }

  // The value under a text key of a mapping (an alias key is looked through),
  // or nullptr. The pointer lives as long as the node is not changed.
  const Node* Find(std::string_view key) const;

  bool IsNull() const;

 private:
  std::shared_ptr<std::vector<Node>> children_;
};

// The node an alias stands for, through chains of aliases; any other node is
// returned itself.
const Node& ResolveAlias(const Node& node);

// The tag a decoder goes by: "!!str" for any quoted or block scalar without an
// explicit other tag; for an alias, the anchored node's tag; for a node made
// in code without a tag, the tag its kind or plain text implies.
std::string ShortTag(const Node& node);

// "!!str" → "tag:yaml.org,2002:str"; other tags unchanged.
std::string LongTag(std::string_view tag);
// "tag:yaml.org,2002:str" → "!!str"; other tags unchanged.
std::string ShortTagOf(std::string_view tag);

// Same kind, tag, value, style, anchor, explicit-tag mark and children; alias
// nodes compare by anchor name. Positions and flow style are not compared, so
// a tree emitted and read back is equivalent to the original.
bool Equivalent(const Node& a, const Node& b);

// A one-line picture of a tree for tests and diagnostics:
//   {a: [1, "x", 'y']}  →  !!map{!!str a: !!seq[!!int 1, !!str "x", !!str 'y']}
// Scalars show their tag and text: plain as is, double-quoted %q-quoted,
// single-quoted between single quotes, literal and folded blocks as | or >
// and the %q-quoted text; anchors as &name, aliases as *name.
std::string DebugString(const Node& node);

}  // namespace plivex::yaml
