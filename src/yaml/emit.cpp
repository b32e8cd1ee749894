/*
 * Turns a Node tree into YAML text by feeding libyaml's emitter one event at a time, and offers
 * helpers that give a single scalar as one line of text. Tags are left out where a reader would
 * work them out again, and strings that would be read as another type are quoted instead. The
 * inline helpers go through the same emitter by way of a one-key mapping, then cut the scalar out
 * of the result; if that fails, they escape the text by hand.
 */
#include "yaml/emit.h"

#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <yaml.h>

#include "base/utf8.h"
#include "yaml/resolve.h"

namespace plivex::yaml {
namespace {

// Write handler for libyaml, called with the address of Writer::out_; returning 1 reports success,
// where 0 would make the emitter fail.
int WriteToString(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

bool ValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedRune r = DecodeRune(text, pos);
    if (!r.valid) return false;
    pos += r.size;
  }
  return true;
}

// For an anchor or tag, libyaml takes null to mean none, whereas an empty string would be refused
// or written. The const_cast is harmless because the event initializers copy the text.
yaml_char_t* Chars(const std::string& text) {
  return text.empty() ? nullptr : reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.c_str()));
}

// Good for one Run: the stream is closed and the buffer moved out at the end. Copying is forbidden
// because emitter_ holds the address of out_ and owns its own buffers.
class Writer {
 public:
  explicit Writer(EmitOptions options) {
    yaml_emitter_initialize(&emitter_);
    yaml_emitter_set_output(&emitter_, WriteToString, &out_);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_indent(&emitter_, options.indent);
    // A negative width turns off line folding. Without it, a long text with spaces could be spread
    // over several lines, and EmitInline would then give up on it.
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
  }
  ~Writer() { yaml_emitter_delete(&emitter_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Result<std::string> Run(const Node& root);

 private:
  Status Write(const Node& node);
  Status Scalar(const Node& node);
  Status Emit(yaml_event_t& event);

  yaml_emitter_t emitter_;
  std::string out_;
};

// The emitter takes over the event, so callers must not delete it afterwards. It may hold events
// back to look ahead, so text can arrive in out_ later than the call that caused it.
Status Writer::Emit(yaml_event_t& event) {
  if (yaml_emitter_emit(&emitter_, &event)) return {};
  const char* problem = emitter_.problem != nullptr ? emitter_.problem : "unknown problem emitting YAML content";
  return Fail(fmt::format("yaml: {}", problem), ErrorKind::kInvalid);
}

// The events must come in this order, or the emitter reports an error. The document is marked
// implicit at both ends, so no "---" or "..." is asked for. The text is complete only after the
// stream end has flushed it.
Result<std::string> Writer::Run(const Node& root) {
  yaml_event_t event;
  yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
  if (Status s = Emit(event); !s) return Fail(s.error());
  yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
  if (Status s = Emit(event); !s) return Fail(s.error());
  if (Status s = Write(root); !s) return Fail(s.error());
  yaml_document_end_event_initialize(&event, 1);
  if (Status s = Emit(event); !s) return Fail(s.error());
  yaml_stream_end_event_initialize(&event);
  if (Status s = Emit(event); !s) return Fail(s.error());
  return std::move(out_);
}

// The tag to write, empty where the reader would arrive at the node's tag by
// itself; and whether a plain text must be quoted to keep its tag "!!str".
struct Presentation {
  std::string tag;
  bool force_quotes = false;
};

// For example, a plain "12" tagged !!str would be read back as !!int, so the tag is dropped and
// quotes are demanded; "abc" needs neither. If the tag is not !!str and differs from what the text
// resolves to, it stays and is written out. A tag marked by node.tagged is always kept.
Presentation PresentationOf(const Node& node) {
  Presentation p{node.tag, false};
  if (node.tag.empty() || node.tagged) return p;
  const std::string tag = ShortTagOf(node.tag);
  switch (node.kind) {
    case Kind::kScalar:
      if (tag == kStrTag && node.style != ScalarStyle::kPlain) {
        p.tag.clear();
      } else if (tag == kMergeTag && node.value == "<<" && node.style == ScalarStyle::kPlain) {
        p.tag.clear();  // a plain << is read as a merge key by itself
      } else if (ResolveTag(node.value) == tag) {
        p.tag.clear();
      } else if (tag == kStrTag) {
        p.tag.clear();
        p.force_quotes = true;
      }
      break;
    case Kind::kMapping:
      if (tag == kMapTag) p.tag.clear();
      break;
    case Kind::kSequence:
      if (tag == kSeqTag) p.tag.clear();
      break;
    case Kind::kAlias:
      p.tag.clear();
      break;
  }
  return p;
}

Status Writer::Scalar(const Node& node) {
  Presentation p = PresentationOf(node);
  // Checked here because the emitter refuses such text; InlineText and DoubleQuotedText rely on
  // this failure to switch to their own escaping.
  if (!ValidUtf8(node.value)) {
    return Fail(fmt::format("yaml: cannot marshal invalid UTF-8 data as {}", p.tag.empty() ? kStrTag : p.tag),
                ErrorKind::kInvalid);
  }
  yaml_scalar_style_t style = YAML_PLAIN_SCALAR_STYLE;
  switch (node.style) {
    case ScalarStyle::kDoubleQuoted: style = YAML_DOUBLE_QUOTED_SCALAR_STYLE; break;
    case ScalarStyle::kSingleQuoted: style = YAML_SINGLE_QUOTED_SCALAR_STYLE; break;
    case ScalarStyle::kLiteral: style = YAML_LITERAL_SCALAR_STYLE; break;
    case ScalarStyle::kFolded: style = YAML_FOLDED_SCALAR_STYLE; break;
    case ScalarStyle::kPlain:
      // The line break is tested before force_quotes, since a literal block is read as a string
      // anyway and needs no quotes.
      if (node.value.find('\n') != std::string::npos) {
        style = YAML_LITERAL_SCALAR_STYLE;
      } else if (p.force_quotes) {
        style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
      }
      break;
  }
  const std::string long_tag = LongTag(p.tag);
  // Without a tag the emitter needs leave to omit it, for plain and quoted forms alike; with both
  // flags at 0 and no tag it reports an error.
  const int implicit = p.tag.empty() ? 1 : 0;
  yaml_event_t event;
  if (!yaml_scalar_event_initialize(&event, Chars(node.anchor), Chars(long_tag),
                                    reinterpret_cast<yaml_char_t*>(const_cast<char*>(node.value.data())),
                                    static_cast<int>(node.value.size()), implicit, implicit, style)) {
    return Fail("yaml: out of memory", ErrorKind::kInvalid);
  }
  return Emit(event);
}

// Walks the tree depth first, one level of recursion for each level of nesting. An alias is
// written by name and not followed. The children of a mapping are keys and values in turn, which
// is the order the emitter expects between start and end.
Status Writer::Write(const Node& node) {
  yaml_event_t event;
  switch (node.kind) {
    case Kind::kScalar:
      return Scalar(node);
    case Kind::kAlias:
      if (!yaml_alias_event_initialize(&event, reinterpret_cast<yaml_char_t*>(const_cast<char*>(node.value.c_str())))) {
        return Fail(fmt::format("yaml: invalid alias name '{}'", node.value), ErrorKind::kInvalid);
      }
      return Emit(event);
    case Kind::kSequence:
    case Kind::kMapping:
      break;
  }

  const Presentation p = PresentationOf(node);
  const std::string long_tag = LongTag(p.tag);
  const int implicit = p.tag.empty() ? 1 : 0;
  const bool mapping = node.kind == Kind::kMapping;
  if (mapping) {
    yaml_mapping_start_event_initialize(&event, Chars(node.anchor), Chars(long_tag), implicit,
                                        YAML_BLOCK_MAPPING_STYLE);
  } else {
    yaml_sequence_start_event_initialize(&event, Chars(node.anchor), Chars(long_tag), implicit,
                                         YAML_BLOCK_SEQUENCE_STYLE);
  }
  if (Status s = Emit(event); !s) return s;
  for (const Node& child : node.children()) {
    if (Status s = Write(child); !s) return s;
  }
  if (mapping) {
    yaml_mapping_end_event_initialize(&event);
  } else {
    yaml_sequence_end_event_initialize(&event);
  }
  return Emit(event);
}

constexpr std::string_view kInlineKey = "k: ";

// The scalar part of "k: <scalar>" as the emitter writes it, or nothing when
// it takes more than one line.
std::optional<std::string> EmitInline(const Node& scalar) {
  // Placing the scalar as a value lets the emitter choose the quoting that suits this position.
  // For the text abc the output is "k: abc" and a line break; removing three characters in front
  // and one behind leaves abc.
  Node map = Node::Mapping();
  map.Add("k", scalar);
  Result<std::string> text = Emit(map);
  if (!text || !text->starts_with(kInlineKey) || !text->ends_with('\n')) return std::nullopt;
  std::string_view body(*text);
  body.remove_prefix(kInlineKey.size());
  body.remove_suffix(1);
  if (body.find('\n') != std::string_view::npos) return std::nullopt;
  return std::string(body);
}

// A double-quoted scalar with every byte that could disturb it escaped; used
// where the emitter refuses a text (invalid UTF-8).
std::string EscapedDoubleQuoted(std::string_view text) {
  // Control characters become escapes too, a line break for instance \x0A, so the result always
  // fits on one line.
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      out += fmt::format("\\x{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

Result<std::string> Emit(const Node& node, EmitOptions options) {
  Writer writer(options);
  return writer.Run(node);
}

std::string InlineText(std::string_view text) {
  // A plain node with a line feed would be written as a literal block, which has no one-line form,
  // so such text is double-quoted from the start.
  if (text.find_first_of("\r\n") != std::string_view::npos) return DoubleQuotedText(text);
  std::optional<std::string> scalar = EmitInline(Node::String(text));
  return scalar ? *scalar : EscapedDoubleQuoted(text);
}

std::string DoubleQuotedText(std::string_view text) {
  Node node = Node::String(text);
  node.style = ScalarStyle::kDoubleQuoted;
  std::optional<std::string> scalar = EmitInline(node);
  return scalar ? *scalar : EscapedDoubleQuoted(text);
}

}  // namespace plivex::yaml
