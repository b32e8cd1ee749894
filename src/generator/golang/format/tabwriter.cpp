/*
 * Lays out cell-separated text in two stages. Write splits the input into cells, keeping their
 * bytes in one buffer and their sizes and widths per line; Flush then hands the lines to Format,
 * which finds the column blocks recursively and has WriteLines print them padded. The separators
 * that end cells are not stored, so one running byte offset finds each cell's text, provided cells
 * are written in input order. A final Flush is needed, as text may still be pending after the last
 * separator.
 */
#include "generator/golang/format/tabwriter.h"

#include <vector>

namespace plivex::generator::golang::format {
namespace {

constexpr int kTabWidth = 8;
constexpr int kPadding = 1;

struct Cell {
  int size = 0;   // bytes
  int width = 0;  // code points, escape bytes not counted
  bool htab = false;
};

// Code points in text, an invalid byte counting as one; only lead bytes
// and stray bytes start a code point.
int Width(std::string_view text) {
  int n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 || c == 0xFF ? 1 : 0;
  return n;
}

class Aligner {
 public:
  explicit Aligner(std::string& out) : out_(out) { Reset(); }

  void Write(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char ch = text[i];
      if (!in_escape_) {
        switch (ch) {
          case '\t':
          case '\v':
          case '\n':
          case '\f': {
            Append(text.substr(n, i - n));
            UpdateWidth();
            n = i + 1;
            int ncells = TerminateCell(ch == '\t');
            if (ch == '\n' || ch == '\f') {
              // The next line is opened before any flush because WriteLines ends each line but the
              // last with a newline; flushing first would lose this break.
              lines_.emplace_back();
              // A line of one cell cannot affect the columns below it, so
              // everything so far can be written out.
              if (ch == '\f' || ncells == 1) Flush();
            }
            break;
          }
          case kEscape:
            Append(text.substr(n, i - n));
            UpdateWidth();
            // The run starts at the escape byte itself, so that the byte reaches the buffer;
            // separators before the closing one are then plain text.
            n = i;
            in_escape_ = true;
            break;
          default:
            break;
        }
      } else if (ch == kEscape) {
        Append(text.substr(n, i + 1 - n));
        n = i + 1;
        EndEscape();
      }
    }
    // The tail's width stays unmeasured here: if Flush ends the cell, it is the last of its line,
    // and such a cell gets no padding.
    Append(text.substr(n));
  }

  void Flush() {
    if (cell_.size > 0) {
      if (in_escape_) EndEscape();
      TerminateCell(false);
    }
    Format(0, 0, static_cast<int>(lines_.size()));
    Reset();
  }

 private:
  void Reset() {
    buf_.clear();
    pos_ = 0;
    cell_ = Cell{};
    in_escape_ = false;
    lines_.clear();
    lines_.emplace_back();
    widths_.clear();
  }

  void Append(std::string_view text) {
    buf_.append(text);
    cell_.size += static_cast<int>(text.size());
  }

  void UpdateWidth() {
    // Only bytes from pos_ on are measured, so a cell built from several pieces counts each piece
    // once.
    cell_.width += Width(std::string_view(buf_).substr(pos_));
    pos_ = static_cast<int>(buf_.size());
  }

  void EndEscape() {
    UpdateWidth();
    cell_.width -= 2;  // the escape bytes take no room
    pos_ = static_cast<int>(buf_.size());
    in_escape_ = false;
  }

  int TerminateCell(bool htab) {
    cell_.htab = htab;
    std::vector<Cell>& line = lines_.back();
    line.push_back(cell_);
    cell_ = Cell{};
    return static_cast<int>(line.size());
  }

  void WritePadding(int textw, int cellw, bool use_tabs) {
    if (use_tabs) {
      // A column width of 9 becomes 16, which for an empty cell (textw 0) gives two tabs.
      cellw = (cellw + kTabWidth - 1) / kTabWidth * kTabWidth;
      int n = cellw - textw;
      out_.append(static_cast<std::size_t>((n + kTabWidth - 1) / kTabWidth), '\t');
      return;
    }
    out_.append(static_cast<std::size_t>(cellw - textw), ' ');
  }

  int WriteLines(int pos, int line0, int line1) {
    for (int i = line0; i < line1; ++i) {
      const std::vector<Cell>& line = lines_[i];
      bool use_tabs = true;
      for (std::size_t j = 0; j < line.size(); ++j) {
        const Cell& c = line[j];
        if (c.size == 0) {
          if (j < widths_.size()) WritePadding(c.width, widths_[j], use_tabs);
        } else {
          use_tabs = false;
          out_.append(buf_, pos, c.size);
          pos += c.size;
          if (j < widths_.size()) WritePadding(c.width, widths_[j], false);
        }
      }
      if (i + 1 == static_cast<int>(lines_.size())) {
        out_.append(buf_, pos, cell_.size);
        pos += cell_.size;
      } else {
        out_ += '\n';
      }
    }
    return pos;
  }

  // The column being laid out is the number of widths already on the stack. Each block pushes its
  // width, recurses over its own lines for the next column, and pops it again. For "a" above "ccc"
  // the width is max(1, 3) + 1 = 4, so "a" gets three blanks.
  int Format(int pos, int line0, int line1) {
    std::size_t column = widths_.size();
    for (int current = line0; current < line1; ++current) {
      // A line's last cell has no separator after it, so it neither forms nor widens a column.
      if (column + 1 >= lines_[current].size()) continue;
      // This line has a cell in the column: a block starts here.
      pos = WriteLines(pos, line0, current);
      line0 = current;
      int width = 0;
      bool discardable = true;
      for (; current < line1; ++current) {
        const std::vector<Cell>& line = lines_[current];
        if (column + 1 >= line.size()) break;
        const Cell& c = line[column];
        width = std::max(width, c.width + kPadding);
        if (c.width > 0 || c.htab) discardable = false;
      }
      if (discardable) width = 0;
      widths_.push_back(width);
      pos = Format(pos, line0, current);
      widths_.pop_back();
      // The line that ended the block lacks this column, so the loop may step past it; it is
      // written with the lines that follow.
      line0 = current;
    }
    return WriteLines(pos, line0, line1);
  }

  std::string& out_;
  std::string buf_;
  int pos_ = 0;
  Cell cell_;
  bool in_escape_ = false;
  std::vector<std::vector<Cell>> lines_;
  std::vector<int> widths_;
};

}  // namespace

std::string AlignColumns(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  Aligner aligner(out);
  aligner.Write(text);
  aligner.Flush();
  return out;
}

}  // namespace plivex::generator::golang::format
