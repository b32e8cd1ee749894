/*
 * Classifies and maps runes with ICU's character tables, and builds the text functions on top of
 * them. Text is walked with DecodeRune, advancing by the size it reports, and mapped text is
 * written back with AppendRune. The rune functions check for values above 0x10FFFF before they
 * call ICU.
 */
#include "base/unicode.h"

#include <cstdint>

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace plivex {
namespace {

// ICU gives the rune's one category as a single bit, so a mask of several categories matches any
// of them.
bool InCategories(char32_t rune, std::uint32_t mask) {
  if (rune > 0x10FFFF) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(rune)) & mask) != 0;
}

// The reserved size is only a first guess, since a mapped rune can need more bytes than its
// source: one invalid byte becomes the three bytes of U+FFFD.
template <typename Map>
std::string MapRunes(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedRune r = DecodeRune(text, pos);
    AppendRune(out, map(r.rune));
    pos += r.size;
  }
  return out;
}

// The default option leaves out the Turkic mappings, so U+0130 does not fold to "i".
char32_t FoldCase(char32_t rune) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(rune), U_FOLD_CASE_DEFAULT));
}

}  // namespace

bool IsUpper(char32_t rune) { return InCategories(rune, U_GC_LU_MASK); }

bool IsLetter(char32_t rune) { return InCategories(rune, U_GC_L_MASK); }

bool IsDigit(char32_t rune) { return InCategories(rune, U_GC_ND_MASK); }

bool IsSpace(char32_t rune) { return rune <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(rune)); }

bool IsPrint(char32_t rune) {
  // ASCII, most of what is asked, without the character tables: ' ' to '~'.
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7f;
  return InCategories(rune, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK);
}

char32_t ToUpper(char32_t rune) {
  if (rune > 0x10FFFF) return rune;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(rune)));
}

char32_t ToLower(char32_t rune) {
  if (rune > 0x10FFFF) return rune;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(rune)));
}

std::string ToUpper(std::string_view text) {
  return MapRunes(text, [](char32_t r) { return ToUpper(r); });
}

std::string ToLower(std::string_view text) {
  return MapRunes(text, [](char32_t r) { return ToLower(r); });
}

std::string_view TrimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    DecodedRune r = DecodeRune(text, begin);
    if (!r.valid || !IsSpace(r.rune)) break;
    begin += r.size;
  }
  // Forward decoding is the only reading of the bytes, so the end is the start
  // of the space run that reaches the end of the text.
  std::size_t end = begin;
  // For "  a b  " begin is 2; end moves to 3 after the a and to 5 after the b, and the last spaces
  // leave it there, giving "a b". If all is white space, begin is already at the end and the
  // result is empty.
  for (std::size_t pos = begin; pos < text.size();) {
    DecodedRune r = DecodeRune(text, pos);
    pos += r.size;
    if (!r.valid || !IsSpace(r.rune)) end = pos;
  }
  return text.substr(begin, end - begin);
}

bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    DecodedRune ra = DecodeRune(a, i);
    DecodedRune rb = DecodeRune(b, j);
    if (ra.rune != rb.rune && FoldCase(ra.rune) != FoldCase(rb.rune)) return false;
    // Each side advances by its own size, as equal runes may differ in length: "k" is one byte,
    // the Kelvin sign three.
    i += ra.size;
    j += rb.size;
  }
  return i == a.size() && j == b.size();
}

}  // namespace plivex
