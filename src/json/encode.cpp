/*
 * Turns a Value tree into JSON text by appending to a single string. Encode and EncodeLine go
 * through EncodeAt, which creates an Encoder; its Write picks the form by type and calls itself
 * again through WriteArray and WriteObject for nested values. Keys, string values and AppendQuoted
 * share AppendString, so their escapes cannot differ. Doubles are the one kind of value that can
 * fail here, and that Status is passed up through each level at once, leaving the text written so
 * far in the string.
 */
#include "json/encode.h"

#include <cmath>
#include <cstdlib>

#include "base/decimal.h"
#include "base/utf8.h"

namespace plivex::json {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes four lower-case hex digits from the highest down, so 0x2028 gives 2, 0, 2, 8. Only the
// low 16 bits are used: a rune above U+FFFF must not be passed in.
void AppendUnicodeEscape(std::string& out, char32_t rune) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(rune >> shift) & 0xF];
}

// The escape of an ASCII byte, or nullptr when it is written as itself.
const char* AsciiEscape(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

bool NeedsUnicodeEscape(unsigned char c) { return c < 0x20 || c == '<' || c == '>' || c == '&'; }

// An ASCII byte written as itself.
bool IsPlainAscii(unsigned char c) {
  // Must leave out each byte that AsciiEscape or NeedsUnicodeEscape handles, because AppendString
  // copies these runs unchecked. A new escape has to be excluded here as well. The byte 0x7f
  // counts as plain.
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

// Each pass copies a run of plain bytes, then handles one byte or one multi-byte sequence that
// stopped the run.
void AppendString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Most texts are plain ASCII throughout: a run of it goes in at once.
    std::size_t plain = pos;
    while (plain < text.size() && IsPlainAscii(static_cast<unsigned char>(text[plain]))) ++plain;
    if (plain > pos) {
      out.append(text.data() + pos, plain - pos);
      pos = plain;
      // The run may have reached the end, and text[pos] below must not read past it.
      if (pos == text.size()) break;
    }
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      if (const char* escape = AsciiEscape(c)) {
        out += escape;
      } else if (NeedsUnicodeEscape(c)) {
        AppendUnicodeEscape(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++pos;
      continue;
    }
    DecodedRune decoded = DecodeRune(text, pos);
    if (!decoded.valid) {
      // Written as the six-character escape, whereas a valid U+FFFD in the text is copied as its
      // own bytes by the last branch.
      out += "\\ufffd";
    } else if (decoded.rune == 0x2028 || decoded.rune == 0x2029) {
      // Valid in JSON but line terminators in JavaScript source.
      AppendUnicodeEscape(out, decoded.rune);
    } else {
      out.append(text.substr(pos, decoded.size));
    }
    // Invalid input moves on by decoded.size too; the loop needs that to be at least 1 to come to
    // an end.
    pos += decoded.size;
  }
  out += '"';
}

// Plain decimal: 0.000123, 1234.5, 100000000000000000000.
void AppendPlainDecimal(std::string& out, const ShortestDecimal& d) {
  // The value is 0.DIGITS times 10^point. With digits "12345", point 4 gives 1234.5; with digits
  // "1", point -5 gives 0.000001 and point 21 gives a 1 followed by 20 zeros.
  const int n = static_cast<int>(d.digits.size());
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - n), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(d.point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(d.point));
  }
}

// Exponent form with a single-digit negative exponent unpadded (1e-7,
// 1.5e-7) and every other exponent in at least two digits (1e+21, 1e-10).
void AppendExponentDecimal(std::string& out, const ShortestDecimal& d) {
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  // `point` puts the dot before the first digit, but this form has one digit ahead of it, hence
  // one less: 1.5e-7 has digits "15" and point -6, so the exponent is -7.
  int exponent = d.point - 1;
  out += exponent < 0 ? "e-" : "e+";
  int magnitude = std::abs(exponent);
  if (magnitude < 10 && exponent >= 0) out += '0';
  out += std::to_string(magnitude);
}

// NaN and infinities are refused before anything is appended, so a failure adds nothing to `out`.
Status AppendDouble(std::string& out, double value) {
  if (std::isnan(value)) return Fail("json: unsupported value: NaN", ErrorKind::kInvalid);
  if (std::isinf(value)) {
    return Fail(value > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf", ErrorKind::kInvalid);
  }
  ShortestDecimal d = ToShortestDecimal(value);
  if (d.negative) out += '-';
  double magnitude = std::fabs(value);
  // Zero is below 1e-6 as well and must be kept out of the exponent form. 1e-6 itself is still
  // written plainly, while 1e21 already takes an exponent.
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    AppendExponentDecimal(out, d);
  } else {
    AppendPlainDecimal(out, d);
  }
  return {};
}

// Holds a reference to the caller's string, which must outlive it. `depth_` is the level of the
// container being written; it is not restored when a write fails, so an Encoder is not to be used
// again after an error.
class Encoder {
 public:
  Encoder(Indent indent, std::string& out, std::size_t depth) : indent_(indent), depth_(depth), out_(out) {}

  Status Write(const Value& value) {
    switch (value.type()) {
      case Value::Type::kNull: out_ += "null"; return {};
      case Value::Type::kBool: out_ += value.as_bool() ? "true" : "false"; return {};
      case Value::Type::kInt: out_ += std::to_string(value.as_int()); return {};
      case Value::Type::kUint: out_ += std::to_string(value.as_uint()); return {};
      case Value::Type::kDouble: return AppendDouble(out_, value.as_double());
      case Value::Type::kString: AppendString(out_, value.as_string()); return {};
      case Value::Type::kArray: return WriteArray(value.as_array());
      case Value::Type::kObject: return WriteObject(value.as_object());
    }
    return {};
  }

 private:
  Status WriteArray(const Array& array) {
    if (array.empty()) {
      out_ += "[]";
      return {};
    }
    out_ += '[';
    // Raised before the first NewLine and lowered before the last, so elements sit one level
    // deeper than the closing bracket. An array at depth 1 indents its elements by 4 blanks and
    // its bracket by 2.
    ++depth_;
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (i > 0) out_ += ',';
      NewLine();
      if (Status status = Write(array[i]); !status) return status;
    }
    --depth_;
    NewLine();
    out_ += ']';
    return {};
  }

  Status WriteObject(const Object& object) {
    if (object.empty()) {
      out_ += "{}";
      return {};
    }
    out_ += '{';
    ++depth_;
    bool first = true;
    auto write_member = [&](const Member& member) -> Status {
      if (!first) out_ += ',';
      first = false;
      NewLine();
      AppendString(out_, member.key);
      out_ += indent_ == Indent::kNone ? ":" : ": ";
      return Write(member.value);
    };
    // Only a map pays for the sort; a record is walked in stored order.
    if (object.kind() == ObjectKind::kMap) {
      for (const Member* member : object.SortedMembers()) {
        if (Status status = write_member(*member); !status) return status;
      }
    } else {
      for (const Member& member : object) {
        if (Status status = write_member(member); !status) return status;
      }
    }
    --depth_;
    NewLine();
    out_ += '}';
    return {};
  }

  void NewLine() {
    if (indent_ == Indent::kNone) return;
    out_ += '\n';
    out_.append(2 * depth_, ' ');
  }

  Indent indent_;
  std::size_t depth_;
  std::string& out_;
};

}  // namespace

Result<std::string> Encode(const Value& value, Indent indent) {
  std::string out;
  // On failure the partial text is dropped and just the error is returned.
  if (Status status = EncodeAt(out, value, indent, 0); !status) return std::unexpected(status.error());
  return out;
}

// Nothing is indented ahead of the value itself: the caller writes the line break and blanks
// before it, and `depth` affects only the lines inside.
Status EncodeAt(std::string& out, const Value& value, Indent indent, std::size_t depth) {
  return Encoder(indent, out, depth).Write(value);
}

void AppendQuoted(std::string& out, std::string_view text) { AppendString(out, text); }

Result<std::string> EncodeLine(const Value& value) {
  Result<std::string> text = Encode(value, Indent::kNone);
  // Compact output has no other raw line break, since those inside strings are escaped, so a
  // reader can split on it.
  if (text) *text += '\n';
  return text;
}

}  // namespace plivex::json
