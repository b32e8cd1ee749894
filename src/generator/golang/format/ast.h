#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "generator/golang/format/source.h"
#include "generator/golang/format/token.h"

// The syntax tree of one Go file, shaped after the Go language's own tree so
// that the layout rules, which speak of its nodes and their positions, carry
// over one for one. Every node is owned by the Arena that made it; nodes
// point at each other with plain pointers.
namespace plivex::generator::golang::format {

enum class NodeKind : unsigned char {
  // expressions and types
  kIdent,
  kBasicLit,
  kCompositeLit,
  kFuncLit,
  kParenExpr,
  kSelectorExpr,
  kIndexExpr,
  kSliceExpr,
  kTypeAssertExpr,
  kCallExpr,
  kStarExpr,
  kUnaryExpr,
  kBinaryExpr,
  kKeyValueExpr,
  kArrayType,
  kStructType,
  kFuncType,
  kInterfaceType,
  kMapType,
  kChanType,
  kEllipsis,
  // statements
  kDeclStmt,
  kEmptyStmt,
  kLabeledStmt,
  kExprStmt,
  kSendStmt,
  kIncDecStmt,
  kAssignStmt,
  kGoStmt,
  kDeferStmt,
  kReturnStmt,
  kBranchStmt,
  kBlockStmt,
  kIfStmt,
  kCaseClause,
  kSwitchStmt,
  kCommClause,
  kSelectStmt,
  kTypeSwitchStmt,
  kForStmt,
  kRangeStmt,
  // declarations and their parts
  kGenDecl,
  kFuncDecl,
  kImportEntry,
  kValueEntry,
  kTypeEntry,
  kField,
  kFieldList,
};

struct Node {
  explicit Node(NodeKind k) : kind(k) {}
  virtual ~Node() = default;
  NodeKind kind;
};

// The node as its concrete type, which its kind names; the caller has
// checked the kind.
template <typename T>
const T* As(const Node* node) {
  return static_cast<const T*>(node);
}

using Expr = Node;
using Stmt = Node;
using Decl = Node;
using Entry = Node;

struct Comment {
  Pos slash;
  std::string_view text;  // "//..." without the line break, or "/*...*/"
};

struct CommentGroup {
  std::vector<Comment> list;  // never empty
  Pos pos() const { return list.front().slash; }
  Pos end() const { return list.back().slash + static_cast<int>(list.back().text.size()); }
};

struct Ident : Node {
  Ident() : Node(NodeKind::kIdent) {}
  Pos name_pos = kNoPos;
  std::string_view name;
};

struct BasicLit : Node {
  BasicLit() : Node(NodeKind::kBasicLit) {}
  Pos value_pos = kNoPos;
  Tok lit_kind = Tok::kString;
  std::string_view value;
};

struct FieldList;
struct BlockStmt;

struct Field : Node {
  Field() : Node(NodeKind::kField) {}
  CommentGroup* doc = nullptr;
  std::vector<Ident*> names;
  Expr* type = nullptr;
  BasicLit* tag = nullptr;
  CommentGroup* comment = nullptr;
};

struct FieldList : Node {
  FieldList() : Node(NodeKind::kFieldList) {}
  Pos opening = kNoPos;
  std::vector<Field*> list;
  Pos closing = kNoPos;
};

struct FuncType : Node {
  FuncType() : Node(NodeKind::kFuncType) {}
  Pos func_pos = kNoPos;
  FieldList* params = nullptr;
  FieldList* results = nullptr;  // may be null
};

struct CompositeLit : Node {
  CompositeLit() : Node(NodeKind::kCompositeLit) {}
  Expr* type = nullptr;  // may be null inside another literal
  Pos lbrace = kNoPos;
  std::vector<Expr*> elts;
  Pos rbrace = kNoPos;
};

struct FuncLit : Node {
  FuncLit() : Node(NodeKind::kFuncLit) {}
  FuncType* type = nullptr;
  BlockStmt* body = nullptr;
};

struct ParenExpr : Node {
  ParenExpr() : Node(NodeKind::kParenExpr) {}
  Pos lparen = kNoPos;
  Expr* x = nullptr;
  Pos rparen = kNoPos;
};

struct SelectorExpr : Node {
  SelectorExpr() : Node(NodeKind::kSelectorExpr) {}
  Expr* x = nullptr;
  Ident* sel = nullptr;
};

struct IndexExpr : Node {
  IndexExpr() : Node(NodeKind::kIndexExpr) {}
  Expr* x = nullptr;
  Pos lbrack = kNoPos;
  Expr* index = nullptr;
  Pos rbrack = kNoPos;
};

struct SliceExpr : Node {
  SliceExpr() : Node(NodeKind::kSliceExpr) {}
  Expr* x = nullptr;
  Pos lbrack = kNoPos;
  Expr* low = nullptr;
  Expr* high = nullptr;
  Expr* max = nullptr;
  bool slice3 = false;
  Pos rbrack = kNoPos;
};

struct TypeAssertExpr : Node {
  TypeAssertExpr() : Node(NodeKind::kTypeAssertExpr) {}
  Expr* x = nullptr;
  Pos lparen = kNoPos;
  Expr* type = nullptr;  // null for x.(type)
  Pos rparen = kNoPos;
};

struct CallExpr : Node {
  CallExpr() : Node(NodeKind::kCallExpr) {}
  Expr* fun = nullptr;
  Pos lparen = kNoPos;
  std::vector<Expr*> args;
  Pos ellipsis = kNoPos;
  Pos rparen = kNoPos;
};

struct StarExpr : Node {
  StarExpr() : Node(NodeKind::kStarExpr) {}
  Pos star = kNoPos;
  Expr* x = nullptr;
};

struct UnaryExpr : Node {
  UnaryExpr() : Node(NodeKind::kUnaryExpr) {}
  Pos op_pos = kNoPos;
  Tok op = Tok::kIllegal;
  Expr* x = nullptr;
};

struct BinaryExpr : Node {
  BinaryExpr() : Node(NodeKind::kBinaryExpr) {}
  Expr* x = nullptr;
  Pos op_pos = kNoPos;
  Tok op = Tok::kIllegal;
  Expr* y = nullptr;
  // Where x starts, kept when the parser builds the node: a long chain
  // ("a + b + c + ...") would otherwise be walked down to its first operand
  // for the position of every link. kNoPos: asked of x.
  Pos pos = kNoPos;
  // What the layout found walking the operators below this one (its
  // BinaryCutoff), kept because the printer asks it again for every link of
  // a chain. Negative: not asked yet.
  mutable signed char walk = -1;
};

struct KeyValueExpr : Node {
  KeyValueExpr() : Node(NodeKind::kKeyValueExpr) {}
  Expr* key = nullptr;
  Pos colon = kNoPos;
  Expr* value = nullptr;
};

struct ArrayType : Node {
  ArrayType() : Node(NodeKind::kArrayType) {}
  Pos lbrack = kNoPos;
  Expr* len = nullptr;  // null for a slice type; an Ellipsis for [...]T
  Expr* elt = nullptr;
};

struct StructType : Node {
  StructType() : Node(NodeKind::kStructType) {}
  Pos struct_pos = kNoPos;
  FieldList* fields = nullptr;
};

struct InterfaceType : Node {
  InterfaceType() : Node(NodeKind::kInterfaceType) {}
  Pos interface_pos = kNoPos;
  FieldList* methods = nullptr;
};

struct MapType : Node {
  MapType() : Node(NodeKind::kMapType) {}
  Pos map_pos = kNoPos;
  Expr* key = nullptr;
  Expr* value = nullptr;
};

enum class ChanDir : unsigned char { kBoth, kSend, kRecv };

struct ChanType : Node {
  ChanType() : Node(NodeKind::kChanType) {}
  Pos begin = kNoPos;
  Pos arrow = kNoPos;
  ChanDir dir = ChanDir::kBoth;
  Expr* value = nullptr;
};

struct Ellipsis : Node {
  Ellipsis() : Node(NodeKind::kEllipsis) {}
  Pos ellipsis = kNoPos;
  Expr* elt = nullptr;  // may be null
};

struct GenDecl;

struct DeclStmt : Node {
  DeclStmt() : Node(NodeKind::kDeclStmt) {}
  GenDecl* decl = nullptr;
};

struct EmptyStmt : Node {
  EmptyStmt() : Node(NodeKind::kEmptyStmt) {}
  Pos semicolon = kNoPos;
  bool implicit = false;
};

struct LabeledStmt : Node {
  LabeledStmt() : Node(NodeKind::kLabeledStmt) {}
  Ident* label = nullptr;
  Pos colon = kNoPos;
  Stmt* stmt = nullptr;
};

struct ExprStmt : Node {
  ExprStmt() : Node(NodeKind::kExprStmt) {}
  Expr* x = nullptr;
};

struct SendStmt : Node {
  SendStmt() : Node(NodeKind::kSendStmt) {}
  Expr* chan = nullptr;
  Pos arrow = kNoPos;
  Expr* value = nullptr;
};

struct IncDecStmt : Node {
  IncDecStmt() : Node(NodeKind::kIncDecStmt) {}
  Expr* x = nullptr;
  Pos tok_pos = kNoPos;
  Tok tok = Tok::kInc;
};

struct AssignStmt : Node {
  AssignStmt() : Node(NodeKind::kAssignStmt) {}
  std::vector<Expr*> lhs;
  Pos tok_pos = kNoPos;
  Tok tok = Tok::kAssign;
  std::vector<Expr*> rhs;
};

// A go or defer statement; the kind tells which.
struct CallStmt : Node {
  explicit CallStmt(NodeKind k) : Node(k) {}
  Pos keyword = kNoPos;
  Expr* call = nullptr;
};

struct ReturnStmt : Node {
  ReturnStmt() : Node(NodeKind::kReturnStmt) {}
  Pos return_pos = kNoPos;
  std::vector<Expr*> results;
};

struct BranchStmt : Node {
  BranchStmt() : Node(NodeKind::kBranchStmt) {}
  Pos tok_pos = kNoPos;
  Tok tok = Tok::kBreak;
  Ident* label = nullptr;
};

struct BlockStmt : Node {
  BlockStmt() : Node(NodeKind::kBlockStmt) {}
  Pos lbrace = kNoPos;
  std::vector<Stmt*> list;
  Pos rbrace = kNoPos;
};

struct IfStmt : Node {
  IfStmt() : Node(NodeKind::kIfStmt) {}
  Pos if_pos = kNoPos;
  Stmt* init = nullptr;
  Expr* cond = nullptr;
  BlockStmt* body = nullptr;
  Stmt* else_stmt = nullptr;
};

struct CaseClause : Node {
  CaseClause() : Node(NodeKind::kCaseClause) {}
  Pos case_pos = kNoPos;
  std::vector<Expr*> list;  // empty for default
  Pos colon = kNoPos;
  std::vector<Stmt*> body;
};

struct SwitchStmt : Node {
  SwitchStmt() : Node(NodeKind::kSwitchStmt) {}
  Pos switch_pos = kNoPos;
  Stmt* init = nullptr;
  Expr* tag = nullptr;
  BlockStmt* body = nullptr;
};

struct TypeSwitchStmt : Node {
  TypeSwitchStmt() : Node(NodeKind::kTypeSwitchStmt) {}
  Pos switch_pos = kNoPos;
  Stmt* init = nullptr;
  Stmt* assign = nullptr;  // x := y.(type) or y.(type)
  BlockStmt* body = nullptr;
};

struct CommClause : Node {
  CommClause() : Node(NodeKind::kCommClause) {}
  Pos case_pos = kNoPos;
  Stmt* comm = nullptr;  // null for default
  Pos colon = kNoPos;
  std::vector<Stmt*> body;
};

struct SelectStmt : Node {
  SelectStmt() : Node(NodeKind::kSelectStmt) {}
  Pos select_pos = kNoPos;
  BlockStmt* body = nullptr;
};

struct ForStmt : Node {
  ForStmt() : Node(NodeKind::kForStmt) {}
  Pos for_pos = kNoPos;
  Stmt* init = nullptr;
  Expr* cond = nullptr;
  Stmt* post = nullptr;
  BlockStmt* body = nullptr;
};

struct RangeStmt : Node {
  RangeStmt() : Node(NodeKind::kRangeStmt) {}
  Pos for_pos = kNoPos;
  Expr* key = nullptr;
  Expr* value = nullptr;
  Pos tok_pos = kNoPos;
  Tok tok = Tok::kIllegal;  // kIllegal when there is no key
  Expr* x = nullptr;
  BlockStmt* body = nullptr;
};

struct ImportEntry : Node {
  ImportEntry() : Node(NodeKind::kImportEntry) {}
  CommentGroup* doc = nullptr;
  Ident* name = nullptr;
  BasicLit* path = nullptr;
  CommentGroup* comment = nullptr;
  Pos end_pos = kNoPos;  // set when imports are sorted
};

struct ValueEntry : Node {
  ValueEntry() : Node(NodeKind::kValueEntry) {}
  CommentGroup* doc = nullptr;
  std::vector<Ident*> names;
  Expr* type = nullptr;
  std::vector<Expr*> values;
  CommentGroup* comment = nullptr;
};

struct TypeEntry : Node {
  TypeEntry() : Node(NodeKind::kTypeEntry) {}
  CommentGroup* doc = nullptr;
  Ident* name = nullptr;
  Pos assign = kNoPos;
  Expr* type = nullptr;
  CommentGroup* comment = nullptr;
};

struct GenDecl : Node {
  GenDecl() : Node(NodeKind::kGenDecl) {}
  CommentGroup* doc = nullptr;
  Pos tok_pos = kNoPos;
  Tok tok = Tok::kVar;
  Pos lparen = kNoPos;
  std::vector<Entry*> entries;
  Pos rparen = kNoPos;
};

struct FuncDecl : Node {
  FuncDecl() : Node(NodeKind::kFuncDecl) {}
  CommentGroup* doc = nullptr;
  FieldList* recv = nullptr;
  Ident* name = nullptr;
  FuncType* type = nullptr;
  BlockStmt* body = nullptr;  // may be null
};

struct File {
  Pos package = kNoPos;
  Ident* name = nullptr;
  std::vector<Decl*> decls;
  std::vector<CommentGroup*> comments;  // every comment of the file, in order
};

// Owns the nodes, comment groups and texts of one tree.
class Arena {
 public:
  template <typename T, typename... Args>
  T* New(Args&&... args) {
    auto node = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = node.get();
    nodes_.push_back(std::move(node));
    return raw;
  }

  CommentGroup* NewGroup() { return &groups_.emplace_back(); }

  std::string_view Own(std::string text) { return texts_.emplace_back(std::move(text)); }

 private:
  std::vector<std::unique_ptr<Node>> nodes_;
  std::deque<CommentGroup> groups_;
  std::deque<std::string> texts_;
};

// The position of the first and just after the last character of a node,
// as the Go tree defines them.
Pos NodePos(const Node* node);
Pos NodeEnd(const Node* node);

}  // namespace plivex::generator::golang::format
