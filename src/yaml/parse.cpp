#include "yaml/parse.h"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <yaml.h>

#include "yaml/resolve.h"

namespace plivex::yaml {
namespace {

std::unexpected<Error> Invalid(std::string message) { return Fail(std::move(message), ErrorKind::kInvalid); }

std::string_view Text(const yaml_char_t* text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

std::unexpected<Error> ParserError(const yaml_parser_t& parser, std::string_view input) {
  std::string_view problem = parser.problem != nullptr ? parser.problem : "unknown problem parsing YAML content";
  std::size_t line = parser.problem_mark.line + 1;
  if (parser.error == YAML_READER_ERROR) {
    // The reader gives a byte offset instead of a position.
    std::size_t offset = std::min(parser.problem_offset, input.size());
    line = 1 + static_cast<std::size_t>(std::count(input.begin(), input.begin() + offset, '\n'));
  } else if (parser.error == YAML_MEMORY_ERROR) {
    return Invalid("yaml: out of memory");
  }
  return Invalid(fmt::format("yaml: line {}: {}", line, problem));
}

// A collection under construction.
struct Frame {
  Node node;
  std::uint64_t generation = 0;  // of the anchor this collection defines
};

// The stacks a tree is built in. Each thread keeps its own between parses:
// loading a project parses thousands of small files, and growing these
// afresh for every file cost more than the rest of building the tree.
struct Stacks {
  std::vector<Frame> frames;
  // The children of the open collection at each depth. Kept between
  // collections, so that a finished collection gets its list in one
  // allocation of the right size instead of growing it item by item.
  std::vector<std::vector<Node>> pending;
  bool busy = false;
};

// Lists longer than this (an unusually large document) are let go of after
// the parse instead of being kept for the thread's next one.
constexpr std::size_t kKeptCapacity = 1024;

// Builds the tree from the parser's events. Collections under construction
// wait on a stack; a finished node goes to the collection below it.
class TreeBuilder {
 public:
  TreeBuilder() : stacks_(Borrow(own_)), stack_(stacks_->frames), pending_(stacks_->pending) {}
  ~TreeBuilder() {
    // A parse that failed midway leaves nodes behind; none may outlive it.
    stack_.clear();
    if (stack_.capacity() > kKeptCapacity) stack_ = {};
    for (std::vector<Node>& list : pending_) {
      list.clear();
      if (list.capacity() > kKeptCapacity) list = {};
    }
    if (pending_.size() > kKeptCapacity) pending_ = {};
    if (!own_) stacks_->busy = false;
  }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  // Returns false after storing an error.
  bool Scalar(const yaml_event_t& event);
  bool Alias(const yaml_event_t& event);
  bool StartCollection(const yaml_event_t& event, Kind kind);
  void EndCollection();

  Node TakeRoot() { return std::move(*root_); }
  Error TakeError() { return std::move(*error_); }

 private:
  // The latest definition of an anchor name; `node` stays empty while the
  // anchored collection is still open.
  struct Anchor {
    std::uint64_t generation = 0;
    std::shared_ptr<const Node> node;
  };

  void Finish(Node node);
  bool SetError(std::string message) {
    error_ = Error(std::move(message), ErrorKind::kInvalid);
    return false;
  }

  // The thread's own stacks, or fresh ones in `own` when they are taken
  // already.
  static Stacks* Borrow(std::unique_ptr<Stacks>& own) {
    thread_local Stacks kept;
    if (kept.busy) {
      own = std::make_unique<Stacks>();
      return own.get();
    }
    kept.busy = true;
    return &kept;
  }

  std::unique_ptr<Stacks> own_;
  Stacks* stacks_;
  std::vector<Frame>& stack_;
  std::vector<std::vector<Node>>& pending_;
  std::unordered_map<std::string, Anchor> anchors_;
  std::uint64_t generations_ = 0;
  std::optional<Node> root_;
  std::optional<Error> error_;
};

void SetPosition(Node& node, const yaml_event_t& event) {
  node.line = static_cast<int>(event.start_mark.line) + 1;
  node.column = static_cast<int>(event.start_mark.column) + 1;
}

// The tag of a new node: one written explicitly (other than the bare "!"),
// else the default of its kind and style, else what its plain text resolves to.
void SetTag(Node& node, std::string_view written, std::string_view default_tag) {
  if (!written.empty() && written != "!") {
    node.tag = ShortTagOf(written);
    node.tagged = true;
  } else if (!default_tag.empty()) {
    node.tag = std::string(default_tag);
  } else {
    node.tag = std::string(ResolveTag(node.value));
  }
}

ScalarStyle StyleOf(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::kSingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::kDoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::kLiteral;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::kFolded;
    default: return ScalarStyle::kPlain;
  }
}

bool TreeBuilder::Scalar(const yaml_event_t& event) {
  const auto& data = event.data.scalar;
  Node node;
  node.kind = Kind::kScalar;
  node.value.assign(reinterpret_cast<const char*>(data.value), data.length);
  node.style = StyleOf(data.style);
  std::string_view default_tag;
  if (node.style != ScalarStyle::kPlain) {
    default_tag = kStrTag;
  } else if (node.value == "<<") {
    default_tag = kMergeTag;
  }
  SetTag(node, Text(data.tag), default_tag);
  node.anchor = std::string(Text(data.anchor));
  SetPosition(node, event);
  if (!node.anchor.empty()) {
    anchors_[node.anchor] = Anchor{++generations_, std::make_shared<const Node>(node)};
  }
  Finish(std::move(node));
  return true;
}

bool TreeBuilder::Alias(const yaml_event_t& event) {
  std::string name(Text(event.data.alias.anchor));
  auto it = anchors_.find(name);
  if (it == anchors_.end()) return SetError(fmt::format("yaml: unknown anchor '{}' referenced", name));
  if (!it->second.node) return SetError(fmt::format("yaml: anchor '{}' value contains itself", name));
  Node node;
  node.kind = Kind::kAlias;
  node.tag.clear();
  node.value = std::move(name);
  node.alias = it->second.node;
  SetPosition(node, event);
  Finish(std::move(node));
  return true;
}

bool TreeBuilder::StartCollection(const yaml_event_t& event, Kind kind) {
  if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) {
    return SetError(fmt::format("yaml: line {}: exceeded max depth of {}", event.start_mark.line + 1, kMaxDepth));
  }
  Frame frame;
  frame.node.kind = kind;
  std::string_view tag;
  std::string_view anchor;
  if (kind == Kind::kSequence) {
    tag = Text(event.data.sequence_start.tag);
    anchor = Text(event.data.sequence_start.anchor);
    frame.node.flow = event.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
    SetTag(frame.node, tag, kSeqTag);
  } else {
    tag = Text(event.data.mapping_start.tag);
    anchor = Text(event.data.mapping_start.anchor);
    frame.node.flow = event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
    SetTag(frame.node, tag, kMapTag);
  }
  frame.node.anchor = std::string(anchor);
  SetPosition(frame.node, event);
  if (!frame.node.anchor.empty()) {
    frame.generation = ++generations_;
    anchors_[frame.node.anchor] = Anchor{frame.generation, nullptr};
  }
  stack_.push_back(std::move(frame));
  if (pending_.size() < stack_.size()) pending_.emplace_back();
  return true;
}

void TreeBuilder::EndCollection() {
  Frame frame = std::move(stack_.back());
  std::vector<Node>& pending = pending_[stack_.size() - 1];
  stack_.pop_back();
  if (!pending.empty()) {
    std::vector<Node>& children = frame.node.mutable_children();
    children.reserve(pending.size());
    std::move(pending.begin(), pending.end(), std::back_inserter(children));
    pending.clear();
  }
  if (!frame.node.anchor.empty()) {
    Anchor& anchor = anchors_[frame.node.anchor];
    // A later definition of the same name inside this node shadows this one.
    if (anchor.generation == frame.generation) anchor.node = std::make_shared<const Node>(frame.node);
  }
  Finish(std::move(frame.node));
}

void TreeBuilder::Finish(Node node) {
  if (stack_.empty()) {
    root_ = std::move(node);
  } else {
    pending_[stack_.size() - 1].push_back(std::move(node));
  }
}

struct ParserDeleter {
  void operator()(yaml_parser_t* parser) const {
    yaml_parser_delete(parser);
    delete parser;
  }
};

struct EventGuard {
  yaml_event_t event;
  ~EventGuard() { yaml_event_delete(&event); }
};

}  // namespace

Result<Node> Parse(std::string_view text) {
  std::unique_ptr<yaml_parser_t, ParserDeleter> parser(new yaml_parser_t);
  if (!yaml_parser_initialize(parser.get())) return Invalid("yaml: out of memory");
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size());

  TreeBuilder builder;
  for (;;) {
    EventGuard guard;
    if (!yaml_parser_parse(parser.get(), &guard.event)) return ParserError(*parser, text);
    const yaml_event_t& event = guard.event;
    bool ok = true;
    switch (event.type) {
      case YAML_STREAM_END_EVENT:
        return Invalid("EOF");
      case YAML_DOCUMENT_END_EVENT:
        return builder.TakeRoot();
      case YAML_SCALAR_EVENT:
        ok = builder.Scalar(event);
        break;
      case YAML_ALIAS_EVENT:
        ok = builder.Alias(event);
        break;
      case YAML_SEQUENCE_START_EVENT:
        ok = builder.StartCollection(event, Kind::kSequence);
        break;
      case YAML_MAPPING_START_EVENT:
        ok = builder.StartCollection(event, Kind::kMapping);
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        builder.EndCollection();
        break;
      default:
        break;
    }
    if (!ok) return Fail(builder.TakeError());
  }
}

}  // namespace plivex::yaml
