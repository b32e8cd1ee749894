/*
 * Reads the text of one condition, such as "status in [draft, 1]", into an operator and two
 * operands, and prints an operand back as text. ParseCondition trims the text and has the
 * Tokenizer turn it into a token list closed by an end token; the Parser then walks that list
 * once, without going back. The tokens are complete before parsing starts, so a bad character is
 * reported ahead of a grammar error, wherever it stands. The first failure stops the work and
 * comes back as an error of the invalid kind.
 */
#include "schema/condition.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace plivex::schema {
namespace {

std::unexpected<Error> Invalid(std::string message) { return Fail(std::move(message), ErrorKind::kInvalid); }

// %q of a single character: single quotes, with ' and \ escaped, non-printable
// characters as \x, \u or \U escapes.
std::string QuoteRune(char32_t rune) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto hex = [](char32_t value, int digits) {
    std::string out;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
    return out;
  };
  std::string out = "'";
  switch (rune) {
    case U'\'': out += "\\'"; break;
    case U'\\': out += "\\\\"; break;
    case U'\a': out += "\\a"; break;
    case U'\b': out += "\\b"; break;
    case U'\f': out += "\\f"; break;
    case U'\n': out += "\\n"; break;
    case U'\r': out += "\\r"; break;
    case U'\t': out += "\\t"; break;
    case U'\v': out += "\\v"; break;
    default:
      if (IsPrint(rune)) {
        AppendRune(out, rune);
      } else if (rune < U' ' || rune == 0x7F) {
        out += "\\x" + hex(rune, 2);
      } else if (rune < 0x10000) {
        out += "\\u" + hex(rune, 4);
      } else {
        out += "\\U" + hex(rune, 8);
      }
  }
  out += '\'';
  return out;
}

// Digits count, but Step tests for a number before a word, so 2x becomes the number 2 and the word
// x. After a dollar sign a digit may come first.
bool IsWordRune(char32_t rune) { return IsLetter(rune) || IsDigit(rune) || rune == U'_'; }

// Walks the text by characters; an invalid byte reads as U+FFFD, and token
// texts are re-encoded from the characters.
class Tokenizer {
 public:
  // Decoding up front makes i_ and the positions in messages count characters from 0, not bytes.
  explicit Tokenizer(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
      DecodedRune r = DecodeRune(text, pos);
      runes_.push_back(r.valid ? r.rune : kReplacementChar);
      pos += r.size;
    }
  }

  // Step must either move i_ forward or fail, or this loop would not end. The end token is what
  // the Parser rests on when it looks past the last real one. The tokens are moved out, so a
  // Tokenizer serves for one call.
  Result<std::vector<Token>> Run() {
    while (i_ < runes_.size()) {
      if (Status step = Step(); !step) return std::unexpected(step.error());
    }
    tokens_.push_back({TokenKind::kEnd, ""});
    return std::move(tokens_);
  }

 private:
  // The character at i, or NUL past the end (never compared with NUL).
  char32_t At(std::size_t i) const { return i < runes_.size() ? runes_[i] : U'\0'; }
  bool HasAt(std::size_t i) const { return i < runes_.size(); }

  std::string Text(std::size_t begin, std::size_t end) const {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) AppendRune(out, runes_[i]);
    return out;
  }

  void Emit(TokenKind kind, std::size_t end) {
    tokens_.push_back({kind, Text(i_, end)});
    i_ = end;
  }

  Status Step() {
    const char32_t c = runes_[i_];
    if (IsSpace(c)) {
      ++i_;
      return {};
    }
    if (c == U'"') return String();
    // Tried before the single characters, else "<=" would split into "<" and "=". A lone "!"
    // matches nothing below and is an error.
    if ((c == U'!' || c == U'<' || c == U'>') && At(i_ + 1) == U'=') {
      Emit(TokenKind::kComparison, i_ + 2);
      return {};
    }
    if (std::optional<TokenKind> kind = Punctuation(c)) {
      Emit(*kind, i_ + 1);
      return {};
    }
    if (c == U'$') return Variable();
    // A minus belongs to a number when a digit follows at once: "a-5" is the word a and the number
    // -5, while "- 5" fails on the minus.
    if (IsDigit(c) || (c == U'-' && HasAt(i_ + 1) && IsDigit(runes_[i_ + 1]))) {
      Number();
      return {};
    }
    if (IsLetter(c) || c == U'_') {
      Word();
      return {};
    }
    return Invalid(fmt::format("unexpected character {} at position {}", QuoteRune(c), i_));
  }

  static std::optional<TokenKind> Punctuation(char32_t c) {
    switch (c) {
      case U'(': return TokenKind::kLeftParen;
      case U')': return TokenKind::kRightParen;
      case U',': return TokenKind::kComma;
      case U'.': return TokenKind::kDot;
      case U'[': return TokenKind::kLeftBracket;
      case U']': return TokenKind::kRightBracket;
      case U'<':
      case U'=':
      case U'>': return TokenKind::kComparison;
      default: return std::nullopt;
    }
  }

  // The text between the quotes as written: a backslash keeps the character
  // after it from ending the string, and stays in the text.
  Status String() {
    const std::size_t start = i_;
    std::size_t i = i_ + 1;
    while (i < runes_.size() && runes_[i] != U'"') i += (runes_[i] == U'\\' && i + 1 < runes_.size()) ? 2 : 1;
    // A quote behind a backslash was stepped over, so "ab\" with nothing after it ends here too.
    // The position is that of the opening quote.
    if (i >= runes_.size()) return Invalid(fmt::format("unterminated string starting at position {}", start));
    // Not sent through Emit, which would take the quotes into the text.
    tokens_.push_back({TokenKind::kString, Text(start + 1, i)});
    i_ = i + 1;
    return {};
  }

  Status Variable() {
    std::size_t end = i_ + 1;
    while (HasAt(end) && IsWordRune(runes_[end])) ++end;
    if (end == i_ + 1) return Invalid(fmt::format("invalid variable at position {}", i_));
    Emit(TokenKind::kVariable, end);
    return {};
  }

  // Gives i back unchanged when no digit is there, so the parts after "." and "/" may be empty:
  // "5." is one number token and reads as 5.0.
  std::size_t SkipDigits(std::size_t i) const {
    while (HasAt(i) && IsDigit(runes_[i])) ++i;
    return i;
  }

  // [-]digits[.digits][/digits]; with the "/" part the whole text is a
  // string token, so that an address such as 0.0/8 survives as one piece.
  void Number() {
    std::size_t end = SkipDigits(runes_[i_] == U'-' ? i_ + 1 : i_);
    if (At(end) == U'.') end = SkipDigits(end + 1);
    if (At(end) == U'/') {
      Emit(TokenKind::kString, SkipDigits(end + 1));
      return;
    }
    Emit(TokenKind::kNumber, end);
  }

  void Word() {
    std::size_t end = i_;
    while (HasAt(end) && IsWordRune(runes_[end])) ++end;
    // The whole word is read before it is compared, so index is not split after in. The match is
    // by exact case: IN is a plain word.
    const std::string word = Text(i_, end);
    if (word == "in") {
      Emit(TokenKind::kIn, end);
    } else if (word == "cidr") {
      Emit(TokenKind::kCidr, end);
    } else if (std::optional<std::size_t> after_in = word == "not" ? NotInEnd(end) : std::nullopt) {
      // The text is fixed, so the operator has one spelling however much white space the source
      // has between the words.
      tokens_.push_back({TokenKind::kNotIn, "not in"});
      i_ = *after_in;
    } else {
      Emit(TokenKind::kWord, end);
    }
  }

  // After "not" ending at `end`: white space, "in" and then a character that
  // is not a letter (or the end) make the single token "not in". Gives the
  // position after "in", or nothing when the words do not form it.
  std::optional<std::size_t> NotInEnd(std::size_t end) const {
    std::size_t i = end;
    while (HasAt(i) && IsSpace(runes_[i])) ++i;
    if (At(i) != U'i' || At(i + 1) != U'n') return std::nullopt;
    // Keeps "not inside" as two words, while in "not in[" the operator is found.
    if (HasAt(i + 2) && IsLetter(runes_[i + 2])) return std::nullopt;
    return i + 2;
  }

  std::vector<char32_t> runes_;
  std::size_t i_ = 0;
  std::vector<Token> tokens_;
};

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Result<SingleCondition> ParseCondition() {
    Result<ConditionOperand> left = ParseOperand();
    if (!left) return std::unexpected(left.error());
    const Token& op = Peek();
    if (op.kind == TokenKind::kEnd) {
      return Invalid(fmt::format("expected operator after {}", Quote(OperandString(*left))));
    }
    if (op.kind != TokenKind::kComparison && op.kind != TokenKind::kIn && op.kind != TokenKind::kNotIn) {
      return Invalid(fmt::format("expected operator, got {}", Quote(op.text)));
    }
    SingleCondition condition{.op = Next().text, .left = std::move(*left), .right = {}};
    Result<ConditionOperand> right = ParseOperand();
    if (!right) return std::unexpected(right.error());
    condition.right = std::move(*right);
    // One condition holds one comparison: "a = 1 and b = 2" stops here at the word and.
    if (Peek().kind != TokenKind::kEnd) {
      return Invalid(fmt::format("unexpected token {} after condition", Quote(Peek().text)));
    }
    return condition;
  }

 private:
  // The current token; the end token once past the last.
  const Token& Peek() const { return pos_ < tokens_.size() ? tokens_[pos_] : tokens_.back(); }

  // The current token, moving on unless it is the end.
  const Token& Next() {
    const Token& token = Peek();
    if (token.kind != TokenKind::kEnd) ++pos_;
    return token;
  }

  bool Expect(TokenKind kind) { return Next().kind == kind; }

  // The first token is taken here and picks the reader, so ParseSet and ParseCidr begin after the
  // bracket or the word cidr.
  Result<ConditionOperand> ParseOperand() {
    const Token& token = Next();
    switch (token.kind) {
      case TokenKind::kWord: return ParseNameOrPath(token);
      case TokenKind::kVariable: return ParseVariable(token);
      case TokenKind::kString:
        return ConditionOperand{.type = OperandType(kOperandLiteral), .name = {}, .value = token.text, .items = {}};
      case TokenKind::kNumber: return ParseNumber(token);
      case TokenKind::kLeftBracket: return ParseSet();
      case TokenKind::kCidr: return ParseCidr();
      default: return Invalid(fmt::format("unexpected token {}", Quote(token.text)));
    }
  }

  // One word is a property and the first dot makes it a path: post.author.id is a path under that
  // full name. Words on the right side are read alike, so true in "active = true" is a property
  // named true.
  Result<ConditionOperand> ParseNameOrPath(const Token& word) {
    ConditionOperand operand{.type = OperandType(kOperandProperty), .name = word.text, .value = {}, .items = {}};
    while (Peek().kind == TokenKind::kDot) {
      Next();
      const Token& part = Next();
      // The keywords in and cidr have token kinds of their own, so they cannot follow a dot.
      if (part.kind != TokenKind::kWord) return Invalid("expected identifier after '.' in path");
      operand.type = kOperandPath;
      operand.name += "." + part.text;
    }
    return operand;
  }

  // One attribute at most: a second dot is left to the caller, which fails
  // on it.
  Result<ConditionOperand> ParseVariable(const Token& variable) {
    ConditionOperand operand{.type = OperandType(kOperandVariable), .name = variable.text, .value = {}, .items = {}};
    if (Peek().kind == TokenKind::kDot) {
      Next();
      const Token& attribute = Next();
      if (attribute.kind != TokenKind::kWord) {
        return Invalid(fmt::format("expected attribute after {}.", variable.text));
      }
      operand.name += "." + attribute.text;
    }
    return operand;
  }

  // An integer when the text reads as one in range, else a float. Digits
  // outside 0-9, which the tokenizer takes, read as neither.
  static Result<ConditionOperand> ParseNumber(const Token& token) {
    ConditionOperand operand{.type = OperandType(kOperandLiteral), .name = {}, .value = {}, .items = {}};
    const char* begin = token.text.data();
    const char* end = begin + token.text.size();
    std::int64_t integer = 0;
    // from_chars stops at the first character it cannot use, so ptr == end is what keeps 1.5 from
    // reading as 1. The number 9223372036854775808 is one above the range and becomes a float.
    if (auto [ptr, ec] = std::from_chars(begin, end, integer); ec == std::errc() && ptr == end) {
      operand.value = integer;
      return operand;
    }
    double number = 0;
    if (auto [ptr, ec] = std::from_chars(begin, end, number); ec == std::errc() && ptr == end) {
      operand.value = number;
      return operand;
    }
    return Invalid(fmt::format("invalid number {}", Quote(token.text)));
  }

  Result<ConditionOperand> ParseSet() {
    ConditionOperand operand{.type = OperandType(kOperandSet), .name = {}, .value = {}, .items = {}};
    // The empty set is settled before the loop, which wants an item after each comma and so
    // refuses "[a,]".
    if (Peek().kind == TokenKind::kRightBracket) {
      Next();
      return operand;
    }
    while (true) {
      const Token& item = Next();
      if (item.kind != TokenKind::kWord && item.kind != TokenKind::kString && item.kind != TokenKind::kNumber) {
        return Invalid(fmt::format("unexpected {} in set", Quote(item.text)));
      }
      // Just the text is kept, so 1 and "1" give equal items.
      operand.items.push_back(item.text);
      const Token& separator = Next();
      if (separator.kind == TokenKind::kRightBracket) return operand;
      if (separator.kind != TokenKind::kComma) return Invalid("expected ',' or ']' in set");
    }
  }

  // The range is the texts of the tokens up to ")" joined with nothing
  // between them; validation checks that it is an address range.
  Result<ConditionOperand> ParseCidr() {
    if (!Expect(TokenKind::kLeftParen)) return Invalid("expected '(' after cidr");
    // The loop also stops at the end token, since Next stays there and would otherwise append its
    // empty text without end. With nothing between the parentheses the name stays empty and
    // parsing succeeds.
    ConditionOperand operand{.type = OperandType(kOperandCidr), .name = {}, .value = {}, .items = {}};
    while (Peek().kind != TokenKind::kRightParen && Peek().kind != TokenKind::kEnd) operand.name += Next().text;
    if (!Expect(TokenKind::kRightParen)) return Invalid("expected ')' after cidr value");
    return operand;
  }

  std::vector<Token> tokens_;  // never empty: ends with the end token
  std::size_t pos_ = 0;
};

}  // namespace

Result<std::vector<Token>> Tokenize(std::string_view text) { return Tokenizer(text).Run(); }

Result<SingleCondition> ParseCondition(std::string_view text) {
  // Trimmed first, so blank text counts as empty and positions in messages count from the first
  // character that is not white space.
  const std::string_view trimmed = TrimSpace(text);
  if (trimmed.empty()) return Invalid("empty condition");
  Result<std::vector<Token>> tokens = Tokenize(trimmed);
  if (!tokens) return std::unexpected(tokens.error());
  return Parser(std::move(*tokens)).ParseCondition();
}

// The result need not parse back to the same operand: a literal is printed without quotes, so the
// string 5 and the number 5 look alike.
std::string OperandString(const ConditionOperand& operand) {
  if (operand.type == kOperandSet) {
    std::string out = "[";
    for (std::size_t i = 0; i < operand.items.size(); ++i) {
      if (i > 0) out += ", ";
      out += operand.items[i];
    }
    return out + "]";
  }
  if (operand.type == kOperandCidr || operand.type == kOperandPath || operand.type == kOperandProperty ||
      operand.type == kOperandVariable) {
    return operand.name;
  }
  if (operand.type == kOperandLiteral) {
    struct Printer {
      std::string operator()(std::monostate) const { return "<nil>"; }
      std::string operator()(const std::string& text) const { return text; }
      std::string operator()(std::int64_t number) const { return FormatInt(number); }
      std::string operator()(double number) const { return FormatFloat(number); }
    };
    return std::visit(Printer{}, operand.value);
  }
  return "?";
}

}  // namespace plivex::schema
