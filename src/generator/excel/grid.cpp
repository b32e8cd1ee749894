/*
 * Lays out cells on a sheet of narrow, equal columns, where one visible field is a run of columns
 * merged together. The writers put the value in the run's first cell, merge the run, then style
 * every cell in it. Header rows and single-style rows both end in WriteGridRowStyled, which pairs
 * spans, values and styles by position. Rows count from 1, and the result of a merge is ignored.
 */
#include <fmt/format.h>

#include <string>

#include "generator/excel/design.h"
#include "schema/vocabulary.h"

namespace plivex::generator::excel {
namespace {

constexpr double kGridColumnWidth = 2.5;
constexpr double kGridRowHeight = 18;
constexpr int kGridColumns = 52;  // A to AZ

void WriteValue(Sheet& sheet, int row, int col, const GridValue& value) {
  if (value.is_number) {
    sheet.SetNumber(row, col, value.number);
  } else {
    sheet.SetText(row, col, value.text);
  }
}

std::string Doubled(std::string_view text, char quote) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == quote) out += c;
  }
  return out;
}

}  // namespace

void SetupGrid(Sheet& sheet, int rows) {
  sheet.SetColumnWidth(1, kGridColumns, kGridColumnWidth);
  for (int row = 1; row <= rows; ++row) sheet.SetRowHeight(row, kGridRowHeight);
}

void HideGridlines(Sheet& sheet) { sheet.HideGridlines(); }

void WriteGridRowStyled(Sheet& sheet, int row, std::span<const GridSpan> spans, const std::vector<GridValue>& values,
                        const std::vector<int>& styles) {
  // Spans or values beyond the shorter list are neither written nor styled.
  const std::size_t count = std::min(spans.size(), values.size());
  for (std::size_t i = 0; i < count; ++i) {
    const GridSpan& span = spans[i];
    // A span without a style of its own takes the first one, or -1 when the list is empty: {5}
    // gives three spans 5, 5 and 5, which is how WriteGridRow spreads its single style.
    const int style = i < styles.size() ? styles[i] : styles.empty() ? -1 : styles[0];
    WriteValue(sheet, row, span.col, values[i]);
    if (span.span > 1) (void)sheet.Merge(row, span.col, row, span.EndCol());
    for (int col = span.col; col <= span.EndCol(); ++col) sheet.SetStyle(row, col, style);
  }
}

void WriteGridRow(Sheet& sheet, int row, std::span<const GridSpan> spans, int style,
                  const std::vector<GridValue>& values) {
  WriteGridRowStyled(sheet, row, spans, values, {style});
}

void WriteGridHeaders(Sheet& sheet, int row, std::span<const GridSpan> spans, int style) {
  std::vector<GridValue> labels;
  for (const GridSpan& span : spans) labels.emplace_back(std::string(span.label));
  WriteGridRow(sheet, row, spans, style, labels);
}

void WriteMergedCell(Sheet& sheet, int row, int first_col, int last_col, const GridValue& value, int style) {
  WriteValue(sheet, row, first_col, value);
  if (first_col != last_col) (void)sheet.Merge(row, first_col, row, last_col);
  for (int col = first_col; col <= last_col; ++col) sheet.SetStyle(row, col, style);
}

void WriteMergedCellMultiRow(Sheet& sheet, int first_row, int last_row, int first_col, int last_col,
                             const GridValue& value, int style) {
  WriteValue(sheet, first_row, first_col, value);
  (void)sheet.Merge(first_row, first_col, last_row, last_col);
  for (int row = first_row; row <= last_row; ++row) {
    for (int col = first_col; col <= last_col; ++col) sheet.SetStyle(row, col, style);
  }
}

// Returns the first column after the pair, so that calls can be chained along a row: col 2 with
// widths 4 and 6 fills columns 2 to 5 and 6 to 11, and returns 12.
int LabelValuePair(Sheet& sheet, int row, int col, int label_width, int value_width, std::string_view label,
                   std::string_view value, int label_style, int value_style) {
  WriteMergedCell(sheet, row, col, col + label_width - 1, std::string(label), label_style);
  const int value_col = col + label_width;
  WriteMergedCell(sheet, row, value_col, value_col + value_width - 1, std::string(value), value_style);
  return value_col + value_width;
}

// The sheet name is quoted twice: as a sheet reference (its apostrophes
// doubled) inside a formula text (every double quote doubled). A name that
// escaped either would end the link's text early and leave a broken or
// different formula.
void SetHyperLink(Sheet& sheet, int row, int col, std::string_view target_sheet, std::string_view label) {
  // The name O'Neil "Q" becomes O''Neil "Q", then O''Neil ""Q"". The label stands outside the
  // sheet reference, so its apostrophes stay single; the last argument is the label unescaped, as
  // it is not part of the formula text.
  sheet.SetFormula(row, col,
                   fmt::format("HYPERLINK(\"#'{}'!A1\",\"{}\")", Doubled(Doubled(target_sheet, '\''), '"'),
                               Doubled(label, '"')),
                   label);
}

// A kind without a translation comes back as the caller's own view, so the result must not outlive
// the text passed in.
std::string_view KindToJapanese(std::string_view kind) {
  switch (schema::SchemaKindOf(kind)) {
    case schema::SchemaKind::kObject:
      return "テーブル";
    case schema::SchemaKind::kPivot:
      return "中間テーブル";
    case schema::SchemaKind::kEnum:
      return "列挙型";
    case schema::SchemaKind::kPartial:
    case schema::SchemaKind::kOther:
      break;
  }
  return kind;
}

}  // namespace plivex::generator::excel
