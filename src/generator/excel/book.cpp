/*
 * Builds a workbook file: cells are gathered in memory sheet by sheet, rendered as XML, compressed
 * and put into a zip archive. Styles become XML fragments when they are registered, and their ids
 * are positions in that list. Sheets must be added before the first Finish, because the archive
 * opens with files that list them. Finish renders and compresses a sheet outside the book's lock,
 * then hands over the waiting files in sheet order. Close finishes the sheets that are left and
 * writes the workbook and style files last. A finished sheet drops its content and takes no
 * further edits.
 */
#include "generator/excel/book.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf8.h"

namespace plivex::generator::excel {

// The parts of a registered style as the file's style sheet spells them.
struct StyleXml {
  // The font is always filled in; an empty fill, border or alignment means that the style sets
  // none, and StylesXml then falls back to entry 0 or leaves the alignment out.
  std::string font, fill, border, alignment;
};

namespace {

// The grid limits of the file format, 2^20 rows and 2^14 columns; the last cell is XFD1048576. At
// and Merge refuse anything beyond them.
constexpr int kMaxRows = 1'048'576;
constexpr int kMaxCols = 16'384;
// The longest text a cell holds, in characters; a longer one is not written.
constexpr std::size_t kMaxText = 32'767;
// Must agree with the defaultRowHeight that RenderSheet writes: a row of this height gets no
// height attribute and relies on that default.
constexpr double kDefaultRowHeight = 15;

// Six hexadecimal digits, as the file's "FF"-prefixed (opaque) ARGB form.
Result<std::string> ParseColor(std::string_view text) {
  if (text.size() != 6 || !std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      })) {
    return Fail(fmt::format("invalid colour \"{}\"", text));
  }
  std::string argb = "FF";
  // Letters are raised to capitals, so "00ff7a" and "00FF7A" both give "FF00FF7A" and StylesXml
  // finds the two fragments equal.
  for (char c : text) argb += c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  return argb;
}

// Sixteen significant digits keep 0.1 as "0.1", where seventeen would print 0.10000000000000001.
// The longest results, such as -1.234567890123456E-308, fit the buffer with room to spare.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.16G", value);
  return text;
}

// Spreadsheet programs count a text's length in characters.
std::size_t Runes(std::string_view text) {
  // Steps by the size of each decoded rune, so a letter of two bytes counts once and an empty text
  // gives 0.
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += DecodeRune(text, pos).size) ++count;
  return count;
}

// Tab and newline pass as they are. A carriage return counts as a control character, since an XML
// reader would turn a raw one into a newline.
bool IsControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n'; }

// Markup characters as entities. A cell's text keeps its other control
// characters in the _xHHHH_ form that spreadsheet programs read back; XML
// cannot carry them, so formulas and attributes, which have no such form,
// drop them.
void AppendEscaped(std::string& out, std::string_view text, bool keep_controls, bool quotes) {
  // Going byte by byte is enough for UTF-8: the bytes of a longer character are 0x80 or above and
  // match none of the cases. The casts to unsigned char matter for the same reason, as a negative
  // char would look like a control character.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        // A quote would end an attribute's value but is harmless between tags, so the caller says
        // which of the two it is writing.
        out += quotes ? "&quot;" : "\"";
        break;
      default:
        if (!IsControl(static_cast<unsigned char>(c))) {
          out += c;
        } else if (keep_controls) {
          // A vertical tab, 0x0B, becomes "_x000B_".
          fmt::format_to(std::back_inserter(out), "_x{:04X}_", static_cast<unsigned char>(c));
        }
    }
  }
}

std::string Attr(std::string_view text) {
  std::string out;
  AppendEscaped(out, text, false, true);
  return out;
}

// Column letters count in base 26 without a zero digit, hence the col - 1 in both the remainder
// and the division. Column 28 gives 'B' from 27 % 26 and goes on with 27 / 26 = 1, which gives
// 'A'; read backwards that is "AB". The widest column, 16384, needs three letters.
void AppendColumnName(std::string& out, int col) {
  char letters[4];
  int count = 0;
  for (; col > 0; col = (col - 1) / 26) letters[count++] = static_cast<char>('A' + (col - 1) % 26);
  while (count > 0) out += letters[--count];
}

void AppendCellName(std::string& out, int row, int col) {
  AppendColumnName(out, col);
  fmt::format_to(std::back_inserter(out), "{}", row);
}

std::string CellName(int row, int col) {
  std::string out;
  AppendCellName(out, row, col);
  return out;
}

// A width in characters of the default font as the file stores it: whole
// pixels (7 per character, 5 of padding) in 1/256 steps.
double StoredWidth(double width) {
  constexpr double kDigit = 7;
  constexpr double kPadding = 5;
  // A width of 10 gives 70 + 5 = 75 pixels; 75 / 7 * 256 is 2742.86, cut to 2742, and 2742 / 256
  // is stored as 10.7109375. Below 1 the padding shrinks with the width, and both formulas meet at
  // 12 pixels for a width of 1. Zero or less gives 0, which RenderSheet writes as a hidden column.
  width = std::min(width, 255.0);
  if (width <= 0) return 0;
  const double pixels = width < 1 ? static_cast<int>(width * (kDigit + kPadding) + 0.5)
                                  : static_cast<int>(width * kDigit + 0.5) + kPadding;
  return static_cast<int>(pixels / kDigit * 256.0) / 256.0;
}

constexpr std::string_view kXmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The style number is the position in the table, 1 to 13. Zero, a negative number or one past the
// end gives an empty name, which StyleParts takes as no line on that side.
std::string BorderStyleName(int style) {
  static constexpr std::string_view kNames[] = {
      "",     "thin",         "medium",     "dashed",        "dotted",           "thick",       "double",
      "hair", "mediumDashed", "dashDot",    "mediumDashDot", "dashDotDot",       "mediumDashDotDot",
      "slantDashDot"};
  return style > 0 && style < static_cast<int>(std::size(kNames)) ? std::string(kNames[style]) : "";
}

// Turns a style into its fragments, or fails at the first value it has no spelling for, so that a
// bad style is refused at registration and not while the file is written. StylesXml compares the
// fragments as text, so equal settings must go on producing equal strings.
Result<StyleXml> StyleParts(const CellStyle& style) {
  StyleXml xml;
  xml.font = "<font>";
  if (style.bold) xml.font += "<b/>";
  if (style.underline == "single") {
    xml.font += "<u/>";
  } else if (!style.underline.empty()) {
    return Fail(fmt::format("unknown underline \"{}\"", style.underline));
  }
  // A size of zero or less means the default of 11 points; an empty font family likewise means
  // Calibri below.
  xml.font += fmt::format("<sz val=\"{}\"/>", Number(style.font_size > 0 ? style.font_size : 11));
  if (!style.font_color.empty()) {
    Result<std::string> color = ParseColor(style.font_color);
    if (!color) return Fail(color.error());
    xml.font += fmt::format("<color rgb=\"{}\"/>", *color);
  }
  xml.font += fmt::format("<name val=\"{}\"/><family val=\"2\"/></font>",
                          Attr(style.font_family.empty() ? "Calibri" : style.font_family));
  if (!style.fill_color.empty()) {
    Result<std::string> color = ParseColor(style.fill_color);
    if (!color) return Fail(color.error());
    xml.fill = fmt::format(
        "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"{}\"/><bgColor indexed=\"64\"/></patternFill></fill>",
        *color);
  }
  bool any_border = false;
  std::string border = "<border>";
  // The format fixes this order of the sides. A side without a line still gets its empty element.
  for (auto [tag, side] : {std::pair{"left", &style.left}, std::pair{"right", &style.right},
                           std::pair{"top", &style.top}, std::pair{"bottom", &style.bottom}}) {
    const std::string name = BorderStyleName(side->style);
    if (name.empty()) {
      border += fmt::format("<{}/>", tag);
      continue;
    }
    any_border = true;
    std::string color = "<color auto=\"1\"/>";
    if (!side->color.empty()) {
      Result<std::string> parsed = ParseColor(side->color);
      if (!parsed) return Fail(parsed.error());
      color = fmt::format("<color rgb=\"{}\"/>", *parsed);
    }
    border += fmt::format("<{0} style=\"{1}\">{2}</{0}>", tag, name, color);
  }
  // With no line on any side the border stays empty, and StylesXml uses the default border instead
  // of listing another.
  if (any_border) xml.border = border + "<diagonal/></border>";
  // An empty value or "center" is accepted and nothing else, which is why the attributes below can
  // be written as fixed text.
  for (const std::string* align : {&style.horizontal, &style.vertical}) {
    if (!align->empty() && *align != "center") {
      return Fail(fmt::format("unknown {} alignment \"{}\"", align == &style.horizontal ? "horizontal" : "vertical",
                              *align));
    }
  }
  if (!style.horizontal.empty() || !style.vertical.empty() || style.wrap_text) {
    xml.alignment = "<alignment";
    if (!style.horizontal.empty()) xml.alignment += " horizontal=\"center\"";
    if (!style.vertical.empty()) xml.alignment += " vertical=\"center\"";
    if (style.wrap_text) xml.alignment += " wrapText=\"1\"";
    xml.alignment += "/>";
  }
  return xml;
}

// Simple case folding, rune by rune, for comparing sheet names the way
// spreadsheet programs do.
std::string FoldName(std::string_view name) { return ToLower(ToUpper(name)); }

}  // namespace

// ---------------------------------------------------------------------------
// Sheet

Sheet::Content* Sheet::Edit() {
  // Null once the sheet is finished: its content has been released, and a later edit could no
  // longer reach the file. Otherwise the content is made at the first edit, so an untouched sheet
  // has none and RenderSheet must cope with that.
  if (finished_) return nullptr;
  if (!content_) content_ = std::make_unique<Content>();
  return content_.get();
}

// Finds a cell, growing the table to reach it; each row is only as long as its rightmost touched
// column. Returns null outside the grid or on a finished sheet, and the setters then quietly do
// nothing. A later call may move the cells, so the pointer must not be kept across calls.
Sheet::Cell* Sheet::At(int row, int col) {
  if (row < 1 || col < 1 || row > kMaxRows || col > kMaxCols) return nullptr;
  Content* content = Edit();
  if (content == nullptr) return nullptr;
  std::vector<std::vector<Cell>>& rows = content->rows;
  if (rows.size() < static_cast<std::size_t>(row)) rows.resize(row);
  std::vector<Cell>& cells = rows[row - 1];
  if (cells.size() < static_cast<std::size_t>(col)) cells.resize(col);
  return &cells[col - 1];
}

std::uint32_t Sheet::AddText(std::string_view text) {
  // Only after At, which made the content.
  Content& content = *content_;
  // The start is noted before the bytes are added, so it marks the text's first byte. Texts are
  // only ever appended: setting a cell again leaves the old text in place and points the cell to
  // the new one.
  content.text_starts.push_back(content.text_bytes.size());
  content.text_bytes += text;
  return static_cast<std::uint32_t>(content.text_starts.size() - 1);
}

void Sheet::SetText(int row, int col, std::string_view text) {
  Cell* cell = At(row, col);
  if (cell == nullptr) return;
  cell->kind = Kind::kText;
  cell->value = AddText(text);
}

void Sheet::SetNumber(int row, int col, double number) {
  Cell* cell = At(row, col);
  if (cell == nullptr) return;
  cell->kind = Kind::kNumber;
  // The number goes into a list of its own and the cell keeps its 32-bit position there, in the
  // same field that holds a text's index. The kind tells which list is meant.
  content_->numbers.push_back(number);
  cell->value = static_cast<std::uint32_t>(content_->numbers.size() - 1);
}

void Sheet::SetFormula(int row, int col, std::string_view formula, std::string_view shown) {
  Cell* cell = At(row, col);
  if (cell == nullptr) return;
  cell->kind = Kind::kFormula;
  cell->value = AddText(formula);
  // The shown value must directly follow the formula: the cell stores only the formula's index,
  // and RenderSheet reads the shown text at that index plus one.
  AddText(shown);
}

void Sheet::SetStyle(int row, int col, int style) {
  // Kind and value stay as they are, so style and content can be set in either order. The id is
  // not checked here; RenderSheet treats one outside the registered styles as no style.
  if (Cell* cell = At(row, col)) cell->style = style;
}

// Marks a range as merged and records it. A range of one cell is refused like one that is reversed
// or out of the grid, and no cell may belong to two ranges.
Status Sheet::Merge(int first_row, int first_col, int last_row, int last_col) {
  if (first_row < 1 || first_col < 1 || last_row > kMaxRows || last_col > kMaxCols || first_row > last_row ||
      first_col > last_col || (first_row == last_row && first_col == last_col)) {
    return Fail(fmt::format("invalid merged range {},{}:{},{}", first_row, first_col, last_row, last_col));
  }
  if (Edit() == nullptr) return Fail("the sheet is already written");
  // The whole range is checked before any cell is marked, so a refused merge leaves no marks
  // behind. After 1,1:2,2 the range 2,2:3,3 fails at cell 2,2. At cannot return null here, because
  // the bounds and the finished state were checked above.
  for (int row = first_row; row <= last_row; ++row) {
    for (int col = first_col; col <= last_col; ++col) {
      if (At(row, col)->merged) {
        return Fail(fmt::format("merged range {},{}:{},{} overlaps another", first_row, first_col, last_row,
                                last_col));
      }
    }
  }
  for (int row = first_row; row <= last_row; ++row) {
    for (int col = first_col; col <= last_col; ++col) At(row, col)->merged = true;
  }
  content_->merges.push_back({first_row, first_col, last_row, last_col});
  return {};
}

void Sheet::SetColumnWidth(int first_col, int last_col, double width) {
  Content* content = Edit();
  if (content == nullptr) return;
  // Columns outside the grid are cut off rather than refused, and a later width replaces an
  // earlier one column by column.
  for (int col = std::max(first_col, 1); col <= std::min(last_col, kMaxCols); ++col) content->widths[col] = width;
}

void Sheet::SetRowHeight(int row, double height) {
  Content* content = Edit();
  if (content == nullptr || row < 1 || row > kMaxRows || std::isnan(height)) return;
  std::vector<double>& heights = content->heights;
  // NaN stands for a row without a height of its own, so the rows skipped while growing are filled
  // with it and a NaN argument is ignored above.
  if (heights.size() < static_cast<std::size_t>(row)) heights.resize(row, std::nan(""));
  heights[row - 1] = height;
}

// ---------------------------------------------------------------------------
// Rendering

// The worksheet part of a finished sheet, compressed a piece at a time; style
// id k is the style sheet's cell format k + 1, after the default one.
void RenderSheet(const Sheet& sheet, bool selected, std::size_t style_count, Deflater& out) {
  // Stands in for a sheet that was never edited, which is still written as a valid empty
  // worksheet.
  static const Sheet::Content kNoContent;
  const Sheet::Content& content = sheet.content_ ? *sheet.content_ : kNoContent;
  // The XML is built in the deflater's own buffer. The Spill calls below let it compress what has
  // gathered, so that a large sheet need not exist as one long string.
  std::string& xml = out.text();
  xml += kXmlHeader;
  fmt::format_to(std::back_inserter(xml), "<worksheet xmlns=\"{}\" xmlns:r=\"{}\">", kMainNs, kRelNs);

  // Which cells are written: what a reader sees. An unstyled empty cell,
  // and a text too long for any cell, are not.
  const auto written = [&](const Sheet::Cell& cell) {
    const bool styled = cell.style >= 0 && static_cast<std::size_t>(cell.style) < style_count;
    switch (cell.kind) {
      case Sheet::Kind::kBlank: return styled;
      case Sheet::Kind::kText: {
        const std::string_view text = content.Text(cell.value);
        // An empty text counts as a blank cell. A text of 32767 characters is written, one of
        // 32768 is left out even if the cell is styled.
        return text.empty() ? styled : Runes(text) <= kMaxText;
      }
      default: return true;
    }
  };

  // Rows and columns count from 1, so 0 means that none has been seen yet.
  int first_row = 0, last_row = 0, first_col = 0, last_col = 0;
  const auto extend = [&](int row, int col) {
    if (first_row == 0 || row < first_row) first_row = row;
    last_row = std::max(last_row, row);
    // Column 0 stretches the rows only; it is passed for a row that has a height but perhaps no
    // cells.
    if (col == 0) return;
    if (first_col == 0 || col < first_col) first_col = col;
    last_col = std::max(last_col, col);
  };
  bool any_cell = false;
  for (std::size_t r = 0; r < content.rows.size(); ++r) {
    for (std::size_t c = 0; c < content.rows[r].size(); ++c) {
      if (!written(content.rows[r][c])) continue;
      any_cell = true;
      extend(static_cast<int>(r + 1), static_cast<int>(c + 1));
    }
  }
  const std::vector<double>& heights = content.heights;
  for (std::size_t r = 0; r < heights.size(); ++r) {
    if (!std::isnan(heights[r])) extend(static_cast<int>(r + 1), 0);
  }
  for (const Sheet::Range& range : content.merges) {
    extend(range.first_row, range.first_col);
    extend(range.last_row, range.last_col);
  }
  xml += "<dimension ref=\"";
  if (first_row == 0) {
    xml += "A1";
  } else {
    // When only row heights are set there is no column to name, and column A is used: heights on
    // rows 2 and 5 give "A2:A5".
    const int col_a = first_col == 0 ? 1 : first_col, col_b = first_col == 0 ? 1 : last_col;
    AppendCellName(xml, first_row, col_a);
    // A single cell is written alone, without the colon form.
    if (first_row != last_row || col_a != col_b) {
      xml += ':';
      AppendCellName(xml, last_row, col_b);
    }
  }
  xml += "\"/>";

  xml += "<sheetViews><sheetView";
  if (sheet.hide_gridlines_) xml += " showGridLines=\"0\"";
  if (selected) xml += " tabSelected=\"1\"";
  xml += " workbookViewId=\"0\"";
  const int rows = sheet.freeze_rows_, cols = sheet.freeze_cols_;
  if (rows > 0 && cols > 0) {
    // The cell names are the first cells past the frozen part. With one row and two columns
    // frozen, the scrolling pane starts at C2, the top right pane at C1 and the bottom left one at
    // A2.
    const std::string top_right = CellName(1, cols + 1), bottom_left = CellName(rows + 1, 1);
    fmt::format_to(std::back_inserter(xml),
                   "><pane xSplit=\"{}\" ySplit=\"{}\" topLeftCell=\"{}\" activePane=\"bottomRight\" "
                   "state=\"frozen\"/><selection pane=\"topRight\" activeCell=\"{}\" sqref=\"{}\"/>"
                   "<selection pane=\"bottomLeft\" activeCell=\"{}\" sqref=\"{}\"/>"
                   "<selection pane=\"bottomRight\"/></sheetView>",
                   cols, rows, CellName(rows + 1, cols + 1), top_right, top_right, bottom_left, bottom_left);
  } else if (rows > 0) {
    fmt::format_to(std::back_inserter(xml),
                   "><pane ySplit=\"{}\" topLeftCell=\"{}\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                   "<selection pane=\"bottomLeft\"/></sheetView>",
                   rows, CellName(rows + 1, 1));
  } else if (cols > 0) {
    fmt::format_to(std::back_inserter(xml),
                   "><pane xSplit=\"{}\" topLeftCell=\"{}\" activePane=\"topRight\" state=\"frozen\"/>"
                   "<selection pane=\"topRight\"/></sheetView>",
                   cols, CellName(1, cols + 1));
  } else {
    xml += "/>";
  }
  xml += "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";

  // Neighbouring columns of one width become one range: the file must not
  // describe a column twice.
  if (!content.widths.empty()) {
    xml += "<cols>";
    for (auto it = content.widths.begin(); it != content.widths.end();) {
      auto last = it;
      // The run ends at a gap in the column numbers or at another width. Columns 1 to 3 of width
      // 10 and column 4 of width 12 become one range 1 to 3 and one range 4 to 4. The widths are
      // compared as they were set, before StoredWidth rounds them.
      while (std::next(last) != content.widths.end() && std::next(last)->first == last->first + 1 &&
             std::next(last)->second == it->second) {
        ++last;
      }
      const double width = StoredWidth(it->second);
      fmt::format_to(std::back_inserter(xml), "<col min=\"{}\" max=\"{}\" width=\"{}\"{} customWidth=\"1\"/>",
                     it->first, last->first, Number(width), width == 0 ? " hidden=\"1\"" : "");
      it = std::next(last);
    }
    xml += "</cols>";
  }

  // A row is written for a cell written in it or for its height. The last
  // row of `heights` always has one: it grows only to take one.
  const bool any_row = any_cell || !heights.empty();
  xml += any_row ? "<sheetData>" : "<sheetData/>";
  const std::size_t row_count = std::max(content.rows.size(), heights.size());
  for (std::size_t r = 0; r < row_count; ++r) {
    const int row = static_cast<int>(r + 1);
    const bool has_height = r < heights.size() && !std::isnan(heights[r]);
    const double row_height = has_height ? heights[r] : kDefaultRowHeight;
    // The row tag is written only when the first cell to be written turns up, so a row whose cells
    // are all skipped leaves no trace unless it has a height.
    bool open = false;
    // Leaves the tag without its closing bracket: the caller ends it with ">" when cells follow
    // and with "/>" for a row that has only a height.
    const auto open_row = [&] {
      if (open) return;
      open = true;
      fmt::format_to(std::back_inserter(xml), "<row r=\"{}\"", row);
      if (row_height != kDefaultRowHeight) {
        fmt::format_to(std::back_inserter(xml), " ht=\"{}\" customHeight=\"1\"", Number(row_height));
      }
    };
    if (r < content.rows.size()) {
      for (std::size_t c = 0; c < content.rows[r].size(); ++c) {
        const Sheet::Cell& cell = content.rows[r][c];
        if (!written(cell)) continue;
        if (!open) {
          open_row();
          xml += '>';
        }
        xml += "<c r=\"";
        AppendCellName(xml, row, static_cast<int>(c + 1));
        xml += '"';
        if (cell.style >= 0 && static_cast<std::size_t>(cell.style) < style_count) {
          // Format 0 is the default one, so style id 0 is written as 1.
          fmt::format_to(std::back_inserter(xml), " s=\"{}\"", cell.style + 1);
        }
        switch (cell.kind) {
          // Blank cells get this far only when they have a valid style, and the style is all they
          // carry.
          case Sheet::Kind::kBlank: xml += "/>"; break;
          case Sheet::Kind::kNumber:
            fmt::format_to(std::back_inserter(xml), "><v>{}</v></c>", Number(content.numbers[cell.value]));
            break;
          case Sheet::Kind::kText: {
            const std::string_view text = content.Text(cell.value);
            // Like a blank cell: only the style attribute above makes it worth writing.
            if (text.empty()) {
              xml += "/>";
              break;
            }
            // Without the preserve mark a reader may drop white space at the ends of a text, so it
            // is set when the first or last character is a space or lies between tab and carriage
            // return.
            const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
            xml += space(text.front()) || space(text.back()) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                                             : " t=\"inlineStr\"><is><t>";
            AppendEscaped(xml, text, true, false);
            xml += "</t></is></c>";
            break;
          }
          case Sheet::Kind::kFormula:
            // The type says that the stored result is a string; the formula must come before its
            // value.
            xml += " t=\"str\"><f>";
            AppendEscaped(xml, content.Text(cell.value), false, false);
            xml += "</f><v>";
            AppendEscaped(xml, content.Text(cell.value + 1), false, false);
            xml += "</v></c>";
            break;
        }
      }
    }
    if (open) {
      xml += "</row>";
    } else if (has_height) {
      open_row();
      xml += "/>";
    }
    // Done between rows, and below between merged ranges.
    out.Spill();
  }
  if (any_row) xml += "</sheetData>";

  // The list must not appear empty, and the format wants it after the sheet data and before the
  // page margins.
  if (!content.merges.empty()) {
    fmt::format_to(std::back_inserter(xml), "<mergeCells count=\"{}\">", content.merges.size());
    for (const Sheet::Range& range : content.merges) {
      xml += "<mergeCell ref=\"";
      AppendCellName(xml, range.first_row, range.first_col);
      xml += ':';
      AppendCellName(xml, range.last_row, range.last_col);
      xml += "\"/>";
      out.Spill();
    }
    xml += "</mergeCells>";
  }
  xml += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
  xml += "</worksheet>";
}

namespace {

// The files that list every sheet are compressed as they are written, like
// the sheets: a book of many sheets has long lists.

void ContentTypes(std::size_t sheets, Deflater& out) {
  std::string& xml = out.text();
  xml += kXmlHeader;
  xml += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  // Each worksheet needs its own entry, since the default for the xml extension names only plain
  // XML. The part names must match those that Finish gives the sheet files.
  for (std::size_t i = 1; i <= sheets; ++i) {
    fmt::format_to(std::back_inserter(xml),
                   "<Override PartName=\"/xl/worksheets/sheet{}.xml\" "
                   "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
                   i);
    out.Spill();
  }
  xml += "</Types>";
}

void PackageRels(Deflater& out) {
  // This is where a reader enters the package and finds the workbook part.
  fmt::format_to(std::back_inserter(out.text()),
                 "{}<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" Type=\"{}/officeDocument\" Target=\"xl/workbook.xml\"/>"
                 "</Relationships>",
                 kXmlHeader, kRelNs);
}

// Sheet k is relationship rIdk; the style sheet comes after them.
void WorkbookRels(std::size_t sheets, Deflater& out) {
  std::string& xml = out.text();
  xml += kXmlHeader;
  xml += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 1; i <= sheets; ++i) {
    fmt::format_to(std::back_inserter(xml),
                   "<Relationship Id=\"rId{0}\" Type=\"{1}/worksheet\" Target=\"worksheets/sheet{0}.xml\"/>", i,
                   kRelNs);
    out.Spill();
  }
  // With three sheets the style sheet is rId4. WorkbookXml refers to the sheets by the same ids,
  // so both must number them alike.
  fmt::format_to(std::back_inserter(xml), "<Relationship Id=\"rId{}\" Type=\"{}/styles\" Target=\"styles.xml\"/>",
                 sheets + 1, kRelNs);
  xml += "</Relationships>";
}

void WorkbookXml(const std::vector<std::unique_ptr<Sheet>>& sheets, std::size_t active, Deflater& out) {
  std::string& xml = out.text();
  xml += kXmlHeader;
  fmt::format_to(std::back_inserter(xml),
                 "<workbook xmlns=\"{}\" xmlns:r=\"{}\"><fileVersion appName=\"xl\" lastEdited=\"4\" "
                 "lowestEdited=\"4\" rupBuild=\"4505\"/><workbookPr defaultThemeVersion=\"124226\"/><bookViews>"
                 "<workbookView xWindow=\"240\" yWindow=\"15\" windowWidth=\"16095\" windowHeight=\"9660\"",
                 kMainNs, kRelNs);
  // The tab number counts from 0 and the first tab is the default, so 0 is not written.
  if (active > 0) fmt::format_to(std::back_inserter(xml), " activeTab=\"{}\"", active);
  xml += "/></bookViews><sheets>";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // Sheet ids and relationship ids count from 1: the sheet at position 0 is rId1 and leads to
    // sheet1.xml.
    fmt::format_to(std::back_inserter(xml), "<sheet name=\"{}\" sheetId=\"{}\" r:id=\"rId{}\"/>",
                   Attr(sheets[i]->name()), i + 1, i + 1);
    out.Spill();
  }
  // Asks the spreadsheet program to calculate the formulas on opening, so the stored shown values
  // serve readers that do not calculate.
  xml += "</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
}

// Fonts, fills and borders are each listed once; every registered style is
// one cell format after the default one.
std::string StylesXml(const std::vector<StyleXml>& styles) {
  // The default font takes position 0, so a registered style with the same font settings shares it
  // and gets no applyFont mark.
  std::vector<std::string> fonts = {StyleParts(CellStyle{})->font};
  // Spreadsheet programs reserve the first two fills for these patterns; the first fill of a
  // registered style therefore gets position 2.
  std::vector<std::string> fills = {"<fill><patternFill patternType=\"none\"/></fill>",
                                    "<fill><patternFill patternType=\"gray125\"/></fill>"};
  std::vector<std::string> borders = {"<border><left/><right/><top/><bottom/><diagonal/></border>"};
  // Returns the position of an equal fragment, or appends the fragment and returns its new
  // position. Two styles with the same fill colour thus share one entry.
  const auto index = [](std::vector<std::string>& list, const std::string& item) {
    auto found = std::ranges::find(list, item);
    if (found != list.end()) return static_cast<std::size_t>(found - list.begin());
    list.push_back(item);
    return list.size() - 1;
  };
  std::string formats = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
  for (const StyleXml& style : styles) {
    const std::size_t font = index(fonts, style.font);
    const std::size_t fill = style.fill.empty() ? 0 : index(fills, style.fill);
    const std::size_t border = style.border.empty() ? 0 : index(borders, style.border);
    fmt::format_to(std::back_inserter(formats), "<xf numFmtId=\"0\" fontId=\"{}\" fillId=\"{}\" borderId=\"{}\" xfId=\"0\"",
                   font, fill, border);
    if (font != 0) formats += " applyFont=\"1\"";
    if (fill != 0) formats += " applyFill=\"1\"";
    if (border != 0) formats += " applyBorder=\"1\"";
    if (style.alignment.empty()) {
      formats += "/>";
    } else {
      // Alignment has no list of its own in the format; it sits inside the cell format.
      formats += " applyAlignment=\"1\">" + style.alignment + "</xf>";
    }
  }
  const auto join = [](const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& item : list) out += item;
    return out;
  };
  return fmt::format(
      "{}<styleSheet xmlns=\"{}\"><fonts count=\"{}\">{}</fonts><fills count=\"{}\">{}</fills>"
      "<borders count=\"{}\">{}</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"{}\">{}</cellXfs><cellStyles count=\"1\">"
      "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles><dxfs count=\"0\"/>"
      "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\"/>"
      "</styleSheet>",
      kXmlHeader, kMainNs, fonts.size(), join(fonts), fills.size(), join(fills), borders.size(), join(borders),
      styles.size() + 1, formats);
}

}  // namespace

// ---------------------------------------------------------------------------
// Book

struct Book::State {
  explicit State(ByteSink out) : zip(std::move(out)) {}

  ZipWriter zip;
  // The position in this list is the id that RegisterStyle returns, so entries are never removed
  // or reordered.
  std::vector<StyleXml> styles;
  // AddSheet hands out plain pointers to the sheets; holding each by pointer keeps them in place
  // while the list grows.
  std::vector<std::unique_ptr<Sheet>> sheets;
  // Names are kept in folded form, so "Data" and "DATA" collide.
  std::set<std::string, std::less<>> folded_names;
  // Stays at the first sheet unless SetActive finds a name.
  std::size_t active = 0;
  bool closed = false;

  // Guards what follows: the archive takes finished sheets in their order.
  mutable std::mutex mutex;
  bool started = false;     // the archive's first files, which list the sheets, are written
  std::size_t written = 0;  // sheets in the archive
  // Set when the archive refuses a file and never cleared; from then on no further file is added.
  bool failed = false;

  // Appends the file that `write` writes into the deflater it is given.
  template <typename Write>
  void AddFile(std::string name, const Write& write) {
    if (failed) return;
    Deflater file(std::move(name));
    write(file);
    if (!zip.Add(file.Finish())) failed = true;
  }

  // The files before the sheets, once.
  void Start() {
    // The caller must hold the mutex, as Finish and Close do. Once this has run AddSheet refuses
    // new sheets, because the number of sheets is already in the archive.
    if (started) return;
    started = true;
    AddFile("[Content_Types].xml", [&](Deflater& out) { ContentTypes(sheets.size(), out); });
    AddFile("_rels/.rels", PackageRels);
    AddFile("xl/_rels/workbook.xml.rels", [&](Deflater& out) { WorkbookRels(sheets.size(), out); });
  }
};

Book::Book(ByteSink out) : state_(std::make_unique<State>(std::move(out))) {}
// Moving takes the state along: a book that was moved from has none and may only be destroyed or
// assigned to.
Book::Book(Book&&) noexcept = default;
Book& Book::operator=(Book&&) noexcept = default;
Book::~Book() = default;

// A style that fails to parse is not added and uses up no id. Registering the same style twice
// gives two ids. Register a style before finishing a sheet that uses it, since rendering ignores
// ids that are not yet known.
Result<int> Book::RegisterStyle(const CellStyle& style) {
  Result<StyleXml> parts = StyleParts(style);
  if (!parts) return Fail(parts.error());
  state_->styles.push_back(std::move(*parts));
  return static_cast<int>(state_->styles.size() - 1);
}

Status Book::CheckSheetName(std::string_view name) const {
  if (name.empty()) return Fail("sheet name is empty");
  // Spreadsheet programs count the 31 characters in UTF-16 units.
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < name.size();) {
    DecodedRune rune = DecodeRune(name, pos);
    // A rune above 0xFFFF takes a surrogate pair in UTF-16, so 16 such characters count as 32
    // units and are already too many.
    units += rune.rune > 0xFFFF ? 2 : 1;
    pos += rune.size;
  }
  if (units > 31) return Fail("sheet name is longer than 31 characters");
  const std::string folded = FoldName(name);
  // Compared in folded form, so "HISTORY" is refused as well.
  if (folded == FoldName("History")) return Fail("sheet name \"History\" is reserved");
  if (state_->folded_names.contains(folded)) return Fail("worksheet name is already in use");
  if (name.find_first_of("[]:*?/\\") != std::string_view::npos) {
    return Fail("worksheet name cannot contain invalid characters: '[ ] : * ? / \\'");
  }
  if (name.front() == '\'' || name.back() == '\'') {
    return Fail("worksheet name cannot start or end with an apostrophe");
  }
  // The workbook's XML could not carry them.
  if (std::ranges::any_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return Fail("sheet name cannot contain control characters");
  }
  return {};
}

Result<Sheet*> Book::AddSheet(std::string_view name) {
  if (Status status = CheckSheetName(name); !status) return Fail(status.error());
  // The files that list the sheets are written by the first Finish, and a sheet added after that
  // would be in none of them.
  if (state_->started || state_->closed) return Fail("sheets are added before the first one is finished");
  state_->folded_names.insert(FoldName(name));
  state_->sheets.push_back(std::make_unique<Sheet>(std::string(name)));
  // The index gives the sheet its file name and its turn in the archive, so it must equal its
  // position in the list.
  state_->sheets.back()->index_ = state_->sheets.size() - 1;
  return state_->sheets.back().get();
}

// The name must match exactly, unlike the folded comparison for duplicates, and an unknown name
// changes nothing. Call it before any sheet is finished: the selected mark is written while a
// sheet is rendered, the active tab only at Close.
void Book::SetActive(std::string_view name) {
  for (std::size_t i = 0; i < state_->sheets.size(); ++i) {
    if (state_->sheets[i]->name() == name) state_->active = i;
  }
}

bool Book::Failed() const {
  // Another thread may be setting the flag in Finish.
  std::lock_guard lock(state_->mutex);
  return state_->failed;
}

void Book::Finish(Sheet& sheet) {
  // A second call does nothing, which lets Close call this for every sheet. The flag is set before
  // rendering, so edits stop here.
  if (sheet.finished_) return;
  sheet.finished_ = true;
  {
    // The lock is held only while the first files are written and released before the slow part,
    // so different sheets can be rendered and compressed at the same time.
    std::lock_guard lock(state_->mutex);
    state_->Start();
  }
  Deflater deflater(fmt::format("xl/worksheets/sheet{}.xml", sheet.index_ + 1));
  RenderSheet(sheet, sheet.index_ == state_->active, state_->styles.size(), deflater);
  // The cells are no longer needed once they are compressed, and releasing them here keeps the
  // memory of a large book down.
  sheet.content_.reset();
  auto file = std::make_unique<ZipEntry>(deflater.Finish());

  std::lock_guard lock(state_->mutex);
  std::vector<std::unique_ptr<Sheet>>& sheets = state_->sheets;
  // A file that waits for the sheets before it holds only its compressed
  // bytes, not the room its compressing left.
  if (sheet.index_ != state_->written && !file->deflated.empty()) file->deflated.back().shrink_to_fit();
  sheet.file_ = std::move(file);
  // Adds the files that are ready in sheet order and stops at the first sheet not yet finished. If
  // the third of three sheets is done first it waits; finishing the first adds that one alone, and
  // finishing the second then adds the second and the third.
  while (state_->written < sheets.size() && sheets[state_->written]->file_) {
    Sheet& next = *sheets[state_->written];
    // After a failure the loop still releases the files and counts them, so waiting sheets do not
    // hold their memory.
    if (!state_->failed && !state_->zip.Add(*next.file_)) state_->failed = true;
    next.file_.reset();
    ++state_->written;
  }
}

Status Book::Close() {
  if (state_->closed) return Fail("the workbook is already written");
  // Finish takes the lock itself and the mutex is not recursive, so Close may lock it only after
  // this loop.
  for (const std::unique_ptr<Sheet>& sheet : state_->sheets) Finish(*sheet);
  state_->closed = true;
  std::lock_guard lock(state_->mutex);
  // Has an effect only for a book without sheets, where no Finish has written the first files.
  state_->Start();
  state_->AddFile("xl/workbook.xml", [&](Deflater& out) { WorkbookXml(state_->sheets, state_->active, out); });
  // The styles come last, when the ones registered between sheets are in the list too.
  state_->AddFile("xl/styles.xml", [&](Deflater& out) { out.Write(StylesXml(state_->styles)); });
  return state_->zip.Close();
}

}  // namespace plivex::generator::excel
