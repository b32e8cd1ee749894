/*
 * Converts between UTF-8 bytes and code points. DecodeRune holds the rules of validity; counting,
 * prefix cutting and escaping step through a text by adding the size it returns to their position.
 * That size is at least 1 even for an invalid byte, so these loops move forward and end.
 * FirstControlCharacter scans the bytes by itself and does not check validity.
 */
#include "base/utf8.h"

namespace plivex {

DecodedRune DecodeRune(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const DecodedRune invalid{kReplacementChar, 1, false};
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t size;
  char32_t rune;
  char32_t min;
  // 0xC0 and 0xC1 could only begin overlong two-byte forms, and a lead byte above 0xF4 would pass
  // U+10FFFF, so they fall through to invalid, as do stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, rune = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, rune = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return invalid;
  }
  // Must come before the loop, which would otherwise read past the end of a sequence cut short.
  if (pos + size > text.size()) return invalid;
  for (std::size_t i = 1; i < size; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return invalid;
    // Six bits per continuation byte: C3 A9 starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
    rune = (rune << 6) | (b & 0x3F);
  }
  // The minimum catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0,
  // below 0x800.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return invalid;
  return {rune, size, true};
}

void AppendRune(std::string& out, char32_t rune) {
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kReplacementChar;
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

std::size_t RuneCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += DecodeRune(text, pos).size) ++count;
  return count;
}

std::string_view PrefixOnRuneBoundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + DecodeRune(text, end).size;
    // With "ab", a four-byte rune and a limit of 5, next would be 6, so end stays at 2.
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

std::string EscapeInvalidUtf8(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune rune = DecodeRune(text, pos);
    if (rune.valid) {
      out.append(text.substr(pos, rune.size));
    } else {
      const auto byte = static_cast<unsigned char>(text[pos]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
    pos += rune.size;
  }
  return out;
}

std::optional<std::string> FirstControlCharacter(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  const auto code = [&](unsigned char c) { return std::string("U+00") + kHex[c >> 4] + kHex[c & 0x0F]; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return code(c);
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, so the second byte equals the code point and
    // can be printed as it is.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return code(next);
    }
  }
  return std::nullopt;
}

}  // namespace plivex
