/*
 * Turns Go source text into a token vector, a line table and a list of errors in one pass. Scan
 * builds a Scanner, whose constructor loads the first character, and Run calls ScanToken until it
 * yields kEof. Next is the forward step: it decodes one rune into ch_, records line starts and
 * reports bad bytes, while the other methods decide where a token ends and slice its text from the
 * source. insert_semi_ carries from one token to the next whether a line end must become a
 * semicolon. An error is recorded and the scan goes on.
 */
#include "generator/golang/format/scanner.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <utility>

#include "base/utf8.h"

namespace plivex::generator::golang::format {
namespace {

// The value lies above 0x10FFFF, the last code point, so it cannot clash with a character of the
// text. IsLetter and IsDigit test for it before they hand a rune to ICU.
constexpr char32_t kEofRune = static_cast<char32_t>(-1);
constexpr char32_t kBom = 0xFEFF;

bool IsLetter(char32_t ch) {
  if (ch < 0x80) return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
  if (ch == kEofRune) return false;
  switch (u_charType(static_cast<UChar32>(ch))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

bool IsDecimal(char32_t ch) { return ch >= '0' && ch <= '9'; }

// Identifiers accept decimal digits of any script, numbers only those of IsDecimal: "x٣" is one
// identifier, but "٣" at the start of a token is illegal.
bool IsDigit(char32_t ch) {
  if (ch < 0x80) return IsDecimal(ch);
  if (ch == kEofRune) return false;
  return u_charType(static_cast<UChar32>(ch)) == U_DECIMAL_DIGIT_NUMBER;
}

bool IsHex(char32_t ch) {
  return IsDecimal(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// Setting bit 0x20 folds ASCII letters only, so compare the result with letters: 'X' (0x58)
// becomes 'x' (0x78). kEofRune stays unchanged.
char32_t Lower(char32_t ch) { return ch | 0x20; }

// 16 stands for "no digit". It is not below base 8 or 16, so the single range test in ScanEscape
// rejects non-digits too.
int DigitVal(char32_t ch) {
  if (IsDecimal(ch)) return static_cast<int>(ch - '0');
  if (Lower(ch) >= 'a' && Lower(ch) <= 'f') return static_cast<int>(Lower(ch) - 'a' + 10);
  return 16;
}

std::string_view LitName(char prefix) {
  switch (prefix) {
    case 'x':
      return "hexadecimal literal";
    case 'o':
    case '0':
      return "octal literal";
    case 'b':
      return "binary literal";
    default:
      return "decimal literal";
  }
}

// The "U+0040 '@'" form of a rune in messages.
std::string DescribeRune(char32_t ch) {
  std::string text = fmt::format("U+{:04X}", static_cast<unsigned>(ch));
  if (ch >= 0x20 && ch != 0x7F && u_isprint(static_cast<UChar32>(ch))) {
    text += " '";
    AppendRune(text, ch);
    text += "'";
  }
  return text;
}

// The index of the first misplaced '_' in a number literal, or -1.
int InvalidSeparator(std::string_view x) {
  char x1 = ' ';
  // Holds the class of the last character: '0' for a digit, '_' for a separator, '.' for anything
  // else. A separator needs a digit on both sides; in "1__0" the second one, at index 2, follows
  // '_' and is returned.
  char d = '.';
  std::size_t i = 0;
  if (x.size() >= 2 && x[0] == '0') {
    x1 = static_cast<char>(Lower(static_cast<unsigned char>(x[1])));
    if (x1 == 'x' || x1 == 'o' || x1 == 'b') {
      // The prefix counts as a digit, which makes "0x_1F" legal.
      d = '0';
      i = 2;
    }
  }
  for (; i < x.size(); ++i) {
    char p = d;
    d = x[i];
    if (d == '_') {
      if (p != '0') return static_cast<int>(i);
    } else if (IsDecimal(static_cast<unsigned char>(d)) ||
               (x1 == 'x' && IsHex(static_cast<unsigned char>(d)))) {
      d = '0';
    } else {
      // The misplaced separator is the one just passed: "1_.5" returns 1.
      if (p == '_') return static_cast<int>(i) - 1;
      d = '.';
    }
  }
  if (d == '_') return static_cast<int>(x.size()) - 1;
  return -1;
}

// Removes carriage returns; in a block comment one that sits between '*'
// and '/' stays, so the comment is not closed early.
std::string StripCR(std::string_view text, bool block_comment) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t j = 0; j < text.size(); ++j) {
    char ch = text[j];
    if (ch != '\r' || (block_comment && out.size() > 2 && out.back() == '*' &&
                       j + 1 < text.size() && text[j + 1] == '/')) {
      out += ch;
    }
  }
  return out;
}

class Scanner {
 public:
  explicit Scanner(std::string_view src) : src_(src) {
    result_.lines = LineTable(static_cast<int>(src.size()));
    Next();
    // A byte order mark at offset 0 is skipped without an error; Next reports one at a later
    // offset.
    if (ch_ == kBom) Next();
  }

  // Call it once per Scanner, because it moves result_ out. A moved deque keeps its strings in
  // place, so the views made by Own stay valid.
  ScanResult Run() {
    result_.tokens.reserve(src_.size() / 4 + 16);
    for (;;) {
      Token token = ScanToken();
      result_.tokens.push_back(token);
      if (token.tok == Tok::kEof) break;
    }
    return std::move(result_);
  }

 private:
  // Errors are kept in the order they are found, not by offset: an unterminated string is reported
  // at its opening quote, after errors inside it.
  void Error(int offset, std::string message) {
    result_.errors.push_back({offset, std::move(message)});
  }

  void Next() {
    if (rd_offset_ < static_cast<int>(src_.size())) {
      offset_ = rd_offset_;
      // ch_ is still the character being left, so a line start is recorded when the scan steps
      // past the newline: in "a\nb" that is offset 2.
      if (ch_ == '\n') {
        line_offset_ = offset_;
        result_.lines.AddLine(offset_);
      }
      char32_t r = static_cast<unsigned char>(src_[rd_offset_]);
      int w = 1;
      if (r == 0) {
        Error(offset_, "illegal character NUL");
      } else if (r >= 0x80) {
        DecodedRune decoded = DecodeRune(src_, rd_offset_);
        r = decoded.rune;
        w = static_cast<int>(decoded.size);
        if (!decoded.valid) {
          Error(offset_, "illegal UTF-8 encoding");
        } else if (r == kBom && offset_ > 0) {
          Error(offset_, "illegal byte order mark");
        }
      }
      rd_offset_ += w;
      ch_ = r;
    } else {
      offset_ = static_cast<int>(src_.size());
      if (ch_ == '\n') {
        line_offset_ = offset_;
        result_.lines.AddLine(offset_);
      }
      // Once this is set, further calls at the end change nothing and add no second line start.
      ch_ = kEofRune;
    }
  }

  // Returns the raw byte after ch_, undecoded, which is enough for the ASCII comparisons made with
  // it.
  char Peek() const { return rd_offset_ < static_cast<int>(src_.size()) ? src_[rd_offset_] : '\0'; }

  // A newline is blank only while no semicolon is due; otherwise it stays in ch_ for ScanToken to
  // turn into one.
  void SkipWhitespace() {
    while (ch_ == ' ' || ch_ == '\t' || (ch_ == '\n' && !insert_semi_) || ch_ == '\r') Next();
  }

  std::string_view Slice(int from, int to) const { return src_.substr(from, to - from); }

  // Keeps text that differs from the source alive for its token. A deque does not move its
  // elements on push_back, so earlier views hold, even those into short strings.
  std::string_view Own(std::string text) {
    result_.owned.push_back(std::move(text));
    return result_.owned.back();
  }

  Token ScanToken();
  std::string_view ScanComment();
  bool FindLineEnd();
  std::string_view ScanIdentifier();
  Tok ScanNumber(std::string_view& lit);
  int Digits(int base, int* invalid);
  std::string_view ScanString();
  bool ScanEscape(char32_t quote);
  std::string_view ScanRune();
  std::string_view ScanRawString();

  // The Switch methods run with the operator's first character consumed and take further
  // characters only if they match, which gives the longest operator.
  Tok Switch2(Tok tok0, Tok tok1) {
    if (ch_ == '=') {
      Next();
      return tok1;
    }
    return tok0;
  }
  Tok Switch3(Tok tok0, Tok tok1, char32_t ch2, Tok tok2) {
    if (ch_ == '=') {
      Next();
      return tok1;
    }
    if (ch_ == ch2) {
      Next();
      return tok2;
    }
    return tok0;
  }
  // For "<<=" the first '<' is already consumed, the second matches ch2, and the '=' then selects
  // tok3.
  Tok Switch4(Tok tok0, Tok tok1, char32_t ch2, Tok tok2, Tok tok3) {
    if (ch_ == '=') {
      Next();
      return tok1;
    }
    if (ch_ == ch2) {
      Next();
      if (ch_ == '=') {
        Next();
        return tok3;
      }
      return tok2;
    }
    return tok0;
  }

  std::string_view src_;
  // Starting with a blank keeps the first Next from recording a line start.
  char32_t ch_ = ' ';
  // Byte offset of ch_, while rd_offset_ is the offset just after it. At the end of the text both
  // equal the source size.
  int offset_ = 0;
  int rd_offset_ = 0;
  int line_offset_ = 0;
  // True when the token before allows a statement to end, so that a newline or the end of the text
  // yields a semicolon.
  bool insert_semi_ = false;
  ScanResult result_;
};

Token Scanner::ScanToken() {
  SkipWhitespace();
  int pos = offset_;
  bool insert_semi = false;
  Token token{Tok::kIllegal, pos, {}};
  char32_t ch = ch_;
  if (IsLetter(ch)) {
    token.lit = ScanIdentifier();
    token.tok = token.lit.size() > 1 ? LookupKeyword(token.lit) : Tok::kIdent;
    switch (token.tok) {
      case Tok::kIdent:
      case Tok::kBreak:
      case Tok::kContinue:
      case Tok::kFallthrough:
      case Tok::kReturn:
        insert_semi = true;
        break;
      default:
        break;
    }
  } else if (IsDecimal(ch) || (ch == '.' && IsDecimal(static_cast<unsigned char>(Peek())))) {
    insert_semi = true;
    token.tok = ScanNumber(token.lit);
  } else {
    // From here ch is the consumed character and ch_ the one after it, so the literal scanners
    // find their start at offset_ - 1.
    Next();
    switch (ch) {
      case kEofRune:
        // A last line without a newline still gets its semicolon; with the flag cleared, the
        // following call returns kEof.
        if (insert_semi_) {
          insert_semi_ = false;
          return {Tok::kSemicolon, pos, "\n"};
        }
        token.tok = Tok::kEof;
        break;
      case '\n':
        // SkipWhitespace leaves a newline only while insert_semi_ is set, so this one ends a
        // statement.
        insert_semi_ = false;
        return {Tok::kSemicolon, pos, "\n"};
      case '"':
        insert_semi = true;
        token.tok = Tok::kString;
        token.lit = ScanString();
        break;
      case '\'':
        insert_semi = true;
        token.tok = Tok::kChar;
        token.lit = ScanRune();
        break;
      case '`':
        insert_semi = true;
        token.tok = Tok::kString;
        token.lit = ScanRawString();
        break;
      case ':':
        token.tok = Switch2(Tok::kColon, Tok::kDefine);
        break;
      case '.':
        token.tok = Tok::kPeriod;
        // Both further dots must be present before either is consumed; ".." gives two periods.
        if (ch_ == '.' && Peek() == '.') {
          Next();
          Next();
          token.tok = Tok::kEllipsis;
        }
        break;
      case ',':
        token.tok = Tok::kComma;
        break;
      case ';':
        token.tok = Tok::kSemicolon;
        token.lit = ";";
        break;
      case '(':
        token.tok = Tok::kLparen;
        break;
      case ')':
        insert_semi = true;
        token.tok = Tok::kRparen;
        break;
      case '[':
        token.tok = Tok::kLbrack;
        break;
      case ']':
        insert_semi = true;
        token.tok = Tok::kRbrack;
        break;
      case '{':
        token.tok = Tok::kLbrace;
        break;
      case '}':
        insert_semi = true;
        token.tok = Tok::kRbrace;
        break;
      case '+':
        token.tok = Switch3(Tok::kAdd, Tok::kAddAssign, '+', Tok::kInc);
        insert_semi = token.tok == Tok::kInc;
        break;
      case '-':
        token.tok = Switch3(Tok::kSub, Tok::kSubAssign, '-', Tok::kDec);
        insert_semi = token.tok == Tok::kDec;
        break;
      case '*':
        token.tok = Switch2(Tok::kMul, Tok::kMulAssign);
        break;
      case '/':
        if (ch_ == '/' || ch_ == '*') {
          if (insert_semi_ && FindLineEnd()) {
            // The comment ends the line: the semicolon goes before it.
            ch_ = '/';
            // Rewinding to the '/' and clearing the flag makes the next call scan the same comment
            // as an ordinary token.
            offset_ = pos;
            rd_offset_ = pos + 1;
            insert_semi_ = false;
            return {Tok::kSemicolon, pos, "\n"};
          }
          // Either no semicolon was due or FindLineEnd saw more code on this line, so insert_semi
          // can stay false after the comment.
          token.tok = Tok::kComment;
          token.lit = ScanComment();
        } else {
          token.tok = Switch2(Tok::kQuo, Tok::kQuoAssign);
        }
        break;
      case '%':
        token.tok = Switch2(Tok::kRem, Tok::kRemAssign);
        break;
      case '^':
        token.tok = Switch2(Tok::kXor, Tok::kXorAssign);
        break;
      case '<':
        if (ch_ == '-') {
          Next();
          token.tok = Tok::kArrow;
        } else {
          token.tok = Switch4(Tok::kLss, Tok::kLeq, '<', Tok::kShl, Tok::kShlAssign);
        }
        break;
      case '>':
        token.tok = Switch4(Tok::kGtr, Tok::kGeq, '>', Tok::kShr, Tok::kShrAssign);
        break;
      case '=':
        token.tok = Switch2(Tok::kAssign, Tok::kEql);
        break;
      case '!':
        token.tok = Switch2(Tok::kNot, Tok::kNeq);
        break;
      case '&':
        if (ch_ == '^') {
          Next();
          token.tok = Switch2(Tok::kAndNot, Tok::kAndNotAssign);
        } else {
          token.tok = Switch3(Tok::kAnd, Tok::kAndAssign, '&', Tok::kLand);
        }
        break;
      case '|':
        token.tok = Switch3(Tok::kOr, Tok::kOrAssign, '|', Tok::kLor);
        break;
      case '~':
        token.tok = Tok::kTilde;
        break;
      default:
        // Next has already reported a byte order mark, so it gets no second error here.
        if (ch != kBom) Error(pos, "illegal character " + DescribeRune(ch));
        // Passing the flag on keeps an illegal character from changing whether the line end
        // becomes a semicolon.
        insert_semi = insert_semi_;
        token.tok = Tok::kIllegal;
        token.lit = Slice(pos, offset_);
        break;
    }
  }
  insert_semi_ = insert_semi;
  return token;
}

std::string_view Scanner::ScanComment() {
  // The opening '/' is consumed; ch_ is '/' or '*'.
  int offs = offset_ - 1;
  int num_cr = 0;
  bool terminated = true;
  if (ch_ == '/') {
    Next();
    while (ch_ != '\n' && ch_ != kEofRune) {
      if (ch_ == '\r') ++num_cr;
      Next();
    }
  } else {
    Next();
    terminated = false;
    while (ch_ != kEofRune) {
      char32_t ch = ch_;
      if (ch == '\r') ++num_cr;
      Next();
      if (ch == '*' && ch_ == '/') {
        Next();
        terminated = true;
        break;
      }
    }
    if (!terminated) Error(offs, "comment not terminated");
  }
  std::string_view lit = Slice(offs, offset_);
  // The carriage return of a "\r\n" line end is not part of a line comment. Shortening the view
  // avoids a copy if it was the only one.
  if (num_cr > 0 && lit.size() >= 2 && lit[1] == '/' && lit.back() == '\r') {
    lit.remove_suffix(1);
    --num_cr;
  }
  if (terminated && (lit[1] == '*' || offs == line_offset_) && lit.substr(2).starts_with("line ")) {
    // A line directive changes the positions that follow it; formatting
    // such a file needs a layout this formatter does not keep.
    Error(offs, "line directives are not supported");
  }
  if (num_cr > 0) return Own(StripCR(lit, lit[1] == '*'));
  return lit;
}

// Tells whether only comments and blanks lie between here and the line end, the end of the text or
// a newline inside a block comment. Call it only with insert_semi_ set, since SkipWhitespace must
// halt at a newline.
bool Scanner::FindLineEnd() {
  // The opening '/' is consumed; the scanner state is restored on return.
  int saved_offset = offset_ - 1;
  auto restore = [&] {
    ch_ = '/';
    offset_ = saved_offset;
    rd_offset_ = saved_offset + 1;
    // Reloads the '/' or '*' that was current on entry. ch_ was set to '/', so this step records
    // no line start.
    Next();
  };
  while (ch_ == '/' || ch_ == '*') {
    if (ch_ == '/') {
      restore();
      return true;
    }
    Next();
    bool newline = false;
    while (ch_ != kEofRune) {
      char32_t ch = ch_;
      // Stopping before the newline is consumed keeps Next from recording the same line start
      // twice.
      if (ch == '\n') {
        newline = true;
        break;
      }
      Next();
      if (ch == '*' && ch_ == '/') {
        Next();
        break;
      }
    }
    if (newline) {
      restore();
      return true;
    }
    SkipWhitespace();
    if (ch_ == kEofRune || ch_ == '\n') {
      restore();
      return true;
    }
    if (ch_ != '/') {
      restore();
      return false;
    }
    Next();
  }
  restore();
  return false;
}

std::string_view Scanner::ScanIdentifier() {
  int offs = offset_;
  while (IsLetter(ch_) || IsDigit(ch_)) Next();
  return Slice(offs, offset_);
}

// Consumes digits and separators and returns a bit set: 1 if a digit was seen, 2 if a '_' was.
int Scanner::Digits(int base, int* invalid) {
  int digsep = 0;
  if (base <= 10) {
    // Digits too large for the base are consumed as well, and the first one's offset goes into
    // *invalid. "0b2" thus stays one token with one clear error instead of splitting in two.
    char32_t max = '0' + base;
    while (IsDecimal(ch_) || ch_ == '_') {
      int ds = 1;
      if (ch_ == '_') {
        ds = 2;
      } else if (ch_ >= max && *invalid < 0) {
        *invalid = offset_;
      }
      digsep |= ds;
      Next();
    }
  } else {
    while (IsHex(ch_) || ch_ == '_') {
      digsep |= ch_ == '_' ? 2 : 1;
      Next();
    }
  }
  return digsep;
}

Tok Scanner::ScanNumber(std::string_view& lit) {
  int offs = offset_;
  Tok tok = Tok::kIllegal;
  int base = 10;
  char prefix = 0;
  int digsep = 0;
  int invalid = -1;

  if (ch_ != '.') {
    tok = Tok::kInt;
    if (ch_ == '0') {
      Next();
      switch (Lower(ch_)) {
        case 'x':
          Next();
          base = 16, prefix = 'x';
          break;
        case 'o':
          Next();
          base = 8, prefix = 'o';
          break;
        case 'b':
          Next();
          base = 2, prefix = 'b';
          break;
        default:
          base = 8, prefix = '0';
          digsep = 1;  // the leading 0
          break;
      }
    }
    digsep |= Digits(base, &invalid);
  }

  if (ch_ == '.') {
    tok = Tok::kFloat;
    if (prefix == 'o' || prefix == 'b') {
      Error(offset_, fmt::format("invalid radix point in {}", LitName(prefix)));
    }
    Next();
    digsep |= Digits(base, &invalid);
  }

  if ((digsep & 1) == 0) Error(offset_, fmt::format("{} has no digits", LitName(prefix)));

  // In a hexadecimal literal Digits has already taken any 'e' as a digit, so there only 'p' can
  // start an exponent.
  char32_t e = Lower(ch_);
  if (e == 'e' || e == 'p') {
    if (e == 'e' && prefix != 0 && prefix != '0') {
      Error(offset_,
            fmt::format("'{}' exponent requires decimal mantissa", static_cast<char>(ch_)));
    } else if (e == 'p' && prefix != 'x') {
      Error(offset_,
            fmt::format("'{}' exponent requires hexadecimal mantissa", static_cast<char>(ch_)));
    }
    Next();
    tok = Tok::kFloat;
    if (ch_ == '+' || ch_ == '-') Next();
    // Exponent digits are decimal whatever the prefix, and a separate variable leaves the
    // mantissa's invalid offset alone.
    int no_invalid = -1;
    int ds = Digits(10, &no_invalid);
    digsep |= ds;
    if ((ds & 1) == 0) Error(offset_, "exponent has no digits");
  } else if (prefix == 'x' && tok == Tok::kFloat) {
    Error(offset_, "hexadecimal mantissa requires a 'p' exponent");
  }

  if (ch_ == 'i') {
    tok = Tok::kImag;
    Next();
  }

  lit = Slice(offs, offset_);
  // The test waits until the kind is known, because a leading 0 means octal only for integers:
  // "09" is an error, "09.5" is a valid float.
  if (tok == Tok::kInt && invalid >= 0) {
    Error(invalid, fmt::format("invalid digit '{}' in {}", lit[invalid - offs], LitName(prefix)));
  }
  if ((digsep & 2) != 0) {
    int i = InvalidSeparator(lit);
    if (i >= 0) Error(offs + i, "'_' must separate successive digits");
  }
  return tok;
}

std::string_view Scanner::ScanString() {
  int offs = offset_ - 1;
  for (;;) {
    char32_t ch = ch_;
    // The newline is left unread, so the line end still produces its semicolon after the broken
    // literal.
    if (ch == '\n' || ch == kEofRune) {
      Error(offs, "string literal not terminated");
      break;
    }
    Next();
    if (ch == '"') break;
    // ScanEscape consumes an escaped quote, so only a bare one ends the loop.
    if (ch == '\\') ScanEscape('"');
  }
  return Slice(offs, offset_);
}

// Runs with the backslash consumed. Only the enclosing quote may be escaped, so \' is an error in
// a string and \" in a rune.
bool Scanner::ScanEscape(char32_t quote) {
  int offs = offset_;
  int n;
  uint32_t base;
  uint32_t max;
  switch (ch_) {
    case 'a':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'v':
    case '\\':
      Next();
      return true;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
      // The first octal digit is part of the value and stays unread, unlike the letters x, u and U
      // below.
      n = 3, base = 8, max = 255;
      break;
    case 'x':
      Next();
      n = 2, base = 16, max = 255;
      break;
    case 'u':
      Next();
      n = 4, base = 16, max = 0x10FFFF;
      break;
    case 'U':
      Next();
      n = 8, base = 16, max = 0x10FFFF;
      break;
    default:
      if (ch_ == quote) {
        Next();
        return true;
      }
      Error(offs, ch_ == kEofRune ? "escape sequence not terminated" : "unknown escape sequence");
      return false;
  }
  uint32_t x = 0;
  for (; n > 0; --n) {
    uint32_t d = static_cast<uint32_t>(DigitVal(ch_));
    // The offending character is not consumed, so in "\x4" the closing quote still ends the string
    // for the caller.
    if (d >= base) {
      Error(offset_, ch_ == kEofRune
                         ? std::string("escape sequence not terminated")
                         : "illegal character " + DescribeRune(ch_) + " in escape sequence");
      return false;
    }
    x = x * base + d;
    Next();
  }
  if (x > max || (x >= 0xD800 && x < 0xE000)) {
    Error(offs, "escape sequence is invalid Unicode code point");
    return false;
  }
  return true;
}

std::string_view Scanner::ScanRune() {
  int offs = offset_ - 1;
  bool valid = true;
  int n = 0;
  for (;;) {
    char32_t ch = ch_;
    if (ch == '\n' || ch == kEofRune) {
      if (valid) {
        Error(offs, "rune literal not terminated");
        valid = false;
      }
      break;
    }
    Next();
    if (ch == '\'') break;
    // Counts characters, with a whole escape as one. An escape error clears valid, which holds
    // back a second error about the count.
    ++n;
    if (ch == '\\' && !ScanEscape('\'')) valid = false;
  }
  if (valid && n != 1) Error(offs, "illegal rune literal");
  return Slice(offs, offset_);
}

std::string_view Scanner::ScanRawString() {
  int offs = offset_ - 1;
  bool has_cr = false;
  for (;;) {
    char32_t ch = ch_;
    if (ch == kEofRune) {
      Error(offs, "raw string literal not terminated");
      break;
    }
    Next();
    if (ch == '`') break;
    if (ch == '\r') has_cr = true;
  }
  std::string_view lit = Slice(offs, offset_);
  // With carriage returns removed the literal is shorter than its source text, so pos plus its
  // size is not the token's end.
  if (has_cr) return Own(StripCR(lit, false));
  return lit;
}

}  // namespace

ScanResult Scan(std::string_view source) { return Scanner(source).Run(); }

}  // namespace plivex::generator::golang::format
