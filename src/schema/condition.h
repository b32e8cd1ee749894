#pragma once

// The condition language of policy `when` texts: one comparison per text,
//
//   condition := operand operator operand
//   operator  := "=" | "!=" | "<" | ">" | "<=" | ">=" | "in" | "not in"
//   operand   := word ("." word)*          property, or path when dotted
//              | "$"name ["." word]       variable with at most one attribute
//              | "text" | number          literal
//              | "[" [item ("," item)*] "]"    set of words, texts, numbers
//              | "cidr" "(" tokens ")"    address range, checked by validation
//
// Keywords match exactly ("IN" is a word). Parsing keeps no state between
// calls and is safe to call from several threads.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "schema/policy.h"

namespace plivex::schema {

// The kinds of tokens; the numbers are fixed.
enum class TokenKind {
  kEnd = 0,          // always the last token; empty text
  kWord = 1,         // the word
  kVariable = 2,     // "$" and the name
  kString = 3,       // the text between the quotes as written, or a number with a "/" part
  kNumber = 4,       // the digits as written
  kComparison = 5,   // "=", "<", ">", "!=", "<=", ">="
  kIn = 6,           // "in"
  kNotIn = 7,        // "not in"
  kLeftBracket = 8,  // "["
  kRightBracket = 9,
  kComma = 10,
  kLeftParen = 11,
  kRightParen = 12,
  kDot = 13,
  kCidr = 14,  // "cidr"
};

struct Token {
  TokenKind kind;
  std::string text;

  friend bool operator==(const Token&, const Token&) = default;
};

// Parses one condition text, trimmed of white space first. Errors (kind
// kInvalid) are single-line messages such as "expected operator after
// \"status\"" or "unexpected character '#' at position 9", positions counting
// characters of the trimmed text from 0.
Result<SingleCondition> ParseCondition(std::string_view text);

// The tokens of an already trimmed text, ending with a kEnd token. Strings
// are not unescaped: a backslash only keeps the character after it from
// ending the string.
Result<std::vector<Token>> Tokenize(std::string_view text);

// An operand as messages show it: a set as "[a, b]", a literal's value
// plainly (a text without quotes, a number in its shortest form), the name
// of the other kinds, "?" for an unknown kind.
std::string OperandString(const ConditionOperand& operand);

}  // namespace plivex::schema
