/*
 * Checks Scan from the outside with tables of source texts. Tokens flattens a token stream into
 * one string and FirstError formats the earliest recorded error with its position, so each case is
 * a plain string comparison. One table covers semicolon insertion, one the valid literals and one
 * the malformed input, and a last test covers the byte order mark and line counting.
 */
#include "generator/golang/format/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plivex::generator::golang::format {
namespace {

// The tokens of source as "KIND" or "KIND:lit" for literals, inserted
// semicolons as ";\n", separated by blanks, without the final EOF.
std::string Tokens(std::string_view source) {
  // The result must stay alive through the loop, since a literal can point into its owned strings;
  // out takes copies.
  ScanResult scan = Scan(source);
  std::string out;
  for (const Token& t : scan.tokens) {
    if (t.tok == Tok::kEof) break;
    if (!out.empty()) out += ' ';
    if (t.tok == Tok::kSemicolon) {
      // The newline of an inserted semicolon is written as a backslash and an n, which tells it
      // apart from a written ";" and keeps the output on one line.
      out += t.lit == "\n" ? ";\\n" : ";";
    } else if (IsLiteral(t.tok) || t.tok == Tok::kComment) {
      out += std::string(TokString(t.tok)) + ":" + std::string(t.lit);
    } else {
      out += TokString(t.tok);
    }
  }
  return out;
}

// Looks only at the error recorded first, so further errors for the same source go unnoticed. An
// empty string means there were none.
std::string FirstError(std::string_view source) {
  ScanResult scan = Scan(source);
  if (scan.errors.empty()) return "";
  Position pos = scan.lines.PositionFor(scan.errors.front().pos);
  return std::to_string(pos.line) + ":" + std::to_string(pos.column) + ": " +
         scan.errors.front().message;
}

struct ScanCase {
  std::string source;
  std::string want;
};

TEST(Scan, InsertsSemicolonsAtLineEndsAfterTheRightTokens) {
  const std::vector<ScanCase> cases = {
      {"x\ny", "IDENT:x ;\\n IDENT:y ;\\n"},
      {"return\n", "return ;\\n"},
      {"f(\na,\n)\n", "IDENT:f ( IDENT:a , ) ;\\n"},
      {"x++\n}\n", "IDENT:x ++ ;\\n } ;\\n"},
      {"a +\nb", "IDENT:a + IDENT:b ;\\n"},
      {"x // c\ny", "IDENT:x ;\\n COMMENT:// c IDENT:y ;\\n"},
      {"x /* c */\ny", "IDENT:x ;\\n COMMENT:/* c */ IDENT:y ;\\n"},
      {"x /* c */ y", "IDENT:x COMMENT:/* c */ IDENT:y ;\\n"},
      {"x; y", "IDENT:x ; IDENT:y ;\\n"},
      {"s := `a\r\nb`", "IDENT:s := STRING:`a\nb` ;\\n"},
  };
  // The end of the text counts as a line end, which is why "x; y" expects an inserted semicolon
  // after y.
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(c.want, Tokens(c.source));
  }
}

TEST(Scan, ReadsEveryLiteralForm) {
  const std::vector<ScanCase> cases = {
      {"42", "INT:42"},
      {"1_000_000", "INT:1_000_000"},
      {"0x_1F", "INT:0x_1F"},
      {"0B101", "INT:0B101"},
      {"0o17", "INT:0o17"},
      {"017", "INT:017"},
      {".5", "FLOAT:.5"},
      {"1.", "FLOAT:1."},
      {"6.02e+23", "FLOAT:6.02e+23"},
      {"0x1p-2", "FLOAT:0x1p-2"},
      {"0x1.8P3", "FLOAT:0x1.8P3"},
      {"1e3i", "IMAG:1e3i"},
      {"0i", "IMAG:0i"},
      {"'\\n'", "CHAR:'\\n'"},
      {"'\\u00e9'", "CHAR:'\\u00e9'"},
      {"'日'", "CHAR:'日'"},
      {"\"a\\\"b\\x41\\101\\U0001F600\"", "STRING:\"a\\\"b\\x41\\101\\U0001F600\""},
      {"`raw\\n`", "STRING:`raw\\n`"},
      {"π", "IDENT:π"},
      {"名前", "IDENT:名前"},
      {"x٣", "IDENT:x٣"},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.source);
    // Each literal or identifier lets a statement end, so the shared suffix is added here instead
    // of in every row.
    EXPECT_EQ(c.want + " ;\\n", Tokens(c.source));
    EXPECT_EQ("", FirstError(c.source));
  }
}

TEST(Scan, ReportsMalformedLiterals) {
  // Columns count bytes from 1: in "0x" the missing digit is noticed at offset 2, hence 1:3. The
  // NUL case passes a length, because a plain C string would end before that byte.
  const std::vector<ScanCase> cases = {
      {"0x", "1:3: hexadecimal literal has no digits"},
      {"1__0", "1:3: '_' must separate successive digits"},
      {"1_", "1:2: '_' must separate successive digits"},
      {"0b2", "1:3: invalid digit '2' in binary literal"},
      {"09", "1:2: invalid digit '9' in octal literal"},
      {"0x1.0", "1:6: hexadecimal mantissa requires a 'p' exponent"},
      {"1p2", "1:2: 'p' exponent requires hexadecimal mantissa"},
      {"0b1e2", "1:4: 'e' exponent requires decimal mantissa"},
      {"0o1.5", "1:4: invalid radix point in octal literal"},
      {"1e", "1:3: exponent has no digits"},
      {"'ab'", "1:1: illegal rune literal"},
      {"''", "1:1: illegal rune literal"},
      {"'a", "1:1: rune literal not terminated"},
      {"\"\\q\"", "1:3: unknown escape sequence"},
      {"\"\\uD800\"", "1:3: escape sequence is invalid Unicode code point"},
      {"\"\\400\"", "1:3: escape sequence is invalid Unicode code point"},
      {"\"\\xg0\"", "1:4: illegal character U+0067 'g' in escape sequence"},
      {"\"abc", "1:1: string literal not terminated"},
      {"`abc", "1:1: raw string literal not terminated"},
      {"/* abc", "1:1: comment not terminated"},
      {"@", "1:1: illegal character U+0040 '@'"},
      {"٣x", "1:1: illegal character U+0663 '٣'"},
      {"x\xff", "1:2: illegal UTF-8 encoding"},
      {std::string("x\0", 2), "1:2: illegal character NUL"},
      {"x\xEF\xBB\xBF", "1:2: illegal byte order mark"},
      {"//line a.go:10\nx", "1:1: line directives are not supported"},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(c.want, FirstError(c.source));
  }
}

TEST(Scan, SkipsALeadingByteOrderMarkAndCountsLines) {
  ScanResult scan = Scan("\xEF\xBB\xBFpackage p\n\nvar x\n");
  EXPECT_TRUE(scan.errors.empty());
  // Stops the test here if there are no tokens, as front() on an empty vector is undefined.
  ASSERT_FALSE(scan.tokens.empty());
  EXPECT_EQ(Tok::kPackage, scan.tokens.front().tok);
  // Three newlines give three lines: the empty rest after the last one is not counted.
  EXPECT_EQ(3, scan.lines.LineCount());
  // Index 3 is "var", after "package", "p" and one semicolon; the blank line adds no token.
  Position var = scan.lines.PositionFor(scan.tokens[3].pos);
  EXPECT_EQ(3, var.line);
  EXPECT_EQ(1, var.column);
}

}  // namespace
}  // namespace plivex::generator::golang::format
