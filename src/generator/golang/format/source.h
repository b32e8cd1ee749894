#pragma once

#include <string>
#include <vector>

namespace plivex::generator::golang::format {

// A place in the source: a byte offset, or kNoPos. Offsets index the text
// handed to the scanner; offset arithmetic (End() + 1) crosses line breaks.
using Pos = int;
inline constexpr Pos kNoPos = -1;

// One problem found in the source, at a byte offset.
struct SourceError {
  Pos pos;
  std::string message;
};

// A resolved place: byte offset, 1-based line and 1-based byte column. The
// zero value (line 0) stands for "unknown".
struct Position {
  int offset = 0;
  int line = 0;
  int column = 0;

  bool valid() const { return line > 0; }
};

// The start offsets of the lines of one source text. Lines can be merged
// (the break at the end of a line is treated as a blank), which import
// de-duplication uses to close the gap a removed import leaves.
class LineTable {
 public:
  explicit LineTable(int size) : size_(size), starts_{0} {}

  // Records that a line starts at offset; ignored unless the offset lies
  // after the last recorded start and inside the text.
  void AddLine(int offset) {
    if (offset > starts_.back() && offset < size_) starts_.push_back(offset);
  }

  int LineCount() const { return static_cast<int>(starts_.size()); }
  int LineStart(int line) const { return starts_[line - 1]; }

  // Joins line with the next one. REQUIRES: 1 <= line < LineCount().
  void MergeLine(int line) { starts_.erase(starts_.begin() + line); }

  int Line(Pos pos) const { return pos < 0 ? 0 : Index(pos) + 1; }

  Position PositionFor(Pos pos) const {
    if (pos < 0) return {};
    int index = Index(pos);
    return {pos, index + 1, pos - starts_[index] + 1};
  }

 private:
  int Index(Pos pos) const;

  int size_;
  std::vector<int> starts_;
};

}  // namespace plivex::generator::golang::format
