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
