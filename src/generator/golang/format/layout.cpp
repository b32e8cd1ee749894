/*
 * Settles small points of Go layout: blanks around operators, needless parentheses, the spelling
 * of numbers, type columns, and the final cleaning of printed text. BinaryCutoff turns an
 * expression's depth and the findings of WalkBinary into a precedence limit. WalkBinary stores its
 * findings in the node, so operators and operands must not change after the first query.
 * StripParens relies on HasTypedLitOutsideParens, which searches the tree through ForEachChild.
 * The remaining functions work from their arguments alone.
 */
#include "generator/golang/format/layout.h"

#include "generator/golang/format/tabwriter.h"

namespace plivex::generator::golang::format {
namespace {

// Accepts T and pkg.T by following selectors down to the leftmost operand; []T and map types fail.
// In Go only the name form is ambiguous ahead of a block, where the brace after T could be taken
// for the start of the block.
bool IsTypeName(const Node* x) {
  if (x->kind == NodeKind::kIdent) return true;
  if (x->kind == NodeKind::kSelectorExpr) return IsTypeName(As<SelectorExpr>(x)->x);
  return false;
}

// Visits the direct children of the expression and statement nodes that may
// appear inside an expression (function literals included).
template <typename F>
void ForEachChild(const Node* node, F&& f) {
  // Optional parts, such as slice bounds or an absent else, are null and end here, so f can use
  // its argument unchecked.
  auto visit = [&](const Node* child) {
    if (child != nullptr) f(child);
  };
  auto visit_list = [&](const auto& list) {
    for (const Node* child : list) visit(child);
  };
  // A Field is not passed to f itself; its names, type and tag count as direct children of the
  // type node.
  auto visit_fields = [&](const FieldList* list) {
    if (list == nullptr) return;
    for (const Field* field : list->list) {
      visit_list(field->names);
      visit(field->type);
      visit(field->tag);
    }
  };
  // Goes down one level only; recursion is up to f. A node kind without a case counts as a leaf,
  // so a typed literal below it would go unseen and StripParens could remove parentheses that are
  // needed.
  switch (node->kind) {
    case NodeKind::kCompositeLit:
      visit(As<CompositeLit>(node)->type);
      visit_list(As<CompositeLit>(node)->elts);
      break;
    case NodeKind::kFuncLit:
      visit(As<FuncLit>(node)->type);
      visit(As<FuncLit>(node)->body);
      break;
    case NodeKind::kParenExpr:
      visit(As<ParenExpr>(node)->x);
      break;
    case NodeKind::kSelectorExpr:
      visit(As<SelectorExpr>(node)->x);
      visit(As<SelectorExpr>(node)->sel);
      break;
    case NodeKind::kIndexExpr:
      visit(As<IndexExpr>(node)->x);
      visit(As<IndexExpr>(node)->index);
      break;
    case NodeKind::kSliceExpr:
      visit(As<SliceExpr>(node)->x);
      visit(As<SliceExpr>(node)->low);
      visit(As<SliceExpr>(node)->high);
      visit(As<SliceExpr>(node)->max);
      break;
    case NodeKind::kTypeAssertExpr:
      visit(As<TypeAssertExpr>(node)->x);
      visit(As<TypeAssertExpr>(node)->type);
      break;
    case NodeKind::kCallExpr:
      visit(As<CallExpr>(node)->fun);
      visit_list(As<CallExpr>(node)->args);
      break;
    case NodeKind::kStarExpr:
      visit(As<StarExpr>(node)->x);
      break;
    case NodeKind::kUnaryExpr:
      visit(As<UnaryExpr>(node)->x);
      break;
    case NodeKind::kBinaryExpr:
      visit(As<BinaryExpr>(node)->x);
      visit(As<BinaryExpr>(node)->y);
      break;
    case NodeKind::kKeyValueExpr:
      visit(As<KeyValueExpr>(node)->key);
      visit(As<KeyValueExpr>(node)->value);
      break;
    case NodeKind::kArrayType:
      visit(As<ArrayType>(node)->len);
      visit(As<ArrayType>(node)->elt);
      break;
    case NodeKind::kStructType:
      visit_fields(As<StructType>(node)->fields);
      break;
    case NodeKind::kFuncType:
      visit_fields(As<FuncType>(node)->params);
      visit_fields(As<FuncType>(node)->results);
      break;
    case NodeKind::kInterfaceType:
      visit_fields(As<InterfaceType>(node)->methods);
      break;
    case NodeKind::kMapType:
      visit(As<MapType>(node)->key);
      visit(As<MapType>(node)->value);
      break;
    case NodeKind::kChanType:
      visit(As<ChanType>(node)->value);
      break;
    case NodeKind::kEllipsis:
      visit(As<Ellipsis>(node)->elt);
      break;
    case NodeKind::kBlockStmt:
      visit_list(As<BlockStmt>(node)->list);
      break;
    case NodeKind::kExprStmt:
      visit(As<ExprStmt>(node)->x);
      break;
    case NodeKind::kSendStmt:
      visit(As<SendStmt>(node)->chan);
      visit(As<SendStmt>(node)->value);
      break;
    case NodeKind::kIncDecStmt:
      visit(As<IncDecStmt>(node)->x);
      break;
    case NodeKind::kAssignStmt:
      visit_list(As<AssignStmt>(node)->lhs);
      visit_list(As<AssignStmt>(node)->rhs);
      break;
    case NodeKind::kGoStmt:
    case NodeKind::kDeferStmt:
      visit(As<CallStmt>(node)->call);
      break;
    case NodeKind::kReturnStmt:
      visit_list(As<ReturnStmt>(node)->results);
      break;
    case NodeKind::kLabeledStmt:
      visit(As<LabeledStmt>(node)->label);
      visit(As<LabeledStmt>(node)->stmt);
      break;
    case NodeKind::kBranchStmt:
      visit(As<BranchStmt>(node)->label);
      break;
    case NodeKind::kIfStmt:
      visit(As<IfStmt>(node)->init);
      visit(As<IfStmt>(node)->cond);
      visit(As<IfStmt>(node)->body);
      visit(As<IfStmt>(node)->else_stmt);
      break;
    case NodeKind::kCaseClause:
      visit_list(As<CaseClause>(node)->list);
      visit_list(As<CaseClause>(node)->body);
      break;
    case NodeKind::kSwitchStmt:
      visit(As<SwitchStmt>(node)->init);
      visit(As<SwitchStmt>(node)->tag);
      visit(As<SwitchStmt>(node)->body);
      break;
    case NodeKind::kTypeSwitchStmt:
      visit(As<TypeSwitchStmt>(node)->init);
      visit(As<TypeSwitchStmt>(node)->assign);
      visit(As<TypeSwitchStmt>(node)->body);
      break;
    case NodeKind::kCommClause:
      visit(As<CommClause>(node)->comm);
      visit_list(As<CommClause>(node)->body);
      break;
    case NodeKind::kSelectStmt:
      visit(As<SelectStmt>(node)->body);
      break;
    case NodeKind::kForStmt:
      visit(As<ForStmt>(node)->init);
      visit(As<ForStmt>(node)->cond);
      visit(As<ForStmt>(node)->post);
      visit(As<ForStmt>(node)->body);
      break;
    case NodeKind::kRangeStmt:
      visit(As<RangeStmt>(node)->key);
      visit(As<RangeStmt>(node)->value);
      visit(As<RangeStmt>(node)->x);
      visit(As<RangeStmt>(node)->body);
      break;
    // The declaration is flattened: names, types and values go straight to f, and entries of other
    // kinds add nothing.
    case NodeKind::kDeclStmt: {
      const GenDecl* decl = As<DeclStmt>(node)->decl;
      for (const Entry* entry : decl->entries) {
        if (entry->kind == NodeKind::kValueEntry) {
          visit_list(As<ValueEntry>(entry)->names);
          visit(As<ValueEntry>(entry)->type);
          visit_list(As<ValueEntry>(entry)->values);
        } else if (entry->kind == NodeKind::kTypeEntry) {
          visit(As<TypeEntry>(entry)->name);
          visit(As<TypeEntry>(entry)->type);
        }
      }
      break;
    }
    default:
      break;
  }
}

// Whether x holds a composite literal that starts with a type name outside
// any parentheses: "if (T{}) == x {" must keep its parentheses.
bool HasTypedLitOutsideParens(const Node* x) {
  if (x->kind == NodeKind::kParenExpr) return false;
  // The literal's own type decides and its elements are not searched, so []T{T{}} gives false.
  if (x->kind == NodeKind::kCompositeLit) {
    const Node* type = As<CompositeLit>(x)->type;
    return type != nullptr && IsTypeName(type);
  }
  bool found = false;
  ForEachChild(x, [&](const Node* child) {
    if (!found && HasTypedLitOutsideParens(child)) found = true;
  });
  return found;
}

// What a chain of operators contains: whether level 4 (such as +) and level 5 (such as *) occur,
// and the highest level at which an operand would fuse with its operator.
struct BinaryWalk {
  bool has4 = false;
  bool has5 = false;
  int max_problem = 0;  // 0, 4 or 5
};

// The walk of a node is kept in the node (BinaryExpr::walk): the printer
// asks it for every link of a chain, and each walk covers the links below.
signed char Pack(const BinaryWalk& w) {
  // Bit 0 is has4, bit 1 is has5 and the bits above are max_problem. The largest value is 1 + 2 +
  // (5 << 2) = 23, which fits, and none is negative, so a negative walk can mean "not computed
  // yet".
  return static_cast<signed char>((w.has4 ? 1 : 0) | (w.has5 ? 2 : 0) | (w.max_problem << 2));
}

BinaryWalk Unpack(signed char packed) {
  return {.has4 = (packed & 1) != 0, .has5 = (packed & 2) != 0, .max_problem = packed >> 2};
}

BinaryWalk WalkBinary(const BinaryExpr* e) {
  if (e->walk >= 0) return Unpack(e->walk);
  BinaryWalk w;
  int prec = Precedence(e->op);
  if (prec == 4) w.has4 = true;
  if (prec == 5) w.has5 = true;
  auto merge = [&](const BinaryWalk& inner) {
    w.has4 = w.has4 || inner.has4;
    w.has5 = w.has5 || inner.has5;
    if (w.max_problem < inner.max_problem) w.max_problem = inner.max_problem;
  };
  // a + b + c parses as (a + b) + c, so a left operand of equal precedence is part of the same
  // chain, while on the right only tighter operators are followed. Parenthesized operands are
  // ParenExpr nodes and are not entered.
  if (e->x->kind == NodeKind::kBinaryExpr) {
    auto* l = As<BinaryExpr>(e->x);
    if (Precedence(l->op) >= prec) merge(WalkBinary(l));
  }
  switch (e->y->kind) {
    case NodeKind::kBinaryExpr: {
      auto* r = As<BinaryExpr>(e->y);
      if (Precedence(r->op) > prec) merge(WalkBinary(r));
      break;
    }
    case NodeKind::kStarExpr:
      // 5 is the highest problem level, so assigning it cannot lower what merge brought in.
      if (e->op == Tok::kQuo) w.max_problem = 5;  // "/*"
      break;
    case NodeKind::kUnaryExpr: {
      Tok op = As<UnaryExpr>(e->y)->op;
      if ((e->op == Tok::kQuo && op == Tok::kMul) || (e->op == Tok::kAnd && op == Tok::kAnd) ||
          (e->op == Tok::kAnd && op == Tok::kXor)) {
        w.max_problem = 5;
      } else if ((e->op == Tok::kAdd && op == Tok::kAdd) ||
                 (e->op == Tok::kSub && op == Tok::kSub)) {
        // A 5 from the left operand has to survive: a / *b + +c stays at 5.
        if (w.max_problem < 4) w.max_problem = 4;
      }
      break;
    }
    default:
      break;
  }
  e->walk = Pack(w);
  return w;
}

}  // namespace

bool MayCombine(Tok prev, char next) {
  switch (prev) {
    case Tok::kInt:
      return next == '.';
    case Tok::kAdd:
      return next == '+';
    case Tok::kSub:
      return next == '-';
    case Tok::kQuo:
      // Without a blank the pair would open a comment.
      return next == '*';
    case Tok::kLss:
      return next == '-' || next == '<';
    case Tok::kAnd:
      return next == '&' || next == '^';
    default:
      return false;
  }
}

std::string NormalizedNumber(std::string_view x) {
  std::string s(x);
  if (s.size() < 2) return s;
  // prefix looks into s itself, so s may change only once the comparisons are done; a test of
  // prefix after this chain would read altered text.
  std::string_view prefix = std::string_view(s).substr(0, 2);
  if (prefix == "0X") {
    s[1] = 'x';
    // E is a digit in hex and P marks the exponent, so 0X1EP3 becomes 0x1Ep3.
    if (std::size_t i = s.rfind('P'); i != std::string::npos) s[i] = 'p';
  } else if (prefix == "0x") {
    if (std::size_t i = s.rfind('P'); i != std::string::npos) s[i] = 'p';
  } else if (prefix == "0O") {
    s[1] = 'o';
  } else if (prefix == "0B") {
    s[1] = 'b';
  } else if (prefix != "0o" && prefix != "0b") {
    if (std::size_t i = s.rfind('E'); i != std::string::npos) {
      s[i] = 'e';
    } else if (s.back() == 'i' && s.find_first_of(".e") == std::string::npos) {
      // Leading zeros and underscores go, so 0_7i gives 7i. Zeros alone, as in 000i, shrink to i
      // and get one zero back: 0i.
      std::size_t b = s.find_first_not_of("0_");
      s = b == std::string::npos ? "" : s.substr(b);
      if (s == "i") s = "0i";
    }
  }
  return s;
}

// Scans with three states. Blanks wait in space until text or an escape follows, and are dropped
// at a line break or at the end. Text waits as the range starting at m and is copied when it ends.
// So "a", blank, tab, newline comes out as "a", newline.
std::string TrimOutput(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  enum { kInSpace, kInEscape, kInText } state = kInSpace;
  std::string space;
  std::size_t m = 0;
  for (std::size_t n = 0; n < data.size(); ++n) {
    char b = data[n];
    // Changes the local copy only. Escaped text is copied from data, so a '\v' inside it survives.
    if (b == '\v') b = '\t';
    switch (state) {
      case kInSpace:
        switch (b) {
          case '\t':
          case ' ':
            space += b;
            break;
          case '\n':
          case '\f':
            space.clear();
            out += '\n';
            break;
          case kEscape:
            out += space;
            space.clear();
            state = kInEscape;
            m = n + 1;
            break;
          default:
            out += space;
            space.clear();
            state = kInText;
            m = n;
            break;
        }
        break;
      case kInEscape:
        if (b == kEscape) {
          // Copied whole, trailing blanks included; once in out it is beyond the reach of later
          // trimming.
          out.append(data, m, n - m);
          space.clear();
          state = kInSpace;
        }
        break;
      case kInText:
        switch (b) {
          case '\t':
          case ' ':
            out.append(data, m, n - m);
            space.clear();
            state = kInSpace;
            space += b;
            break;
          case '\n':
          case '\f':
            out.append(data, m, n - m);
            space.clear();
            state = kInSpace;
            out += '\n';
            break;
          case kEscape:
            out.append(data, m, n - m);
            state = kInEscape;
            m = n + 1;
            break;
          default:
            break;
        }
        break;
    }
  }
  // Input can end within text or an unclosed escape, whose range is still to be copied; waiting
  // blanks are left out.
  if (state != kInSpace) out.append(data, m, data.size() - m);
  return out;
}

const Node* StripParensAlways(const Node* x) {
  while (x->kind == NodeKind::kParenExpr) x = As<ParenExpr>(x)->x;
  return x;
}

// Peels one pair at a time and stops at the pair directly around a typed literal: ((x)) becomes x,
// but ((T{})) becomes (T{}), because the search does not look inside the inner pair.
const Node* StripParens(const Node* x) {
  while (x->kind == NodeKind::kParenExpr) {
    const Node* inner = As<ParenExpr>(x)->x;
    if (HasTypedLitOutsideParens(inner)) return x;
    x = inner;
  }
  return x;
}

int BinaryCutoff(const BinaryExpr* e, int depth) {
  BinaryWalk w = WalkBinary(e);
  // Fusing operands outrank depth, as the operator concerned must stay below the cutoff. a / *b
  // has problem level 5 and gets 6, so all operators take blanks; a - -b has 4 and gets 5, so a *
  // in the same chain still goes without.
  if (w.max_problem > 0) return w.max_problem + 1;
  // x + y*z uses both levels: at depth 1 the cutoff 5 spaces the + but not the *, and deeper down
  // 4 gives x+y*z.
  if (w.has4 && w.has5) return depth == 1 ? 5 : 4;
  // Go has no binary operator above level 5, so 6 puts blanks around all of them, while 4 still
  // leaves them around comparisons and logical operators.
  return depth == 1 ? 6 : 4;
}

// Operands of the same level add no depth, so the links of a + b + c are spaced alike; in a + b*c
// the operand b*c adds 1.
int DiffPrec(const Node* x, int prec) {
  if (x->kind != NodeKind::kBinaryExpr || prec != Precedence(As<BinaryExpr>(x)->op)) return 1;
  return 0;
}

int ReduceDepth(int depth) { return depth - 1 < 1 ? 1 : depth - 1; }

// The entries a int = 1, b = 2, c string, d = 3 give true, true, false, false: c has no value and
// closes the run of a and b, and d opens a run without a type. The entries must be ValueEntry
// nodes.
std::vector<bool> KeepTypeColumn(const std::vector<Entry*>& entries) {
  std::vector<bool> keep(entries.size(), false);
  int run_start = -1;
  bool keep_type = false;
  auto populate = [&](int from, int to) {
    if (keep_type) {
      for (int i = from; i < to; ++i) keep[i] = true;
    }
  };
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    auto* entry = As<ValueEntry>(entries[i]);
    if (!entry->values.empty()) {
      if (run_start < 0) {
        run_start = i;
        // Reset for each run, so a type seen earlier, even on an entry between two runs, does not
        // count.
        keep_type = false;
      }
    } else if (run_start >= 0) {
      populate(run_start, i);
      run_start = -1;
    }
    // Placed after the run handling so that an entry opening a run counts its own type, while one
    // closing a run does not affect it.
    if (entry->type != nullptr) keep_type = true;
  }
  // A run that reaches the last entry has no later entry to close it.
  if (run_start >= 0) populate(run_start, static_cast<int>(entries.size()));
  return keep;
}

// The result points into the text of s and is valid only as long as that text; empty or all-blank
// input gives an empty view.
std::string_view TrimRight(std::string_view s) {
  std::size_t end = s.find_last_not_of(" \t\n\v\f\r");
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

}  // namespace plivex::generator::golang::format
