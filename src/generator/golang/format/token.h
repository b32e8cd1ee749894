#pragma once

#include <string_view>

namespace plivex::generator::golang::format {

// The Go token kinds. The order groups literals, operators and keywords so
// that the class tests below are range checks.
enum class Tok : unsigned char {
  kIllegal,
  kEof,
  kComment,

  // literals
  kIdent,
  kInt,
  kFloat,
  kImag,
  kChar,
  kString,

  // operators and delimiters
  kAdd,     // +
  kSub,     // -
  kMul,     // *
  kQuo,     // /
  kRem,     // %
  kAnd,     // &
  kOr,      // |
  kXor,     // ^
  kShl,     // <<
  kShr,     // >>
  kAndNot,  // &^

  kAddAssign,     // +=
  kSubAssign,     // -=
  kMulAssign,     // *=
  kQuoAssign,     // /=
  kRemAssign,     // %=
  kAndAssign,     // &=
  kOrAssign,      // |=
  kXorAssign,     // ^=
  kShlAssign,     // <<=
  kShrAssign,     // >>=
  kAndNotAssign,  // &^=

  kLand,   // &&
  kLor,    // ||
  kArrow,  // <-
  kInc,    // ++
  kDec,    // --

  kEql,     // ==
  kLss,     // <
  kGtr,     // >
  kAssign,  // =
  kNot,     // !

  kNeq,       // !=
  kLeq,       // <=
  kGeq,       // >=
  kDefine,    // :=
  kEllipsis,  // ...

  kLparen,  // (
  kLbrack,  // [
  kLbrace,  // {
  kComma,   // ,
  kPeriod,  // .

  kRparen,     // )
  kRbrack,     // ]
  kRbrace,     // }
  kSemicolon,  // ;
  kColon,      // :
  kTilde,      // ~

  // keywords
  kBreak,
  kCase,
  kChan,
  kConst,
  kContinue,
  kDefault,
  kDefer,
  kElse,
  kFallthrough,
  kFor,
  kFunc,
  kGo,
  kGoto,
  kIf,
  kImport,
  kInterface,
  kMap,
  kPackage,
  kRange,
  kReturn,
  kSelect,
  kStruct,
  kSwitch,
  kType,
  kVar,
};

inline constexpr int kLowestPrec = 0;
inline constexpr int kUnaryPrec = 6;
inline constexpr int kHighestPrec = 7;

// The text of an operator or keyword ("+", "func"), or the kind's name for
// literals ("IDENT").
std::string_view TokString(Tok tok);

// The binary-operator precedence of tok, 0 for anything that is not one.
int Precedence(Tok tok);

inline bool IsLiteral(Tok tok) { return tok >= Tok::kIdent && tok <= Tok::kString; }
inline bool IsKeyword(Tok tok) { return tok >= Tok::kBreak; }

// The keyword spelt by text, or kIdent when text is not a keyword.
Tok LookupKeyword(std::string_view text);

}  // namespace plivex::generator::golang::format
