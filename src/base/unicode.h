#pragma once

#include <string>
#include <string_view>

// Character classes and simple case mappings on runes and on UTF-8 text. Text
// is walked rune by rune; a byte that does not begin a valid UTF-8 sequence
// reads as U+FFFD. Mappings are the Unicode simple (one rune to one rune)
// mappings, so a mapped text has as many runes as the original. All functions
// are pure and thread-safe.

namespace plivex {

bool IsUpper(char32_t rune);   // category Lu; title-case letters are not upper
bool IsLetter(char32_t rune);  // categories Lu, Ll, Lt, Lm, Lo
bool IsDigit(char32_t rune);   // category Nd
bool IsSpace(char32_t rune);   // the White_Space property (tab, line feed, NBSP, …)
// Printable: letters, marks, numbers, punctuation and symbols, plus the ASCII
// space. Other spaces, controls, formats and unassigned code points are not.
bool IsPrint(char32_t rune);

char32_t ToUpper(char32_t rune);
char32_t ToLower(char32_t rune);

// Per-rune simple mappings. Invalid bytes come out as U+FFFD.
std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);

// The text without leading and trailing white space (IsSpace). The result is
// a view into the argument and lives as long as it does.
std::string_view TrimSpace(std::string_view text);

// True when the texts are equal under simple case folding, rune by rune
// (K, k and the Kelvin sign are all equal; "ß" does not equal "ss"). Invalid
// bytes compare as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace plivex
