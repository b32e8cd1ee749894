/*
 * Computes the source range of a syntax tree node: NodePos gives the position of its first
 * character and NodeEnd the position just past its last one. Both switch on the node's kind, cast
 * to the matching struct and either read a stored token position or recurse into the child that
 * stands first or last in the source. Nothing is cached or changed, so the result is as good as
 * the positions stored in the nodes. kNoPos marks a token that is absent and, as a result, a range
 * that cannot be told.
 */
#include "generator/golang/format/ast.h"

namespace plivex::generator::golang::format {
namespace {

// A length in bytes, made signed so that it can be added to a position without mixing in an
// unsigned type.
int Len(std::string_view text) { return static_cast<int>(text.size()); }

}  // namespace

// The node must not be null, as its kind is read at once; optional children are therefore tested
// before the recursion. A new node kind needs a case both here and in NodeEnd, or it ends up at
// the final kNoPos.
Pos NodePos(const Node* node) {
  switch (node->kind) {
    case NodeKind::kIdent:
      return As<Ident>(node)->name_pos;
    case NodeKind::kBasicLit:
      return As<BasicLit>(node)->value_pos;
    case NodeKind::kCompositeLit: {
      auto* x = As<CompositeLit>(node);
      // The type may be left out for an inner literal, as in [][]int{{1, 2}}, where the inner one
      // starts at its brace.
      return x->type != nullptr ? NodePos(x->type) : x->lbrace;
    }
    case NodeKind::kFuncLit:
      return NodePos(As<FuncLit>(node)->type);
    case NodeKind::kParenExpr:
      return As<ParenExpr>(node)->lparen;
    case NodeKind::kSelectorExpr:
      // A chain such as a.b.c nests to the left, so the recursion goes down through x until it
      // reaches a. Index, slice, type assertion and call expressions work the same way.
      return NodePos(As<SelectorExpr>(node)->x);
    case NodeKind::kIndexExpr:
      return NodePos(As<IndexExpr>(node)->x);
    case NodeKind::kSliceExpr:
      return NodePos(As<SliceExpr>(node)->x);
    case NodeKind::kTypeAssertExpr:
      return NodePos(As<TypeAssertExpr>(node)->x);
    case NodeKind::kCallExpr:
      return NodePos(As<CallExpr>(node)->fun);
    case NodeKind::kStarExpr:
      return As<StarExpr>(node)->star;
    case NodeKind::kUnaryExpr:
      return As<UnaryExpr>(node)->op_pos;
    case NodeKind::kBinaryExpr: {
      auto* x = As<BinaryExpr>(node);
      // A stored position wins over the operands. Without one, a + b + c is followed down its left
      // operands to a.
      return x->pos != kNoPos ? x->pos : NodePos(x->x);
    }
    case NodeKind::kKeyValueExpr:
      return NodePos(As<KeyValueExpr>(node)->key);
    case NodeKind::kArrayType:
      return As<ArrayType>(node)->lbrack;
    case NodeKind::kStructType:
      return As<StructType>(node)->struct_pos;
    case NodeKind::kFuncType: {
      auto* x = As<FuncType>(node);
      // A signature without the func keyword, such as a method in an interface, starts at its
      // parameter list. With neither keyword nor parameters the result is kNoPos.
      if (x->func_pos != kNoPos || x->params == nullptr) return x->func_pos;
      return NodePos(x->params);
    }
    case NodeKind::kInterfaceType:
      return As<InterfaceType>(node)->interface_pos;
    case NodeKind::kMapType:
      return As<MapType>(node)->map_pos;
    case NodeKind::kChanType:
      return As<ChanType>(node)->begin;
    case NodeKind::kEllipsis:
      return As<Ellipsis>(node)->ellipsis;
    case NodeKind::kDeclStmt:
      return NodePos(As<DeclStmt>(node)->decl);
    case NodeKind::kEmptyStmt:
      return As<EmptyStmt>(node)->semicolon;
    case NodeKind::kLabeledStmt:
      return NodePos(As<LabeledStmt>(node)->label);
    case NodeKind::kExprStmt:
      return NodePos(As<ExprStmt>(node)->x);
    case NodeKind::kSendStmt:
      return NodePos(As<SendStmt>(node)->chan);
    case NodeKind::kIncDecStmt:
      return NodePos(As<IncDecStmt>(node)->x);
    case NodeKind::kAssignStmt:
      // Needs at least one expression on the left, as front() on an empty list is undefined.
      return NodePos(As<AssignStmt>(node)->lhs.front());
    case NodeKind::kGoStmt:
    case NodeKind::kDeferStmt:
      // The go and defer statements share one struct, so the cast is the same for both kinds.
      return As<CallStmt>(node)->keyword;
    case NodeKind::kReturnStmt:
      return As<ReturnStmt>(node)->return_pos;
    case NodeKind::kBranchStmt:
      return As<BranchStmt>(node)->tok_pos;
    case NodeKind::kBlockStmt:
      return As<BlockStmt>(node)->lbrace;
    case NodeKind::kIfStmt:
      return As<IfStmt>(node)->if_pos;
    case NodeKind::kCaseClause:
      return As<CaseClause>(node)->case_pos;
    case NodeKind::kSwitchStmt:
      return As<SwitchStmt>(node)->switch_pos;
    case NodeKind::kTypeSwitchStmt:
      return As<TypeSwitchStmt>(node)->switch_pos;
    case NodeKind::kCommClause:
      return As<CommClause>(node)->case_pos;
    case NodeKind::kSelectStmt:
      return As<SelectStmt>(node)->select_pos;
    case NodeKind::kForStmt:
      return As<ForStmt>(node)->for_pos;
    case NodeKind::kRangeStmt:
      return As<RangeStmt>(node)->for_pos;
    case NodeKind::kGenDecl:
      return As<GenDecl>(node)->tok_pos;
    case NodeKind::kFuncDecl:
      // The start is that of the signature, which for a declaration is the func keyword; a
      // receiver stands after it and plays no part.
      return NodePos(As<FuncDecl>(node)->type);
    case NodeKind::kImportEntry: {
      auto* x = As<ImportEntry>(node);
      // In import f "fmt" the entry starts at f; without a name it starts at the path. The import
      // keyword belongs to the enclosing GenDecl.
      return x->name != nullptr ? NodePos(x->name) : NodePos(x->path);
    }
    case NodeKind::kValueEntry:
      return NodePos(As<ValueEntry>(node)->names.front());
    case NodeKind::kTypeEntry:
      return NodePos(As<TypeEntry>(node)->name);
    case NodeKind::kField: {
      auto* x = As<Field>(node);
      // An embedded field or an unnamed parameter has no names and starts at its type.
      if (!x->names.empty()) return NodePos(x->names.front());
      return x->type != nullptr ? NodePos(x->type) : kNoPos;
    }
    case NodeKind::kFieldList: {
      auto* x = As<FieldList>(node);
      // A single unnamed result, as in func() int, has no parentheses, so the list starts at its
      // first field. An empty list without parentheses has no position at all.
      if (x->opening != kNoPos) return x->opening;
      if (!x->list.empty()) return NodePos(x->list.front());
      return kNoPos;
    }
  }
  // Every case above returns, so this is reached only by a kind that none of them handles.
  return kNoPos;
}

// The end is exclusive, so end minus start is the length in bytes for a node with both positions
// known. As in NodePos, the node must not be null.
Pos NodeEnd(const Node* node) {
  switch (node->kind) {
    case NodeKind::kIdent: {
      auto* x = As<Ident>(node);
      // An identifier total at position 10 ends at 15.
      return x->name_pos + Len(x->name);
    }
    case NodeKind::kBasicLit: {
      auto* x = As<BasicLit>(node);
      return x->value_pos + Len(x->value);
    }
    case NodeKind::kCompositeLit:
      // Closing brackets are one byte wide, so the end is one past them; the same holds for the
      // parentheses and square brackets below.
      return As<CompositeLit>(node)->rbrace + 1;
    case NodeKind::kFuncLit:
      return NodeEnd(As<FuncLit>(node)->body);
    case NodeKind::kParenExpr:
      return As<ParenExpr>(node)->rparen + 1;
    case NodeKind::kSelectorExpr:
      return NodeEnd(As<SelectorExpr>(node)->sel);
    case NodeKind::kIndexExpr:
      return As<IndexExpr>(node)->rbrack + 1;
    case NodeKind::kSliceExpr:
      return As<SliceExpr>(node)->rbrack + 1;
    case NodeKind::kTypeAssertExpr:
      return As<TypeAssertExpr>(node)->rparen + 1;
    case NodeKind::kCallExpr:
      return As<CallExpr>(node)->rparen + 1;
    case NodeKind::kStarExpr:
      return NodeEnd(As<StarExpr>(node)->x);
    case NodeKind::kUnaryExpr:
      return NodeEnd(As<UnaryExpr>(node)->x);
    case NodeKind::kBinaryExpr:
      return NodeEnd(As<BinaryExpr>(node)->y);
    case NodeKind::kKeyValueExpr:
      return NodeEnd(As<KeyValueExpr>(node)->value);
    case NodeKind::kArrayType:
      return NodeEnd(As<ArrayType>(node)->elt);
    case NodeKind::kStructType:
      return NodeEnd(As<StructType>(node)->fields);
    case NodeKind::kFuncType: {
      auto* x = As<FuncType>(node);
      // Results follow the parameters in the source, so they are tried first. Without results the
      // parameter list must be present, since it is passed on untested.
      if (x->results != nullptr) return NodeEnd(x->results);
      return NodeEnd(x->params);
    }
    case NodeKind::kInterfaceType:
      return NodeEnd(As<InterfaceType>(node)->methods);
    case NodeKind::kMapType:
      return NodeEnd(As<MapType>(node)->value);
    case NodeKind::kChanType:
      return NodeEnd(As<ChanType>(node)->value);
    case NodeKind::kEllipsis: {
      auto* x = As<Ellipsis>(node);
      // In [...]int the ellipsis has no element and ends after its three dots; in ...int it ends
      // with the element type.
      return x->elt != nullptr ? NodeEnd(x->elt) : x->ellipsis + 3;
    }
    case NodeKind::kDeclStmt:
      return NodeEnd(As<DeclStmt>(node)->decl);
    case NodeKind::kEmptyStmt: {
      auto* x = As<EmptyStmt>(node);
      // An implicit semicolon is not in the source text, so the statement has no width and ends
      // where it starts.
      return x->implicit ? x->semicolon : x->semicolon + 1;
    }
    case NodeKind::kLabeledStmt:
      return NodeEnd(As<LabeledStmt>(node)->stmt);
    case NodeKind::kExprStmt:
      return NodeEnd(As<ExprStmt>(node)->x);
    case NodeKind::kSendStmt:
      return NodeEnd(As<SendStmt>(node)->value);
    case NodeKind::kIncDecStmt:
      // Both ++ and -- are two bytes long.
      return As<IncDecStmt>(node)->tok_pos + 2;
    case NodeKind::kAssignStmt:
      return NodeEnd(As<AssignStmt>(node)->rhs.back());
    case NodeKind::kGoStmt:
    case NodeKind::kDeferStmt:
      return NodeEnd(As<CallStmt>(node)->call);
    case NodeKind::kReturnStmt: {
      auto* x = As<ReturnStmt>(node);
      if (!x->results.empty()) return NodeEnd(x->results.back());
      // A bare return ends after the six letters of its keyword.
      return x->return_pos + 6;
    }
    case NodeKind::kBranchStmt: {
      auto* x = As<BranchStmt>(node);
      if (x->label != nullptr) return NodeEnd(x->label);
      // Without a label the end comes from the keyword's spelling: break at position 40 ends at
      // 45.
      return x->tok_pos + Len(TokString(x->tok));
    }
    case NodeKind::kBlockStmt: {
      auto* x = As<BlockStmt>(node);
      // A block whose closing brace has no position falls back to its last statement, and an empty
      // one to just past the opening brace.
      if (x->rbrace != kNoPos) return x->rbrace + 1;
      if (!x->list.empty()) return NodeEnd(x->list.back());
      return x->lbrace + 1;
    }
    case NodeKind::kIfStmt: {
      auto* x = As<IfStmt>(node);
      // The else branch may be another if statement, so the recursion runs along an else-if chain
      // to its last block.
      if (x->else_stmt != nullptr) return NodeEnd(x->else_stmt);
      return NodeEnd(x->body);
    }
    case NodeKind::kCaseClause: {
      auto* x = As<CaseClause>(node);
      // A clause has no closing token of its own: it ends with its last statement or, when empty,
      // after the colon.
      if (!x->body.empty()) return NodeEnd(x->body.back());
      return x->colon + 1;
    }
    case NodeKind::kSwitchStmt:
      return NodeEnd(As<SwitchStmt>(node)->body);
    case NodeKind::kTypeSwitchStmt:
      return NodeEnd(As<TypeSwitchStmt>(node)->body);
    case NodeKind::kCommClause: {
      auto* x = As<CommClause>(node);
      if (!x->body.empty()) return NodeEnd(x->body.back());
      return x->colon + 1;
    }
    case NodeKind::kSelectStmt:
      return NodeEnd(As<SelectStmt>(node)->body);
    case NodeKind::kForStmt:
      return NodeEnd(As<ForStmt>(node)->body);
    case NodeKind::kRangeStmt:
      return NodeEnd(As<RangeStmt>(node)->body);
    case NodeKind::kGenDecl: {
      auto* x = As<GenDecl>(node);
      // Only a parenthesized group has a closing position. Otherwise the declaration holds a
      // single entry and ends with it, so the list must not be empty.
      if (x->rparen != kNoPos) return x->rparen + 1;
      return NodeEnd(x->entries.front());
    }
    case NodeKind::kFuncDecl: {
      auto* x = As<FuncDecl>(node);
      // Go allows a function declared without a body, which then ends with its signature.
      if (x->body != nullptr) return NodeEnd(x->body);
      return NodeEnd(x->type);
    }
    case NodeKind::kImportEntry: {
      auto* x = As<ImportEntry>(node);
      // A stored end takes precedence over the one worked out from the path's text.
      if (x->end_pos != kNoPos) return x->end_pos;
      return NodeEnd(x->path);
    }
    case NodeKind::kValueEntry: {
      auto* x = As<ValueEntry>(node);
      // The parts are tried from the back of the source order: x int = 1 ends with its value, x
      // int with its type, and x alone with its name. Testing the type first would cut off the
      // value.
      if (!x->values.empty()) return NodeEnd(x->values.back());
      if (x->type != nullptr) return NodeEnd(x->type);
      return NodeEnd(x->names.back());
    }
    case NodeKind::kTypeEntry:
      return NodeEnd(As<TypeEntry>(node)->type);
    case NodeKind::kField: {
      auto* x = As<Field>(node);
      // The tag stands last in a struct field, after the type, so the order of these tests matters
      // as well.
      if (x->tag != nullptr) return NodeEnd(x->tag);
      if (x->type != nullptr) return NodeEnd(x->type);
      if (!x->names.empty()) return NodeEnd(x->names.back());
      return kNoPos;
    }
    case NodeKind::kFieldList: {
      auto* x = As<FieldList>(node);
      // Mirrors the start: the closing token if there is one, else the last field, else kNoPos for
      // an empty list.
      if (x->closing != kNoPos) return x->closing + 1;
      if (!x->list.empty()) return NodeEnd(x->list.back());
      return kNoPos;
    }
  }
  return kNoPos;
}

}  // namespace plivex::generator::golang::format
