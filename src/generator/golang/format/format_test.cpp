#include "generator/golang/format/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/path.h"
#include "testing/testing.h"

namespace plivex::generator::golang::format {
namespace {

namespace fs = std::filesystem;

const std::string kCorpus = std::string(PLIVEX_TESTDATA) + "/corpus";
const std::string kGolden = std::string(PLIVEX_TESTDATA) + "/golden";

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (entry.path().extension() == ".go") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every corpus file must come out exactly as the golden file that gofmt
// wrote for it (testdata/regen.sh), or fail where gofmt failed.
TEST(FormatCorpus, MatchesGoldenFiles) {
  std::vector<std::string> names = CorpusFiles();
  ASSERT_GE(names.size(), 30u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string input = testing::ReadFile(kCorpus + "/" + name);
    Result<std::string> got = Format(input);
    std::string golden = kGolden + "/" + name + ".golden";
    if (fs::exists(golden)) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(testing::ReadFile(golden), *got);
    } else {
      ASSERT_TRUE(fs::exists(kGolden + "/" + name + ".err")) << "no golden file";
      EXPECT_FALSE(got.has_value()) << "gofmt rejects this file, but it was formatted";
    }
  }
}

// Formatting canonical text changes nothing.
TEST(FormatCorpus, GoldenFilesAreFixedPoints) {
  for (const std::string& name : CorpusFiles()) {
    std::string golden = kGolden + "/" + name + ".golden";
    if (!fs::exists(golden)) continue;
    SCOPED_TRACE(name);
    std::string text = testing::ReadFile(golden);
    Result<std::string> got = Format(text);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(text, *got);
  }
}

// The same comparison against the installed gofmt itself, so that the
// golden files cannot drift from the tool they stand for.
TEST(FormatCorpus, MatchesLiveGofmt) {
  Result<std::string> gofmt = LookPath("gofmt");
  if (!gofmt) GTEST_SKIP() << plivex::testing::MissingTool("gofmt is not on PATH");
  for (const std::string& name : CorpusFiles()) {
    SCOPED_TRACE(name);
    std::string path = kCorpus + "/" + name;
    testing::RunResult want = testing::RunProgram(*gofmt, {.args = {path}});
    Result<std::string> got = Format(testing::ReadFile(path));
    if (want.status == 0) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(want.out, *got);
    } else {
      EXPECT_FALSE(got.has_value()) << "gofmt failed: " << want.err;
    }
  }
}

struct FormatCase {
  std::string name;
  std::string input;
  std::string want;
};

void ExpectFormats(const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> got = Format(c.input);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(c.want, *got);
  }
}

TEST(Format, LayoutRules) {
  ExpectFormats({
      {"binary operators spaced by precedence and depth",
       "package p\nvar a = x+y*z\nvar b = f(x+y, x*y+z)\nvar c = s[i+1:j]\n",
       "package p\n\nvar a = x + y*z\nvar b = f(x+y, x*y+z)\nvar c = s[i+1 : j]\n"},
      {"blank lines collapsed and trimmed inside blocks",
       "package p\n\n\n\nfunc f() {\n\n\tx := 1\n\n\n\n\ty := 2\n\n}\n",
       "package p\n\nfunc f() {\n\n\tx := 1\n\n\ty := 2\n\n}\n"},
      {"empty composite literal on one line", "package p\nvar m = []string{\n}\n",
       "package p\n\nvar m = []string{}\n"},
      {"one-line function body kept while it fits",
       "package p\nfunc (e Status) String() string { return string(e) }\n",
       "package p\n\nfunc (e Status) String() string { return string(e) }\n"},
      {"trailing white space trimmed, raw strings kept", "package p   \nvar s = `a  \n b\t`   \n",
       "package p\n\nvar s = `a  \n b\t`\n"},
      {"carriage returns leave raw strings", "package p\r\nvar s = `a\r\nb`\r\n",
       "package p\n\nvar s = `a\nb`\n"},
      {"number prefixes and exponents lower-cased",
       "package p\nvar n = 0X1F + 1E5 + 0B1 + 0O7 + 007i\n",
       "package p\n\nvar n = 0x1F + 1e5 + 0b1 + 0o7 + 7i\n"},
      {"imports sorted and deduplicated within a block",
       "package p\nimport (\n\t\"time\"\n\t\"errors\"\n\t\"time\"\n)\n",
       "package p\n\nimport (\n\t\"errors\"\n\t\"time\"\n)\n"},
      {"an element starting where a multi-line one ends keeps its key column",
       "package p\n\nvar x = T{\n\tinputs: f(1, // AX\n\t), outputsxxxxx: 7,\n}\n",
       "package p\n\nvar x = T{\n\tinputs:       f(1),// AX\n\toutputsxxxxx: 7,\n}\n"},
      {"the comma comes before a comment on the next element's line",
       "package p\n\nvar x = []int{\n\tf(1,\n\t), /* c */ 7,\n}\n",
       "package p\n\nvar x = []int{\n\tf(1), /* c */ 7,\n}\n"},
      {"doc comment put in canonical form",
       "package p\n\n//F does x.\n//\n//\n//More.\nfunc F() {}\n",
       "package p\n\n// F does x.\n//\n// More.\nfunc F() {}\n"},
  });
}

// A list of strings told to be in its layout without formatting it whole
// must be exactly what Format gives back; any departure from the shape, or
// a literal Format would change or refuse, leaves the question to Format.
TEST(KeepsLayout, TellsAListOfStringsInItsLayout) {
  const std::string head = "// Code generated by plivex. DO NOT EDIT.\n\npackage m\n\n// M lists them.\nvar M = []string{\n";
  struct Case {
    std::string name;
    std::string source;
    bool keeps;
  };
  const std::vector<Case> cases = {
      {"one raw string", head + "\t`CREATE TABLE a (\n    id INT\n);`,\n}\n", true},
      {"raw strings joined around quoted backquotes",
       head + "\t`CREATE TABLE ` + \"`\" + `a` + \"`\" + ` (\n\tx\n);`,\n\t`DROP TABLE b;`,\n}\n", true},
      {"an element that starts and ends with a quoted backquote", head + "\t\"`\" + `a` + \"`\",\n}\n", true},
      {"interpreted strings with escapes and non-ASCII text",
       head + "\t\"a\\r\\nb\\t\\\"c\\\\ \\x7f \\u00e9 \\U0001F600 \\101 é\",\n}\n", true},
      {"no elements: Format puts the braces together", head + "}\n", false},
      {"operator without blanks", head + "\t`a`+`b`,\n}\n", false},
      {"operator at a line start", head + "\t`a`\n\t+ `b`,\n}\n", false},
      {"element without its comma", head + "\t`a`\n}\n", false},
      {"a blank line between elements", head + "\t`a`,\n\n\t`b`,\n}\n", false},
      {"element indented with blanks", head + "    `a`,\n}\n", false},
      {"two elements on one line", head + "\t`a`, `b`,\n}\n", false},
      {"something after the list", head + "\t`a`,\n}\n\nvar N = 1\n", false},
      {"the closing brace without its line break", head + "\t`a`,\n}", false},
      {"a carriage return in a raw string", head + "\t`a\r\nb`,\n}\n", false},
      {"another control character in a raw string", head + "\t`a\x01" "b`,\n}\n", false},
      {"invalid UTF-8 in a raw string", head + "\t`a\xff" "b`,\n}\n", false},
      {"a byte order mark in a raw string", head + "\t`a\xef\xbb\xbf" "b`,\n}\n", false},
      {"an unknown escape", head + "\t\"a\\qb\",\n}\n", false},
      {"a surrogate escape", head + "\t\"\\ud800\",\n}\n", false},
      {"an octal escape above a byte", head + "\t\"\\400\",\n}\n", false},
      {"an unterminated string", head + "\t\"abc,\n}\n", false},
      {"a head out of its layout", "package m\nvar M = []string{\n\t`a`,\n}\n", false},
      {"a head that does not parse", "package m\nfunc {\nvar M = []string{\n\t`a`,\n}\n", false},
      {"the list inside a function", "package m\n\nfunc f() {\nvar M = []string{\n\t`a`,\n}\n", false},
      {"a list of another type", "package m\n\nvar M = []int{\n\t1,\n}\n", false},
      {"a list whose var line is indented", "package m\n\nvar (\n\tM = []string{\n\t\t`a`,\n\t}\n)\n", false},
      {"a file without any list", "package m\n\nvar M = 1\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeepsLayout(c.source), c.keeps);
    if (!c.keeps) continue;
    Result<std::string> formatted = Format(c.source);
    ASSERT_TRUE(formatted.has_value()) << formatted.error().message();
    EXPECT_EQ(*formatted, c.source);
  }
}

TEST(Format, StructFieldsAlignTagsOnlyAcrossConsecutiveTaggedLines) {
  ExpectFormats({
      {"struct",
       "package p\ntype T struct {\nbun.BaseModel `bun:\"table:t\"`\n\nID int64 `json:\"id\"`\n"
       "LongName string\nX *int `json:\"x\"`\n}\n",
       "package p\n\ntype T struct {\n\tbun.BaseModel `bun:\"table:t\"`\n\n"
       "\tID       int64 `json:\"id\"`\n\tLongName string\n\tX        *int `json:\"x\"`\n}\n"},
  });
}

TEST(Format, KeyValueColumnsBreakAtOutlyingKeySizes) {
  std::string long_key = "AVeryLongConstantNameThatIsOverFortyBytesLong";
  ExpectFormats({
      {"small keys align", "package p\nvar m = map[K]int{\n\tA: 1,\n\tBbbbbb: 2,\n}\n",
       "package p\n\nvar m = map[K]int{\n\tA:      1,\n\tBbbbbb: 2,\n}\n"},
      {"a key over 40 bytes far from the mean starts its own section",
       "package p\nvar m = map[K]int{\n\tA: 1,\n\tBb: 2,\n\t" + long_key +
           ": 3,\n\tC: 4,\n\tDdd: 5,\n}\n",
       "package p\n\nvar m = map[K]int{\n\tA:  1,\n\tBb: 2,\n\t" + long_key +
           ": 3,\n\tC:   4,\n\tDdd: 5,\n}\n"},
  });
}

TEST(Format, ReportsErrorsWithPositions) {
  struct ErrorCase {
    std::string name;
    std::string input;
    std::string want;
  };
  const std::vector<ErrorCase> cases = {
      {"missing package clause", "type T struct{}\n", "1:1: expected 'package', found 'type'"},
      {"syntax error", "package p\n\nfunc f() {\n\tx := \n}\n", "5:1: expected operand, found '}'"},
      {"several scanner errors", "package p\n\nvar a = \"x\nvar b = 'ab'\n",
       "3:9: string literal not terminated (and 1 more errors)"},
      {"invalid UTF-8", "package p\n\nvar s = \"\xff\"\n", "3:10: illegal UTF-8 encoding"},
      {"bad number literal", "package p\n\nvar n = 09\n",
       "3:10: invalid digit '9' in octal literal"},
      {"generics are outside the supported subset", "package p\n\nfunc F[T any](x T) {}\n",
       "3:7: type parameters are not supported"},
      {"multi-line block comment", "package p\n\n/* a\nb */\nvar x = 1\n",
       "3:1: block comments spanning lines are not supported"},
      {"build constraint", "//go:build linux\n\npackage p\n",
       "1:1: build constraints are not supported"},
      {"nesting beyond the supported depth",
       "package p\n\nvar x = " + std::string(6000, '(') + "1" + std::string(6000, ')') + "\n",
       "3:5009: exceeded max nesting depth"},
      {"doc comment with a code block", "package p\n\n// F does:\n//\n//\tx := 1\nfunc F() {}\n",
       "3:1: doc comment layout is not supported"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> got = Format(c.input);
    ASSERT_FALSE(got.has_value()) << *got;
    EXPECT_EQ(c.want, got.error().message());
    EXPECT_EQ(ErrorKind::kInvalid, got.error().kind());
  }
}

}  // namespace
}  // namespace plivex::generator::golang::format
