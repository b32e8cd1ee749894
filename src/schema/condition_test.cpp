/*
 * Checks condition parsing from text to operands, the token stream beneath it and the way operands
 * are shown in messages. Small builders make the expected operands, and one table pairs each
 * condition text with either the wanted result or the exact error message. One loop runs that
 * table, so a new case is one more row. Separate tests compare whole token lists, which shows how
 * a text was split where the parsed result alone would hide it. The tests share no state and may
 * run in any order.
 */
#include "schema/condition.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plivex::schema {
namespace {

// The designated initializers must follow the declaration order of ConditionOperand, as C++20
// requires, so reordering its fields breaks this line.
ConditionOperand Operand(std::string_view type, std::string name) {
  return {.type = OperandType(type), .name = std::move(name), .value = {}, .items = {}};
}
ConditionOperand Property(std::string name) { return Operand(kOperandProperty, std::move(name)); }
ConditionOperand Path(std::string name) { return Operand(kOperandPath, std::move(name)); }
ConditionOperand Variable(std::string name) { return Operand(kOperandVariable, std::move(name)); }
ConditionOperand Cidr(std::string name) { return Operand(kOperandCidr, std::move(name)); }
// The explicit types at the call sites pick the literal that is expected: `5` is wanted as a
// 64-bit integer, `10.` as the float 10.0 and `1/2` as a text.
ConditionOperand Literal(LiteralValue value) {
  ConditionOperand operand = Operand(kOperandLiteral, "");
  operand.value = std::move(value);
  return operand;
}
// Items are plain texts whatever they were in the source: [admin, "editor", 3] is expected as
// admin, editor and 3. A number keeps its written digits, so -2.50 stays "-2.50" and is not
// shortened to -2.5.
ConditionOperand Set(std::vector<std::string> items) {
  ConditionOperand operand = Operand(kOperandSet, "");
  operand.items = std::move(items);
  return operand;
}

// A row with an empty `error` must parse. Failing rows leave `want` as {}, which the loop does not
// look at.
struct Case {
  std::string text;
  SingleCondition want;  // compared when `error` is empty
  std::string error;
};

// Messages are matched exactly, so rewording one in the parser means changing its rows here. The
// position rows tell characters from bytes: in `é = \x01` the bad character is at 4, while a byte
// count would give 5 because é takes two bytes in UTF-8.
TEST(ParseCondition, ParsesEveryOperandAndOperatorOrFailsWithItsMessage) {
  const Case cases[] = {
      // Operands.
      {R"(status = "active")", {"=", Property("status"), Literal(std::string("active"))}, ""},
      {R"($user.role in [admin, "editor", 3])", {"in", Variable("$user.role"), Set({"admin", "editor", "3"})}, ""},
      {"owner_id = $user.id", {"=", Property("owner_id"), Variable("$user.id")}, ""},
      {"author.team.id != 5", {"!=", Path("author.team.id"), Literal(std::int64_t{5})}, ""},
      {"score >= 2.5", {">=", Property("score"), Literal(2.5)}, ""},
      {"score > -1", {">", Property("score"), Literal(std::int64_t{-1})}, ""},
      {"score < 10.", {"<", Property("score"), Literal(10.0)}, ""},
      {"n <= 99999999999999999999", {"<=", Property("n"), Literal(1e20)}, ""},  // beyond 64 bits: a float
      {"$tenant = _t", {"=", Variable("$tenant"), Property("_t")}, ""},
      {"x = \"\"", {"=", Property("x"), Literal(std::string())}, ""},
      {"x = -0", {"=", Property("x"), Literal(std::int64_t{0})}, ""},
      {"größe = 1", {"=", Property("größe"), Literal(std::int64_t{1})}, ""},
      {"\t x=y \n", {"=", Property("x"), Property("y")}, ""},
      {"x IN y", {}, R"(expected operator, got "IN")"},  // keywords match exactly
      // Strings keep what they hold as written.
      {R"(x = "a\"b")", {"=", Property("x"), Literal(std::string(R"(a\"b)"))}, ""},
      {R"(x = "a\\")", {"=", Property("x"), Literal(std::string(R"(a\\)"))}, ""},
      {R"(x = "in [ ] cidr")", {"=", Property("x"), Literal(std::string("in [ ] cidr"))}, ""},
      {R"("abc = x)", {}, "unterminated string starting at position 0"},
      {R"(x = "ab\")", {}, "unterminated string starting at position 4"},
      // Address ranges.
      {"$ip in cidr(10.0.0.0/8)", {"in", Variable("$ip"), Cidr("10.0.0.0/8")}, ""},
      {R"($ip in cidr("10.0.0.0/8"))", {"in", Variable("$ip"), Cidr("10.0.0.0/8")}, ""},
      {"$ip in cidr(2001:db8::/32)", {}, "unexpected character ':' at position 16"},
      {R"($ip in cidr("2001:db8::/32"))", {"in", Variable("$ip"), Cidr("2001:db8::/32")}, ""},
      {"$ip in cidr( 10.0.0.0 / 8 )", {}, "unexpected character '/' at position 22"},
      {"$ip in cidr(a b)", {"in", Variable("$ip"), Cidr("ab")}, ""},  // blanks between tokens are lost
      {"$ip in cidr()", {"in", Variable("$ip"), Cidr("")}, ""},
      {"$ip in cidr 10", {}, "expected '(' after cidr"},
      {"$ip in cidr(10.0.0.0/8", {}, "expected ')' after cidr value"},
      // Operators.
      {"x not in [a]", {"not in", Property("x"), Set({"a"})}, ""},
      {"x not   in[a]", {"not in", Property("x"), Set({"a"})}, ""},
      {"x not\tin y", {"not in", Property("x"), Property("y")}, ""},
      {"x not in_y", {"not in", Property("x"), Property("_y")}, ""},  // "_" is not a letter
      {"x not inx", {}, R"(expected operator, got "not")"},
      {"x notin y", {}, R"(expected operator, got "notin")"},
      {"x Not in y", {}, R"(expected operator, got "Not")"},
      {"a == b", {}, R"(unexpected token "=")"},
      {"a => b", {}, R"(unexpected token ">")"},
      {"a ! b", {}, "unexpected character '!' at position 2"},
      {"status", {}, R"(expected operator after "status")"},
      {"[a, \"b c\", 1]", {}, R"(expected operator after "[a, b c, 1]")"},
      {"[]", {}, R"(expected operator after "[]")"},
      {"\"\"", {}, R"(expected operator after "")"},
      {"1.5", {}, R"(expected operator after "1.5")"},
      {"x y", {}, R"(expected operator, got "y")"},
      {"x = y z", {}, R"(unexpected token "z" after condition)"},
      {"x = y = z", {}, R"(unexpected token "=" after condition)"},
      {"x = ", {}, R"(unexpected token "")"},
      {"= x", {}, R"(unexpected token "=")"},
      {"in x", {}, R"(unexpected token "in")"},
      {") = x", {}, R"x(unexpected token ")")x"},
      // Characters the language does not have.
      {"status = #x", {}, "unexpected character '#' at position 9"},
      {"status = 'draft'", {}, R"(unexpected character '\'' at position 9)"},
      {"a = b\\c", {}, R"(unexpected character '\\' at position 5)"},
      {"é = \x01", {}, R"(unexpected character '\x01' at position 4)"},  // positions count characters
      {"x = \xff", {}, "unexpected character '\xEF\xBF\xBD' at position 4"},
      {"x = 1/2", {"=", Property("x"), Literal(std::string("1/2"))}, ""},
      {"x = - 1", {}, "unexpected character '-' at position 4"},
      // Numbers whose digits are not 0-9.
      {"x = ١٢", {}, R"(invalid number "١٢")"},
      // Variables and paths.
      {"$ = 1", {}, "invalid variable at position 0"},
      {"x = $.a", {}, "invalid variable at position 4"},
      {"$user. = 1", {}, "expected attribute after $user."},
      {"$user.1 = 1", {}, "expected attribute after $user."},
      {"$user.team.id = 1", {}, R"(expected operator, got ".")"},
      {"a. = 1", {}, "expected identifier after '.' in path"},
      {"a.in = 1", {}, "expected identifier after '.' in path"},
      // Sets.
      {"x in []", {"in", Property("x"), Set({})}, ""},
      {"x in [a,]", {}, R"(unexpected "]" in set)"},
      {"x in [a b]", {}, "expected ',' or ']' in set"},
      {"x in [a", {}, "expected ',' or ']' in set"},
      {"x in [", {}, R"(unexpected "" in set)"},
      {"x in [$y]", {}, R"(unexpected "$y" in set)"},
      {"x in [[a]]", {}, R"(unexpected "[" in set)"},
      {"x in [-2.50, \"\"]", {"in", Property("x"), Set({"-2.50", ""})}, ""},
      // Nothing to parse.
      {"", {}, "empty condition"},
      {"   \t\u3000", {}, "empty condition"},
  };
  for (const Case& c : cases) {
    // Puts the condition text into a failure report, since the rows share the same assertions.
    SCOPED_TRACE(c.text);
    Result<SingleCondition> got = ParseCondition(c.text);
    if (c.error.empty()) {
      // ASSERT rather than EXPECT, because `*got` on the next line needs a value. It leaves the
      // test at once, so later rows are not run after such a failure.
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    } else {
      // The same guard the other way round: error() may only be read once the result is known to
      // have failed.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.error);
      // The kind is checked apart from the message, since callers may branch on it.
      EXPECT_EQ(got.error().kind(), ErrorKind::kInvalid);
    }
  }
}

TEST(Tokenize, NumberWithSlashPartIsOneStringSoAddressRangesSurvive) {
  Result<std::vector<Token>> tokens = Tokenize("cidr(10.0.0.0/8)");
  ASSERT_TRUE(tokens.has_value());
  const std::vector<Token> want = {
      {TokenKind::kCidr, "cidr"},  {TokenKind::kLeftParen, "("},   {TokenKind::kNumber, "10.0"},
      {TokenKind::kDot, "."},      {TokenKind::kString, "0.0/8"}, {TokenKind::kRightParen, ")"},
      {TokenKind::kEnd, ""},
  };
  // Compares the whole list, so a missing kEnd token fails as well as a wrong split.
  EXPECT_EQ(*tokens, want);
}

// One token of each kind in a single text. The variable keeps its "$", the string loses its
// quotes, and "not in" is one token although it is written as two words.
TEST(Tokenize, EveryKindWithItsText) {
  Result<std::vector<Token>> tokens = Tokenize(R"(a $b "c" 1 != in not in [ ] , ( ) . cidr)");
  ASSERT_TRUE(tokens.has_value());
  const std::vector<Token> want = {
      {TokenKind::kWord, "a"},         {TokenKind::kVariable, "$b"},   {TokenKind::kString, "c"},
      {TokenKind::kNumber, "1"},       {TokenKind::kComparison, "!="}, {TokenKind::kIn, "in"},
      {TokenKind::kNotIn, "not in"},   {TokenKind::kLeftBracket, "["}, {TokenKind::kRightBracket, "]"},
      {TokenKind::kComma, ","},        {TokenKind::kLeftParen, "("},   {TokenKind::kRightParen, ")"},
      {TokenKind::kDot, "."},          {TokenKind::kCidr, "cidr"},     {TokenKind::kEnd, ""},
  };
  EXPECT_EQ(*tokens, want);
}

// Covers the plain form that error messages embed. A text is shown without quotes and without
// escaping, so a "b" appears exactly as it is held.
TEST(OperandString, ShowsEachKindAsMessagesNeedIt) {
  struct StringCase {
    ConditionOperand operand;
    std::string want;
  };
  // The last two rows are operands that no row of the parser's table produces: a literal without a
  // value shows as <nil>, and a kind outside the known ones shows as "?" even though it has a
  // name.
  const StringCase cases[] = {
      {Set({"a", "b c"}), "[a, b c]"},
      {Set({}), "[]"},
      {Cidr("10.0.0.0/8"), "10.0.0.0/8"},
      {Path("a.b"), "a.b"},
      {Property("x"), "x"},
      {Variable("$user.id"), "$user.id"},
      {Literal(std::string("a \"b\"")), "a \"b\""},
      {Literal(std::int64_t{-7}), "-7"},
      {Literal(2.5), "2.5"},
      {Literal(1e21), "1e+21"},
      {Literal(LiteralValue()), "<nil>"},
      {Operand("other", "x"), "?"},
  };
  for (const StringCase& c : cases) {
    // An operand has no source text here, so the wanted string identifies the row.
    SCOPED_TRACE(c.want);
    EXPECT_EQ(OperandString(c.operand), c.want);
  }
}

}  // namespace
}  // namespace plivex::schema
