/*
 * Builds the syntax tree of a Go source file by recursive descent over a token list that was
 * scanned in full beforehand. Parse runs the scanner, hands the resulting ParsedFile to a Parser,
 * and returns it together with the scan errors and the parser's own error. Parser keeps one
 * current token; Next moves it on and sorts comments into lead and line comments, which
 * declarations, fields and entries pick up at fixed moments. Nodes and comment groups come from
 * the arena of the ParsedFile, so the tree is linked by plain pointers. Error throws and Parse
 * catches, so a parse stops at its first syntax error and leaves the declarations finished so far
 * in the file.
 */
#include "generator/golang/format/parser.h"

#include <unicode/uchar.h>

#include <utility>

#include "base/utf8.h"

namespace plivex::generator::golang::format {
namespace {

// Thrown to abandon the parse at the first syntax error; never leaves this
// file.
struct Bailout {};

// Recognises x.(type). ParseTypeAssertion leaves the type null just for that form, since in the
// other branch ParseType either yields a type or throws.
bool IsTypeSwitchAssert(const Expr* x) {
  return x->kind == NodeKind::kTypeAssertExpr &&
         static_cast<const TypeAssertExpr*>(x)->type == nullptr;
}

// Strips nested parentheses, so ((T)) gives T. Callers compare the result with their argument by
// pointer: a difference means that the expression was parenthesized.
const Expr* Unparen(const Expr* x) {
  while (x->kind == NodeKind::kParenExpr) x = static_cast<const ParenExpr*>(x)->x;
  return x;
}

// The tokens listed are the ones that TryIdentOrType has a case for. The two must stay in step,
// because the callers use this test to predict, without consuming anything, whether a type can
// follow.
bool StartsType(Tok tok) {
  switch (tok) {
    case Tok::kIdent:
    case Tok::kMul:
    case Tok::kArrow:
    case Tok::kFunc:
    case Tok::kLbrack:
    case Tok::kChan:
    case Tok::kMap:
    case Tok::kStruct:
    case Tok::kInterface:
    case Tok::kLparen:
      return true;
    default:
      return false;
  }
}

class Parser {
 public:
  // Only references are kept, so the ParsedFile must outlive the parser.
  explicit Parser(ParsedFile& out) : out_(out), tokens_(out.scan.tokens) {}

  void ParseFile();

  // Holds at most one entry, because Error throws right after adding it. It stays empty after a
  // failed parse if the error was put down to an earlier scan error.
  std::vector<SourceError> errors;

 private:
  // --- tokens and comments

  void Next0() {
    const Token& t = tokens_[index_];
    // The index stops at the last token, so reading past the end keeps returning that token. The
    // parse loops rely on it being the end-of-file token, and the list must not be empty.
    if (index_ + 1 < tokens_.size()) ++index_;
    tok_ = t.tok;
    pos_ = t.pos;
    lit_ = t.lit;
  }

  int Line(Pos pos) const { return out_.scan.lines.Line(pos); }

  // Advances to the next token that is not a comment. Both comment fields are reset here, so they
  // describe only the gap just crossed, and a caller that wants one must copy it before the next
  // advance.
  void Next() {
    lead_comment_ = nullptr;
    line_comment_ = nullptr;
    Pos prev = pos_;
    Next0();
    if (tok_ != Tok::kComment) return;
    CommentGroup* comment = nullptr;
    int endline = 0;
    if (Line(pos_) == Line(prev)) {
      // On the line of the previous token: not a lead comment, but maybe
      // that token's line comment.
      comment = ConsumeCommentGroup(0, endline);
      if (Line(pos_) != endline || tok_ == Tok::kEof) line_comment_ = comment;
    }
    endline = -1;
    while (tok_ == Tok::kComment) comment = ConsumeCommentGroup(1, endline);
    if (endline + 1 == Line(pos_)) lead_comment_ = comment;
  }

  // Collects neighbouring comments, where n is the largest step in lines between one comment and
  // the next. With 0 the group stays on one line; with 1 it runs over consecutive lines and a
  // blank line ends it. On return endline is the line where the last comment ends.
  CommentGroup* ConsumeCommentGroup(int n, int& endline) {
    CommentGroup* group = out_.arena.NewGroup();
    endline = Line(pos_);
    while (tok_ == Tok::kComment && Line(pos_) <= endline + n) {
      CheckComment();
      endline = Line(pos_);
      if (lit_[1] == '*') {
        for (char c : lit_) endline += c == '\n' ? 1 : 0;
      }
      group->list.push_back({pos_, lit_});
      Next0();
    }
    // Groups are recorded in source order whether or not Next attaches them to a token, so
    // free-standing comments are kept in the file too.
    out_.file.comments.push_back(group);
    return group;
  }

  // Refuses the comment forms that the parser does not handle, before the comment enters a group.
  // It needs a comment token as the current one, as it reads the character after the first slash.
  void CheckComment() {
    if (lit_[1] == '*' && lit_.find('\n') != std::string_view::npos) {
      Unsupported(pos_, "block comments spanning lines");
    }
    std::string_view body = lit_.substr(2);
    // This marker counts only directly after the slashes, so "// go:build" with a blank passes as
    // an ordinary comment. The "+build" form below is found after any number of blanks and tabs.
    if (lit_[1] == '/' && body.starts_with("go:build")) Unsupported(pos_, "build constraints");
    if (lit_[1] == '/') {
      std::size_t i = body.find_first_not_of(" \t");
      if (i != std::string_view::npos && body.substr(i).starts_with("+build")) {
        Unsupported(pos_, "build constraints");
      }
    }
  }

  // --- errors

  [[noreturn]] void Error(Pos pos, std::string message) {
    // A syntax error on a line where scanning already failed is a
    // consequence of that failure; only the first is worth reporting.
    int line = Line(pos);
    bool follows_scan_error = false;
    for (const SourceError& e : out_.scan.errors) {
      // The comparison is with the current token and not with the reported position, so a scan
      // error further along the same line than the current token does not hide this one.
      if (e.pos <= pos_ && Line(e.pos) == line) follows_scan_error = true;
    }
    if (!follows_scan_error) errors.push_back({pos, std::move(message)});
    // Thrown even when the message was suppressed, since the parser has no way to resume after an
    // error. The scan error that caused the suppression is already in the outcome.
    throw Bailout{};
  }

  [[noreturn]] void Unsupported(Pos pos, std::string_view what) {
    Error(pos, std::string(what) + " are not supported");
  }

  // What was found is added only when the error is at the current token. For an earlier position,
  // such as the start of an expression already read, the current token would be the wrong thing to
  // name.
  [[noreturn]] void ErrorExpected(Pos pos, std::string_view what) {
    std::string message = "expected " + std::string(what);
    if (pos == pos_) {
      // A semicolon whose text is a line break was inserted by the scanner at the end of a line,
      // so the message speaks of a newline instead of a character that the source does not
      // contain.
      if (tok_ == Tok::kSemicolon && lit_ == "\n") {
        message += ", found newline";
      } else if (IsLiteral(tok_)) {
        message += ", found " + std::string(lit_);
      } else {
        message += ", found '" + std::string(TokString(tok_)) + "'";
      }
    }
    Error(pos, std::move(message));
  }

  // Returns the position of the matched token, which has to be taken before Next overwrites it.
  // Some callers use this on a token they already know to be wrong, just to raise the standard
  // error.
  Pos Expect(Tok tok) {
    Pos pos = pos_;
    if (tok_ != tok) ErrorExpected(pos, "'" + std::string(TokString(tok)) + "'");
    Next();
    return pos;
  }

  Pos ExpectClosing(Tok tok, std::string_view context) {
    if (tok_ != tok && tok_ == Tok::kSemicolon && lit_ == "\n") {
      Error(pos_, "missing ',' before newline in " + std::string(context));
    }
    return Expect(tok);
  }

  // A closing parenthesis or brace may stand in for the semicolon, as in "{ return x }", and is
  // left for the caller that opened the bracket. Consuming the semicolon makes Next look at the
  // comment behind it, which is why callers read line_comment_ straight after this call.
  void ExpectSemi() {
    if (tok_ == Tok::kRparen || tok_ == Tok::kRbrace) return;
    if (tok_ == Tok::kSemicolon) {
      Next();
      return;
    }
    ErrorExpected(pos_, "';'");
  }

  // True at a comma, which the caller must consume itself; false at the closing token; an error at
  // anything else. As the callers test for the closing token again after the comma, a trailing
  // comma is accepted, as in a call whose last argument is followed by a comma and a newline.
  bool AtComma(std::string_view context, Tok follow) {
    if (tok_ == Tok::kComma) return true;
    if (tok_ != follow) {
      std::string message = "missing ','";
      if (tok_ == Tok::kSemicolon && lit_ == "\n") message += " before newline";
      Error(pos_, message + " in " + std::string(context));
    }
    return false;
  }

  template <typename T, typename... Args>
  T* New(Args&&... args) {
    return out_.arena.New<T>(std::forward<Args>(args)...);
  }

  // Nesting is bounded so that deep input cannot exhaust the stack of this
  // parser or of the printer, which recurse along the tree. A level of
  // recursion here costs about four links of a left-associative chain
  // (a.b.c, f()(), a+b+c), which deepens the tree without recursing here;
  // the budget admits some 5000 nested levels or 20000 chained links.
  static constexpr int kMaxDepth = 20000;
  static constexpr int kNestWeight = 4;

  // The limit itself is allowed: a total of 20000 passes and 20001 fails. The weight is added
  // before the check.
  void Deepen(int weight) {
    depth_ += weight;
    if (depth_ > kMaxDepth) Error(pos_, "exceeded max nesting depth");
  }

  // Charges one level of recursion for as long as the enclosing call runs. A new function that can
  // reach itself without passing through one that holds a Nest needs its own. If the constructor
  // throws, the weight is not given back, which has no effect because the parse is over.
  struct Nest {
    explicit Nest(Parser& parser) : p(parser) { p.Deepen(kNestWeight); }
    ~Nest() { p.depth_ -= kNestWeight; }
    Parser& p;
  };

  // Charges the links of a chain that is built in a loop. Each round puts one more node on top of
  // the tree while the stack stays flat, so the charges add up and are returned together when the
  // loop's function ends.
  struct Chain {
    explicit Chain(Parser& parser) : p(parser) {}
    ~Chain() { p.depth_ -= links; }
    void Add() {
      // Counted before Deepen can throw. Deepen has then already added the weight, so the
      // destructor gives back exactly what was taken.
      ++links;
      p.Deepen(1);
    }
    Parser& p;
    int links = 0;
  };

  // --- identifiers and lists

  Ident* ParseIdent() {
    Ident* ident = New<Ident>();
    ident->name_pos = pos_;
    // Called for its error only: the token is known not to be an identifier, so Expect throws
    // here.
    if (tok_ != Tok::kIdent) Expect(Tok::kIdent);
    ident->name = lit_;
    Next();
    return ident;
  }

  // The result has at least one name, and a comma must be followed by another, so "a, b," is an
  // error. ParseExprList keeps the same rule.
  std::vector<Ident*> ParseIdentList() {
    std::vector<Ident*> list{ParseIdent()};
    while (tok_ == Tok::kComma) {
      Next();
      list.push_back(ParseIdent());
    }
    return list;
  }

  std::vector<Expr*> ParseExprList() {
    std::vector<Expr*> list{ParseExpr()};
    while (tok_ == Tok::kComma) {
      Next();
      list.push_back(ParseExpr());
    }
    return list;
  }

  // --- types

  Expr* ParseType() {
    Expr* type = TryIdentOrType();
    if (type == nullptr) ErrorExpected(pos_, "type");
    return type;
  }

  // Takes an identifier that the caller has already consumed, or null to read one. With a single
  // token of lookahead, ParseFieldDecl and ParseParamDecl learn only after the name that a period
  // follows. At most one period is taken: of a.b.c, the ".c" is left over.
  Expr* ParseTypeName(Ident* ident) {
    if (ident == nullptr) ident = ParseIdent();
    if (tok_ != Tok::kPeriod) return ident;
    Next();
    auto* sel = New<SelectorExpr>();
    sel->x = ident;
    sel->sel = ParseIdent();
    return sel;
  }

  // A bracket after a type name would be an instantiation. Where it may open an array type or an
  // index instead, callers have to read the bare name with ParseIdent, as ParseFieldDecl,
  // ParseParamDecl and ParseOperand do.
  Expr* ParseQualifiedIdent(Ident* ident) {
    Expr* type = ParseTypeName(ident);
    if (tok_ == Tok::kLbrack) Unsupported(pos_, "generic types");
    return type;
  }

  // Returns null without consuming anything if the token cannot begin a type. This lets
  // ParseResult and ParseValueEntry treat a type as optional, while ParseType turns the null into
  // an error.
  Expr* TryIdentOrType() {
    Nest nest(*this);
    switch (tok_) {
      case Tok::kIdent:
        return ParseQualifiedIdent(nullptr);
      case Tok::kLbrack: {
        Pos lbrack = Expect(Tok::kLbrack);
        return ParseArrayType(lbrack, nullptr);
      }
      case Tok::kStruct:
        return ParseStructType();
      case Tok::kMul: {
        auto* star = New<StarExpr>();
        star->star = Expect(Tok::kMul);
        star->x = ParseType();
        return star;
      }
      case Tok::kFunc:
        return ParseFuncType();
      case Tok::kInterface:
        return ParseInterfaceType();
      case Tok::kMap:
        return ParseMapType();
      case Tok::kChan:
      case Tok::kArrow:
        return ParseChanType();
      case Tok::kLparen: {
        auto* paren = New<ParenExpr>();
        paren->lparen = pos_;
        Next();
        paren->x = ParseType();
        paren->rparen = Expect(Tok::kRparen);
        return paren;
      }
      default:
        return nullptr;
    }
  }

  // The opening bracket is already consumed. ParseTypeEntry passes a length it had to read to tell
  // an array from type parameters; otherwise the length is read here, and it stays null for a
  // slice type.
  ArrayType* ParseArrayType(Pos lbrack, Expr* len) {
    if (len == nullptr) {
      // Inside brackets a brace can no longer open a statement body, so the level is raised to
      // admit composite literals even within an if, for or switch header.
      ++expr_lev_;
      if (tok_ == Tok::kEllipsis) {
        auto* dots = New<Ellipsis>();
        dots->ellipsis = pos_;
        len = dots;
        Next();
      } else if (tok_ != Tok::kRbrack) {
        len = ParseExpr();
      }
      --expr_lev_;
    }
    if (tok_ == Tok::kComma) Unsupported(pos_, "generic types");
    Expect(Tok::kRbrack);
    auto* array = New<ArrayType>();
    array->lbrack = lbrack;
    array->len = len;
    array->elt = ParseType();
    return array;
  }

  // After "name [" where the bracket may open an array or slice type of a
  // field or parameter named name; generic instances are not supported.
  Expr* ParseArrayFieldType() {
    Pos lbrack = Expect(Tok::kLbrack);
    Expr* len = nullptr;
    ++expr_lev_;
    if (tok_ == Tok::kEllipsis) {
      auto* dots = New<Ellipsis>();
      dots->ellipsis = pos_;
      len = dots;
      Next();
    } else if (tok_ != Tok::kRbrack) {
      len = ParseExpr();
    }
    --expr_lev_;
    if (tok_ == Tok::kComma) Unsupported(pos_, "generic types");
    Expect(Tok::kRbrack);
    // With a length in the brackets, an element type must follow. In a field "a [4]int" the next
    // token is int, whereas after an embedded List[int] it is the end of the line, which marks a
    // generic instance. The error points at the bracket, as the current token is already past it.
    if (len != nullptr && !StartsType(tok_)) Unsupported(lbrack, "generic types");
    auto* array = New<ArrayType>();
    array->lbrack = lbrack;
    array->len = len;
    array->elt = ParseType();
    return array;
  }

  StructType* ParseStructType() {
    auto* type = New<StructType>();
    type->struct_pos = Expect(Tok::kStruct);
    auto* fields = New<FieldList>();
    fields->opening = Expect(Tok::kLbrace);
    // An opening parenthesis cannot begin a valid field; it is let in so that ParseFieldDecl can
    // report it with a fitting message. Any other unexpected token ends the loop and fails at the
    // closing brace.
    while (tok_ == Tok::kIdent || tok_ == Tok::kMul || tok_ == Tok::kLparen) {
      fields->list.push_back(ParseFieldDecl());
    }
    fields->closing = Expect(Tok::kRbrace);
    type->fields = fields;
    return type;
  }

  Field* ParseFieldDecl() {
    auto* field = New<Field>();
    // Must be read before the first token of the field is consumed, because Next clears it.
    field->doc = lead_comment_;
    if (tok_ == Tok::kIdent) {
      Ident* name = ParseIdent();
      // A name followed by a period, a tag, a semicolon or the closing brace is an embedded type.
      // Anything else makes it the first of the field names.
      if (tok_ == Tok::kPeriod || tok_ == Tok::kString || tok_ == Tok::kSemicolon ||
          tok_ == Tok::kRbrace) {
        field->type = tok_ == Tok::kPeriod ? ParseQualifiedIdent(name) : name;
      } else {
        field->names.push_back(name);
        while (tok_ == Tok::kComma) {
          Next();
          field->names.push_back(ParseIdent());
        }
        // Only a single name can turn out to be an embedded generic instance, T[int]. After "a, b"
        // the bracket can only begin a type, so ParseType handles it.
        if (field->names.size() == 1 && tok_ == Tok::kLbrack) {
          field->type = ParseArrayFieldType();
        } else {
          field->type = ParseType();
        }
      }
    } else if (tok_ == Tok::kMul) {
      auto* star = New<StarExpr>();
      star->star = pos_;
      Next();
      if (tok_ == Tok::kLparen) Error(pos_, "cannot parenthesize embedded type");
      star->x = ParseQualifiedIdent(nullptr);
      field->type = star;
    } else {
      Error(pos_, "cannot parenthesize embedded type");
    }
    if (tok_ == Tok::kString) field->tag = ParseBasicLit();
    ExpectSemi();
    // Valid only now: ExpectSemi has just moved past the end of the field, and Next has picked up
    // the comment that trails it.
    field->comment = line_comment_;
    return field;
  }

  // Takes the current token whatever its kind, so callers must have checked that it is a literal.
  BasicLit* ParseBasicLit() {
    auto* lit = New<BasicLit>();
    lit->value_pos = pos_;
    lit->lit_kind = tok_;
    lit->value = lit_;
    Next();
    return lit;
  }

  FuncType* ParseFuncType() {
    auto* type = New<FuncType>();
    type->func_pos = Expect(Tok::kFunc);
    if (tok_ == Tok::kLbrack) Unsupported(pos_, "type parameters");
    type->params = ParseParameters();
    type->results = ParseResult();
    return type;
  }

  FieldList* ParseParameters() {
    auto* list = New<FieldList>();
    list->opening = Expect(Tok::kLparen);
    if (tok_ != Tok::kRparen) list->list = ParseParameterList();
    list->closing = Expect(Tok::kRparen);
    return list;
  }

  // Null means that the function has no result. A single result without parentheses is wrapped in
  // a list with one unnamed field, whose opening and closing positions are left unset, so both
  // spellings give callers the same structure.
  FieldList* ParseResult() {
    if (tok_ == Tok::kLparen) return ParseParameters();
    Expr* type = TryIdentOrType();
    if (type == nullptr) return nullptr;
    auto* list = New<FieldList>();
    auto* field = New<Field>();
    field->type = type;
    list->list.push_back(field);
    return list;
  }

  // One entry of a parameter list before its meaning is settled. A lone name may be a type, as in
  // (int, string), or a name whose type comes later, as in (a, b int); ParseParameterList decides
  // once it has seen the whole list.
  struct Param {
    Ident* name = nullptr;
    Expr* type = nullptr;
  };

  Param ParseParamDecl() {
    Param par;
    switch (tok_) {
      case Tok::kIdent:
        par.name = ParseIdent();
        switch (tok_) {
          case Tok::kIdent:
          case Tok::kMul:
          case Tok::kArrow:
          case Tok::kFunc:
          case Tok::kChan:
          case Tok::kMap:
          case Tok::kStruct:
          case Tok::kInterface:
          case Tok::kLparen:
            par.type = ParseType();
            break;
          case Tok::kLbrack:
            par.type = ParseArrayFieldType();
            break;
          case Tok::kEllipsis:
            par.type = ParseDotsType();
            break;
          case Tok::kPeriod:
            par.type = ParseQualifiedIdent(par.name);
            // The identifier was the package part of a type such as pkg.T, so it moves into the
            // type and no longer counts as a parameter name.
            par.name = nullptr;
            break;
          default:
            break;
        }
        break;
      case Tok::kMul:
      case Tok::kArrow:
      case Tok::kFunc:
      case Tok::kLbrack:
      case Tok::kChan:
      case Tok::kMap:
      case Tok::kStruct:
      case Tok::kInterface:
      case Tok::kLparen:
        par.type = ParseType();
        break;
      case Tok::kEllipsis:
        par.type = ParseDotsType();
        break;
      default:
        ErrorExpected(pos_, "')'");
    }
    return par;
  }

  Ellipsis* ParseDotsType() {
    auto* dots = New<Ellipsis>();
    dots->ellipsis = Expect(Tok::kEllipsis);
    dots->elt = ParseType();
    return dots;
  }

  // Reads the entries first and interprets them afterwards. In (a, b int) the entries are a
  // without a type and b with int; one of two is complete, so the list is a named one and a takes
  // its type from b. If no entry has both parts, each one is a type.
  std::vector<Field*> ParseParameterList() {
    Pos start = pos_;
    std::vector<Param> list;
    int named = 0;
    while (tok_ != Tok::kRparen && tok_ != Tok::kEof) {
      Param par = ParseParamDecl();
      if (par.name != nullptr || par.type != nullptr) {
        list.push_back(par);
        if (par.name != nullptr && par.type != nullptr) ++named;
      }
      if (!AtComma("parameter list", Tok::kRparen)) break;
      Next();
    }
    std::vector<Field*> fields;
    if (list.empty()) return fields;
    if (named == 0) {
      // No name has a type of its own: every parameter is a type.
      for (Param& par : list) {
        auto* field = New<Field>();
        field->type = par.type != nullptr ? par.type : par.name;
        fields.push_back(field);
      }
      return fields;
    }
    if (named != static_cast<int>(list.size())) {
      // Names without a type take the type that follows them.
      Expr* type = nullptr;
      // Walking backwards meets a type before the names that depend on it. For (a, b int, c
      // string) the order is c, b, a, and a receives the very pointer held by b.
      for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) {
        Param& par = list[i];
        if (par.type != nullptr) {
          type = par.type;
          // A type without a name cannot stand among named parameters, as in (a int, string.T).
          if (par.name == nullptr) Error(start, "mixed named and unnamed parameters");
        } else if (type != nullptr) {
          par.type = type;
        } else {
          // A name at the end of the list has no type after it to take, as in (a int, b).
          Error(start, "mixed named and unnamed parameters");
        }
      }
    }
    Field* field = nullptr;
    for (Param& par : list) {
      // Types are compared by pointer, so only names that share one written type are grouped. (a,
      // b int) gives one field with two names, while (a int, b int) gives two fields and keeps the
      // way it was written.
      if (field == nullptr || field->type != par.type) {
        field = New<Field>();
        field->type = par.type;
        fields.push_back(field);
      }
      field->names.push_back(par.name);
    }
    return fields;
  }

  InterfaceType* ParseInterfaceType() {
    auto* type = New<InterfaceType>();
    type->interface_pos = Expect(Tok::kInterface);
    auto* methods = New<FieldList>();
    methods->opening = Expect(Tok::kLbrace);
    while (tok_ == Tok::kIdent) {
      auto* field = New<Field>();
      field->doc = lead_comment_;
      Expr* x = ParseTypeName(nullptr);
      // A plain name followed by a parenthesis is a method. Its FuncType has no func keyword, so
      // func_pos stays unset. Other names are embedded interfaces, possibly qualified by a
      // package.
      if (x->kind == NodeKind::kIdent && tok_ == Tok::kLparen) {
        auto* func = New<FuncType>();
        func->params = ParseParameters();
        func->results = ParseResult();
        field->names.push_back(static_cast<Ident*>(x));
        field->type = func;
      } else {
        if (tok_ == Tok::kLbrack || tok_ == Tok::kOr) Unsupported(pos_, "type constraints");
        field->type = x;
      }
      ExpectSemi();
      field->comment = line_comment_;
      methods->list.push_back(field);
    }
    // The loop stops at the first token that is not an identifier. If that token could begin a
    // constraint element, such as ~int or *T, the error says so instead of just asking for a
    // closing brace.
    if (tok_ != Tok::kRbrace && TryStartsConstraint()) Unsupported(pos_, "type constraints");
    methods->closing = Expect(Tok::kRbrace);
    type->methods = methods;
    return type;
  }

  bool TryStartsConstraint() const { return tok_ == Tok::kTilde || StartsType(tok_); }

  MapType* ParseMapType() {
    auto* type = New<MapType>();
    type->map_pos = Expect(Tok::kMap);
    Expect(Tok::kLbrack);
    type->key = ParseType();
    Expect(Tok::kRbrack);
    type->value = ParseType();
    return type;
  }

  // Tells the three forms apart by where the arrow stands: "chan<- T" sends, "<-chan T" receives,
  // and "chan T" leaves dir at its default.
  ChanType* ParseChanType() {
    auto* type = New<ChanType>();
    type->begin = pos_;
    if (tok_ == Tok::kChan) {
      Next();
      if (tok_ == Tok::kArrow) {
        type->arrow = pos_;
        Next();
        type->dir = ChanDir::kSend;
      }
    } else {
      type->arrow = Expect(Tok::kArrow);
      Expect(Tok::kChan);
      type->dir = ChanDir::kRecv;
    }
    type->value = ParseType();
    return type;
  }

  // --- expressions

  Expr* ParseExpr() { return ParseBinaryExpr(kLowestPrec + 1); }

  // Precedence climbing: prec1 is the weakest operator this call may take. In a + b * c the right
  // side of + is parsed one level higher, which still admits *, so b * c becomes its operand.
  // Tokens that rank below prec1 end the loop and are left to the caller.
  Expr* ParseBinaryExpr(int prec1) {
    Expr* x = ParseUnaryExpr();
    Chain chain(*this);
    for (;;) {
      int oprec = Precedence(tok_);
      if (oprec < prec1) return x;
      chain.Add();
      auto* binary = New<BinaryExpr>();
      binary->op = tok_;
      binary->op_pos = Expect(tok_);
      binary->x = x;
      binary->pos = NodePos(x);
      // The added one makes operators of equal rank group to the left. In a - b - c the inner call
      // stops at the second minus, and the loop then wraps a - b as the left operand of it.
      binary->y = ParseBinaryExpr(oprec + 1);
      x = binary;
    }
  }

  Expr* ParseUnaryExpr() {
    Nest nest(*this);
    switch (tok_) {
      case Tok::kAdd:
      case Tok::kSub:
      case Tok::kNot:
      case Tok::kXor:
      case Tok::kAnd:
      case Tok::kTilde: {
        if (tok_ == Tok::kTilde) Unsupported(pos_, "type constraints");
        auto* unary = New<UnaryExpr>();
        unary->op_pos = pos_;
        unary->op = tok_;
        Next();
        unary->x = ParseUnaryExpr();
        return unary;
      }
      case Tok::kArrow: {
        Pos arrow = pos_;
        Next();
        // By now the arrow has been consumed, so its saved position is used for the error. A
        // receive from an operand, as in <-ch, goes on below.
        if (tok_ == Tok::kChan) Unsupported(arrow, "receive-only channel types in expressions");
        auto* unary = New<UnaryExpr>();
        unary->op_pos = arrow;
        unary->op = Tok::kArrow;
        unary->x = ParseUnaryExpr();
        return unary;
      }
      case Tok::kMul: {
        // Dereferences and pointer types share this node. In (*T)(x) the parser cannot tell which
        // is meant, and it does not need to.
        auto* star = New<StarExpr>();
        star->star = pos_;
        Next();
        star->x = ParseUnaryExpr();
        return star;
      }
      default:
        return ParsePrimaryExpr();
    }
  }

  // Reads an operand and then wraps it in as many selectors, assertions, indexes, calls and
  // literal bodies as follow. Each suffix becomes the new x, so a.b(c) is a call whose function is
  // the selector a.b.
  Expr* ParsePrimaryExpr() {
    Expr* x = ParseOperand();
    // An array type with "..." as its length is valid only directly before a literal body, where
    // the elements supply the length. Elsewhere in an expression the error points at the dots.
    if (x->kind == NodeKind::kArrayType && tok_ != Tok::kLbrace) {
      const Expr* len = static_cast<ArrayType*>(x)->len;
      if (len != nullptr && len->kind == NodeKind::kEllipsis) {
        Error(NodePos(len), "expected array length, found '...'");
      }
    }
    Chain chain(*this);
    for (;;) {
      // Charged once a round, including the last one that finds no suffix: a.b.c costs three.
      chain.Add();
      switch (tok_) {
        case Tok::kPeriod:
          Next();
          if (tok_ == Tok::kIdent) {
            auto* sel = New<SelectorExpr>();
            sel->x = x;
            sel->sel = ParseIdent();
            x = sel;
          } else if (tok_ == Tok::kLparen) {
            x = ParseTypeAssertion(x);
          } else {
            ErrorExpected(pos_, "selector or type assertion");
          }
          break;
        case Tok::kLbrack:
          x = ParseIndexOrSlice(x);
          break;
        case Tok::kLparen:
          x = ParseCall(x);
          break;
        case Tok::kLbrace: {
          const Expr* t = Unparen(x);
          switch (t->kind) {
            case NodeKind::kIdent:
            case NodeKind::kSelectorExpr:
            case NodeKind::kIndexExpr:
              // In a statement header the brace opens the body. For "if x == T {" the level is -1,
              // so T is returned and the brace is left to ParseBlockStmt. Array, struct and map
              // types need no such test, as they cannot be complete conditions.
              if (expr_lev_ < 0) return x;
              break;
            case NodeKind::kArrayType:
            case NodeKind::kStructType:
            case NodeKind::kMapType:
              break;
            default:
              return x;
          }
          // Reached only where the brace does begin a literal, so that (T){1} is refused and not
          // misread as a block.
          if (t != x) Error(NodePos(t), "cannot parenthesize type in composite literal");
          x = ParseLiteralValue(x);
          break;
        }
        default:
          return x;
      }
    }
  }

  Expr* ParseOperand() {
    switch (tok_) {
      case Tok::kIdent:
        return ParseIdent();
      case Tok::kInt:
      case Tok::kFloat:
      case Tok::kImag:
      case Tok::kChar:
      case Tok::kString:
        return ParseBasicLit();
      case Tok::kLparen: {
        auto* paren = New<ParenExpr>();
        paren->lparen = pos_;
        Next();
        // Raises the level from -1 to 0 within a header, which is how "if x == (T{1}) {" gets its
        // literal accepted. The increment and decrement must stay paired around the inner
        // expression.
        ++expr_lev_;
        paren->x = ParseTypeOrExpr();
        --expr_lev_;
        paren->rparen = Expect(Tok::kRparen);
        return paren;
      }
      case Tok::kFunc:
        return ParseFuncTypeOrLit();
      default:
        break;
    }
    // Types may stand as operands, for conversions such as []byte(s) and for arguments such as the
    // one in make(map[string]int).
    if (Expr* type = TryIdentOrType(); type != nullptr) return type;
    ErrorExpected(pos_, "operand");
  }

  // An expression, or a type where one may stand (conversions, make).
  Expr* ParseTypeOrExpr() { return ParseExpr(); }

  Expr* ParseFuncTypeOrLit() {
    FuncType* type = ParseFuncType();
    if (tok_ != Tok::kLbrace) return type;
    auto* lit = New<FuncLit>();
    lit->type = type;
    // The body is enclosed in braces of its own, so literals are allowed again even if the
    // function literal is part of a header. Headers inside the body set and restore the level
    // themselves.
    ++expr_lev_;
    lit->body = ParseBlockStmt();
    --expr_lev_;
    return lit;
  }

  Expr* ParseTypeAssertion(Expr* x) {
    auto* assert = New<TypeAssertExpr>();
    assert->x = x;
    assert->lparen = Expect(Tok::kLparen);
    if (tok_ == Tok::kType) {
      Next();
    } else {
      assert->type = ParseType();
    }
    assert->rparen = Expect(Tok::kRparen);
    return assert;
  }

  Expr* ParseIndexOrSlice(Expr* x) {
    Pos lbrack = Expect(Tok::kLbrack);
    if (tok_ == Tok::kRbrack) ErrorExpected(pos_, "operand");
    ++expr_lev_;
    // Holds low, high and max in this order, and a part left out stays null. For a[1:] only the
    // first is set; for a[1::3] the first and third are set and the missing second is reported
    // below. The colon positions are kept for those errors.
    Expr* index[3] = {nullptr, nullptr, nullptr};
    Pos colons[2] = {kNoPos, kNoPos};
    if (tok_ != Tok::kColon) index[0] = ParseTypeOrExpr();
    int ncolons = 0;
    if (tok_ == Tok::kColon) {
      // Stops after two colons, so a third one is left over and fails at the closing bracket.
      while (tok_ == Tok::kColon && ncolons < 2) {
        colons[ncolons++] = pos_;
        Next();
        if (tok_ != Tok::kColon && tok_ != Tok::kRbrack && tok_ != Tok::kEof) {
          index[ncolons] = ParseExpr();
        }
      }
    } else if (tok_ == Tok::kComma) {
      Unsupported(pos_, "generic instantiations");
    }
    --expr_lev_;
    Pos rbrack = Expect(Tok::kRbrack);
    if (ncolons > 0) {
      auto* slice = New<SliceExpr>();
      slice->x = x;
      slice->lbrack = lbrack;
      slice->low = index[0];
      slice->high = index[1];
      slice->max = index[2];
      slice->rbrack = rbrack;
      if (ncolons == 2) {
        slice->slice3 = true;
        if (index[1] == nullptr) Error(colons[0], "middle index required in 3-index slice");
        if (index[2] == nullptr) Error(colons[1], "final index required in 3-index slice");
      }
      return slice;
    }
    auto* expr = New<IndexExpr>();
    expr->x = x;
    expr->lbrack = lbrack;
    expr->index = index[0];
    expr->rbrack = rbrack;
    return expr;
  }

  Expr* ParseCall(Expr* fun) {
    auto* call = New<CallExpr>();
    call->fun = fun;
    call->lparen = Expect(Tok::kLparen);
    ++expr_lev_;
    // An argument with "..." must be the last. After it one comma is still accepted, but the loop
    // does not run again, so in f(a..., b) the closing parenthesis is expected where b stands.
    while (tok_ != Tok::kRparen && tok_ != Tok::kEof && call->ellipsis == kNoPos) {
      call->args.push_back(ParseTypeOrExpr());
      if (tok_ == Tok::kEllipsis) {
        call->ellipsis = pos_;
        Next();
      }
      if (!AtComma("argument list", Tok::kRparen)) break;
      Next();
    }
    --expr_lev_;
    call->rparen = ExpectClosing(Tok::kRparen, "argument list");
    return call;
  }

  Expr* ParseLiteralValue(Expr* type) {
    // Needed in addition to the one in ParseUnaryExpr: nested bodies such as {{{1}}} recurse
    // through ParseElement and ParseValue without passing through an expression.
    Nest nest(*this);
    auto* lit = New<CompositeLit>();
    lit->type = type;
    lit->lbrace = Expect(Tok::kLbrace);
    ++expr_lev_;
    while (tok_ != Tok::kRbrace && tok_ != Tok::kEof) {
      lit->elts.push_back(ParseElement());
      if (!AtComma("composite literal", Tok::kRbrace)) break;
      Next();
    }
    --expr_lev_;
    lit->rbrace = ExpectClosing(Tok::kRbrace, "composite literal");
    return lit;
  }

  // Either side of the colon may be a literal body without a type, as in {1, 2}: "x" inside a map
  // whose key type is a struct.
  Expr* ParseElement() {
    Expr* x = ParseValue();
    if (tok_ != Tok::kColon) return x;
    auto* pair = New<KeyValueExpr>();
    pair->key = x;
    pair->colon = pos_;
    Next();
    pair->value = ParseValue();
    return pair;
  }

  Expr* ParseValue() {
    if (tok_ == Tok::kLbrace) return ParseLiteralValue(nullptr);
    return ParseExpr();
  }

  // --- statements

  BlockStmt* ParseBlockStmt() {
    auto* block = New<BlockStmt>();
    block->lbrace = Expect(Tok::kLbrace);
    block->list = ParseStmtList();
    block->rbrace = Expect(Tok::kRbrace);
    return block;
  }

  // Stops at case and default as well as at the closing brace, so that it serves both blocks and
  // clauses. In a plain block a stray case then fails in ParseBlockStmt, which expects the brace.
  std::vector<Stmt*> ParseStmtList() {
    std::vector<Stmt*> list;
    while (tok_ != Tok::kCase && tok_ != Tok::kDefault && tok_ != Tok::kRbrace &&
           tok_ != Tok::kEof) {
      list.push_back(ParseStmt());
    }
    return list;
  }

  // Parses one statement including the semicolon that ends it, unless a closing brace or
  // parenthesis takes its place. The inner parsers for declarations and for if, switch, select and
  // for consume that semicolon themselves.
  Stmt* ParseStmt() {
    Nest nest(*this);
    switch (tok_) {
      case Tok::kConst:
      case Tok::kType:
      case Tok::kVar: {
        auto* stmt = New<DeclStmt>();
        stmt->decl = ParseGenDecl(tok_);
        return stmt;
      }
      case Tok::kIdent:
      case Tok::kInt:
      case Tok::kFloat:
      case Tok::kImag:
      case Tok::kChar:
      case Tok::kString:
      case Tok::kFunc:
      case Tok::kLparen:
      case Tok::kLbrack:
      case Tok::kStruct:
      case Tok::kMap:
      case Tok::kChan:
      case Tok::kInterface:
      case Tok::kAdd:
      case Tok::kSub:
      case Tok::kMul:
      case Tok::kAnd:
      case Tok::kXor:
      case Tok::kArrow:
      case Tok::kNot: {
        Stmt* stmt = ParseSimpleStmt(kLabelOk).stmt;
        // A labeled statement contains a complete inner statement, whose own ParseStmt call has
        // already consumed the semicolon.
        if (stmt->kind != NodeKind::kLabeledStmt) ExpectSemi();
        return stmt;
      }
      case Tok::kGo:
      case Tok::kDefer:
        return ParseCallStmt();
      case Tok::kReturn: {
        auto* stmt = New<ReturnStmt>();
        stmt->return_pos = Expect(Tok::kReturn);
        if (tok_ != Tok::kSemicolon && tok_ != Tok::kRbrace) stmt->results = ParseExprList();
        ExpectSemi();
        return stmt;
      }
      case Tok::kBreak:
      case Tok::kContinue:
      case Tok::kGoto:
      case Tok::kFallthrough: {
        auto* stmt = New<BranchStmt>();
        stmt->tok = tok_;
        stmt->tok_pos = Expect(tok_);
        if (stmt->tok != Tok::kFallthrough && tok_ == Tok::kIdent) stmt->label = ParseIdent();
        ExpectSemi();
        return stmt;
      }
      case Tok::kLbrace: {
        BlockStmt* block = ParseBlockStmt();
        ExpectSemi();
        return block;
      }
      case Tok::kIf:
        return ParseIfStmt();
      case Tok::kSwitch:
        return ParseSwitchStmt();
      case Tok::kSelect:
        return ParseSelectStmt();
      case Tok::kFor:
        return ParseForStmt();
      case Tok::kSemicolon: {
        auto* stmt = New<EmptyStmt>();
        stmt->semicolon = pos_;
        stmt->implicit = lit_ == "\n";
        Next();
        return stmt;
      }
      // Reached from a label at the end of a block, as in "done: }", because ParseStmtList does
      // not call this function at a closing brace. The brace is not consumed, as it still has to
      // close the block.
      case Tok::kRbrace: {
        auto* stmt = New<EmptyStmt>();
        stmt->semicolon = pos_;
        stmt->implicit = true;
        return stmt;
      }
      default:
        ErrorExpected(pos_, "statement");
    }
  }

  Stmt* ParseCallStmt() {
    auto* stmt = New<CallStmt>(tok_ == Tok::kGo ? NodeKind::kGoStmt : NodeKind::kDeferStmt);
    // The keyword has to be noted before Expect moves on to the next token, as the messages below
    // need it.
    std::string_view what = tok_ == Tok::kGo ? "go" : "defer";
    stmt->keyword = Expect(tok_);
    Expr* x = ParseTypeOrExpr();
    if (Unparen(x) != x) {
      Error(NodePos(x), "expression in " + std::string(what) + " must not be parenthesized");
    }
    if (x->kind != NodeKind::kCallExpr) {
      Error(NodeEnd(x), "expression in " + std::string(what) + " must be function call");
    }
    stmt->call = x;
    ExpectSemi();
    return stmt;
  }

  // States what is allowed beyond an ordinary simple statement: a label at statement level, or a
  // range clause in a for header. With the other modes a colon after the expression is an error.
  enum SimpleMode { kBasic, kLabelOk, kRangeOk };

  struct Simple {
    Stmt* stmt;
    bool is_range;
  };

  // Starts with an expression list because the kind of statement shows only at the token after it.
  // The ending semicolon is left to the caller, since in headers it separates the parts.
  Simple ParseSimpleStmt(SimpleMode mode) {
    std::vector<Expr*> x = ParseExprList();
    switch (tok_) {
      case Tok::kDefine:
      case Tok::kAssign:
      case Tok::kAddAssign:
      case Tok::kSubAssign:
      case Tok::kMulAssign:
      case Tok::kQuoAssign:
      case Tok::kRemAssign:
      case Tok::kAndAssign:
      case Tok::kOrAssign:
      case Tok::kXorAssign:
      case Tok::kShlAssign:
      case Tok::kShrAssign:
      case Tok::kAndNotAssign: {
        auto* assign = New<AssignStmt>();
        assign->lhs = std::move(x);
        assign->tok_pos = pos_;
        assign->tok = tok_;
        Next();
        bool is_range = false;
        if (mode == kRangeOk && tok_ == Tok::kRange &&
            (assign->tok == Tok::kDefine || assign->tok == Tok::kAssign)) {
          // The range clause is carried as a unary expression with range as its operator, the only
          // entry on the right side. ParseForStmt relies on this form when it unwraps it and casts
          // it back.
          auto* range = New<UnaryExpr>();
          range->op_pos = pos_;
          range->op = Tok::kRange;
          Next();
          range->x = ParseExpr();
          assign->rhs.push_back(range);
          is_range = true;
        } else {
          assign->rhs = ParseExprList();
        }
        if (assign->tok == Tok::kDefine) {
          // New variables must be plain names, so a.b := 1 is refused, with the error at the
          // offending operand.
          for (Expr* lhs : assign->lhs) {
            if (lhs->kind != NodeKind::kIdent) {
              ErrorExpected(NodePos(lhs), "identifier on left side of :=");
            }
          }
        }
        return {assign, is_range};
      }
      default:
        break;
    }
    // Several expressions make sense only before an assignment, which has been dealt with above.
    if (x.size() > 1) ErrorExpected(NodePos(x.front()), "1 expression");
    switch (tok_) {
      case Tok::kColon: {
        Pos colon = pos_;
        Next();
        if (mode == kLabelOk && x.front()->kind == NodeKind::kIdent) {
          auto* labeled = New<LabeledStmt>();
          labeled->label = static_cast<Ident*>(x.front());
          labeled->colon = colon;
          labeled->stmt = ParseStmt();
          return {labeled, false};
        }
        Error(colon, "illegal label declaration");
      }
      case Tok::kArrow: {
        auto* send = New<SendStmt>();
        send->chan = x.front();
        send->arrow = pos_;
        Next();
        send->value = ParseExpr();
        return {send, false};
      }
      case Tok::kInc:
      case Tok::kDec: {
        auto* incdec = New<IncDecStmt>();
        incdec->x = x.front();
        incdec->tok_pos = pos_;
        incdec->tok = tok_;
        Next();
        return {incdec, false};
      }
      default: {
        auto* stmt = New<ExprStmt>();
        stmt->x = x.front();
        return {stmt, false};
      }
    }
  }

  // Unwraps the expression from a header part that was read as a simple statement. Null passes
  // through, as a for or switch may go without one. For "if x = 1 {" the message says that an
  // assignment was found.
  Expr* MakeExpr(Stmt* stmt, std::string_view want) {
    if (stmt == nullptr) return nullptr;
    if (stmt->kind == NodeKind::kExprStmt) return static_cast<ExprStmt*>(stmt)->x;
    std::string found = "simple statement";
    if (stmt->kind == NodeKind::kAssignStmt) found = "assignment";
    Error(NodePos(stmt), "expected " + std::string(want) + ", found " + found +
                             " (missing parentheses around composite literal?)");
  }

  IfStmt* ParseIfStmt() {
    auto* stmt = New<IfStmt>();
    stmt->if_pos = Expect(Tok::kIf);
    ParseIfHeader(*stmt);
    stmt->body = ParseBlockStmt();
    if (tok_ == Tok::kElse) {
      Next();
      if (tok_ == Tok::kIf) {
        // The nested call consumes the semicolon at the end of the whole chain, so this level must
        // not expect another one.
        stmt->else_stmt = ParseIfStmt();
      } else if (tok_ == Tok::kLbrace) {
        stmt->else_stmt = ParseBlockStmt();
        ExpectSemi();
      } else {
        ErrorExpected(pos_, "if statement or block");
      }
    } else {
      ExpectSemi();
    }
    return stmt;
  }

  void ParseIfHeader(IfStmt& stmt) {
    if (tok_ == Tok::kLbrace) Error(pos_, "missing condition in if statement");
    int prev_lev = expr_lev_;
    // A negative level tells ParsePrimaryExpr that a brace after a name opens the body. The
    // previous value is saved because the statement may lie inside a function literal, where the
    // level is higher.
    expr_lev_ = -1;
    Stmt* init = nullptr;
    if (tok_ != Tok::kSemicolon) {
      if (tok_ == Tok::kVar) {
        Next();
        Error(pos_, "var declaration not allowed in 'IF' initializer");
      }
      init = ParseSimpleStmt(kBasic).stmt;
    }
    Stmt* cond_stmt = nullptr;
    if (tok_ != Tok::kLbrace) {
      Pos semi_pos = kNoPos;
      std::string_view semi_lit;
      if (tok_ == Tok::kSemicolon) {
        semi_pos = pos_;
        // Kept because Next replaces the literal. It later separates "if x" followed by a line
        // break before the brace from an explicit "if x; {", which get different messages.
        semi_lit = lit_;
        Next();
      } else {
        Expect(Tok::kSemicolon);
      }
      if (tok_ != Tok::kLbrace) {
        cond_stmt = ParseSimpleStmt(kBasic).stmt;
      } else if (semi_lit == "\n") {
        Error(semi_pos, "unexpected newline, expecting { after if clause");
      } else {
        Error(semi_pos, "missing condition in if statement");
      }
    } else {
      // No semicolon followed, so the one statement that was read is the condition and not the
      // initializer.
      cond_stmt = init;
      init = nullptr;
    }
    stmt.init = init;
    stmt.cond = MakeExpr(cond_stmt, "boolean expression");
    expr_lev_ = prev_lev;
  }

  Stmt* ParseSwitchStmt() {
    Pos pos = Expect(Tok::kSwitch);
    Stmt* s1 = nullptr;
    Stmt* s2 = nullptr;
    if (tok_ != Tok::kLbrace) {
      int prev_lev = expr_lev_;
      expr_lev_ = -1;
      if (tok_ != Tok::kSemicolon) s2 = ParseSimpleStmt(kBasic).stmt;
      if (tok_ == Tok::kSemicolon) {
        Next();
        // The first statement turns out to be the initializer only when a semicolon follows. In
        // "switch x := f(); x {" it moves to s1 and the tag is read into s2; either of them may
        // remain null.
        s1 = s2;
        s2 = nullptr;
        if (tok_ != Tok::kLbrace) s2 = ParseSimpleStmt(kBasic).stmt;
      }
      expr_lev_ = prev_lev;
    }
    // Must be known before the clauses are read, as it decides whether their lists are parsed as
    // types or as expressions.
    bool type_switch = IsTypeSwitchGuard(s2);
    auto* body = New<BlockStmt>();
    body->lbrace = Expect(Tok::kLbrace);
    while (tok_ == Tok::kCase || tok_ == Tok::kDefault) {
      body->list.push_back(ParseCaseClause(type_switch));
    }
    body->rbrace = Expect(Tok::kRbrace);
    ExpectSemi();
    if (type_switch) {
      auto* stmt = New<TypeSwitchStmt>();
      stmt->switch_pos = pos;
      stmt->init = s1;
      stmt->assign = s2;
      stmt->body = body;
      return stmt;
    }
    auto* stmt = New<SwitchStmt>();
    stmt->switch_pos = pos;
    stmt->init = s1;
    stmt->tag = MakeExpr(s2, "switch expression");
    stmt->body = body;
    return stmt;
  }

  // Accepts x.(type) alone or as the single value of a := with one name. The same form with = is
  // reported here, since it can only be a mistyped guard.
  bool IsTypeSwitchGuard(const Stmt* s) {
    if (s == nullptr) return false;
    if (s->kind == NodeKind::kExprStmt) {
      return IsTypeSwitchAssert(static_cast<const ExprStmt*>(s)->x);
    }
    if (s->kind == NodeKind::kAssignStmt) {
      auto* assign = static_cast<const AssignStmt*>(s);
      if (assign->lhs.size() == 1 && assign->rhs.size() == 1 &&
          IsTypeSwitchAssert(assign->rhs.front())) {
        if (assign->tok == Tok::kAssign) Error(assign->tok_pos, "expected ':=', found '='");
        return assign->tok == Tok::kDefine;
      }
    }
    return false;
  }

  CaseClause* ParseCaseClause(bool type_switch) {
    auto* clause = New<CaseClause>();
    clause->case_pos = pos_;
    if (tok_ == Tok::kCase) {
      Next();
      if (type_switch) {
        // The case nil needs no special treatment, as it reads as a type name like any other
        // identifier.
        clause->list.push_back(ParseType());
        while (tok_ == Tok::kComma) {
          Next();
          clause->list.push_back(ParseType());
        }
      } else {
        clause->list = ParseExprList();
      }
    } else {
      Expect(Tok::kDefault);
    }
    clause->colon = Expect(Tok::kColon);
    clause->body = ParseStmtList();
    return clause;
  }

  Stmt* ParseSelectStmt() {
    auto* stmt = New<SelectStmt>();
    stmt->select_pos = Expect(Tok::kSelect);
    auto* body = New<BlockStmt>();
    body->lbrace = Expect(Tok::kLbrace);
    while (tok_ == Tok::kCase || tok_ == Tok::kDefault) body->list.push_back(ParseCommClause());
    body->rbrace = Expect(Tok::kRbrace);
    ExpectSemi();
    stmt->body = body;
    return stmt;
  }

  CommClause* ParseCommClause() {
    auto* clause = New<CommClause>();
    clause->case_pos = pos_;
    if (tok_ == Tok::kCase) {
      Next();
      // The list is read before the form of the communication is known: "<-" after it makes a
      // send, = or := a receive with up to two targets, and anything else a lone expression.
      std::vector<Expr*> lhs = ParseExprList();
      if (tok_ == Tok::kArrow) {
        if (lhs.size() > 1) ErrorExpected(NodePos(lhs.front()), "1 expression");
        auto* send = New<SendStmt>();
        send->chan = lhs.front();
        send->arrow = pos_;
        Next();
        send->value = ParseExpr();
        clause->comm = send;
      } else if (tok_ == Tok::kAssign || tok_ == Tok::kDefine) {
        if (lhs.size() > 2) ErrorExpected(NodePos(lhs.front()), "1 or 2 expressions");
        auto* assign = New<AssignStmt>();
        assign->lhs = std::move(lhs);
        assign->tok_pos = pos_;
        assign->tok = tok_;
        Next();
        assign->rhs.push_back(ParseExpr());
        clause->comm = assign;
      } else {
        if (lhs.size() > 1) ErrorExpected(NodePos(lhs.front()), "1 expression");
        auto* expr = New<ExprStmt>();
        expr->x = lhs.front();
        clause->comm = expr;
      }
    } else {
      Expect(Tok::kDefault);
    }
    clause->colon = Expect(Tok::kColon);
    clause->body = ParseStmtList();
    return clause;
  }

  // Handles the endless, condition, three-part and range forms. The first statement goes to s2,
  // where it serves as the condition or range clause; if a semicolon follows, it was the
  // initializer and moves to s1.
  Stmt* ParseForStmt() {
    Pos pos = Expect(Tok::kFor);
    Stmt* s1 = nullptr;
    Stmt* s2 = nullptr;
    Stmt* s3 = nullptr;
    bool is_range = false;
    if (tok_ != Tok::kLbrace) {
      int prev_lev = expr_lev_;
      expr_lev_ = -1;
      if (tok_ != Tok::kSemicolon) {
        if (tok_ == Tok::kRange) {
          // for range x
          auto* assign = New<AssignStmt>();
          auto* range = New<UnaryExpr>();
          range->op_pos = pos_;
          range->op = Tok::kRange;
          Next();
          range->x = ParseExpr();
          assign->rhs.push_back(range);
          s2 = assign;
          is_range = true;
        } else {
          Simple simple = ParseSimpleStmt(kRangeOk);
          s2 = simple.stmt;
          is_range = simple.is_range;
        }
      }
      if (!is_range && tok_ == Tok::kSemicolon) {
        Next();
        s1 = s2;
        s2 = nullptr;
        if (tok_ != Tok::kSemicolon) s2 = ParseSimpleStmt(kBasic).stmt;
        // The second semicolon is required even if the post statement is missing, so "for i := 0;
        // i < n {" fails here, while "for ;; {" passes with all three parts null.
        ExpectSemi();
        if (tok_ != Tok::kLbrace) s3 = ParseSimpleStmt(kBasic).stmt;
      }
      expr_lev_ = prev_lev;
    }
    BlockStmt* body = ParseBlockStmt();
    ExpectSemi();
    if (is_range) {
      // The assignment was only a carrier for the clause. Its targets become key and value, and
      // the ranged expression is taken out of the unary wrapper.
      auto* assign = static_cast<AssignStmt*>(s2);
      auto* stmt = New<RangeStmt>();
      stmt->for_pos = pos;
      if (assign->lhs.size() > 2) {
        ErrorExpected(NodePos(assign->lhs.back()), "at most 2 expressions");
      }
      if (!assign->lhs.empty()) stmt->key = assign->lhs[0];
      if (assign->lhs.size() == 2) stmt->value = assign->lhs[1];
      // "for range x" has no targets and so no operator, and its tok and tok_pos keep their
      // defaults.
      if (!assign->lhs.empty()) {
        stmt->tok_pos = assign->tok_pos;
        stmt->tok = assign->tok;
      }
      stmt->x = static_cast<UnaryExpr*>(assign->rhs.front())->x;
      stmt->body = body;
      return stmt;
    }
    auto* stmt = New<ForStmt>();
    stmt->for_pos = pos;
    stmt->init = s1;
    stmt->cond = MakeExpr(s2, "boolean or range expression");
    stmt->post = s3;
    stmt->body = body;
    return stmt;
  }

  // --- declarations

  GenDecl* ParseGenDecl(Tok keyword) {
    auto* decl = New<GenDecl>();
    decl->doc = lead_comment_;
    decl->tok = keyword;
    decl->tok_pos = Expect(keyword);
    if (tok_ == Tok::kLparen) {
      decl->lparen = pos_;
      Next();
      for (int iota = 0; tok_ != Tok::kRparen && tok_ != Tok::kEof; ++iota) {
        // At this point the lead comment belongs to the first token of the entry; it is passed
        // along because parsing the entry clears it. The counter lets ParseValueEntry recognise
        // the first constant of a group.
        decl->entries.push_back(ParseEntry(keyword, lead_comment_, iota));
      }
      decl->rparen = Expect(Tok::kRparen);
      ExpectSemi();
    } else {
      // Without parentheses the comment above the keyword documents the declaration as a whole, so
      // the entry gets none.
      decl->entries.push_back(ParseEntry(keyword, nullptr, 0));
    }
    return decl;
  }

  Entry* ParseEntry(Tok keyword, CommentGroup* doc, int iota) {
    switch (keyword) {
      case Tok::kImport:
        return ParseImportEntry(doc);
      case Tok::kType:
        return ParseTypeEntry(doc);
      default:
        return ParseValueEntry(doc, keyword, iota);
    }
  }

  Entry* ParseImportEntry(CommentGroup* doc) {
    auto* entry = New<ImportEntry>();
    entry->doc = doc;
    if (tok_ == Tok::kPeriod) {
      auto* dot = New<Ident>();
      dot->name_pos = pos_;
      dot->name = ".";
      entry->name = dot;
      Next();
    } else if (tok_ == Tok::kIdent) {
      entry->name = ParseIdent();
    }
    if (tok_ != Tok::kString) Expect(Tok::kString);
    // Checked before the path itself, because IsValidImport rejects a backslash and would call the
    // path invalid when the escape is merely not handled. Raw strings in backquotes have no
    // escapes and skip this test.
    if (lit_.starts_with('"') && lit_.find('\\') != std::string_view::npos) {
      Unsupported(pos_, "escape sequences in import paths");
    }
    if (!IsValidImport(lit_)) Error(pos_, "invalid import path: " + std::string(lit_));
    entry->path = ParseBasicLit();
    ExpectSemi();
    entry->comment = line_comment_;
    return entry;
  }

  static bool IsValidImport(std::string_view lit);

  Entry* ParseValueEntry(CommentGroup* doc, Tok keyword, int iota) {
    Pos pos = pos_;
    auto* entry = New<ValueEntry>();
    entry->doc = doc;
    entry->names = ParseIdentList();
    entry->type = TryIdentOrType();
    if (tok_ == Tok::kAssign) {
      Next();
      entry->values = ParseExprList();
    }
    ExpectSemi();
    if (keyword == Tok::kVar && entry->type == nullptr && entry->values.empty()) {
      Error(pos, "missing variable type or initialization");
    }
    // In a group a constant may leave out its value only together with its type, repeating the
    // entry before it. After "A = iota" a bare B is accepted, whereas "B int" is not, and neither
    // is a first entry without a value.
    if (keyword == Tok::kConst && entry->values.empty() && (iota == 0 || entry->type != nullptr)) {
      Error(pos, "missing constant value");
    }
    entry->comment = line_comment_;
    return entry;
  }

  Entry* ParseTypeEntry(CommentGroup* doc) {
    auto* entry = New<TypeEntry>();
    entry->doc = doc;
    entry->name = ParseIdent();
    if (tok_ == Tok::kLbrack) {
      Pos lbrack = pos_;
      Next();
      // "type A [N]int" and "type L[T any]" look alike up to the name in the bracket. The name is
      // read as an expression: if the closing bracket follows, it was an array length; for L the
      // next token is any, so these are type parameters.
      if (tok_ == Tok::kIdent) {
        ++expr_lev_;
        Expr* len = ParseExpr();
        --expr_lev_;
        if (tok_ != Tok::kRbrack) Unsupported(lbrack, "type parameters");
        entry->type = ParseArrayType(lbrack, len);
      } else {
        entry->type = ParseArrayType(lbrack, nullptr);
      }
    } else {
      if (tok_ == Tok::kAssign) {
        // Marks an alias declaration, "type A = B"; for an ordinary definition the position stays
        // unset.
        entry->assign = pos_;
        Next();
      }
      entry->type = ParseType();
    }
    ExpectSemi();
    entry->comment = line_comment_;
    return entry;
  }

  FuncDecl* ParseFuncDecl() {
    auto* decl = New<FuncDecl>();
    decl->doc = lead_comment_;
    auto* type = New<FuncType>();
    type->func_pos = Expect(Tok::kFunc);
    if (tok_ == Tok::kLparen) decl->recv = ParseParameters();
    decl->name = ParseIdent();
    if (tok_ == Tok::kLbrack) Unsupported(pos_, "type parameters");
    type->params = ParseParameters();
    type->results = ParseResult();
    decl->type = type;
    if (tok_ == Tok::kLbrace) {
      decl->body = ParseBlockStmt();
      ExpectSemi();
    } else if (tok_ == Tok::kSemicolon) {
      Next();
      // A function may lack a body, but a brace right after the semicolon means that the body was
      // put on the next line, where the inserted semicolon has cut it off.
      if (tok_ == Tok::kLbrace) Error(pos_, "unexpected semicolon or newline before {");
    } else {
      ExpectSemi();
    }
    return decl;
  }

  Decl* ParseDecl() {
    switch (tok_) {
      case Tok::kConst:
      case Tok::kVar:
      case Tok::kType:
        return ParseGenDecl(tok_);
      case Tok::kFunc:
        return ParseFuncDecl();
      default:
        ErrorExpected(pos_, "declaration");
    }
  }

  ParsedFile& out_;
  const std::vector<Token>& tokens_;
  // The token that the next call of Next0 will load, one ahead of the current token until the end
  // is reached.
  std::size_t index_ = 0;
  Tok tok_ = Tok::kIllegal;
  Pos pos_ = 0;
  std::string_view lit_;
  // Group that ends on the line just above the current token, or null. Like line_comment_, it
  // lasts only until the next call of Next.
  CommentGroup* lead_comment_ = nullptr;
  CommentGroup* line_comment_ = nullptr;
  // Negative while a statement header is being read, where a brace after a name opens the body.
  // Brackets, parentheses and function bodies raise it by one, so from -1 it becomes 0 and
  // literals are allowed again.
  int expr_lev_ = 0;
  // Sum of the weights held by the live Nest and Chain objects, compared with kMaxDepth.
  int depth_ = 0;
};

bool Parser::IsValidImport(std::string_view lit) {
  // The path must be non-empty and made of graphic characters other than
  // blanks and the characters the language reserves.
  std::string_view path = lit.substr(1, lit.size() - 2);
  if (path.empty()) return false;
  constexpr std::string_view kIllegal = "!\"#$%&'()*,:;<=>?[\\]^{|}`";
  for (std::size_t i = 0; i < path.size();) {
    DecodedRune r = DecodeRune(path, i);
    i += r.size;
    // The replacement character is refused even when it is properly encoded in the source.
    if (!r.valid || r.rune == kReplacementChar) return false;
    if (r.rune < 0x80) {
      if (r.rune <= ' ' || r.rune == 0x7F ||
          kIllegal.find(static_cast<char>(r.rune)) != kIllegal.npos) {
        return false;
      }
      continue;
    }
    // Beyond ASCII the general category from ICU decides. Letters, marks, digits, punctuation and
    // symbols pass, while controls, separators, private-use and unassigned code points do not.
    switch (u_charType(static_cast<UChar32>(r.rune))) {
      case U_CONTROL_CHAR:
      case U_FORMAT_CHAR:
      case U_PRIVATE_USE_CHAR:
      case U_SURROGATE:
      case U_UNASSIGNED:
      case U_SPACE_SEPARATOR:
      case U_LINE_SEPARATOR:
      case U_PARAGRAPH_SEPARATOR:
        return false;
      default:
        break;
    }
  }
  return true;
}

void Parser::ParseFile() {
  // Loads the first token; until then the current token is only a placeholder.
  Next();
  File& file = out_.file;
  file.package = Expect(Tok::kPackage);
  file.name = ParseIdent();
  ExpectSemi();
  while (tok_ == Tok::kImport) file.decls.push_back(ParseGenDecl(Tok::kImport));
  while (tok_ != Tok::kEof) {
    // The loop above has taken the leading imports, so an import found here comes after another
    // declaration.
    if (tok_ == Tok::kImport) Error(pos_, "imports must appear before other declarations");
    file.decls.push_back(ParseDecl());
  }
}

}  // namespace

ParseOutcome Parse(std::string_view source) {
  ParseOutcome outcome;
  // Allocated on the heap so that the object keeps its address when ownership moves to the
  // outcome; the parser holds references into it until the end.
  auto parsed = std::make_unique<ParsedFile>();
  parsed->scan = Scan(source);
  // Scan errors come first, followed by the parser's error if there is one, so the list is not
  // ordered by position. Parsing goes ahead even if scanning failed.
  outcome.errors = parsed->scan.errors;
  Parser parser(*parsed);
  try {
    parser.ParseFile();
  } catch (const Bailout&) {
  }
  outcome.errors.insert(outcome.errors.end(), parser.errors.begin(), parser.errors.end());
  // Set after a failed parse as well, with whatever had been completed, so callers have to look at
  // the errors before relying on the tree.
  outcome.parsed = std::move(parsed);
  return outcome;
}

}  // namespace plivex::generator::golang::format
