#include "generator/excel/book.h"

#include <sys/resource.h>

#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <xlsxwriter.h>

#include "base/fs.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace plivex::generator::excel {
namespace {

constexpr int kMaxRows = 1'048'576;
constexpr int kMaxCols = 16'384;

// The library's messages read "Worksheet name is already in use."; ours
// start in lower case and end without a full stop.
Error LibraryError(lxw_error code) {
  std::string text = lxw_strerror(code);
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return Error(std::move(text));
}

// Six hexadecimal digits. The library reads 0 as "automatic", so black is
// its own explicit black.
Result<lxw_color_t> ParseColor(std::string_view text) {
  lxw_color_t color = 0;
  if (text.size() != 6) return Fail(fmt::format("invalid colour \"{}\"", text));
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return Fail(fmt::format("invalid colour \"{}\"", text));
    color = color * 16 + static_cast<lxw_color_t>(digit);
  }
  return color == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : color;
}

Status ApplyBorder(lxw_format* format, const BorderSide& side, void (*set_style)(lxw_format*, uint8_t),
                   void (*set_color)(lxw_format*, lxw_color_t)) {
  if (side.style == 0) return {};
  set_style(format, static_cast<uint8_t>(side.style));
  if (side.color.empty()) return {};
  Result<lxw_color_t> color = ParseColor(side.color);
  if (!color) return Fail(color.error());
  set_color(format, *color);
  return {};
}

Status ApplyStyle(lxw_format* format, const CellStyle& style) {
  if (!style.font_family.empty()) format_set_font_name(format, style.font_family.c_str());
  if (style.font_size > 0) format_set_font_size(format, style.font_size);
  if (style.bold) format_set_bold(format);
  if (!style.font_color.empty()) {
    Result<lxw_color_t> color = ParseColor(style.font_color);
    if (!color) return Fail(color.error());
    format_set_font_color(format, *color);
  }
  if (style.underline == "single") {
    format_set_underline(format, LXW_UNDERLINE_SINGLE);
  } else if (!style.underline.empty()) {
    return Fail(fmt::format("unknown underline \"{}\"", style.underline));
  }
  if (!style.fill_color.empty()) {
    Result<lxw_color_t> color = ParseColor(style.fill_color);
    if (!color) return Fail(color.error());
    format_set_pattern(format, LXW_PATTERN_SOLID);
    format_set_bg_color(format, *color);
  }
  struct Side {
    const BorderSide* side;
    void (*set_style)(lxw_format*, uint8_t);
    void (*set_color)(lxw_format*, lxw_color_t);
  };
  for (const Side& side : {Side{&style.left, format_set_left, format_set_left_color},
                           Side{&style.right, format_set_right, format_set_right_color},
                           Side{&style.top, format_set_top, format_set_top_color},
                           Side{&style.bottom, format_set_bottom, format_set_bottom_color}}) {
    if (Status status = ApplyBorder(format, *side.side, side.set_style, side.set_color); !status) return status;
  }
  if (style.horizontal == "center") {
    format_set_align(format, LXW_ALIGN_CENTER);
  } else if (!style.horizontal.empty()) {
    return Fail(fmt::format("unknown horizontal alignment \"{}\"", style.horizontal));
  }
  if (style.vertical == "center") {
    format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
  } else if (!style.vertical.empty()) {
    return Fail(fmt::format("unknown vertical alignment \"{}\"", style.vertical));
  }
  if (style.wrap_text) format_set_text_wrap(format);
  return {};
}

std::string TempRoot() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Descriptors kept free beside the sheets' temporary files: the standard
// streams, the workbook file, the sheet being assembled on closing, and what
// the caller holds open.
constexpr rlim_t kSpareFiles = 64;

// Makes room for one more open file per sheet, `sheets` in all, raising the
// soft limit on open files up to the hard one when needed.
Status EnsureOpenFiles(std::size_t sheets) {
  const rlim_t needed = static_cast<rlim_t>(sheets) + kSpareFiles;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};  // nothing known; the library reports a failure
  if (limit.rlim_cur == RLIM_INFINITY || needed <= limit.rlim_cur) return {};
  if (limit.rlim_max == RLIM_INFINITY || needed <= limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0) return {};
  }
  return Fail(fmt::format("{} sheets need more open files than the limit allows ({}): each keeps a temporary "
                          "file open until the workbook is written",
                          sheets, limit.rlim_max == RLIM_INFINITY ? limit.rlim_cur : limit.rlim_max));
}

// Simple case folding, rune by rune, for comparing sheet names the way
// spreadsheet programs do.
std::string FoldName(std::string_view name) { return ToLower(ToUpper(name)); }

}  // namespace

// ---------------------------------------------------------------------------
// Sheet

Sheet::Cell* Sheet::At(int row, int col) {
  if (row < 1 || col < 1 || row > kMaxRows || col > kMaxCols) return nullptr;
  if (rows_.size() < static_cast<std::size_t>(row)) rows_.resize(row);
  std::vector<Cell>& cells = rows_[row - 1];
  if (cells.size() < static_cast<std::size_t>(col)) cells.resize(col);
  return &cells[col - 1];
}

std::uint32_t Sheet::AddText(std::string_view text) {
  texts_.emplace_back(text);
  return static_cast<std::uint32_t>(texts_.size() - 1);
}

void Sheet::SetText(int row, int col, std::string_view text) {
  Cell* cell = At(row, col);
  if (cell == nullptr) return;
  cell->kind = Kind::kText;
  cell->text = AddText(text);
}

void Sheet::SetNumber(int row, int col, double number) {
  Cell* cell = At(row, col);
  if (cell == nullptr) return;
  cell->kind = Kind::kNumber;
  cell->number = number;
}

void Sheet::SetFormula(int row, int col, std::string_view formula, std::string_view shown) {
  Cell* cell = At(row, col);
  if (cell == nullptr) return;
  cell->kind = Kind::kFormula;
  cell->text = AddText(formula);
  AddText(shown);
}

void Sheet::SetStyle(int row, int col, int style) {
  if (Cell* cell = At(row, col)) cell->style = style;
}

Status Sheet::Merge(int first_row, int first_col, int last_row, int last_col) {
  if (first_row < 1 || first_col < 1 || last_row > kMaxRows || last_col > kMaxCols || first_row > last_row ||
      first_col > last_col || (first_row == last_row && first_col == last_col)) {
    return Fail(fmt::format("invalid merged range {},{}:{},{}", first_row, first_col, last_row, last_col));
  }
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
  merges_.push_back({first_row, first_col, last_row, last_col});
  return {};
}

void Sheet::SetColumnWidth(int first_col, int last_col, double width) {
  for (int col = std::max(first_col, 1); col <= std::min(last_col, kMaxCols); ++col) widths_[col] = width;
}

void Sheet::SetRowHeight(int row, double height) {
  if (row >= 1 && row <= kMaxRows) heights_[row] = height;
}

// ---------------------------------------------------------------------------
// Book

struct Book::State {
  std::string dir;
  std::string path;
  lxw_workbook* workbook = nullptr;
  std::vector<std::unique_ptr<Sheet>> sheets;
  std::vector<lxw_worksheet*> worksheets;
  std::vector<lxw_format*> formats;
  std::vector<std::string> folded_names;
  std::size_t active = 0;

  ~State() {
    if (workbook != nullptr) lxw_workbook_free(workbook);
    // The directory is ours alone; what is left in it is of no use.
    (void)RemoveAll(dir);
  }

  void Flush(const Sheet& sheet, lxw_worksheet* worksheet) const;
};

Book::Book(std::unique_ptr<State> state) : state_(std::move(state)) {}
Book::Book(Book&&) noexcept = default;
Book& Book::operator=(Book&&) noexcept = default;
Book::~Book() = default;

Result<Book> Book::Create() {
  Result<std::string> dir = MakeTempDir(TempRoot(), "plivex-xlsx-*");
  if (!dir) return Fail(Error::Wrap("creating workbook", dir.error()));
  auto state = std::make_unique<State>();
  state->dir = *dir;
  state->path = *dir + "/book.xlsx";
  lxw_workbook_options options = {.constant_memory = LXW_TRUE,
                                   .tmpdir = state->dir.data(),
                                   .use_zip64 = LXW_FALSE};
  state->workbook = workbook_new_opt(state->path.c_str(), &options);
  if (state->workbook == nullptr) return Fail("creating workbook: out of memory");
  return Book(std::move(state));
}

Result<int> Book::RegisterStyle(const CellStyle& style) {
  lxw_format* format = workbook_add_format(state_->workbook);
  if (format == nullptr) return Fail("adding format: out of memory");
  if (Status status = ApplyStyle(format, style); !status) return Fail(status.error());
  // The library numbers a format when a cell first uses it, through a table
  // the whole workbook shares; numbered now, sheets written on several
  // threads only read the number.
  lxw_format_get_xf_index(format);
  state_->formats.push_back(format);
  return static_cast<int>(state_->formats.size() - 1);
}

Status Book::CheckSheetName(std::string_view name) const {
  if (name.empty()) return Fail("sheet name is empty");
  // Spreadsheet programs count the 31 characters in UTF-16 units.
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < name.size();) {
    DecodedRune rune = DecodeRune(name, pos);
    units += rune.rune > 0xFFFF ? 2 : 1;
    pos += rune.size;
  }
  if (units > 31) return Fail("sheet name is longer than 31 characters");
  const std::string folded = FoldName(name);
  if (folded == FoldName("History")) return Fail("sheet name \"History\" is reserved");
  for (const std::string& other : state_->folded_names) {
    if (other == folded) return Fail("worksheet name is already in use");
  }
  const std::string text(name);
  if (lxw_error code = workbook_validate_sheet_name(state_->workbook, text.c_str()); code != LXW_NO_ERROR) {
    return Fail(LibraryError(code));
  }
  return {};
}

Result<Sheet*> Book::AddSheet(std::string_view name) {
  if (Status status = CheckSheetName(name); !status) return Fail(status.error());
  if (Status status = EnsureOpenFiles(state_->sheets.size() + 1); !status) return Fail(status.error());
  const std::string text(name);
  lxw_worksheet* worksheet = workbook_add_worksheet(state_->workbook, text.c_str());
  if (worksheet == nullptr) return Fail("adding worksheet failed");
  state_->worksheets.push_back(worksheet);
  state_->folded_names.push_back(FoldName(name));
  state_->sheets.push_back(std::make_unique<Sheet>(text));
  state_->sheets.back()->index_ = state_->sheets.size() - 1;
  return state_->sheets.back().get();
}

void Book::SetActive(std::string_view name) {
  for (std::size_t i = 0; i < state_->sheets.size(); ++i) {
    if (state_->sheets[i]->name() == name) state_->active = i;
  }
}

void Book::Finish(Sheet& sheet) {
  if (sheet.finished_) return;
  state_->Flush(sheet, state_->worksheets[sheet.index_]);
  sheet.finished_ = true;
  sheet.rows_ = {};
  sheet.texts_ = {};
  sheet.merges_ = {};
  sheet.widths_ = {};
  sheet.heights_ = {};
}

void Book::State::Flush(const Sheet& sheet, lxw_worksheet* worksheet) const {
  // Neighbouring columns of one width become one range: the file must not
  // describe a column twice.
  for (auto it = sheet.widths_.begin(); it != sheet.widths_.end();) {
    auto last = it;
    while (std::next(last) != sheet.widths_.end() && std::next(last)->first == last->first + 1 &&
           std::next(last)->second == it->second) {
      ++last;
    }
    worksheet_set_column(worksheet, it->first - 1, last->first - 1, it->second, nullptr);
    it = std::next(last);
  }
  // Merged ranges are only declared here (an empty text without a format
  // writes no cell); the cells follow with their own values and formats.
  for (const Sheet::Range& range : sheet.merges_) {
    worksheet_merge_range(worksheet, range.first_row - 1, range.first_col - 1, range.last_row - 1,
                          range.last_col - 1, "", nullptr);
  }
  // The library keeps one row in memory and writes it out when the next one
  // starts, so each row's height and cells are given together, top to
  // bottom.
  auto height = sheet.heights_.begin();
  const std::size_t last_row =
      std::max(sheet.rows_.size(), sheet.heights_.empty() ? 0 : static_cast<std::size_t>(sheet.heights_.rbegin()->first));
  for (std::size_t r = 0; r < last_row; ++r) {
    const auto row = static_cast<lxw_row_t>(r);
    if (height != sheet.heights_.end() && static_cast<std::size_t>(height->first) == r + 1) {
      worksheet_set_row(worksheet, row, height->second, nullptr);
      ++height;
    }
    if (r >= sheet.rows_.size()) continue;
    for (std::size_t c = 0; c < sheet.rows_[r].size(); ++c) {
      const Sheet::Cell& cell = sheet.rows_[r][c];
      const auto col = static_cast<lxw_col_t>(c);
      lxw_format* format = cell.style >= 0 && static_cast<std::size_t>(cell.style) < formats.size()
                               ? formats[cell.style]
                               : nullptr;
      switch (cell.kind) {
        case Sheet::Kind::kBlank:
          if (format != nullptr) worksheet_write_blank(worksheet, row, col, format);
          break;
        case Sheet::Kind::kText:
          worksheet_write_string(worksheet, row, col, sheet.texts_[cell.text].c_str(), format);
          break;
        case Sheet::Kind::kNumber:
          worksheet_write_number(worksheet, row, col, cell.number, format);
          break;
        case Sheet::Kind::kFormula:
          worksheet_write_formula_str(worksheet, row, col, sheet.texts_[cell.text].c_str(), format,
                                      sheet.texts_[cell.text + 1].c_str());
          break;
      }
    }
  }
  if (sheet.hide_gridlines_) worksheet_gridlines(worksheet, LXW_HIDE_ALL_GRIDLINES);
  if (sheet.freeze_rows_ > 0 || sheet.freeze_cols_ > 0) {
    worksheet_freeze_panes(worksheet, sheet.freeze_rows_, sheet.freeze_cols_);
  }
}

Result<std::string> Book::Serialize() {
  for (const std::unique_ptr<Sheet>& sheet : state_->sheets) Finish(*sheet);
  std::unique_ptr<State> state = std::move(state_);
  if (state->active < state->worksheets.size()) worksheet_activate(state->worksheets[state->active]);
  lxw_error code = workbook_close(state->workbook);
  state->workbook = nullptr;  // closed and freed, whatever the outcome
  if (code != LXW_NO_ERROR) return Fail(LibraryError(code));
  return ReadFile(state->path);
}

}  // namespace plivex::generator::excel
