#pragma once

// A small cell model over libxlsxwriter. The sheet writers set a cell's value
// and its style separately and in either order, merge ranges before or after
// writing into their first cell, and set column widths over overlapping
// ranges; the library wants each cell written once with its format and each
// column range given once. A Sheet therefore holds its cells, widths and
// heights, and hands them to the library in its order when the sheet is
// finished (Book::Finish or Book::Serialize).
//
// The library keeps only the row it is writing in memory and puts every
// sheet's rows into a temporary file of its own until the book is closed, so
// the memory a book needs does not grow with its cells; the price is one open
// file per sheet. Texts are stored in their cells (inline strings) instead of
// one shared table.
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

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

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

  enum class Kind : std::uint8_t { kBlank, kText, kNumber, kFormula };
  struct Cell {
    Kind kind = Kind::kBlank;
    bool merged = false;
    std::int32_t style = -1;
    std::uint32_t text = 0;  // index into texts_; a formula's shown value follows it
    double number = 0;
  };
  struct Range {
    int first_row, first_col, last_row, last_col;
  };

  // The cell, growing the grid as needed; null outside the sheet's limits.
  Cell* At(int row, int col);
  std::uint32_t AddText(std::string_view text);

  std::string name_;
  std::size_t index_ = 0;  // position in its book
  bool finished_ = false;
  std::vector<std::vector<Cell>> rows_;
  std::vector<std::string> texts_;
  std::vector<Range> merges_;
  std::map<int, double> widths_;
  std::map<int, double> heights_;
  bool hide_gridlines_ = false;
  int freeze_rows_ = 0;
  int freeze_cols_ = 0;
};

class Book {
 public:
  // A book with no sheets. Its file is written below a private temporary
  // directory that only this object uses and that goes with it.
  static Result<Book> Create();

  Book(Book&&) noexcept;
  Book& operator=(Book&&) noexcept;
  ~Book();

  // The style's id, for Sheet::SetStyle.
  Result<int> RegisterStyle(const CellStyle& style);

  // Adds a sheet at the end. The name must be one the library accepts and
  // must differ from every other sheet's name under case folding, since
  // spreadsheet programs treat such names as one. Fails when the sheet's
  // temporary file would pass the limit on open files (raised to the hard
  // limit first when needed).
  Result<Sheet*> AddSheet(std::string_view name);
  // Whether AddSheet would accept the name.
  Status CheckSheetName(std::string_view name) const;

  // The sheet shown when the book is opened; the first one unless set.
  void SetActive(std::string_view name);

  // Hands the sheet's cells to the library now and frees them. Later changes
  // to the sheet are lost. Different sheets may be filled and finished on
  // different threads at once, while nothing else is done to the book.
  void Finish(Sheet& sheet);

  // The bytes of the .xlsx file; sheets not yet finished are finished first.
  // The book is spent afterwards, whatever the outcome.
  Result<std::string> Serialize();

 private:
  struct State;
  explicit Book(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace plivex::generator::excel
