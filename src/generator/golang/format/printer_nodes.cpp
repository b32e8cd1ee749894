/*
 * Walks a Go syntax tree and turns it into a stream of tokens, whitespace requests and source
 * positions. A whole file goes down from declarations through blocks and statements to
 * expressions, while a single subtree enters at Stmt or Expr; both routes end in Finish(). Line
 * numbers from the source, compared with the current pos_, decide where lines break. To learn
 * whether a node fits on one line, a second Printer prints it and its text is measured. In lists,
 * parameters and binary expressions the indent goes out only with the first real line break, and
 * an unindent must follow exactly when that happened.
 */
#include <cmath>

#include "generator/golang/format/layout.h"
#include "generator/golang/format/printer_impl.h"

// The layout of each node of the tree: where line breaks, blanks, cells and
// indentation go. Each function mirrors its counterpart in the reference Go
// printer, so that both make the same decisions from the same facts.
namespace plivex::generator::golang::format {
namespace {

bool IsBinary(const Node* x) { return x->kind == NodeKind::kBinaryExpr; }

// Counts the bytes that are not UTF-8 continuation bytes (top bits 10), so a two-byte letter such
// as é, bytes C3 A9, counts once. The input is not checked for being valid UTF-8.
std::size_t RuneCountOf(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The size of an identifier list in code points, counted up to max_size.
int IdentListSize(const std::vector<Ident*>& list, int max_size) {
  // Each name after the first adds 2 for the comma and the blank: names a and bc give 1 + 2 + 2 =
  // 5. The loop stops as soon as max_size is reached, so a result at or above it is a partial sum
  // and not the full size.
  int size = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) size += 2;
    size += static_cast<int>(RuneCountOf(list[i]->name));
    if (size >= max_size) break;
  }
  return size;
}

// DeclList compares these tokens to see where one kind of declaration gives way to another. The
// fallback kIllegal is also the value DeclList starts from.
Tok DeclToken(const Node* d) {
  if (d->kind == NodeKind::kGenDecl) return As<GenDecl>(d)->tok;
  if (d->kind == NodeKind::kFuncDecl) return Tok::kFunc;
  return Tok::kIllegal;
}

bool HasDoc(const Node* d) {
  if (d->kind == NodeKind::kGenDecl) return As<GenDecl>(d)->doc != nullptr;
  if (d->kind == NodeKind::kFuncDecl) return As<FuncDecl>(d)->doc != nullptr;
  return false;
}

}  // namespace

void Printer::PrintFileNode(const File& file) {
  PrintPos(file.package);
  PrintTok(Tok::kPackage);
  PrintWs(Ws::kBlank);
  Expr(file.name);
  DeclList(file.decls);
  PrintWs(Ws::kNewline);
  Finish();
}

// NodeSize uses this to print one node on its own. Statement kinds must be listed here, because a
// kind that falls to the default goes to Expr, and Expr1 prints nothing for a kind it does not
// know.
void Printer::PrintSubtree(const Node* node) {
  switch (node->kind) {
    case NodeKind::kDeclStmt:
    case NodeKind::kEmptyStmt:
    case NodeKind::kLabeledStmt:
    case NodeKind::kExprStmt:
    case NodeKind::kSendStmt:
    case NodeKind::kIncDecStmt:
    case NodeKind::kAssignStmt:
    case NodeKind::kGoStmt:
    case NodeKind::kDeferStmt:
    case NodeKind::kReturnStmt:
    case NodeKind::kBranchStmt:
    case NodeKind::kBlockStmt:
    case NodeKind::kIfStmt:
    case NodeKind::kCaseClause:
    case NodeKind::kSwitchStmt:
    case NodeKind::kTypeSwitchStmt:
    case NodeKind::kCommClause:
    case NodeKind::kSelectStmt:
    case NodeKind::kForStmt:
    case NodeKind::kRangeStmt:
      // Stmt prints a label one level further out by sending an unindent first. Starting at 1
      // leaves a level to take away when the label is the root of the subtree.
      if (node->kind == NodeKind::kLabeledStmt) indent_ = 1;
      Stmt(node, false);
      break;
    default:
      Expr(node);
      break;
  }
  Finish();
}

// Returns how many breaks were made, where a section break (formfeed) counts as 2. With n at 2 and
// new_section set, one formfeed and one newline go out and the result is 3; without new_section
// the result is 2. Callers read 0 as "no break, ws was not sent" and use that to decide whether
// they owe an unindent. ExprList also reads anything above 1 as the end of an alignment section.
int Printer::Linebreak(int line, int min, Ws ws, bool new_section) {
  int n = NLimit(line - pos_.line);
  if (n < min) n = min;
  int nbreaks = 0;
  if (n > 0) {
    // ws goes out before the breaks, so that an indent already applies to the line that follows.
    // When n is 0 it is not sent at all.
    PrintWs(ws);
    if (new_section) {
      PrintWs(Ws::kFormfeed);
      --n;
      nbreaks = 2;
    }
    nbreaks += n;
    for (; n > 0; --n) PrintWs(Ws::kNewline);
  }
  return nbreaks;
}

// Gives the node's length in bytes when it prints on one line of at most max_size bytes, and
// max_size + 1 otherwise. Callers therefore test for size <= max_size and must not take a larger
// value as a true length. Results are kept in sizes_ by node, and a stored one is returned
// whatever max_size is passed.
int Printer::NodeSize(const Node* node, int max_size) {
  if (auto it = sizes_.find(node); it != sizes_.end()) return it->second;
  int size = max_size + 1;
  // The "does not fit" answer is stored before the nested Printer is built from sizes_, so if that
  // printer asks for the same node it finds an entry instead of starting to measure again.
  sizes_[node] = size;
  Printer sub(lines_, nullptr, true, sizes_);
  sub.PrintSubtree(node);
  std::string text = TrimOutput(sub.output());
  // A line break anywhere in the trimmed text means the node does not fit, however short it is.
  if (static_cast<int>(text.size()) <= max_size && text.find('\n') == std::string::npos) {
    size = static_cast<int>(text.size());
    sizes_[node] = size;
  }
  return size;
}

int Printer::NumLines(const Node* node) const {
  Pos from = NodePos(node);
  Pos to = NodeEnd(node);
  if (from >= 0 && to >= 0) return LineFor(to) - LineFor(from) + 1;
  return kInfinity;
}

// Passes kNoPos for both neighbours, so ExprList has no preceding token to break after and
// measures no sizes for alignment. With indent false the caller has to supply the indentation of
// continuation lines itself.
void Printer::IdentList(const std::vector<Ident*>& list, bool indent) {
  std::vector<Node*> xlist(list.begin(), list.end());
  ExprList(kNoPos, xlist, 1, indent ? 0 : kNoIndent, kNoPos);
}

// Prints a comma-separated list between the tokens at prev0 and next0. ws holds an indent that is
// still owed: the first Linebreak that really breaks sends it, and ws then becomes kIgnore. That
// change is what the end of the function tests, so indent and unindent stay in balance whether the
// list broke or not. With kNoIndent in mode, neither is sent. An empty list prints nothing.
void Printer::ExprList(Pos prev0, const std::vector<Node*>& list, int depth, int mode, Pos next0) {
  if (list.empty()) return;
  Position prev = PosFor(prev0);
  Position next = PosFor(next0);
  int line = LineFor(NodePos(list.front()));
  int end_line = LineFor(NodeEnd(list.back()));

  // The short route also needs the preceding token on the same line, so a list given without prev0
  // takes the long route even if it fits on one line.
  if (prev.valid() && prev.line == line && line == end_line) {
    // All on one line.
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) {
        PrintPos(NodePos(list[i]));
        PrintTok(Tok::kComma);
        PrintWs(Ws::kBlank);
      }
      Expr0(list[i], depth);
    }
    return;
  }

  // The list spans lines: the source's line breaks guide the layout.
  Ws ws = (mode & kNoIndent) == 0 ? Ws::kIndent : Ws::kIgnore;
  int prev_break = -1;
  // A list that starts on a later line than its opening token begins with a section break, which
  // keeps its columns apart from whatever was printed before. prev_break then records that element
  // 0 has a break in front of it.
  if (prev.valid() && prev.line < line && Linebreak(line, 0, ws, true) > 0) {
    ws = Ws::kIgnore;
    prev_break = 0;
  }

  int size = 0;
  double lnsum = 0;
  int count = 0;
  int prev_line = prev.line;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Node* x = list[i];
    line = LineFor(NodePos(x));

    // Key-value pairs align their values in a column unless a key's size
    // is far from the others' (measured against their geometric mean).
    bool use_ff = true;
    int prev_size = size;
    constexpr int kLineMax = 1000000;
    size = NodeSize(x, kLineMax);
    bool is_pair = x->kind == NodeKind::kKeyValueExpr;
    // From here on size is the length used for alignment: the key's for a pair, the whole
    // element's otherwise. It is 0 for an element that takes several lines or when a neighbour
    // position is missing, and 0 keeps the element out of the mean and out of the columns.
    if (size <= kLineMax && prev.valid() && next.valid()) {
      if (is_pair) size = NodeSize(As<KeyValueExpr>(x)->key, kLineMax);
    } else {
      size = 0;
    }
    if (prev_size > 0 && size > 0) {
      constexpr int kSmallSize = 40;
      // Two neighbours of at most 40 bytes stay aligned whatever their ratio. The test for count
      // being 0 also protects the division by count below.
      if (count == 0 || (prev_size <= kSmallSize && size <= kSmallSize)) {
        use_ff = false;
      } else {
        constexpr double kRatio = 2.5;
        // At a ratio of exactly 2.5 or 0.4 (keys of 50 bytes after one of
        // 20, or the other way round) the outcome hangs on the last bit of
        // exp(), where the C library and the Go toolchain differ now and
        // then; everywhere else the two agree.
        double geomean = std::exp(lnsum / count);
        // The mean covers the sizes since the last reset. After keys of 20 and 45 bytes it is
        // sqrt(20 * 45) = 30, so a key of 80 has ratio 2.67 and starts a new section, while one of
        // 70 has ratio 2.33 and stays in the column.
        double ratio = static_cast<double>(size) / geomean;
        use_ff = kRatio * ratio <= 1 || kRatio <= ratio;
      }
    }

    bool needs_linebreak = 0 < prev_line && prev_line < line;
    if (i > 0) {
      // On the same line the comma takes the position of the element after it. Before a line break
      // it does not, since that position already belongs to the next line.
      if (!needs_linebreak) PrintPos(NodePos(x));
      PrintTok(Tok::kComma);
      bool needs_blank = true;
      if (needs_linebreak) {
        // prev_break is the index of the last element that had a break in front of it. If that is
        // not the element just before this one, the previous line held several elements and its
        // cells cannot line up with a single one, so a new section starts. For example, breaks
        // before elements 0 and 2 give 0 + 1 < 2.
        int nbreaks = Linebreak(line, 0, ws, use_ff || prev_break + 1 < static_cast<int>(i));
        if (nbreaks > 0) {
          ws = Ws::kIgnore;
          prev_break = static_cast<int>(i);
          needs_blank = false;
        }
        // More than one break means a new section or an empty line, so sizes from before it must
        // not influence the mean any longer.
        if (nbreaks > 1) {
          lnsum = 0;
          count = 0;
        }
      }
      if (needs_blank) PrintWs(Ws::kBlank);
    }

    // Only a pair that starts its own line and fits on it gets a vtab between key and value. Other
    // pairs go through Expr0 and get a plain blank after the colon.
    if (list.size() > 1 && is_pair && size > 0 && needs_linebreak) {
      auto* pair = As<KeyValueExpr>(x);
      Expr(pair->key);
      PrintPos(pair->colon);
      PrintTok(Tok::kColon);
      PrintWs(Ws::kVtab);
      Expr(pair->value);
    } else {
      Expr0(x, depth);
    }

    if (size > 0) {
      lnsum += std::log(static_cast<double>(size));
      ++count;
    }
    // The start line, not the end line: an element that begins on the
    // line where a multi-line one ends still counts as on a new line, so
    // its comma comes first and its key keeps the column.
    prev_line = line;
  }

  // Go inserts a semicolon at a line end after an operand, so a closing token on its own line
  // needs the comma before it for the code to parse. The unindent precedes the formfeed to put
  // that token back at the outer level.
  if ((mode & kCommaTerm) != 0 && next.valid() && pos_.line < next.line) {
    // A closing token on a later line gets a trailing comma.
    PrintTok(Tok::kComma);
    if (ws == Ws::kIgnore && (mode & kNoIndent) == 0) PrintWs(Ws::kUnindent);
    PrintWs(Ws::kFormfeed);
    return;
  }
  if (ws == Ws::kIgnore && (mode & kNoIndent) == 0) PrintWs(Ws::kUnindent);
}

// Prints a parenthesised parameter, result or receiver list and follows the source's line breaks
// with the same owed-indent scheme as ExprList. Here prev_line is the line where the previous type
// ends, so a parameter that begins on the line where a multi-line type closes does not get a new
// line.
void Printer::Parameters(const FieldList* fields) {
  PrintPos(fields->opening);
  PrintTok(Tok::kLparen);
  if (!fields->list.empty()) {
    int prev_line = LineFor(fields->opening);
    Ws ws = Ws::kIndent;
    for (std::size_t i = 0; i < fields->list.size(); ++i) {
      const Field* par = fields->list[i];
      int par_line_beg = LineFor(NodePos(par));
      int par_line_end = LineFor(NodeEnd(par->type));
      bool needs_linebreak = 0 < prev_line && prev_line < par_line_beg;
      if (i > 0) {
        if (!needs_linebreak) PrintPos(NodePos(par));
        PrintTok(Tok::kComma);
      }
      if (needs_linebreak && Linebreak(par_line_beg, 0, ws, true) > 0) {
        ws = Ws::kIgnore;
      } else if (i > 0) {
        PrintWs(Ws::kBlank);
      }
      if (!par->names.empty()) {
        // The names may indent their own continuation lines only while this list has not sent its
        // indent yet; otherwise they would be indented twice.
        IdentList(par->names, ws == Ws::kIndent);
        PrintWs(Ws::kBlank);
      }
      Expr(StripParensAlways(par->type));
      prev_line = par_line_end;
    }
    // When the closing parenthesis stands on a later line than the last type, it keeps its own
    // line and the list needs a trailing comma, as in ExprList.
    if (int closing = LineFor(fields->closing); 0 < prev_line && prev_line < closing) {
      PrintTok(Tok::kComma);
      Linebreak(closing, 0, Ws::kIgnore, true);
    }
    if (ws == Ws::kIgnore) PrintWs(Ws::kUnindent);
  }
  PrintPos(fields->closing);
  PrintTok(Tok::kRparen);
}

// Prints everything after the name or the func keyword. Missing parameters still give "()". A
// single unnamed result loses its parentheses, so func() (int) becomes func() int, while named or
// multiple results keep them through Parameters.
void Printer::Signature(const FuncType* sig) {
  if (sig->params != nullptr) {
    Parameters(sig->params);
  } else {
    PrintTok(Tok::kLparen);
    PrintTok(Tok::kRparen);
  }
  const FieldList* res = sig->results;
  if (res == nullptr || res->list.empty()) return;
  PrintWs(Ws::kBlank);
  if (res->list.size() == 1 && res->list.front()->names.empty()) {
    Expr(StripParensAlways(res->list.front()->type));
    return;
  }
  Parameters(res);
}

// Accepts exactly one field without tag or comment. Names count as 1 in total, however long they
// are, so the type may take 29 bytes beside a name and 30 without one.
bool Printer::IsOneLineFieldList(const std::vector<Field*>& list) {
  if (list.size() != 1) return false;
  const Field* f = list.front();
  if (f->tag != nullptr || f->comment != nullptr) return false;
  constexpr int kMaxSize = 30;
  int names_size = IdentListSize(f->names, kMaxSize);
  if (names_size > 0) names_size = 1;
  int type_size = NodeSize(f->type, kMaxSize);
  return names_size + type_size <= kMaxSize;
}

// Chooses between three forms: "{}" for an empty list, "{ x int }" for one short field, and one
// field per line. The first two need both braces on one source line and no comment before the
// closing brace. In an interface, an entry with a name must have a FuncType as its type, because
// it is printed as name plus signature without func.
void Printer::FieldListNode(const FieldList* fields, bool is_struct) {
  Pos lbrace = fields->opening;
  const std::vector<Field*>& list = fields->list;
  Pos rbrace = fields->closing;
  bool has_comments = CommentBefore(PosFor(rbrace));
  bool src_is_one_line = lbrace >= 0 && rbrace >= 0 && LineFor(lbrace) == LineFor(rbrace);

  if (!has_comments && src_is_one_line) {
    if (list.empty()) {
      PrintPos(lbrace);
      PrintTok(Tok::kLbrace);
      PrintPos(rbrace);
      PrintTok(Tok::kRbrace);
      return;
    }
    if (IsOneLineFieldList(list)) {
      PrintPos(lbrace);
      PrintTok(Tok::kLbrace);
      PrintWs(Ws::kBlank);
      const Field* f = list.front();
      if (is_struct) {
        for (std::size_t i = 0; i < f->names.size(); ++i) {
          if (i > 0) {
            PrintTok(Tok::kComma);
            PrintWs(Ws::kBlank);
          }
          Expr(f->names[i]);
        }
        if (!f->names.empty()) PrintWs(Ws::kBlank);
        Expr(f->type);
      } else if (!f->names.empty()) {
        Expr(f->names.front());
        Signature(As<FuncType>(f->type));
      } else {
        Expr(f->type);
      }
      PrintWs(Ws::kBlank);
      PrintPos(rbrace);
      PrintTok(Tok::kRbrace);
      return;
    }
  }

  PrintWs(Ws::kBlank);
  PrintPos(lbrace);
  PrintTok(Tok::kLbrace);
  PrintWs(Ws::kIndent);
  // An empty list without comments skips this break; the formfeed before the closing brace is then
  // the only one.
  if (has_comments || !list.empty()) PrintWs(Ws::kFormfeed);

  if (is_struct) {
    // A lone field has nothing to align with, so a plain blank replaces the column separator.
    Ws sep = list.size() == 1 ? Ws::kBlank : Ws::kVtab;
    int line = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Field* f = list[i];
      // When the previous field ran over several output lines, a new section starts so that its
      // cells do not widen the columns of the fields after it. The minimum of 1 puts fields that
      // shared a source line on separate lines.
      if (i > 0) Linebreak(LineFor(NodePos(f)), 1, Ws::kIgnore, LinesFrom(line) > 0);
      // Counts the cells still to be skipped before a trailing comment. A name with its type fills
      // two cells and leaves 1, an embedded type fills one and leaves 2, so comments of both kinds
      // end up in the same column.
      int extra_tabs = 0;
      RecordLine(&line);
      if (!f->names.empty()) {
        IdentList(f->names, false);
        PrintWs(sep);
        Expr(f->type);
        extra_tabs = 1;
      } else {
        Expr(f->type);
        extra_tabs = 2;
      }
      if (f->tag != nullptr) {
        PrintWs(sep);
        Expr(f->tag);
        extra_tabs = 0;
      }
      if (f->comment != nullptr) {
        for (; extra_tabs > 0; --extra_tabs) PrintWs(sep);
      }
    }
  } else {
    int line = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Field* f = list[i];
      if (i > 0) Linebreak(LineFor(NodePos(f)), 1, Ws::kIgnore, LinesFrom(line) > 0);
      RecordLine(&line);
      if (!f->names.empty()) {
        Expr(f->names.front());
        Signature(As<FuncType>(f->type));
      } else {
        Expr(f->type);
      }
    }
  }
  PrintWs(Ws::kUnindent);
  PrintWs(Ws::kFormfeed);
  PrintPos(rbrace);
  PrintTok(Tok::kRbrace);
}

// Precedence decides on parentheses, cutoff on blanks: an operator binding more weakly than cutoff
// gets blanks around it, a tighter one is printed without. The cutoff comes from the surrounding
// expression and its depth, so a + b*c can show the grouping through its spacing.
void Printer::BinaryExprNode(const BinaryExpr* x, int prec1, int cutoff, int depth) {
  int prec = Precedence(x->op);
  if (prec < prec1) {
    // Only trees built by hand need these; the parser keeps parentheses.
    PrintTok(Tok::kLparen);
    Expr0(x, ReduceDepth(depth));
    PrintTok(Tok::kRparen);
    return;
  }
  bool print_blank = prec < cutoff;
  Ws ws = Ws::kIndent;
  Expr1(x->x, prec, depth + DiffPrec(x->x, prec));
  if (print_blank) PrintWs(Ws::kBlank);
  int xline = pos_.line;
  int yline = LineFor(NodePos(x->y));
  PrintPos(x->op_pos);
  PrintTok(x->op);
  // The operator stays at the end of the line and the break comes after it, since Go would insert
  // a semicolon after an operand at a line end. At least one break is kept, and it also replaces
  // the blank.
  if (xline != yline && xline > 0 && yline > 0) {
    if (Linebreak(yline, 1, ws, true) > 0) {
      ws = Ws::kIgnore;
      print_blank = false;
    }
  }
  if (print_blank) PrintWs(Ws::kBlank);
  // The right side is printed with prec + 1, so a right operand of equal precedence gets
  // parentheses: a hand-built a - (b - c) keeps its meaning. The left side uses prec and needs
  // none.
  Expr1(x->y, prec + 1, depth + 1);
  if (ws == Ws::kIgnore) PrintWs(Ws::kUnindent);
}

// Returns true if the selector went onto a new line. With is_method set the indent is then still
// open and the caller must send the unindent; CallExprNode does so after the arguments, so that
// these are indented along with the method name.
bool Printer::SelectorExprNode(const SelectorExpr* x, int depth, bool is_method) {
  Expr1(x->x, kHighestPrec, depth);
  PrintTok(Tok::kPeriod);
  if (int line = LineFor(NodePos(x->sel)); pos_.valid() && pos_.line < line) {
    PrintWs(Ws::kIndent);
    PrintWs(Ws::kNewline);
    PrintPos(NodePos(x->sel));
    PrintIdent(x->sel);
    if (!is_method) PrintWs(Ws::kUnindent);
    return true;
  }
  PrintPos(NodePos(x->sel));
  PrintIdent(x->sel);
  return false;
}

bool Printer::PossibleSelectorExpr(const Node* expr, int prec1, int depth) {
  if (expr->kind == NodeKind::kSelectorExpr) {
    return SelectorExprNode(As<SelectorExpr>(expr), depth, true);
  }
  Expr1(expr, prec1, depth);
  return false;
}

// Prints any expression. prec1 is the precedence the context demands; a binary, unary or star
// expression that binds more weakly is put in parentheses. depth grows with nesting and steers how
// tightly binary operators are spaced. A kind without a case prints nothing beyond its position.
void Printer::Expr1(const Node* expr, int prec1, int depth) {
  PrintPos(NodePos(expr));
  switch (expr->kind) {
    case NodeKind::kIdent:
      PrintIdent(As<Ident>(expr));
      break;
    case NodeKind::kBinaryExpr:
      BinaryExprNode(As<BinaryExpr>(expr), prec1, BinaryCutoff(As<BinaryExpr>(expr), depth), depth);
      break;
    case NodeKind::kKeyValueExpr: {
      auto* x = As<KeyValueExpr>(expr);
      Expr(x->key);
      PrintPos(x->colon);
      PrintTok(Tok::kColon);
      PrintWs(Ws::kBlank);
      Expr(x->value);
      break;
    }
    case NodeKind::kStarExpr: {
      auto* x = As<StarExpr>(expr);
      if (kUnaryPrec < prec1) {
        PrintTok(Tok::kLparen);
        PrintTok(Tok::kMul);
        Expr(x->x);
        PrintTok(Tok::kRparen);
      } else {
        PrintTok(Tok::kMul);
        Expr(x->x);
      }
      break;
    }
    case NodeKind::kUnaryExpr: {
      auto* x = As<UnaryExpr>(expr);
      if (kUnaryPrec < prec1) {
        PrintTok(Tok::kLparen);
        Expr(x);
        PrintTok(Tok::kRparen);
      } else {
        PrintTok(x->op);
        if (x->op == Tok::kRange) PrintWs(Ws::kBlank);
        Expr1(x->x, kUnaryPrec, depth);
      }
      break;
    }
    case NodeKind::kBasicLit:
      PrintLit(As<BasicLit>(expr));
      break;
    case NodeKind::kFuncLit: {
      auto* x = As<FuncLit>(expr);
      PrintPos(NodePos(x->type));
      PrintTok(Tok::kFunc);
      // Taken after the token is printed, less the 4 characters of "func", so it is the column
      // where the literal starts. DistanceFrom later subtracts it to get the header's width.
      int start_col = out_.column - 4;
      Signature(x->type);
      FuncBody(DistanceFrom(NodePos(x->type), start_col), Ws::kBlank, x->body);
      break;
    }
    case NodeKind::kParenExpr: {
      auto* x = As<ParenExpr>(expr);
      // Of directly nested parentheses only the innermost pair is printed, so ((x)) becomes (x).
      if (x->x->kind == NodeKind::kParenExpr) {
        Expr0(x->x, depth);
      } else {
        PrintTok(Tok::kLparen);
        Expr0(x->x, ReduceDepth(depth));
        PrintPos(x->rparen);
        PrintTok(Tok::kRparen);
      }
      break;
    }
    case NodeKind::kSelectorExpr:
      SelectorExprNode(As<SelectorExpr>(expr), depth, false);
      break;
    case NodeKind::kTypeAssertExpr: {
      auto* x = As<TypeAssertExpr>(expr);
      Expr1(x->x, kHighestPrec, depth);
      PrintTok(Tok::kPeriod);
      PrintPos(x->lparen);
      PrintTok(Tok::kLparen);
      if (x->type != nullptr) {
        Expr(x->type);
      } else {
        // A missing type stands for the x.(type) form of a type switch.
        PrintTok(Tok::kType);
      }
      PrintPos(x->rparen);
      PrintTok(Tok::kRparen);
      break;
    }
    case NodeKind::kIndexExpr: {
      auto* x = As<IndexExpr>(expr);
      Expr1(x->x, kHighestPrec, 1);
      PrintPos(x->lbrack);
      PrintTok(Tok::kLbrack);
      Expr0(x->index, depth + 1);
      PrintPos(x->rbrack);
      PrintTok(Tok::kRbrack);
      break;
    }
    case NodeKind::kSliceExpr:
      SliceExprNode(As<SliceExpr>(expr), depth);
      break;
    case NodeKind::kCallExpr:
      CallExprNode(As<CallExpr>(expr), depth);
      break;
    case NodeKind::kCompositeLit: {
      auto* x = As<CompositeLit>(expr);
      if (x->type != nullptr) Expr1(x->type, kHighestPrec, depth);
      ++level_;
      PrintPos(x->lbrace);
      PrintTok(Tok::kLbrace);
      ExprList(x->lbrace, x->elts, 1, kCommaTerm, x->rbrace);
      int mode = kNoExtraLinebreak;
      if (!x->elts.empty()) mode |= kNoExtraBlank;
      // The indent and unindent cancel out, but give a comment standing alone between the braces
      // the right level. The same mode is passed before and after the brace and has to stay
      // paired.
      PrintWs(Ws::kIndent);
      PrintWs(Ws::kUnindent);
      PrintMode(mode);
      PrintPos(x->rbrace);
      PrintTok(Tok::kRbrace);
      PrintMode(mode);
      --level_;
      break;
    }
    case NodeKind::kEllipsis: {
      auto* x = As<Ellipsis>(expr);
      PrintTok(Tok::kEllipsis);
      if (x->elt != nullptr) Expr(x->elt);
      break;
    }
    case NodeKind::kArrayType: {
      auto* x = As<ArrayType>(expr);
      PrintTok(Tok::kLbrack);
      if (x->len != nullptr) Expr(x->len);
      PrintTok(Tok::kRbrack);
      Expr(x->elt);
      break;
    }
    case NodeKind::kStructType:
      PrintTok(Tok::kStruct);
      FieldListNode(As<StructType>(expr)->fields, true);
      break;
    case NodeKind::kFuncType:
      PrintTok(Tok::kFunc);
      Signature(As<FuncType>(expr));
      break;
    case NodeKind::kInterfaceType:
      PrintTok(Tok::kInterface);
      FieldListNode(As<InterfaceType>(expr)->methods, false);
      break;
    case NodeKind::kMapType: {
      auto* x = As<MapType>(expr);
      PrintTok(Tok::kMap);
      PrintTok(Tok::kLbrack);
      Expr(x->key);
      PrintTok(Tok::kRbrack);
      Expr(x->value);
      break;
    }
    case NodeKind::kChanType: {
      auto* x = As<ChanType>(expr);
      switch (x->dir) {
        case ChanDir::kBoth:
          PrintTok(Tok::kChan);
          break;
        case ChanDir::kRecv:
          PrintTok(Tok::kArrow);
          PrintTok(Tok::kChan);
          break;
        case ChanDir::kSend:
          PrintTok(Tok::kChan);
          PrintPos(x->arrow);
          PrintTok(Tok::kArrow);
          break;
      }
      PrintWs(Ws::kBlank);
      Expr(x->value);
      break;
    }
    default:
      break;
  }
}

void Printer::SliceExprNode(const SliceExpr* x, int depth) {
  Expr1(x->x, kHighestPrec, 1);
  PrintPos(x->lbrack);
  PrintTok(Tok::kLbrack);
  std::vector<const Node*> indices{x->low, x->high};
  if (x->max != nullptr) indices.push_back(x->max);
  bool needs_blanks = false;
  // Blanks around the colon appear only at the outer level, with at least two indices present and
  // one of them a binary expression. So x[a+1 : b] gets them, while x[a+1:] and x[a:b] do not.
  if (depth <= 1) {
    int index_count = 0;
    bool has_binaries = false;
    for (const Node* index : indices) {
      if (index != nullptr) {
        ++index_count;
        if (IsBinary(index)) has_binaries = true;
      }
    }
    needs_blanks = index_count > 1 && has_binaries;
  }
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i > 0) {
      if (indices[i - 1] != nullptr && needs_blanks) PrintWs(Ws::kBlank);
      PrintTok(Tok::kColon);
      if (indices[i] != nullptr && needs_blanks) PrintWs(Ws::kBlank);
    }
    if (indices[i] != nullptr) Expr0(indices[i], depth + 1);
  }
  PrintPos(x->rbrack);
  PrintTok(Tok::kRbrack);
}

void Printer::CallExprNode(const CallExpr* x, int depth) {
  if (x->args.size() > 1) ++depth;
  bool was_indented;
  // A conversion to a function type needs parentheses around the type; without them the argument
  // list would read as part of the signature.
  if (x->fun->kind == NodeKind::kFuncType) {
    PrintTok(Tok::kLparen);
    was_indented = PossibleSelectorExpr(x->fun, kHighestPrec, depth);
    PrintTok(Tok::kRparen);
  } else {
    was_indented = PossibleSelectorExpr(x->fun, kHighestPrec, depth);
  }
  PrintPos(x->lparen);
  PrintTok(Tok::kLparen);
  // With a spread argument the list must not add its own trailing comma, because the comma belongs
  // after the "..." and is added here when the closing parenthesis is on a later line.
  if (x->ellipsis >= 0) {
    ExprList(x->lparen, x->args, depth, 0, x->ellipsis);
    PrintPos(x->ellipsis);
    PrintTok(Tok::kEllipsis);
    if (x->rparen >= 0 && LineFor(x->ellipsis) < LineFor(x->rparen)) {
      PrintTok(Tok::kComma);
      PrintWs(Ws::kFormfeed);
    }
  } else {
    ExprList(x->lparen, x->args, depth, kCommaTerm, x->rparen);
  }
  PrintPos(x->rparen);
  PrintTok(Tok::kRparen);
  if (was_indented) PrintWs(Ws::kUnindent);
}

// Prints statements one per line. nindent is 0 for the bodies of switch and select, whose clauses
// stay at the level of the keyword and each start a new section. Empty statements are dropped and
// not counted in i.
void Printer::StmtList(const std::vector<Node*>& list, int nindent, bool next_is_rbrace) {
  if (nindent > 0) PrintWs(Ws::kIndent);
  int line = 0;
  int i = 0;
  for (const Node* s : list) {
    if (s->kind == NodeKind::kEmptyStmt) continue;
    // At the very start of the output, as when a clause is printed alone, there is no line to
    // break from.
    if (!output_.empty()) {
      Linebreak(LineFor(NodePos(s)), 1, Ws::kIgnore, i == 0 || nindent == 0 || LinesFrom(line) > 0);
    }
    RecordLine(&line);
    Stmt(s, next_is_rbrace && i == static_cast<int>(list.size()) - 1);
    // Each label takes an output line of its own. Moving line past them makes LinesFrom measure
    // only the labelled statement, so a label alone does not make it look like a multi-line one.
    for (const Node* t = s; t->kind == NodeKind::kLabeledStmt; t = As<LabeledStmt>(t)->stmt) {
      ++line;
    }
    ++i;
  }
  if (nindent > 0) PrintWs(Ws::kUnindent);
}

void Printer::Block(const BlockStmt* b, int nindent) {
  PrintPos(b->lbrace);
  PrintTok(Tok::kLbrace);
  StmtList(b->list, nindent, true);
  Linebreak(LineFor(b->rbrace), 1, Ws::kIgnore, true);
  PrintPos(b->rbrace);
  PrintTok(Tok::kRbrace);
}

// Without init and post no semicolon is printed. Otherwise the semicolons are required even around
// absent parts: a for clause gets both, an if or switch gets the one after init. needs_blank
// tracks whether something was printed last, so that the opening brace gets exactly one blank.
void Printer::ControlClause(bool is_for, const Node* init, const Node* expr, const Node* post) {
  PrintWs(Ws::kBlank);
  bool needs_blank = false;
  if (init == nullptr && post == nullptr) {
    if (expr != nullptr) {
      Expr(StripParens(expr));
      needs_blank = true;
    }
  } else {
    if (init != nullptr) Stmt(init, false);
    PrintTok(Tok::kSemicolon);
    PrintWs(Ws::kBlank);
    if (expr != nullptr) {
      Expr(StripParens(expr));
      needs_blank = true;
    }
    if (is_for) {
      PrintTok(Tok::kSemicolon);
      PrintWs(Ws::kBlank);
      needs_blank = false;
      if (post != nullptr) {
        Stmt(post, false);
        needs_blank = true;
      }
    }
  }
  if (needs_blank) PrintWs(Ws::kBlank);
}

// Tells whether a return list needs an indent around it as a whole: true if an element starts on a
// later line than the previous one ends, or if at least two elements span lines. A single
// multi-line element, such as one function literal after an error value, gives false and stays
// unindented.
bool Printer::IndentList(const std::vector<Node*>& list) const {
  if (list.size() < 2) return false;
  int b = LineFor(NodePos(list.front()));
  int e = LineFor(NodeEnd(list.back()));
  if (!(0 < b && b < e)) return false;
  int n = 0;
  int line = b;
  for (const Node* x : list) {
    int xb = LineFor(NodePos(x));
    int xe = LineFor(NodeEnd(x));
    if (line < xb) return true;
    if (xb < xe) ++n;
    line = xe;
  }
  return n > 1;
}

void Printer::Stmt(const Node* stmt, bool next_is_rbrace) {
  PrintPos(NodePos(stmt));
  switch (stmt->kind) {
    case NodeKind::kDeclStmt:
      GenDeclNode(As<DeclStmt>(stmt)->decl);
      break;
    case NodeKind::kEmptyStmt:
      break;
    case NodeKind::kLabeledStmt: {
      auto* s = As<LabeledStmt>(stmt);
      PrintWs(Ws::kUnindent);
      Expr(s->label);
      PrintPos(s->colon);
      PrintTok(Tok::kColon);
      PrintWs(Ws::kIndent);
      // Before a closing brace a label may stand alone. Elsewhere the empty statement is printed
      // as an explicit semicolon on its own line, so that the label does not attach to the
      // statement that follows.
      if (s->stmt->kind == NodeKind::kEmptyStmt) {
        if (!next_is_rbrace) {
          PrintWs(Ws::kNewline);
          PrintPos(As<EmptyStmt>(s->stmt)->semicolon);
          PrintTok(Tok::kSemicolon);
          break;
        }
      } else {
        Linebreak(LineFor(NodePos(s->stmt)), 1, Ws::kIgnore, true);
      }
      Stmt(s->stmt, next_is_rbrace);
      break;
    }
    case NodeKind::kExprStmt:
      Expr0(As<ExprStmt>(stmt)->x, 1);
      break;
    case NodeKind::kSendStmt: {
      auto* s = As<SendStmt>(stmt);
      Expr0(s->chan, 1);
      PrintWs(Ws::kBlank);
      PrintPos(s->arrow);
      PrintTok(Tok::kArrow);
      PrintWs(Ws::kBlank);
      Expr0(s->value, 1);
      break;
    }
    case NodeKind::kIncDecStmt: {
      auto* s = As<IncDecStmt>(stmt);
      Expr0(s->x, 2);
      PrintPos(s->tok_pos);
      PrintTok(s->tok);
      break;
    }
    case NodeKind::kAssignStmt: {
      auto* s = As<AssignStmt>(stmt);
      // With several values on both sides, the greater depth gives tighter operators, which keeps
      // the commas visible as the main separators.
      int depth = s->lhs.size() > 1 && s->rhs.size() > 1 ? 2 : 1;
      ExprList(NodePos(s), s->lhs, depth, 0, s->tok_pos);
      PrintWs(Ws::kBlank);
      PrintPos(s->tok_pos);
      PrintTok(s->tok);
      PrintWs(Ws::kBlank);
      ExprList(s->tok_pos, s->rhs, depth, 0, kNoPos);
      break;
    }
    case NodeKind::kGoStmt:
    case NodeKind::kDeferStmt:
      PrintTok(stmt->kind == NodeKind::kGoStmt ? Tok::kGo : Tok::kDefer);
      PrintWs(Ws::kBlank);
      Expr(As<CallStmt>(stmt)->call);
      break;
    case NodeKind::kReturnStmt: {
      auto* s = As<ReturnStmt>(stmt);
      PrintTok(Tok::kReturn);
      if (!s->results.empty()) {
        PrintWs(Ws::kBlank);
        if (IndentList(s->results)) {
          PrintWs(Ws::kIndent);
          // The indent is sent here for the whole list, so ExprList must get kNoIndent or its
          // first line break would add a second level.
          ExprList(kNoPos, s->results, 1, kNoIndent, kNoPos);
          PrintWs(Ws::kUnindent);
        } else {
          ExprList(kNoPos, s->results, 1, 0, kNoPos);
        }
      }
      break;
    }
    case NodeKind::kBranchStmt: {
      auto* s = As<BranchStmt>(stmt);
      PrintTok(s->tok);
      if (s->label != nullptr) {
        PrintWs(Ws::kBlank);
        Expr(s->label);
      }
      break;
    }
    case NodeKind::kBlockStmt:
      Block(As<BlockStmt>(stmt), 1);
      break;
    case NodeKind::kIfStmt: {
      auto* s = As<IfStmt>(stmt);
      PrintTok(Tok::kIf);
      ControlClause(false, s->init, s->cond, nullptr);
      Block(s->body, 1);
      if (s->else_stmt != nullptr) {
        PrintWs(Ws::kBlank);
        PrintTok(Tok::kElse);
        PrintWs(Ws::kBlank);
        Stmt(s->else_stmt, next_is_rbrace);
      }
      break;
    }
    case NodeKind::kCaseClause: {
      auto* s = As<CaseClause>(stmt);
      if (!s->list.empty()) {
        PrintTok(Tok::kCase);
        PrintWs(Ws::kBlank);
        ExprList(NodePos(s), s->list, 1, 0, s->colon);
      } else {
        PrintTok(Tok::kDefault);
      }
      PrintPos(s->colon);
      PrintTok(Tok::kColon);
      StmtList(s->body, 1, next_is_rbrace);
      break;
    }
    case NodeKind::kSwitchStmt: {
      auto* s = As<SwitchStmt>(stmt);
      PrintTok(Tok::kSwitch);
      ControlClause(false, s->init, s->tag, nullptr);
      Block(s->body, 0);
      break;
    }
    case NodeKind::kTypeSwitchStmt: {
      auto* s = As<TypeSwitchStmt>(stmt);
      PrintTok(Tok::kSwitch);
      if (s->init != nullptr) {
        PrintWs(Ws::kBlank);
        Stmt(s->init, false);
        PrintTok(Tok::kSemicolon);
      }
      PrintWs(Ws::kBlank);
      Stmt(s->assign, false);
      PrintWs(Ws::kBlank);
      Block(s->body, 0);
      break;
    }
    case NodeKind::kCommClause: {
      auto* s = As<CommClause>(stmt);
      if (s->comm != nullptr) {
        PrintTok(Tok::kCase);
        PrintWs(Ws::kBlank);
        Stmt(s->comm, false);
      } else {
        PrintTok(Tok::kDefault);
      }
      PrintPos(s->colon);
      PrintTok(Tok::kColon);
      StmtList(s->body, 1, next_is_rbrace);
      break;
    }
    case NodeKind::kSelectStmt: {
      auto* s = As<SelectStmt>(stmt);
      PrintTok(Tok::kSelect);
      PrintWs(Ws::kBlank);
      const BlockStmt* body = s->body;
      // An empty select stays on one line as "select {}" unless a comment has to go between the
      // braces.
      if (body->list.empty() && !CommentBefore(PosFor(body->rbrace))) {
        PrintPos(body->lbrace);
        PrintTok(Tok::kLbrace);
        PrintPos(body->rbrace);
        PrintTok(Tok::kRbrace);
      } else {
        Block(body, 0);
      }
      break;
    }
    case NodeKind::kForStmt: {
      auto* s = As<ForStmt>(stmt);
      PrintTok(Tok::kFor);
      ControlClause(true, s->init, s->cond, s->post);
      Block(s->body, 1);
      break;
    }
    case NodeKind::kRangeStmt: {
      auto* s = As<RangeStmt>(stmt);
      PrintTok(Tok::kFor);
      PrintWs(Ws::kBlank);
      if (s->key != nullptr) {
        Expr(s->key);
        if (s->value != nullptr) {
          PrintPos(NodePos(s->value));
          PrintTok(Tok::kComma);
          PrintWs(Ws::kBlank);
          Expr(s->value);
        }
        PrintWs(Ws::kBlank);
        PrintPos(s->tok_pos);
        PrintTok(s->tok);
        PrintWs(Ws::kBlank);
      }
      PrintTok(Tok::kRange);
      PrintWs(Ws::kBlank);
      Expr(StripParens(s->x));
      PrintWs(Ws::kBlank);
      Block(s->body, 1);
      break;
    }
    default:
      break;
  }
}

// Prints one line of a grouped const or var declaration in up to four cells: names, type, values,
// comment. keep_type leaves an empty type cell, so that the values still line up with entries that
// have a type. extra_tabs starts at 3 and drops by one per cell used; the rest is filled in only
// if a comment follows.
void Printer::ValueEntryNode(const ValueEntry* s, bool keep_type) {
  IdentList(s->names, false);
  int extra_tabs = 3;
  if (s->type != nullptr || keep_type) {
    PrintWs(Ws::kVtab);
    --extra_tabs;
  }
  if (s->type != nullptr) Expr(s->type);
  if (!s->values.empty()) {
    PrintWs(Ws::kVtab);
    PrintTok(Tok::kAssign);
    PrintWs(Ws::kBlank);
    ExprList(kNoPos, s->values, 1, 0, kNoPos);
    --extra_tabs;
  }
  if (s->comment != nullptr) {
    for (; extra_tabs > 0; --extra_tabs) PrintWs(Ws::kVtab);
  }
}

// Handles entries that need no type and value columns: imports, types, and a single const or var.
// n is the number of entries in the group; a type name is followed by a column separator only when
// there are others to align with.
void Printer::EntryNode(const Node* entry, int n, bool do_indent) {
  switch (entry->kind) {
    case NodeKind::kImportEntry: {
      auto* s = As<ImportEntry>(entry);
      if (s->name != nullptr) {
        Expr(s->name);
        PrintWs(Ws::kBlank);
      }
      PrintImportPath(s->path);
      PrintPos(s->end_pos);
      break;
    }
    case NodeKind::kValueEntry: {
      auto* s = As<ValueEntry>(entry);
      IdentList(s->names, do_indent);
      if (s->type != nullptr) {
        PrintWs(Ws::kBlank);
        Expr(s->type);
      }
      if (!s->values.empty()) {
        PrintWs(Ws::kBlank);
        PrintTok(Tok::kAssign);
        PrintWs(Ws::kBlank);
        ExprList(kNoPos, s->values, 1, 0, kNoPos);
      }
      break;
    }
    case NodeKind::kTypeEntry: {
      auto* s = As<TypeEntry>(entry);
      Expr(s->name);
      PrintWs(n == 1 ? Ws::kBlank : Ws::kVtab);
      if (s->assign >= 0) {
        PrintTok(Tok::kAssign);
        PrintWs(Ws::kBlank);
      }
      Expr(s->type);
      break;
    }
    default:
      break;
  }
}

// Rewrites a backquoted path with double quotes and prints any other as it stands. A backquoted
// value must include its closing quote, since the first and last characters are cut off. The new
// text is stored in owned_ so that it outlives this call.
void Printer::PrintImportPath(const BasicLit* path) {
  PrintPos(path->value_pos);
  if (path->value.starts_with('`')) {
    std::string quoted = "\"" + std::string(path->value.substr(1, path->value.size() - 2)) + "\"";
    owned_.push_back(std::move(quoted));
    PrintText(owned_.back(), Tok::kString);
    return;
  }
  PrintLit(path);
}

void Printer::GenDeclNode(const GenDecl* d) {
  PrintPos(d->tok_pos);
  PrintTok(d->tok);
  PrintWs(Ws::kBlank);
  if (d->lparen >= 0 || d->entries.size() > 1) {
    PrintPos(d->lparen);
    PrintTok(Tok::kLparen);
    if (std::size_t n = d->entries.size(); n > 0) {
      PrintWs(Ws::kIndent);
      PrintWs(Ws::kFormfeed);
      int line = 0;
      // Only groups of at least two const or var entries use the cells of ValueEntryNode, and each
      // entry there must be a ValueEntry. KeepTypeColumn looks at the whole group first, because
      // one entry's type cell depends on its neighbours.
      if (n > 1 && (d->tok == Tok::kConst || d->tok == Tok::kVar)) {
        std::vector<bool> keep_type = KeepTypeColumn(d->entries);
        for (std::size_t i = 0; i < n; ++i) {
          const Node* s = d->entries[i];
          if (i > 0) Linebreak(LineFor(NodePos(s)), 1, Ws::kIgnore, LinesFrom(line) > 0);
          RecordLine(&line);
          ValueEntryNode(As<ValueEntry>(s), keep_type[i]);
        }
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          const Node* s = d->entries[i];
          if (i > 0) Linebreak(LineFor(NodePos(s)), 1, Ws::kIgnore, LinesFrom(line) > 0);
          RecordLine(&line);
          EntryNode(s, static_cast<int>(n), false);
        }
      }
      PrintWs(Ws::kUnindent);
      PrintWs(Ws::kFormfeed);
    }
    PrintPos(d->rparen);
    PrintTok(Tok::kRparen);
  } else if (!d->entries.empty()) {
    EntryNode(d->entries.front(), 1, true);
  }
}

// Estimates the width of a body printed on one line, or gives a value above max_size if it must
// not be. Braces on different source lines or more than 5 statements rule it out at once.
// Statements of 10 and 20 bytes give 10 + 2 + 20 = 32, the 2 standing for semicolon and blank,
// plus any comments before the closing brace.
int Printer::BodySize(const BlockStmt* b, int max_size) {
  Pos pos1 = b->lbrace;
  Pos pos2 = b->rbrace;
  if (pos1 >= 0 && pos2 >= 0 && LineFor(pos1) != LineFor(pos2)) return max_size + 1;
  if (b->list.size() > 5) return max_size + 1;
  int body_size = CommentSizeBefore(PosFor(pos2));
  for (std::size_t i = 0; i < b->list.size(); ++i) {
    if (body_size > max_size) break;
    if (i > 0) body_size += 2;
    body_size += NodeSize(b->list[i], max_size);
  }
  return body_size;
}

// Keeps a body on one line when header and body together take at most 100, so a header of 40
// leaves 60 for the body. A null body prints nothing, as for a function declared without one.
void Printer::FuncBody(int header_size, Ws sep, const BlockStmt* b) {
  if (b == nullptr) return;
  // A function literal may stand inside a composite literal, so its body starts again from level
  // 0. Both ways out must put the saved value back.
  int saved_level = level_;
  level_ = 0;
  constexpr int kMaxSize = 100;
  if (header_size + BodySize(b, kMaxSize) <= kMaxSize) {
    PrintWs(sep);
    PrintPos(b->lbrace);
    PrintTok(Tok::kLbrace);
    if (!b->list.empty()) {
      PrintWs(Ws::kBlank);
      for (std::size_t i = 0; i < b->list.size(); ++i) {
        if (i > 0) {
          PrintTok(Tok::kSemicolon);
          PrintWs(Ws::kBlank);
        }
        Stmt(b->list[i], i == b->list.size() - 1);
      }
      PrintWs(Ws::kBlank);
    }
    PrintMode(kNoExtraLinebreak);
    PrintPos(b->rbrace);
    PrintTok(Tok::kRbrace);
    PrintMode(kNoExtraLinebreak);
    level_ = saved_level;
    return;
  }
  // A body over several lines gets a plain blank before its brace even if sep is a vtab, so only
  // one-line bodies take part in column alignment.
  if (sep != Ws::kIgnore) PrintWs(Ws::kBlank);
  Block(b, 1);
  level_ = saved_level;
}

// Gives the width printed since start_out_col, but only while the output is still on the source
// line of start_pos. A header that has moved to another line gives kInfinity, which rules out a
// one-line body.
int Printer::DistanceFrom(Pos start_pos, int start_out_col) const {
  if (start_pos >= 0 && pos_.valid() && PosFor(start_pos).line == pos_.line) {
    return out_.column - start_out_col;
  }
  return kInfinity;
}

void Printer::FuncDeclNode(const FuncDecl* d) {
  PrintPos(NodePos(d));
  PrintTok(Tok::kFunc);
  PrintWs(Ws::kBlank);
  int start_col = out_.column - 5;
  if (d->recv != nullptr) {
    Parameters(d->recv);
    PrintWs(Ws::kBlank);
  }
  Expr(d->name);
  Signature(d->type);
  // The vtab lets the bodies of neighbouring one-line functions line up in a column; function
  // literals pass a blank instead.
  FuncBody(DistanceFrom(NodePos(d), start_col), Ws::kVtab, d->body);
}

void Printer::DeclList(const std::vector<Decl*>& list) {
  Tok tok = Tok::kIllegal;
  for (const Node* d : list) {
    Tok prev = tok;
    tok = DeclToken(d);
    if (!output_.empty()) {
      // A minimum of 2 leaves an empty line wherever the kind of declaration changes or a doc
      // comment precedes it. Declarations of the same kind without docs may stay on adjacent lines
      // if the source has them so. A function over several lines also starts a new section, which
      // separates it from the columns of one-line functions above.
      int min = prev != tok || HasDoc(d) ? 2 : 1;
      Linebreak(LineFor(NodePos(d)), min, Ws::kIgnore, tok == Tok::kFunc && NumLines(d) > 1);
    }
    if (d->kind == NodeKind::kGenDecl) {
      GenDeclNode(As<GenDecl>(d));
    } else {
      FuncDeclNode(As<FuncDecl>(d));
    }
  }
}

}  // namespace plivex::generator::golang::format
