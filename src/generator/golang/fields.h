#pragma once

// One field of a generated struct, its line with the bun, json and db tags,
// the Go types of scalar properties, Bun column defaults, import blocks and
// the head of every generated Go file.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "generator/golang/options.h"
#include "generator/tables/emitter.h"
#include "schema/property.h"
#include "yaml/value.h"

namespace plivex::generator::golang {

// One level of indentation in generated Go.
inline constexpr std::string_view kGoIndent = "\t";

// `open` (a template of `vars`), what `body` prints one level in, and
// `close`.
template <typename Body>
void PrintGoBlock(tables::Emitter& out, std::string_view open, std::initializer_list<tables::Var> vars,
                  const Body& body, std::string_view close = "}\n") {
  out.Block(kGoIndent, open, vars, body, close);
}

struct ScalarType {
  std::string go_type;
  bool needs_time = false;
};

// The Go type of a property that maps to one plain column: its type's row of
// the type table (unknown types are string), a slice of the `items` type for
// a Json property with items, a pointer when nullable (slices never are).
ScalarType ScalarGoType(std::string_view type, std::string_view items, bool nullable);

// The Go type of a property type name without pointers or slices; string
// for a name outside the table.
std::string_view GoTypeOf(std::string_view type);

struct StructField {
  std::string go_name = {};
  std::string go_type = {};
  std::string db_col = {};  // empty or "-": no column
  bool nullable = false;
  bool omit_empty = false;  // ",omitempty" whenever omitempty_for_nullable is on
  bool omit_json = false;
  bool skip_db_tag = false;
  bool bun_pk = false;
  bool bun_auto_increment = false;
  bool bun_not_null = false;  // dropped when bun_pk is set
  bool bun_unique = false;
  bool bun_soft_delete = false;
  bool bun_rel_has_many = false;
  std::string bun_rel_join = {};
  bool bun_nullzero = false;
  std::string bun_default = {};
};

// The field's line without its indentation and line end:
// `Name Type` followed by the tags (bun, json, db, each present or not) in a
// raw string literal. A tag text holding a backquote is written as an
// interpreted string literal instead, so the file still parses.
std::string Render(const StructField& field, const GoGenerateOptions& options);

// The lines of a struct's fields (each as Render gives it) with the names,
// and the types over each run of tagged fields, padded to a common width as
// the Go formatter lays them out, so that a struct comes out in its final
// layout before formatting.
std::vector<std::string> RenderAligned(const std::vector<StructField>& fields, const GoGenerateOptions& options);

// The width a cell takes in the Go formatter's aligned layout: its
// characters, not its bytes.
std::size_t CellWidth(std::string_view cell);

// The cell followed by the spaces that bring it to `width` and one more:
// a column of an aligned block as the Go formatter lays it out.
std::string PaddedCell(std::string_view cell, std::size_t width);

// A struct tag's text as a literal: raw between backquotes, or interpreted
// between double quotes when the text itself holds a backquote.
std::string TagLiteral(std::string_view tag_text);

// The text inside the bun tag; may be empty.
std::string BunTag(const StructField& field, const GoGenerateOptions& options);

// The SQL text of a column default in a Bun tag: 1/0 for flags, a text
// between single quotes with inner quotes doubled, anything else in its
// default text form.
std::string BunDefaultLiteral(const yaml::Value& value);

// Import paths of one file, rendered in byte order.
class ImportSet {
 public:
  void Add(std::string path) { paths_.insert(std::move(path)); }
  bool Empty() const { return paths_.empty(); }
  // "" when empty; `import "p"` for one path; an import ( ... ) block
  // otherwise. Ends with a line feed when not empty.
  std::string Render() const;
  void Print(tables::Emitter& out) const;

 private:
  std::set<std::string> paths_;
};

// The do-not-edit line and the package clause, and the imports when there
// are any, each followed by an empty line.
void PrintFileHead(tables::Emitter& out, std::string_view package, const ImportSet& imports = {});

// Text for a line comment: line breaks and other control characters become
// blanks, so a name can never end the comment early.
std::string CommentText(std::string_view text);

}  // namespace plivex::generator::golang
