#pragma once

// A small cell model and the .xlsx writer behind it. The sheet writers set a
// cell's value and its style separately and in either order, merge ranges
// before or after writing into their first cell, and set column widths over
// overlapping ranges; the file wants each cell once with its style and each
// column described once. A Sheet therefore holds its cells, widths and
// heights until it is finished; then it is written out as one compressed
// file of the workbook's archive and its cells are freed. A book's memory is
// so bounded by the sheets being filled at once, not by how many it has,
// and it holds no file of its own: every byte goes to the caller's sink, in
// order, as soon as the sheets before it are written.
//
// Texts are stored in their cells (inline strings) instead of one shared
// table, which would have to wait for the last sheet.
//
// Rows and columns are counted from 1, as cell names are ("A1").
//
// A Book and its sheets belong to one caller, except that different sheets
// may be filled and finished at once (see Book::Finish).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "generator/excel/zip.h"

namespace plivex::generator::excel {

// One side of a cell border. An empty colour means automatic; style 1 is a
// thin line, 0 none.
struct BorderSide {
  std::string color = {};
  int style = 0;
};

// A registered cell style. Colours are six hexadecimal digits ("4472C4");
// empty means none (fill) or automatic (font).
struct CellStyle {
  std::string font_family = {};
  double font_size = 0;  // points; 0 keeps the library's default
  bool bold = false;
  std::string font_color = {};
  std::string underline = {};   // "" or "single"
  std::string fill_color = {};  // a solid pattern fill
  BorderSide left = {};
  BorderSide right = {};
  BorderSide top = {};
  BorderSide bottom = {};
  std::string horizontal = {};  // "" or "center"
  std::string vertical = {};    // "" or "center"
  bool wrap_text = false;
};

class Sheet;
void RenderSheet(const Sheet& sheet, bool selected, std::size_t style_count, Deflater& out);

class Sheet {
 public:
  explicit Sheet(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  void SetText(int row, int col, std::string_view text);
  void SetNumber(int row, int col, double number);
  // A formula without its leading "="; `shown` is the value a reader shows
  // until it recalculates.
  void SetFormula(int row, int col, std::string_view formula, std::string_view shown);
  // A style id from Book::RegisterStyle; the cell keeps any value it has.
  void SetStyle(int row, int col, int style);

  // Merges the rectangle. A range that overlaps an earlier one is refused:
  // the library would write it, and spreadsheet programs repair such a
  // file on opening.
  Status Merge(int first_row, int first_col, int last_row, int last_col);

  // Widths in characters of the default font, heights in points. A later
  // call for the same column or row replaces the earlier value.
  void SetColumnWidth(int first_col, int last_col, double width);
  void SetRowHeight(int row, double height);

  void HideGridlines() { hide_gridlines_ = true; }
  // Keeps the first `rows` rows and `cols` columns in view.
  void FreezePanes(int rows, int cols) {
    freeze_rows_ = rows;
    freeze_cols_ = cols;
  }

 private:
  friend class Book;
  friend void RenderSheet(const Sheet& sheet, bool selected, std::size_t style_count, Deflater& out);

  enum class Kind : std::uint8_t { kBlank, kText, kNumber, kFormula };
  // Small, since a sheet of many rows holds a great many of them.
  struct Cell {
    std::int32_t style = -1;
    // A text's index (a formula's shown value is the next one) or a
    // number's.
    std::uint32_t value = 0;
    Kind kind = Kind::kBlank;
    bool merged = false;
  };
  struct Range {
    int first_row, first_col, last_row, last_col;
  };

  // What a sheet holds until it is finished; made when first needed, since
  // a book holds every sheet from the start.
  struct Content {
    std::vector<std::vector<Cell>> rows;
    // Every text set, one after another (a string each would cost more
    // than most texts).
    std::string text_bytes;
    std::vector<std::size_t> text_starts;
    std::vector<double> numbers;
    std::vector<Range> merges;
    std::map<int, double> widths;
    std::vector<double> heights;  // by row from 0; NaN where none is set

    std::string_view Text(std::uint32_t index) const {
      const std::size_t end = index + 1 < text_starts.size() ? text_starts[index + 1] : text_bytes.size();
      return std::string_view(text_bytes).substr(text_starts[index], end - text_starts[index]);
    }
  };

  // The content, made if need be; null once the sheet is finished.
  Content* Edit();
  // The cell, growing the grid as needed; null outside the sheet's limits
  // and once the sheet is finished.
  Cell* At(int row, int col);
  std::uint32_t AddText(std::string_view text);

  std::string name_;
  std::size_t index_ = 0;  // position in its book
  bool finished_ = false;
  std::unique_ptr<Content> content_;
  // Its file once finished, until the sheets before it are written.
  std::unique_ptr<ZipEntry> file_;
  bool hide_gridlines_ = false;
  int freeze_rows_ = 0;
  int freeze_cols_ = 0;
};

class Book {
 public:
  // A book with no sheets, written into `out` as its sheets are finished.
  explicit Book(ByteSink out);

  Book(Book&&) noexcept;
  Book& operator=(Book&&) noexcept;
  ~Book();

  // The style's id, for Sheet::SetStyle.
  Result<int> RegisterStyle(const CellStyle& style);

  // Adds a sheet at the end. The name must be one spreadsheet programs
  // accept and must differ from every other sheet's name under case
  // folding, since they treat such names as one. Every sheet is added before
  // the first one is finished: the archive's first files list them all.
  Result<Sheet*> AddSheet(std::string_view name);
  // Whether AddSheet would accept the name.
  Status CheckSheetName(std::string_view name) const;

  // The sheet shown when the book is opened; the first one unless set.
  // Set before that sheet is finished.
  void SetActive(std::string_view name);

  // Writes the sheet out and frees its cells; later changes to it are lost.
  // Different sheets may be filled and finished on different threads at
  // once, while nothing else is done to the book. A sheet's file enters the
  // archive once every sheet before it has, so a caller that finishes
  // sheets far out of order keeps the waiting ones (compressed) in memory.
  void Finish(Sheet& sheet);

  // Whether a write to the sink has failed; what is finished after that is
  // thrown away, and Close reports the failure.
  bool Failed() const;

  // Finishes the sheets not yet finished and writes the rest of the
  // archive. The book is spent afterwards, whatever the outcome. Fails with
  // the sink's first error, or when the archive would exceed the plain zip
  // format (65,535 files, 4 GiB).
  Status Close();

 private:
  struct State;

  std::unique_ptr<State> state_;
};

}  // namespace plivex::generator::excel
