/*
 * Checks AlignColumns from the outside with a table of input and expected output pairs, covering
 * where column blocks begin and end, tab and blank padding, dropped columns, code point widths and
 * escaped runs.
 */
#include "generator/golang/format/tabwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plivex::generator::golang::format {
namespace {

struct TabCase {
  std::string name;
  std::string input;
  std::string want;
};

TEST(AlignColumns, AlignsCellsIntoElasticColumns) {
  // In the escaped case the run counts as 3 wide, its inner tab included and its two escape bytes
  // not, so its column is 4 wide and "q" gets three blanks.
  const std::string e(1, kEscape);
  const std::vector<TabCase> cases = {
      {"cells of consecutive lines share a column", "a\vb\nccc\vd\n", "a   b\nccc d\n"},
      {"a line without the cell ends the column block", "a\vb\nx\nccc\vd\n", "a b\nx\nccc d\n"},
      {"a form feed ends every block", "a\vb\fccc\vd\n", "a b\nccc d\n"},
      {"the last cell of a line is not a column", "a\vb\naaaa\n", "a b\naaaa\n"},
      {"leading empty cells are tabs", "\ta\vb\n\tccc\vd\n", "\ta   b\n\tccc d\n"},
      {"columns of empty soft cells are dropped", "a\v\vb\nc\v\vd\n", "a b\nc d\n"},
      {"widths count code points", "名前\vx\nab\vy\n", "名前 x\nab y\n"},
      {"escaped text is opaque and keeps its bytes", "a\v" + e + "x\ty" + e + "\vz\nbb\vq\vw\n",
       "a  " + e + "x\ty" + e + " z\nbb q   w\n"},
  };
  for (const TabCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, AlignColumns(c.input));
  }
}

}  // namespace
}  // namespace plivex::generator::golang::format
