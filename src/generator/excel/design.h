#pragma once

// The pieces of the design workbook, shared by its two kinds of sheet and
// open to the tests.
//
// Every sheet is laid out on a grid of narrow columns (2.5 characters wide)
// and rows 18 points high. A logical column of a list covers a span of
// neighbouring grid columns, merged in every row.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "compound/registry.h"
#include "config/config.h"
#include "generator/excel/book.h"
#include "schema/definition.h"

namespace plivex::generator::excel {

inline constexpr std::string_view kListSheetName = "テーブル一覧";

// The migration output whose indexes a table's sheet names: the Laravel
// migrations, or the SQL files where the connection has only those.
enum class IndexNaming : std::uint8_t { kLaravel, kSql };

// One table of the workbook: an object or pivot schema.
struct TableInfo {
  std::string schema_name = {};
  std::string table_name = {};  // the table as the migrations create it
  std::string kind = {};        // "object" or "pivot"
  std::string group = {};
  std::string display_ja = {};  // the display name for "ja", falling back to "en"
  const schema::LoadedSchema* schema = nullptr;  // borrowed from the collection
  std::string connection = {};  // the schema's, else the configuration's default
  std::string sheet_name = {};  // set by ResolveSheetNames
  IndexNaming index_naming = IndexNaming::kLaravel;
  std::string driver = {};  // the connection's, as written; "": none configured
  // The id type of the audit model the configuration names; "": none, each
  // table's audit columns hold its own id type.
  std::string audit_user_id_type = {};
};

// Table name → the sheet that documents it, borrowed from the tables.
using SheetNameMap = std::map<std::string_view, std::string_view>;

// The style ids of the seven styles, in the order they are registered.
struct SheetStyles {
  int title = -1;
  int header = -1;
  int header_sub = -1;
  int cell = -1;
  int cell_center = -1;
  int link = -1;
  int link_no_border = -1;
};

// One logical column of a list on the grid.
struct GridSpan {
  std::string_view label;
  int col;   // first grid column, from 1
  int span;  // number of grid columns
  bool center;

  int EndCol() const { return col + span - 1; }
};

// A cell value of a grid row: a text, or a number when `is_number`.
struct GridValue {
  std::string text = {};
  double number = 0;
  bool is_number = false;

  GridValue(std::string value) : text(std::move(value)) {}
  GridValue(const char* value) : text(value) {}
  GridValue(int value) : number(value), is_number(true) {}
};

// The tables of the collection, sorted by group, then schema name (bytes);
// tables without a group come first.
std::vector<TableInfo> CollectTables(const schema::SchemaCollection& schemas, const config::PlivexConfig& config);

// Sets every table's sheet name: its display name (or table name) made a
// valid sheet name, with the table name in parentheses where two tables
// would share one, and a "_2", "_3", ... suffix where a name is still taken.
// `book` decides what is valid and taken, so every name given out can be
// added to it; a name it still refuses is replaced by a neutral one.
void ResolveSheetNames(std::vector<TableInfo>& tables, const Book& book);

// "/", "\", "?", "*", "[", "]" and ":" become "_"; at most 31 characters are
// kept.
std::string SanitizeSheetName(std::string_view name);

Result<SheetStyles> RegisterStyles(Book& book);

std::string_view KindToJapanese(std::string_view kind);

// Grid operations. Each ignores the errors of the cell model.
void SetupGrid(Sheet& sheet, int rows);
void HideGridlines(Sheet& sheet);
void WriteGridRow(Sheet& sheet, int row, std::span<const GridSpan> spans, int style,
                  const std::vector<GridValue>& values);
void WriteGridRowStyled(Sheet& sheet, int row, std::span<const GridSpan> spans, const std::vector<GridValue>& values,
                        const std::vector<int>& styles);
void WriteGridHeaders(Sheet& sheet, int row, std::span<const GridSpan> spans, int style);
void WriteMergedCell(Sheet& sheet, int row, int first_col, int last_col, const GridValue& value, int style);
void WriteMergedCellMultiRow(Sheet& sheet, int first_row, int last_row, int first_col, int last_col,
                             const GridValue& value, int style);
// The label over `label_width` columns from `col`, the value over the next
// `value_width`; returns the column after the value.
int LabelValuePair(Sheet& sheet, int row, int col, int label_width, int value_width, std::string_view label,
                   std::string_view value, int label_style, int value_style);
// A link to cell A1 of the target sheet that shows the label.
void SetHyperLink(Sheet& sheet, int row, int col, std::string_view target_sheet, std::string_view label);

void WriteTableListSheet(Sheet& sheet, const std::vector<TableInfo>& tables, const SheetStyles& styles);

// The definition sheet of one table.
void WriteTableDetailSheet(Sheet& sheet, const compound::Registry& registry, const SheetStyles& styles,
                           const SheetNameMap& sheet_names, const schema::SchemaCollection& schemas,
                           const TableInfo& table);

// One row of a definition sheet's column list. Marks are "○" or empty.
struct ColumnRow {
  int no = 0;
  std::string phys_name = {};
  std::string logic_name = {};
  std::string data_type = {};
  std::string length = {};
  std::string is_unsigned = {};
  std::string nullable = {};
  std::string default_value = {};
  std::string auto_increment = {};
  std::string pk = {};
  std::string fk = {};  // "<table>(id)"
  std::string remark = {};

  friend bool operator==(const ColumnRow&, const ColumnRow&) = default;
};

struct FkEntry {
  std::string column = {};
  std::string ref_table = {};
  std::string ref_column = {};
  std::string on_delete = {};
  std::string on_update = {};

  friend bool operator==(const FkEntry&, const FkEntry&) = default;
};

struct UniqueEntry {
  std::string name = {};
  std::string columns = {};

  friend bool operator==(const UniqueEntry&, const UniqueEntry&) = default;
};

struct IndexEntry {
  std::string name = {};
  std::string columns = {};
  std::string type = {};
  std::string unique = {};

  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// The column list: the automatic id, the property columns in property order
// (compound types expanded, association key columns), then the timestamp,
// soft-delete and nested-set columns.
std::vector<ColumnRow> BuildColumnRows(const compound::Registry& registry, const schema::SchemaCollection& schemas,
                                       const TableInfo& table);
std::vector<FkEntry> CollectFKEntries(const std::vector<ColumnRow>& rows);

// The names the database gives the indexes the table's migration creates
// (TableInfo::index_naming), by their columns and uniqueness.
class IndexNames {
 public:
  IndexNames(const compound::Registry& registry, const schema::SchemaCollection& schemas, const TableInfo& table);
  // The name of the first index created over exactly these columns with
  // this uniqueness; "" when there is none.
  std::string Find(const std::vector<std::string>& columns, bool unique) const;

 private:
  std::map<std::string, std::string, std::less<>> names_;
};

// Unique properties (a to-one association by its key column) in property
// order, then the unique constraints; each index once.
std::vector<UniqueEntry> CollectUniqueEntries(const TableInfo& table, const IndexNames& names);
// The `indexes` option's entries.
std::vector<IndexEntry> CollectIndexes(const TableInfo& table, const IndexNames& names);

// Small conversions of the column list, open to the tests.
std::string PropertyTypeToSQL(const schema::PropertyDefinition& property);
std::string FormatLength(const schema::PropertyDefinition& property);
std::string FormatDefault(const yaml::Value& value);
std::string BuildRemark(const schema::PropertyDefinition& property, const compound::Registry& registry,
                        const schema::SchemaCollection& schemas);
std::string ExtractAction(std::string_view remark, std::string_view keyword);
std::string ExtractFKTable(std::string_view reference);

}  // namespace plivex::generator::excel
