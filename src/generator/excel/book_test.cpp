/*
 * Exercises the cell model and the .xlsx writer through their public calls, with no file on disk:
 * the sink is a lambda that either collects the chunks in a string or fails. The tests that
 * inspect output follow the order the writer needs, which is to register styles, add the sheets,
 * fill them, finish them and close the book, and then read the collected bytes back as a text
 * dump. Others check refusals by their exact message, or the state left behind by a refusal or a
 * failed write.
 */
#include "generator/excel/book.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/excel/read_back.h"

namespace plivex::generator::excel {
namespace {

// A book written into a string.
struct MemoryBook {
  // Declared before the book, so it is constructed first and destroyed last, and the sink never
  // appends to a dead string. The sink captures `this`, so a MemoryBook must stay where it was
  // made; a copied or moved one would still write to the old address.
  std::string bytes;
  Book book{[this](std::string_view chunk) -> Status {
    bytes += chunk;
    return {};
  }};
};

TEST(Book, SheetNamesASpreadsheetProgramAccepts) {
  MemoryBook memory;
  Book& book = memory.book;
  ASSERT_TRUE(book.AddSheet("Users").has_value());
  ASSERT_TRUE(book.AddSheet("ÄRGER").has_value());
  struct Case {
    std::string name, error;  // "" for a valid name
  };
  // CheckSheetName is const and adds nothing, so the cases don't affect each other: only "Users"
  // and "ÄRGER" are taken. The limit of 31 is counted neither in bytes nor in code points: 31
  // three-byte characters pass, while sixteen emoji fail as 32 UTF-16 units.
  const std::vector<Case> cases = {
      {"Orders", ""},
      {"O'Brien", ""},
      {"users", "worksheet name is already in use"},
      {"USERS", "worksheet name is already in use"},
      {"ärger", "worksheet name is already in use"},
      {"", "sheet name is empty"},
      {"History", "sheet name \"History\" is reserved"},
      {"history", "sheet name \"History\" is reserved"},
      {std::string(31, 'a'), ""},
      {std::string(32, 'a'), "sheet name is longer than 31 characters"},
      {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一", ""},
      // Characters outside the basic plane count twice.
      {"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀", "sheet name is longer than 31 characters"},
      {"a:b", "worksheet name cannot contain invalid characters: '[ ] : * ? / \\'"},
      {"'quoted", "worksheet name cannot start or end with an apostrophe"},
      {"tab\there", "sheet name cannot contain control characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status status = book.CheckSheetName(c.name);
    EXPECT_EQ(status.has_value() ? "" : status.error().message(), c.error);
  }
  // AddSheet must refuse what CheckSheetName refuses, with the same message, since callers choose
  // names by the check alone.
  Result<Sheet*> clash = book.AddSheet("users");
  ASSERT_FALSE(clash.has_value());
  EXPECT_EQ(clash.error().message(), "worksheet name is already in use");
}

TEST(Sheet, OverlappingMergesAreRefused) {
  Sheet sheet("s");
  EXPECT_TRUE(sheet.Merge(1, 1, 2, 4).has_value());
  EXPECT_TRUE(sheet.Merge(1, 5, 1, 6).has_value());
  struct Case {
    int first_row, first_col, last_row, last_col;
  };
  // Against A1:D2 and E1:F1, which touch but share no cell: the first range shares D2, the second
  // F1. A3 alone is refused though it is free, because one cell is no merge; the last two have a
  // row 0 and reversed columns.
  for (const Case& c : std::vector<Case>{{2, 4, 3, 6}, {1, 6, 1, 7}, {3, 1, 3, 1}, {0, 1, 1, 2}, {1, 3, 1, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.first_row << "," << c.first_col << ":" << c.last_row << "," << c.last_col);
    EXPECT_FALSE(sheet.Merge(c.first_row, c.first_col, c.last_row, c.last_col).has_value());
  }
}

TEST(Book, CellsReadBackAsWritten) {
  MemoryBook memory;
  Book& book = memory.book;
  // The same attributes as the document's "cell" style, whose name the dump
  // shows.
  Result<int> boxed = book.RegisterStyle(CellStyle{.font_family = "Meiryo",
                                                   .font_size = 9,
                                                   .left = {"000000", 1},
                                                   .right = {"000000", 1},
                                                   .top = {"000000", 1},
                                                   .bottom = {"000000", 1},
                                                   .vertical = "center",
                                                   .wrap_text = true});
  ASSERT_TRUE(boxed.has_value()) << boxed.error().message();
  Result<int> bold = book.RegisterStyle(CellStyle{.font_family = "Meiryo", .font_size = 12, .bold = true, .vertical = "center"});
  ASSERT_TRUE(bold.has_value());
  Result<Sheet*> first = book.AddSheet("first");
  Result<Sheet*> second = book.AddSheet("it's");
  ASSERT_TRUE(first.has_value() && second.has_value());

  Sheet& sheet = **second;
  // Style first, value later; value first, style later; merge before the
  // value; a second width range over the first.
  sheet.SetStyle(1, 1, *bold);
  sheet.SetText(1, 1, "title");
  sheet.SetNumber(2, 1, 7);
  sheet.SetStyle(2, 1, *boxed);
  ASSERT_TRUE(sheet.Merge(3, 1, 3, 3).has_value());
  sheet.SetFormula(3, 1, "HYPERLINK(\"#'first'!A1\",\"go\")", "go");
  // Merging gives the covered cells no style, so B3 and C3 are styled one by one; the dump lists
  // the style for A:C.
  for (int col = 1; col <= 3; ++col) sheet.SetStyle(3, col, *boxed);
  sheet.SetColumnWidth(1, 4, 2.5);
  // Extends the same width over A:F, which must come out as one run. The dumped widths include
  // padding: at 7 pixels a character plus 5, 2.5 gives 18 + 5 = 23 pixels, and 23 / 7 cut to 1/256
  // is 3.28515625; 10 gives 75 / 7, cut to 10.7109375.
  sheet.SetColumnWidth(1, 6, 2.5);
  sheet.SetColumnWidth(7, 7, 10);
  sheet.SetRowHeight(1, 18);
  sheet.SetRowHeight(2, 18);
  sheet.HideGridlines();
  sheet.FreezePanes(2, 0);
  book.SetActive("it's");
  // Markup characters need escaping in the XML, and the outer spaces must survive reading.
  sheet.SetText(4, 1, " <a & b> \"c\" ");
  // Empty text without a style leaves no trace of B4 in the dump, while the styled C4 below still
  // shows its style.
  sheet.SetText(4, 2, "");
  sheet.SetStyle(4, 3, *boxed);
  sheet.SetText(4, 3, "");

  // The active sheet is chosen before it is finished; the first sheet is
  // finished last, its file still ahead of the second's.
  book.Finish(sheet);
  Status closed = book.Close();
  ASSERT_TRUE(closed.has_value()) << closed.error().message();
  EXPECT_EQ(test::DumpWorkbook(memory.bytes),
            "sheets: first | it's\n"
            "active: it's\n"
            "sheet first\n"
            "  gridlines: shown\n"
            "  panes: none\n"
            "  widths: \n"
            "  heights: \n"
            "sheet it's\n"
            "  gridlines: hidden\n"
            "  panes: frozen xSplit=0 ySplit=2 topLeft=A3 active=bottomLeft\n"
            "  widths: A:F=3.28515625 G=10.7109375\n"
            "  heights: 1:2=18\n"
            "  row 1: A1='title' | A title\n"
            "  row 2: A2=7 | A cell\n"
            "  row 3: A3:C3='=HYPERLINK(\"#\\'first\\'!A1\",\"go\")' | A:C cell\n"
            "  row 4: A4=' <a & b> \"c\" ' | C cell\n");
  // The first Close spent the book, so a second one reports an error instead of writing the
  // archive's end twice.
  EXPECT_FALSE(book.Close().has_value());
}

TEST(Book, SheetsAreAddedBeforeTheFirstIsFinished) {
  MemoryBook memory;
  Result<Sheet*> first = memory.book.AddSheet("first");
  ASSERT_TRUE(first.has_value());
  memory.book.Finish(**first);
  Result<Sheet*> late = memory.book.AddSheet("late");
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message(), "sheets are added before the first one is finished");
  // The refused sheet does no harm: the book still closes and lists only the first.
  ASSERT_TRUE(memory.book.Close().has_value());
  EXPECT_THAT(test::DumpWorkbook(memory.bytes), ::testing::StartsWith("sheets: first\n"));
}

// A sink that fails (a full disk, the file-size limit) stops the book: what
// is finished afterwards is dropped, and Close reports the sink's error as it
// was.
TEST(Book, SinkFailureStopsTheBook) {
  int calls = 0;
  Book book([&](std::string_view) -> Status {
    ++calls;
    return Fail("write book.tmp: file too large");
  });
  std::vector<Sheet*> sheets;
  for (const char* name : {"a", "b", "c"}) {
    Result<Sheet*> sheet = book.AddSheet(name);
    ASSERT_TRUE(sheet.has_value());
    // Enough text that does not compress for the archive's buffer to go to
    // the sink before Close.
    std::uint32_t seed = 1;
    // 4000 rows of 300 letters make 1.2 million bytes a sheet. The seed wraps as an unsigned
    // number and restarts at 1 for each sheet, so the text is the same on every run.
    for (int row = 1; row <= 4000; ++row) {
      std::string text(300, ' ');
      for (char& c : text) c = static_cast<char>('a' + (seed = seed * 1664525 + 1013904223) % 26);
      (*sheet)->SetText(row, 1, text);
    }
    sheets.push_back(*sheet);
  }
  book.Finish(*sheets[0]);
  book.Finish(*sheets[1]);
  // The failure shows before Close, which lets a caller such as Write stop filling further sheets.
  EXPECT_TRUE(book.Failed());
  Status closed = book.Close();
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().message(), "write book.tmp: file too large");
  // The sink is not called again after its error, although the second sheet, the unfinished third
  // and the archive's end were still to come.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace plivex::generator::excel
