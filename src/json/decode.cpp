#include "json/decode.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace plivex::json {

namespace {

// "[json.exception.parse_error.101] parse error at ..." → "parse error at ...".
// The parser quotes what it last read, which in a corrupt file can be any
// bytes: those that are not UTF-8 are shown escaped.
std::string WithoutExceptionId(std::string_view message) {
  if (message.starts_with("[json.exception.")) {
    std::size_t end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return EscapeInvalidUtf8(message);
}

// Builds our Value straight from nlohmann's parse events. Going through its
// DOM would hold the document twice, and its insertion-ordered object type
// finds keys by a linear scan, which makes large objects quadratic to read.
class TreeBuilder {
 public:
  using Json = nlohmann::json;

  explicit TreeBuilder(const Limits& limits) : limits_(limits) {}

  bool null() { return AddScalar(Value()); }
  bool boolean(bool value) { return AddScalar(Value(value)); }
  bool number_integer(Json::number_integer_t value) { return AddScalar(Value(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return AddScalar(Value(value)); }
  // The parser itself refuses numbers beyond the double range.
  bool number_float(Json::number_float_t value, const Json::string_t&) { return AddScalar(Value(value)); }
  bool string(Json::string_t& value) { return AddScalar(Value(std::move(value))); }
  bool binary(Json::binary_t&) { return Stop("binary values are not JSON"); }

  bool start_object(std::size_t) { return Open(Value(Object::Map())); }
  bool key(Json::string_t& key) {
    stack_.back().key = std::move(key);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Value(Array())); }
  bool end_array() { return Close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return Stop(WithoutExceptionId(error.what()));
  }

  const std::optional<std::string>& error() const { return error_; }
  Value TakeRoot() && { return std::move(root_); }

 private:
  struct Frame {
    Value container;  // an array or an object
    std::string key;  // the key of the object member being read
  };

  bool Open(Value container) {
    if (stack_.size() >= limits_.max_depth) return Stop(fmt::format("nesting deeper than {} levels", limits_.max_depth));
    if (!Count()) return false;
    stack_.push_back(Frame{std::move(container), {}});
    return true;
  }

  bool Close() {
    Value done = std::move(stack_.back().container);
    stack_.pop_back();
    return Add(std::move(done));
  }

  // A container is counted when it opens, any other value as it is added.
  bool Count() {
    if (++values_ > limits_.max_values) return Stop(fmt::format("more than {} values", limits_.max_values));
    return true;
  }

  bool AddScalar(Value value) { return Count() && Add(std::move(value)); }

  bool Add(Value value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Frame& top = stack_.back();
    if (top.container.is_array()) {
      top.container.as_array().push_back(std::move(value));
    } else {
      // A repeated key keeps the last value, as most readers do.
      top.container.as_object().Set(std::move(top.key), std::move(value));
    }
    return true;
  }

  bool Stop(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  const Limits limits_;
  std::size_t values_ = 0;
  std::vector<Frame> stack_;
  Value root_;
  std::optional<std::string> error_;
};

// The parser takes a NUL byte for the end of the input, so a document
// followed by NUL bytes (and whatever comes after them) would pass as
// complete. A NUL can stand nowhere in a document that parsed, so the first
// one is where bytes after the document begin; worded as the parser words
// other bytes there.
std::optional<std::string> NulAfterDocument(std::string_view text) {
  const std::size_t at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view before = text.substr(0, at);
  const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  return fmt::format(
      "parse error at line {}, column {}: syntax error while parsing value - unexpected NUL byte; expected end of "
      "input",
      std::ranges::count(before, '\n') + 1, at - line_start + 1);
}

}  // namespace

Result<Value> Decode(std::string_view text, Trailing trailing, const Limits& limits) {
  TreeBuilder builder(limits);
  bool strict = trailing == Trailing::kReject;
  try {
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, strict);
    if (!ok) return Fail(builder.error().value_or("invalid JSON"), ErrorKind::kInvalid);
  } catch (const nlohmann::json::exception& e) {
    return Fail(WithoutExceptionId(e.what()), ErrorKind::kInvalid);
  }
  if (strict) {
    if (std::optional<std::string> nul = NulAfterDocument(text)) return Fail(std::move(*nul), ErrorKind::kInvalid);
  }
  return std::move(builder).TakeRoot();
}

}  // namespace plivex::json
