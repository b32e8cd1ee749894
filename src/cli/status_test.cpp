// `plivex status` and `plivex skills list` as users run them: exact standard
// output on fixture trees of plans and debugs.

#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "testing/golden.h"
#include "testing/testing.h"

namespace plivex::cli {
namespace {

using plivex::testing::RunPlivex;
using plivex::testing::RunResult;

// Repeats the closing note that RunStatus prints after the totals. The short message for an empty
// project ends without it.
constexpr std::string_view kNote =
    "\nNote: `/mcp__plivex__status` is an MCP slash command in Claude Code. `plivex status` is the shell command. "
    "`plivex:status` is not a valid command.\n";

// The fields are separate lines of YAML between the two `---` markers; the heading after them
// stands for the body of the document.
std::string Readme(std::string_view fields) { return fmt::format("---\n{}\n---\n# x\n", fields); }

// Runs the program with the temporary directory as its working directory, where the index files
// and the fallback folders are looked up. The default arguments name no configuration.
RunResult Status(const plivex::testing::TempDir& dir, std::vector<std::string> args = {"status"}) {
  return RunPlivex({.args = std::move(args), .dir = dir.path()});
}

TEST(StatusCommand, WithNothingToShowSaysHowToStart) {
  plivex::testing::TempDir dir;
  // A plans directory alone is not enough for a report: plan-x is not listed as a plan, and there
  // is no plans/README.md that could serve as an index.
  dir.Write({{"plans/plan-x/README.md", ""}});
  RunResult result = Status(dir);
  EXPECT_EQ(result.out,
            "No plans or debugs yet.\n"
            "Run `/mcp__plivex__init` to bootstrap AI workflows, then use `/mcp__plivex__plan <feature>` or "
            "`/mcp__plivex__debug <bug>`.\n"
            "For CLI usage, `plivex status` is read-only; Plivex workflow authoring still lives in the MCP prompts.\n");
  // The version line goes to standard error, which is why the expected report does not begin with
  // it.
  EXPECT_EQ(result.err, "plivex v5.9.8\n");
  EXPECT_EQ(result.status, 0);
}

TEST(StatusCommand, ShowsIndexesActiveItemsAndTotals) {
  plivex::testing::TempDir dir;
  // In plan-001 one of three boxes is ticked, which gives 1/3 with "two" as the next task. The
  // blank title of plan-002 must print as a dash. "Approved" in plan-004 does not match the
  // lower-case status, so that plan counts in the total alone: 4 plans, 2 active, 1 shipped. The
  // files beside debug-001 set its marks for symptoms and fix, and investigation stays a dash. The
  // extra newlines of the index must shrink to one empty line.
  dir.Write({{"plivex.yaml", "schemasDir: ./schemas\n"},
             {"plans/README.md", "# Plans\n- plan-001\n\n\n"},
             {"plans/plan-001/README.md",
              Readme("title: Login\nstatus: implementing\nbranch: feat/login\nupdated: 2025-02-01")},
             {"plans/plan-001/TASKS.md", "- [x] one\n- [ ] two\n- [ ] three\n"},
             {"plans/plan-002/README.md", Readme("title: '  '\nstatus: approved")},
             {"plans/plan-003/README.md", Readme("title: Old\nstatus: shipped")},
             {"plans/plan-004/README.md", Readme("title: Case\nstatus: Approved")},
             {"debugs/debug-001/README.md",
              Readme("title: Crash\nstatus: resolved\nseverity: high\nsource: user\nbranch: fix/login")},
             {"debugs/debug-001/SYMPTOMS.md", "s"},
             {"debugs/debug-001/FIX.md", "f"},
             {"debugs/debug-002/README.md", Readme("title: Slow\nstatus: resolved")},
             {"debugs/debug-003/README.md", Readme("status: closed")}});
  RunResult result = Status(dir);
  EXPECT_EQ(result.out,
            "## Plans index\n# Plans\n- plan-001\n\n"
            "## Active plan: plan-001 — Login\n\n| Field | Value |\n|-------|-------|\n| Status | implementing |\n"
            "| Branch | feat/login |\n| Backend | local |\n| Updated | 2025-02-01 |\n\n### Tasks\n- Done: 1/3\n"
            "- Next: two\n\nSuggested command: /mcp__plivex__execute or /mcp__plivex__resume\n\n"
            "## Active plan: plan-002 — —\n\n| Field | Value |\n|-------|-------|\n| Status | approved |\n"
            "| Branch | — |\n| Backend | local |\n| Updated | — |\n\n### Tasks\n- Done: 0/0\n- Next: —\n\n"
            "Suggested command: /mcp__plivex__execute\n\n"
            "## Active debug: debug-001 — Crash\n\n| Field | Value |\n|-------|-------|\n| Status | resolved |\n"
            "| Severity | high |\n| Source | user |\n| Branch | fix/login |\n| Backend | local |\n| Updated | — |\n\n"
            "### Phase\n- Current: Fix verified locally, awaiting push\n- Symptoms: ✓\n- Investigation: —\n"
            "- Fix: ✓\n\nSuggested command: git push -u origin fix/login\n\n"
            "## Active debug: debug-002 — Slow\n\n| Field | Value |\n|-------|-------|\n| Status | resolved |\n"
            "| Severity | — |\n| Source | — |\n| Branch | — |\n| Backend | local |\n| Updated | — |\n\n"
            "### Phase\n- Current: Fix verified locally, awaiting push\n- Symptoms: —\n- Investigation: —\n"
            "- Fix: —\n\nSuggested command: git push -u origin <branch>\n\n"
            "**Plans:** 4 total · 2 active · 1 shipped\n**Debugs:** 3 total · 2 active · 1 closed\n" +
                std::string(kNote));
  EXPECT_EQ(result.status, 0);
}

TEST(StatusCommand, MalformedFilesGiveEmptyFields) {
  plivex::testing::TempDir dir;
  // The length of 10 is needed because the bytes include NULs, at which a plain string literal
  // would end. That binary file has no front matter, so it gives an item without fields and no
  // warning. plan-003 shows that CR LF line ends are read normally, and the empty index still
  // prints its heading.
  dir.Write({{"plans/README.md", ""},
             {"plans/plan-001/README.md", "---\ntitle: [bad\n---\n"},
             {"plans/plan-002/README.md", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
             {"plans/plan-002/TASKS.md", ""},
             {"plans/plan-003/README.md", "---\r\ntitle: Windows\r\nstatus: approved\r\n---\r\n"},
             {"plans/plan-004/README.md", "---\ntitle: \"Fix \"login\" bug\"\nstatus: approved\n---\n"},
             {"debugs/debug-001/README.md", "---\nstatus: investigating\n"}});
  RunResult result = Status(dir);
  // Four plans are counted but one is active. plan-004 says "approved" and debug-001
  // "investigating", yet neither counts as active, because front matter that cannot be read leaves
  // the status empty.
  EXPECT_EQ(result.out,
            "## Plans index\n\n\n"
            "## Active plan: plan-003 — Windows\n\n| Field | Value |\n|-------|-------|\n| Status | approved |\n"
            "| Branch | — |\n| Backend | local |\n| Updated | — |\n\n### Tasks\n- Done: 0/0\n- Next: —\n\n"
            "Suggested command: /mcp__plivex__execute\n\n"
            "**Plans:** 4 total · 1 active · 0 shipped\n**Debugs:** 1 total · 0 active · 0 closed\n" +
                std::string(kNote));
  // Front matter that is there but cannot be read is named, one line each.
  const std::string warnings[] = {
      fmt::format("warning: plan-001: cannot read the front matter of {}: yaml: line 2: ",
                  dir.Join("plans/plan-001/README.md")),
      fmt::format("warning: plan-004: cannot read the front matter of {}: yaml: line 1: ",
                  dir.Join("plans/plan-004/README.md")),
      fmt::format("warning: debug-001: cannot read the front matter of {}: no line \"---\" closes it; its fields "
                  "are left empty\n",
                  dir.Join("debugs/debug-001/README.md")),
  };
  // A view that is shortened from the front, line by line, so the order of the warnings is tested
  // too: plans come before debugs. It points into the result, which must stay alive and unchanged.
  std::string_view err = result.err;
  ASSERT_TRUE(err.starts_with("plivex v5.9.8\n")) << err;
  err.remove_prefix(err.find('\n') + 1);
  for (const std::string& warning : warnings) {
    // Compares beginnings, since the YAML warnings go on with the parser's own wording, which this
    // test leaves open. The third entry is a complete line.
    ASSERT_TRUE(err.starts_with(warning)) << err;
    err.remove_prefix(err.find('\n') + 1);
  }
  // Nothing may be left over, which proves that plan-002 and plan-003 caused no warning.
  EXPECT_EQ(err, "");
  EXPECT_EQ(result.status, 0);
}

TEST(StatusCommand, ListsTheConfiguredFoldersButReadsTheIndexesHere) {
  plivex::testing::TempDir dir;
  // The same plan id exists in two places with different statuses. The draft below conf/ must be
  // listed, giving 1 total and 0 active, and the approved one in the working directory must not.
  // The debugs index, in contrast, is read from the working directory. The backend name "Local" is
  // not recognized because of its capital, but the configured folders still apply after the
  // fallback.
  dir.Write({{"conf/plivex.yaml", "schemasDir: ./schemas\nworkflow:\n  backend: Local\n  local:\n    plansDir: "
                                  "work/plans\n    debugsDir: work/debugs\n"},
             {"conf/work/plans/plan-001/README.md", Readme("status: draft")},
             {"plans/plan-001/README.md", Readme("status: approved")},
             {"debugs/README.md", "index\n"}});
  RunResult result = Status(dir, {"--config", "conf/plivex.yaml", "status"});
  EXPECT_EQ(result.out,
            "## Debugs index\nindex\n\n"
            "No active work.\nRun `/mcp__plivex__plan <feature>` or `/mcp__plivex__debug <bug>` to start.\n\n"
            "**Plans:** 1 total · 0 active · 0 shipped\n**Debugs:** 0 total · 0 active · 0 closed\n" +
                std::string(kNote));
  EXPECT_EQ(result.err,
            "plivex v5.9.8\nwarning: workflow.backend \"Local\" not recognized by this plivex version, falling back "
            "to local\n");
  // A configuration that does not load: the working directory's folders.
  RunResult fallback = Status(dir, {"--config", "missing.yaml", "status"});
  // Now the approved plan of the working directory appears, its missing title shown as the second
  // dash.
  EXPECT_NE(fallback.out.find("## Active plan: plan-001 — —\n"), std::string::npos) << fallback.out;
}

TEST(SkillsCommand, ListsEveryPackAsASlashCommand) {
  // Needs no fixture directory, since the skills are part of the program and not read from the
  // project.
  RunResult result = RunPlivex({.args = {"skills", "list"}});
  // The path is joined by the compiler from two adjacent literals, so PLIVEX_TESTDATA must expand
  // to a string literal.
  plivex::testing::ExpectGolden(PLIVEX_TESTDATA "/skills_list.golden", result.out);
  EXPECT_EQ(result.err, "plivex v5.9.8\n");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace plivex::cli
