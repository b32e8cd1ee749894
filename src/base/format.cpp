/*
 * Turns strings, numbers, lists and maps into message text. Quote walks its input rune by rune,
 * copies what is printable and escapes the rest. FormatFloat takes digits and point from
 * ToShortestDecimal and only decides where the point, the zeros and the exponent go. Lists and
 * maps join their items as given, without quoting, and padding counts runes, not bytes.
 */
#include "base/format.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/decimal.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace plivex {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes exactly `digits` hex digits, highest first and with leading zeros; higher bits are
// dropped. The value 0xA with two digits gives "0a".
void AppendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

// The escape of a valid rune that is a quote, a backslash or not printable.
void AppendEscapedRune(std::string& out, char32_t rune) {
  switch (rune) {
    case U'"': out += "\\\""; return;
    case U'\\': out += "\\\\"; return;
    case U'\a': out += "\\a"; return;
    case U'\b': out += "\\b"; return;
    case U'\f': out += "\\f"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    case U'\v': out += "\\v"; return;
  }
  if (rune < U' ' || rune == 0x7F) {
    out += "\\x";
    AppendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    AppendHex(out, rune, 4);
  } else {
    out += "\\U";
    AppendHex(out, rune, 8);
  }
}

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t pos = 0; pos < text.size();) {
    // An ASCII byte is its own rune (a generator quotes thousands of names
    // and tags).
    if (const auto c = static_cast<unsigned char>(text[pos]); c < 0x80) {
      if (c != '"' && c != '\\' && IsPrint(c)) {
        out += static_cast<char>(c);
      } else {
        AppendEscapedRune(out, c);
      }
      ++pos;
      continue;
    }
    DecodedRune r = DecodeRune(text, pos);
    if (!r.valid) {
      // One byte is written here, so r.size must be 1 for invalid input, or the step below would
      // skip bytes unseen.
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(text[pos]), 2);
    } else if (r.rune == U'"' || r.rune == U'\\' || !IsPrint(r.rune)) {
      AppendEscapedRune(out, r.rune);
    } else {
      out.append(text.substr(pos, r.size));
    }
    pos += r.size;
  }
  out += '"';
  return out;
}

std::string FormatInt(std::int64_t value) { return fmt::format("{}", value); }

std::string FormatUint(std::uint64_t value) { return fmt::format("{}", value); }

std::string FormatFloat(double value) {
  // These go first because ToShortestDecimal requires a finite value.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";

  ShortestDecimal d = ToShortestDecimal(value);
  std::string out = d.negative ? "-" : "";
  const int digit_count = static_cast<int>(d.digits.size());
  // A million is digits "1", point 7, so exponent 6, the first that is written as "1e+06".
  const int exponent = d.point - 1;
  if (exponent < -4 || exponent >= 6) {
    out += d.digits[0];
    if (digit_count > 1) out += '.' + d.digits.substr(1);
    out += fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
  } else if (d.point <= 0) {
    // For 0.0001, digits "1" and point -3 put three zeros after "0.".
    out += "0." + Repeat('0', -d.point) + d.digits;
  } else if (d.point >= digit_count) {
    // For 1200, digits "12" and point 4 leave two zeros to add.
    out += d.digits + Repeat('0', d.point - digit_count);
  } else {
    out += d.digits.substr(0, d.point) + '.' + d.digits.substr(d.point);
  }
  return out;
}

std::string FormatList(std::span<const std::string> items) { return fmt::format("[{}]", fmt::join(items, " ")); }

std::string FormatMap(const std::map<std::string, std::string>& entries) {
  std::string out = "map[";
  for (const auto& [key, value] : entries) {
    // "map[" is four characters long, so a longer text already holds an entry and needs a blank
    // before the next.
    if (out.size() > 4) out += ' ';
    out += key + ':' + value;
  }
  out += ']';
  return out;
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::size_t count = RuneCount(text);
  // Compared before subtracting: the sizes are unsigned, and a text longer than the width would
  // wrap to a huge count.
  return std::string(text) + Repeat(' ', count < width ? width - count : 0);
}

std::string PadLeft(std::string_view text, std::size_t width) {
  std::size_t count = RuneCount(text);
  return Repeat(' ', count < width ? width - count : 0) + std::string(text);
}

}  // namespace plivex
