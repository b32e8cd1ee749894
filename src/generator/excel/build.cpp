#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "base/parallel.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "generator/excel/design.h"
#include "generator/tables/model.h"
#include "generator/excel/excel.h"
#include "schema/rules.h"

namespace plivex::generator::excel {
namespace {

constexpr std::array<GridSpan, 6> kTableListSpans = {{
    {"No.", 1, 2, true},
    {"テーブル物理名", 3, 12, false},
    {"テーブル論理名", 15, 10, false},
    {"スキーマ名", 25, 8, false},
    {"種別", 33, 5, true},
    {"グループ", 38, 7, false},
}};

// The first `count` runes of the text.
std::string FirstRunes(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t runes = 0; pos < text.size() && runes < count; ++runes) pos += DecodeRune(text, pos).size;
  return std::string(text.substr(0, pos));
}

std::string FoldSheetName(std::string_view name) { return ToLower(ToUpper(name)); }

// Names already given out, compared as spreadsheet programs compare them.
class UsedNames {
 public:
  bool Has(std::string_view name) const { return names_.contains(FoldSheetName(name)); }
  void Add(std::string_view name) { names_.insert(FoldSheetName(name)); }

  // The candidate, or the first of candidate_2, candidate_3, ... (cut so
  // that the whole stays within 31 characters) that is still free.
  std::string Free(const std::string& candidate) const {
    std::string name = candidate;
    for (int n = 2; Has(name); ++n) {
      const std::string suffix = fmt::format("_{}", n);
      name = FirstRunes(candidate, 31 - suffix.size()) + suffix;
    }
    return name;
  }

 private:
  std::set<std::string> names_;
};

std::string BaseName(const TableInfo& table) { return table.display_ja.empty() ? table.table_name : table.display_ja; }

CellStyle ThinBorder(CellStyle style) {
  style.left = style.right = style.top = style.bottom = BorderSide{.color = "000000", .style = 1};
  return style;
}

// The output that creates a connection's tables, and so names their
// indexes: its Laravel migrations when it has any, else its SQL files;
// none of either: `otherwise`.
IndexNaming NamingOf(const config::ConnectionConfig& connection, IndexNaming otherwise) {
  bool sql = false;
  for (const config::MigrationConfig& entry : connection.migrations) {
    if (entry.Type() == schema::MigrationEntryType::kLaravel) return IndexNaming::kLaravel;
    sql = sql || entry.Type() == schema::MigrationEntryType::kSql;
  }
  return sql ? IndexNaming::kSql : otherwise;
}

}  // namespace

std::vector<TableInfo> CollectTables(const schema::SchemaCollection& schemas, const config::PlivexConfig& config) {
  // A table of a connection without migrations (or of none configured)
  // is named as the project's outputs name tables: Laravel's first, the
  // main target.
  bool any_laravel = false;
  bool any_sql = false;
  for (const auto& [name, connection] : config.connections) {
    for (const config::MigrationConfig& entry : connection.migrations) {
      any_laravel = any_laravel || entry.Type() == schema::MigrationEntryType::kLaravel;
      any_sql = any_sql || entry.Type() == schema::MigrationEntryType::kSql;
    }
  }
  const IndexNaming project_naming = !any_laravel && any_sql ? IndexNaming::kSql : IndexNaming::kLaravel;
  std::string audit_user_id_type;
  if (config.audit && !config.audit->model.empty()) {
    if (auto model = schemas.find(config.audit->model); model != schemas.end()) {
      audit_user_id_type = schema::GetIdType(model->second.options);
    }
  }
  std::vector<TableInfo> tables;
  // Most schemas are tables: room for all of them costs less than growing.
  tables.reserve(schemas.size());
  for (const auto& [name, schema] : schemas) {
    const std::string kind = schema.GetKind();
    if (!schema::HasTable(schema)) continue;
    tables.push_back(TableInfo{
        .schema_name = name,
        .table_name = tables::ModelTableName(schema, schemas),
        .kind = kind,
        .group = schema.group,
        .display_ja = schema::Resolve(schema.display_name, "ja", "en"),
        .schema = &schema,
        .connection = std::string(schema::EffectiveConnection(schema, config.default_connection)),
        .audit_user_id_type = audit_user_id_type,
    });
    if (auto connection = config.connections.find(tables.back().connection); connection != config.connections.end()) {
      tables.back().index_naming = NamingOf(connection->second, project_naming);
      tables.back().driver = connection->second.driver;
    } else {
      tables.back().index_naming = project_naming;
    }
  }
  std::ranges::sort(tables, [](const TableInfo& a, const TableInfo& b) {
    return std::tie(a.group, a.schema_name) < std::tie(b.group, b.schema_name);
  });
  return tables;
}

std::string SanitizeSheetName(std::string_view name) {
  std::string out;
  for (char c : name) out += std::string_view("/\\?*[]:").find(c) == std::string_view::npos ? c : '_';
  return FirstRunes(out, 31);
}

void ResolveSheetNames(std::vector<TableInfo>& tables, const Book& book) {
  std::map<std::string, int> shared;
  for (const TableInfo& table : tables) ++shared[SanitizeSheetName(BaseName(table))];

  UsedNames used;
  used.Add(kListSheetName);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    TableInfo& table = tables[i];
    const std::string base = BaseName(table);
    std::string candidate = SanitizeSheetName(base);
    if (shared[candidate] > 1) candidate = SanitizeSheetName(base + "(" + table.table_name + ")");
    std::string name = used.Free(candidate);
    // What the writer refuses (an empty name, a leading or trailing
    // apostrophe, a reserved name, too many UTF-16 units) would stop the
    // export or make a spreadsheet program repair the file: such a table
    // gets a neutral name.
    if (!book.CheckSheetName(name)) name = used.Free(fmt::format("Table{}", i + 1));
    used.Add(name);
    table.sheet_name = std::move(name);
  }
}

Result<SheetStyles> RegisterStyles(Book& book) {
  const CellStyle font{.font_family = "Meiryo"};
  CellStyle title = font;
  title.font_size = 12;
  title.bold = true;
  title.vertical = "center";

  CellStyle header = ThinBorder(font);
  header.font_size = 9;
  header.bold = true;
  header.font_color = "FFFFFF";
  header.fill_color = "4472C4";
  header.horizontal = header.vertical = "center";
  header.wrap_text = true;

  CellStyle header_sub = ThinBorder(font);
  header_sub.font_size = 9;
  header_sub.bold = true;
  header_sub.fill_color = "D6DCE4";
  header_sub.horizontal = header_sub.vertical = "center";
  header_sub.wrap_text = true;

  CellStyle cell = ThinBorder(font);
  cell.font_size = 9;
  cell.vertical = "center";
  cell.wrap_text = true;

  CellStyle cell_center = ThinBorder(font);
  cell_center.font_size = 9;
  cell_center.horizontal = cell_center.vertical = "center";

  CellStyle link_no_border = font;
  link_no_border.font_size = 9;
  link_no_border.font_color = "0563C1";
  link_no_border.underline = "single";
  link_no_border.vertical = "center";
  CellStyle link = ThinBorder(link_no_border);

  SheetStyles styles;
  for (auto [style, id] : {std::pair{&title, &styles.title}, std::pair{&header, &styles.header},
                           std::pair{&header_sub, &styles.header_sub}, std::pair{&cell, &styles.cell},
                           std::pair{&cell_center, &styles.cell_center}, std::pair{&link, &styles.link},
                           std::pair{&link_no_border, &styles.link_no_border}}) {
    Result<int> registered = book.RegisterStyle(*style);
    if (!registered) return Fail(registered.error());
    *id = *registered;
  }
  return styles;
}

void WriteTableListSheet(Sheet& sheet, const std::vector<TableInfo>& tables, const SheetStyles& styles) {
  SetupGrid(sheet, 2 * static_cast<int>(tables.size()) + 5);
  HideGridlines(sheet);
  WriteMergedCellMultiRow(sheet, 1, 2, 1, 44, "DB設計書 — テーブル一覧", styles.title);
  WriteGridHeaders(sheet, 4, kTableListSpans, styles.header);

  std::vector<int> row_styles;
  for (const GridSpan& span : kTableListSpans) row_styles.push_back(span.center ? styles.cell_center : styles.cell);
  row_styles[1] = styles.link;
  for (std::size_t k = 1; k <= tables.size(); ++k) {
    const TableInfo& table = tables[k - 1];
    const int row = 4 + static_cast<int>(k);
    WriteGridRowStyled(sheet, row, kTableListSpans,
                       {static_cast<int>(k), table.table_name, table.display_ja, table.schema_name,
                        std::string(KindToJapanese(table.kind)), table.group},
                       row_styles);
    SetHyperLink(sheet, row, kTableListSpans[1].col, table.sheet_name, table.table_name);
  }
  sheet.FreezePanes(4, 0);
}

Status Write(const schema::SchemaCollection& schemas, const config::PlivexConfig& config,
             const compound::Registry& registry, const ByteSink& out, const WholeSchema& whole) {
  std::vector<TableInfo> tables = CollectTables(schemas, config);
  if (tables.empty()) return Fail("no table schemas found");

  Book book(out);
  Result<SheetStyles> styles = RegisterStyles(book);
  if (!styles) return Fail(Error::Wrap("registering styles", styles.error()));

  const auto sheet_error = [](const std::string& name, const Error& cause) {
    return Fail(Error::WithCause(fmt::format("creating sheet {}: {}", name, cause.message()), cause));
  };
  Result<Sheet*> list = book.AddSheet(kListSheetName);
  if (!list) return sheet_error(std::string(kListSheetName), list.error());
  ResolveSheetNames(tables, book);
  // The archive lists every sheet before the first one is written.
  std::vector<Sheet*> sheets;
  for (const TableInfo& table : tables) {
    Result<Sheet*> sheet = book.AddSheet(table.sheet_name);
    if (!sheet) return sheet_error(table.sheet_name, sheet.error());
    sheets.push_back(*sheet);
  }
  book.SetActive(kListSheetName);
  WriteTableListSheet(**list, tables, *styles);
  book.Finish(**list);

  SheetNameMap sheet_names;
  for (const TableInfo& table : tables) sheet_names[table.table_name] = table.sheet_name;

  // The definition sheets are filled on a few threads, a window at a time:
  // a sheet is written out once those before it are, so the window bounds
  // what waits in memory however many tables there are.
  // The whole schemas of a lean collection are held as long as their
  // sheets are filled, so the window bounds them too.
  constexpr std::size_t kWindow = 256;
  std::vector<std::optional<Error>> failures(std::min(tables.size(), kWindow));
  for (std::size_t start = 0; start < tables.size() && !book.Failed(); start += kWindow) {
    const std::size_t end = std::min(tables.size(), start + kWindow);
    ParallelFor(end - start, [&](std::size_t i) {
      const TableInfo& table = tables[start + i];
      if (!whole) {
        WriteTableDetailSheet(*sheets[start + i], registry, *styles, sheet_names, schemas, table);
        book.Finish(*sheets[start + i]);
        return;
      }
      Result<schema::LoadedSchema> schema = whole(*table.schema);
      if (!schema) {
        failures[i] = std::move(schema).error();
        return;
      }
      TableInfo whole_table = table;
      whole_table.schema = &*schema;
      WriteTableDetailSheet(*sheets[start + i], registry, *styles, sheet_names, schemas, whole_table);
      book.Finish(*sheets[start + i]);
    });
    for (const std::optional<Error>& failure : failures) {
      if (failure) return Fail(*failure);
    }
  }
  if (Status closed = book.Close(); !closed) return Fail(Error::Wrap("writing xlsx", closed.error()));
  return {};
}

Result<std::string> Build(const schema::SchemaCollection& schemas, const config::PlivexConfig& config,
                          const compound::Registry& registry) {
  std::string bytes;
  Status written = Write(schemas, config, registry, [&](std::string_view chunk) -> Status {
    bytes += chunk;
    return {};
  });
  if (!written) return Fail(written.error());
  return bytes;
}

}  // namespace plivex::generator::excel
