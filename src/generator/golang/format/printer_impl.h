#pragma once

// The printer's internals, shared by printer.cpp (output, white space and
// comments) and printer_nodes.cpp (the layout of each node). Not for use
// outside this directory.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "generator/golang/format/ast.h"
#include "generator/golang/format/source.h"
#include "generator/golang/format/token.h"

namespace plivex::generator::golang::format {

inline constexpr int kMaxNewlines = 2;  // at most one blank line in a row
inline constexpr int kInfinity = 1 << 30;

inline int NLimit(int n) { return n > kMaxNewlines ? kMaxNewlines : n; }

// White space waiting for the next token, which decides where comments go.
enum class Ws : char {
  kIgnore = 0,
  kBlank = ' ',
  kVtab = '\v',  // ends a soft cell: a column to align
  kNewline = '\n',
  kFormfeed = '\f',  // a line break that also ends every column block
  kIndent = '>',
  kUnindent = '<',
};

// Printer modes, toggled around tokens.
enum PrintMode : int {
  kNoExtraBlank = 1,      // no extra blank after a /*-style comment
  kNoExtraLinebreak = 2,  // no extra line break after a /*-style comment
};

enum ExprListMode : int {
  kCommaTerm = 1,  // the list may end with a comma
  kNoIndent = 2,   // no extra indentation in multi-line lists
};

// One-line sizes of subtrees, shared by a printer and the printers it
// starts to measure them.
using SizeCache = std::unordered_map<const Node*, int>;

// The next comment group still to be printed.
struct CommentInfo {
  std::size_t cindex = 0;  // index of the group after it
  const CommentGroup* comment = nullptr;
  int comment_offset = kInfinity;  // its offset; kInfinity when none is left
  bool comment_newline = false;    // whether it contains a line break
};

// Turns a tree into printer output: tokens with cell and line markers
// ('\t', '\v', '\n', '\f') and escape bytes around literals and comments,
// ready for AlignColumns. The layout decisions follow the reference Go
// printer one for one; they depend on the source lines of the nodes and on
// the sizes subtrees take when printed on one line, which a raw printer
// (no comments, no number normalisation) measures.
//
// A Printer is used once and keeps references to the line table and size
// cache it was given. Not thread-safe.
class Printer {
 public:
  // comments: every comment group of the file in order, or null for a raw
  // printer.
  Printer(const LineTable& lines, const std::vector<CommentGroup*>* comments, bool raw,
          SizeCache& sizes)
      : lines_(lines), raw_(raw), sizes_(sizes) {
    if (comments != nullptr) comments_.assign(comments->begin(), comments->end());
    wsbuf_.reserve(16);
    NextComment();
  }

  void PrintFileNode(const File& file);

  // Prints one expression or statement, as a size measurement needs it.
  void PrintSubtree(const Node* node);

  const std::string& output() const { return output_; }
  // Set when a doc comment could not be put in canonical form.
  const std::optional<SourceError>& error() const { return error_; }

 private:
  // --- positions and comments (printer.cpp)

  Position PosFor(Pos pos) const { return lines_.PositionFor(pos); }
  int LineFor(Pos pos) const { return lines_.Line(pos); }

  // Writes what is pending after the last token.
  void Finish();
  bool CommentsHaveNewline(const CommentGroup& group) const;
  void NextComment();
  // Whether the next comment comes before next and may be printed now (a
  // comment holding a line break must wait until a line break is pending).
  bool CommentBefore(const Position& next) const;
  // The size of the comments that come before next.
  int CommentSizeBefore(const Position& next);

  // --- output (printer.cpp)

  void WriteIndent();
  // Writes ch n times: only white space. After a multi-line literal,
  // alignment is off until the next line break, which becomes '\f'.
  void WriteByte(char ch, int n);
  // Writes a token, literal or comment; pos is its source position.
  void WriteString(const Position& pos, std::string_view s, bool is_lit);
  void WriteCommentPrefix(const Position& pos, const Position& next, const Comment* prev, Tok tok);
  void WriteComment(const Comment& comment);
  // Returns {wrote a newline, dropped a form feed}.
  std::pair<bool, bool> WriteCommentSuffix(bool needs_linebreak);
  bool ContainsLinebreak() const;
  // The doc comment of a top-level declaration in its canonical lines, or
  // the group unchanged when it is not made of line comments.
  std::vector<Comment> DocCommentLines(const CommentGroup& group);
  // Prints the comments before next together with the pending white space.
  std::pair<bool, bool> IntersperseComments(const Position& next, Tok tok);
  void WriteWhitespace(std::size_t n);
  // Prints the comments before next, or else the pending white space.
  std::pair<bool, bool> Flush(const Position& next, Tok tok);

  // --- print items (printer.cpp): every token goes through one of these

  void UpdatePrevOpen();
  void PrintMode(int mode);
  void PrintWs(Ws ws);
  // Sets the source position of the next item.
  void PrintPos(Pos pos);
  void PrintTok(Tok tok);
  void PrintIdent(const Ident* ident);
  void PrintLit(const BasicLit* lit);
  // A literal whose text differs from the source (a requoted import path).
  void PrintText(std::string_view text, Tok as);
  void WriteItem(std::string_view data, bool is_lit, bool implied_semi);

  // --- layout helpers (printer_nodes.cpp)

  // Prints as many line breaks as the source has before line (at most two,
  // at least min), ws before the first; a new section starts with '\f'.
  // Returns 0, 1, or more for a form feed or several breaks.
  int Linebreak(int line, int min, Ws ws, bool new_section);
  void RecordLine(int* line) { line_ptr_ = line; }
  int LinesFrom(int line) const { return out_.line - line; }
  // The size of node printed on one line, or more than max_size when it
  // does not fit on one line.
  int NodeSize(const Node* node, int max_size);
  int NumLines(const Node* node) const;

  // --- lists and fields (printer_nodes.cpp)

  void IdentList(const std::vector<Ident*>& list, bool indent);
  // A list that spans lines keeps the source's line breaks; key-value
  // elements on lines of their own align their values in a column.
  void ExprList(Pos prev0, const std::vector<Node*>& list, int depth, int mode, Pos next0);
  void Parameters(const FieldList* fields);
  void Signature(const FuncType* sig);
  bool IsOneLineFieldList(const std::vector<Field*>& list);
  void FieldListNode(const FieldList* fields, bool is_struct);

  // --- expressions (printer_nodes.cpp)

  void BinaryExprNode(const BinaryExpr* x, int prec1, int cutoff, int depth);
  // Returns whether the selector was put on a line of its own.
  bool SelectorExprNode(const SelectorExpr* x, int depth, bool is_method);
  bool PossibleSelectorExpr(const Node* expr, int prec1, int depth);
  void Expr1(const Node* expr, int prec1, int depth);
  void SliceExprNode(const SliceExpr* x, int depth);
  void CallExprNode(const CallExpr* x, int depth);
  void Expr0(const Node* x, int depth) { Expr1(x, kLowestPrec, depth); }
  void Expr(const Node* x) { Expr1(x, kLowestPrec, 1); }

  // --- statements (printer_nodes.cpp)

  void StmtList(const std::vector<Node*>& list, int nindent, bool next_is_rbrace);
  void Block(const BlockStmt* b, int nindent);
  void ControlClause(bool is_for, const Node* init, const Node* expr, const Node* post);
  bool IndentList(const std::vector<Node*>& list) const;
  void Stmt(const Node* stmt, bool next_is_rbrace);

  // --- declarations (printer_nodes.cpp)

  void ValueEntryNode(const ValueEntry* s, bool keep_type);
  void EntryNode(const Node* entry, int n, bool do_indent);
  void PrintImportPath(const BasicLit* path);
  void GenDeclNode(const GenDecl* d);
  int BodySize(const BlockStmt* b, int max_size);
  // A body that is short and simple enough stays on the header's line.
  void FuncBody(int header_size, Ws sep, const BlockStmt* b);
  int DistanceFrom(Pos start_pos, int start_out_col) const;
  void FuncDeclNode(const FuncDecl* d);
  void DeclList(const std::vector<Decl*>& list);

  const LineTable& lines_;
  bool raw_;
  SizeCache& sizes_;
  std::vector<const CommentGroup*> comments_;
  CommentInfo info_;

  std::string output_;
  int indent_ = 0;
  int level_ = 0;  // > 0 inside a composite literal
  int mode_ = 0;
  bool end_alignment_ = false;
  bool implied_semi_ = false;  // a line break now would end a statement
  Tok last_tok_ = Tok::kIllegal;
  Tok prev_open_ = Tok::kIllegal;  // the last "(" or "[" before white space
  std::vector<Ws> wsbuf_;
  Position pos_{0, 1, 1};  // in source space
  Position out_{0, 1, 1};  // in output space
  Position last_{};        // pos_ after the last written item
  int* line_ptr_ = nullptr;
  std::deque<std::string> owned_;
  std::optional<SourceError> error_;
};

}  // namespace plivex::generator::golang::format
