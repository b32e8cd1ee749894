#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plivex {

// The code point that stands for a byte that does not begin a valid UTF-8
// sequence; such a byte is read as this rune of width one.
inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  std::size_t size;  // bytes consumed: 1..4, and 1 for an invalid byte
  bool valid;        // false when the byte at the position was not valid UTF-8
};

// Decodes the rune that starts at text[pos] (pos < text.size()). Overlong
// forms, surrogates and values above U+10FFFF are invalid.
DecodedRune DecodeRune(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a rune; invalid runes are written as U+FFFD.
void AppendRune(std::string& out, char32_t rune);

// The number of runes, an invalid byte counting as one.
std::size_t RuneCount(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that ends on a rune
// boundary, so that shortening a text never cuts a character in half. An
// invalid byte counts as a rune of its own.
std::string_view PrefixOnRuneBoundary(std::string_view text, std::size_t max_bytes);

// The text with each byte that is not valid UTF-8 written as \xNN
// (lower-case hex digits) and everything else as it is, so that the result
// is always valid UTF-8. A valid text comes back unchanged.
std::string EscapeInvalidUtf8(std::string_view text);

// The first control character of a text (C0, DEL or C1 in UTF-8) as
// "U+000A"; nothing when there is none.
std::optional<std::string> FirstControlCharacter(std::string_view text);

}  // namespace plivex
