/*
 * Runs the plan and debug store against real files: a store test lays out folders in a temporary
 * directory, points a LocalBackend at it and compares the summaries, error texts or file contents
 * that come back. Listing tests write the folders themselves, while creation tests let the store
 * write them and then read them back, so that writer and reader check each other. Task progress
 * and Resolve are tested without touching a folder, on plain strings and on the paths the store
 * reports.
 */
#include "workflow/backend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/fs.h"
#include "skills/skills.h"
#include "testing/testing.h"

namespace plivex::workflow {
namespace {

using ::testing::HasSubstr;

// One text serves plans and debugs alike, since it carries severity and source beside the plan
// fields. Title and status go in unquoted, so a caller must pass words that are plain YAML; a
// title such as "a: b" would spoil the block.
std::string Readme(std::string_view status, std::string_view title = "A title") {
  return fmt::format("---\nplan: 1\ntitle: {}\nstatus: {}\nbranch: feat/x\ncreated: 2025-01-02\nupdated: "
                     "2025-01-03\nseverity: high\nsource: user\n---\n# body\n",
                     title, status);
}

std::vector<std::string> Ids(const std::vector<Plan>& plans) {
  std::vector<std::string> ids;
  for (const Plan& plan : plans) ids.push_back(plan.id);
  return ids;
}

TEST(TaskProgress, CountsCheckboxLinesAndFindsTheNextTask) {
  struct Case {
    std::string text;
    TaskProgress progress;
  };
  // In the second case "~" counts towards the total but not as done, so b comes next although c is
  // the first blank box: 1 done of 3. In the fourth no line counts: no space after the box, an
  // unknown mark, no space after the dash, text glued to the box, a numbered item. "- [ ] " with
  // its trailing space does count, but has no text to offer as the next task.
  const Case cases[] = {
      {"", {}},
      {"- [x] a\n  * [~] b\n- [ ] c\n", {1, 3, "b"}},
      {"- [X] a\r\n- [!]   blocked  \r\n", {1, 2, "blocked"}},
      {"- [ ]\n- [?] no\n-[ ] no\n- [ ]x no\n1. [ ] no\n", {0, 0, ""}},
      {"- [ ] \n- [ ] second\n", {0, 2, "second"}},
      {std::string(1'000'000, ' ') + "\n" + std::string(1'000'000, ' ') + "- [x] deep\n", {1, 1, ""}},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters, or a failure in the last case would print two million spaces.
    SCOPED_TRACE(c.text.substr(0, 40));
    const TaskProgress progress = ReadTaskProgress(c.text);
    EXPECT_EQ(progress.done, c.progress.done);
    EXPECT_EQ(progress.total, c.progress.total);
    EXPECT_EQ(progress.next, c.progress.next);
  }
}

TEST(LocalBackend, ListsNumberedFoldersInIdOrderThroughTheFilter) {
  plivex::testing::TempDir dir;
  // plan-4 is listed although it has one digit. plan-4a has more than digits after the dash,
  // plan-004 is a file and notes.md is no plan name, so these three must not appear.
  dir.Write({{"plans/plan-010/README.md", Readme("approved")},
             {"plans/plan-002/README.md", Readme("Approved")},
             {"plans/plan-001/README.md", Readme("implementing")},
             {"plans/plan-001/TASKS.md", "- [x] a\n- [ ] b\n"},
             {"plans/plan-4/README.md", Readme("draft")},
             {"plans/plan-4a/README.md", Readme("draft")},
             {"plans/plan-004", "a file"},
             {"plans/notes.md", ""}});
  LocalBackend backend(dir.path(), "", "");
  Result<std::vector<Plan>> all = backend.ListPlans({});
  ASSERT_TRUE(all.has_value()) << all.error().message();
  // Byte order, not number order: "plan-010" sorts before "plan-4" because "0" is less than "4".
  EXPECT_EQ(Ids(*all), (std::vector<std::string>{"plan-001", "plan-002", "plan-010", "plan-4"}));
  const Plan& first = (*all)[0];
  EXPECT_EQ(first.title, "A title");
  EXPECT_EQ(first.status, "implementing");
  EXPECT_EQ(first.branch, "feat/x");
  EXPECT_EQ(first.created, "2025-01-02");
  EXPECT_EQ(first.updated, "2025-01-03");
  EXPECT_EQ(first.tasks_done, 1);
  EXPECT_EQ(first.tasks_total, 2);
  EXPECT_EQ(first.next_task, "b");
  EXPECT_EQ(first.content_dir, dir.Join("plans/plan-001"));
  // plan-002 says "Approved" with a capital, so the exact match on "approved" leaves it out.
  Result<std::vector<Plan>> active = backend.ListPlans({.status = {"approved", "implementing"}});
  EXPECT_EQ(Ids(*active), (std::vector<std::string>{"plan-001", "plan-010"}));

  EXPECT_TRUE(LocalBackend(dir.Join("none"), "", "").ListPlans({})->empty());
  // A missing folder is a success with an empty ID, not an error, so a caller has to look at the
  // ID before using the plan.
  Result<Plan> missing = backend.GetPlan("plan-999");
  EXPECT_TRUE(missing.has_value() && missing->id.empty());
}

TEST(LocalBackend, AnyContentOfAFolderGivesEmptyFieldsNeverAFailedListing) {
  plivex::testing::TempDir dir;
  // In plan-006 the block lies within the first MiB, so the long body after it does no harm. In
  // plan-008 two MiB of text come first, so the file does not open with a block and its title is
  // not picked up. plan-007 is valid YAML but a list, which has no fields to read.
  dir.Write({{"plans/plan-001/README.md", "---\ntitle: [unclosed\n---\n"},
             {"plans/plan-002/README.md", std::string("---\n\xff\xfe\0\x01 binary\n---\n", 18)},
             {"plans/plan-003/README.md", "---\ntitle: open\n"},
             {"plans/plan-004/README.md", "---\r\ntitle: Windows\r\nstatus: approved\r\n---\r\n"},
             {"plans/plan-004/TASKS.md", "- [x] a\r\n- [ ] b\r\n"},
             {"plans/plan-005/README.md", ""},
             {"plans/plan-005/TASKS.md", ""},
             {"plans/plan-006/README.md", "---\ntitle: x\n---\n" + std::string(2 << 20, 'x')},
             {"plans/plan-007/README.md", "---\n- a list\n---\n"},
             {"plans/plan-008/README.md", std::string(2 << 20, 'y') + "\n---\ntitle: late\n---\n"}});
  // A folder without a single file is still a plan and must be listed, with empty fields.
  ASSERT_EQ(mkdir(dir.Join("plans/plan-009").c_str(), 0755), 0);
  Result<std::vector<Plan>> plans = LocalBackend(dir.path(), "", "").ListPlans({});
  ASSERT_TRUE(plans.has_value()) << plans.error().message();
  ASSERT_EQ(plans->size(), 9u);
  // A block that is there but cannot be read says so; no block says nothing.
  const std::set<std::string> unreadable = {"plan-001", "plan-002", "plan-003", "plan-007"};
  for (const Plan& plan : *plans) {
    SCOPED_TRACE(plan.id);
    EXPECT_EQ(plan.frontmatter_problem.empty(), !unreadable.contains(plan.id)) << plan.frontmatter_problem;
    if (plan.id == "plan-004") {
      EXPECT_EQ(plan.title, "Windows");
      EXPECT_EQ(plan.status, "approved");
      EXPECT_EQ(plan.tasks_total, 2);
      EXPECT_EQ(plan.next_task, "b");
    } else if (plan.id == "plan-006") {
      EXPECT_EQ(plan.title, "x");
    } else {
      // This includes plan-003: its title line is legible, but the block is never closed, so no
      // field is taken from it.
      EXPECT_EQ(plan.title, "");
      EXPECT_EQ(plan.tasks_total, 0);
    }
  }
}

// A FIFO nobody writes, a device or a directory where a plan's file goes
// (a cloned repository can hold each) fails the reading at once.
TEST(LocalBackend, AFileThatIsNoRegularFileFailsNamingItWithoutBlocking) {
  struct Case {
    std::string_view file;
    std::string_view kind;
    std::string_view reason;
  };
  // Opening a FIFO that has no writer blocks, and /dev/zero never reaches an end, so a reader that
  // did not look at the file type first would hang here instead of failing.
  const Case cases[] = {{"README.md", "fifo", "not a regular file"},
                        {"TASKS.md", "fifo", "not a regular file"},
                        {"README.md", "device", "not a regular file"},
                        {"TASKS.md", "directory", "is a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.file, c.kind));
    plivex::testing::TempDir dir;
    dir.Write({{"plans/plan-001/README.md", Readme("draft")}, {"debugs/debug-001/README.md", Readme("fixing")}});
    // README.md was written above and has to go before something else can take its name. TASKS.md
    // never existed, so the result of unlink is ignored.
    for (std::string_view folder : {"plans/plan-001/", "debugs/debug-001/"}) {
      const std::string path = dir.Join(std::string(folder) + std::string(c.file));
      ::unlink(path.c_str());
      // The device is reached through a symbolic link, which needs no privileges to create, so the
      // type that counts is that of the link's target.
      const int made = c.kind == "fifo"     ? mkfifo(path.c_str(), 0600)
                       : c.kind == "device" ? symlink("/dev/zero", path.c_str())
                                            : mkdir(path.c_str(), 0755);
      ASSERT_EQ(made, 0);
    }
    LocalBackend backend(dir.path(), "", "");
    Result<std::vector<Plan>> plans = backend.ListPlans({});
    ASSERT_FALSE(plans.has_value());
    // The path stands in the message twice, after "reading" and after "read". One such file fails
    // the whole listing, not just its own item.
    EXPECT_EQ(plans.error().message(),
              fmt::format("reading {0}: read {0}: {1}", dir.Join("plans/plan-001/" + std::string(c.file)), c.reason));
    // A Debug carries no task progress, so the TASKS.md cases claim nothing about listing debugs.
    if (c.file == "README.md") {
      Result<std::vector<Debug>> debugs = backend.ListDebugs({});
      ASSERT_FALSE(debugs.has_value());
      EXPECT_THAT(debugs.error().message(), HasSubstr(fmt::format("debug-001/README.md: {}", c.reason)));
    }
  }
}

TEST(LocalBackend, ReadsDebugsWithTheirFilesAndBothFilters) {
  plivex::testing::TempDir dir;
  // The extra files are empty on purpose: the has_ flags tell whether a file is there, not whether
  // it holds anything.
  dir.Write({{"bugs/debug-001/README.md", Readme("investigating")},
             {"bugs/debug-001/SYMPTOMS.md", ""},
             {"bugs/debug-002/README.md", Readme("fixing")},
             {"bugs/debug-002/FIX.md", ""},
             {"bugs/debug-002/INVESTIGATION.md", ""}});
  LocalBackend backend(dir.path(), "", "bugs");
  Result<std::vector<Debug>> debugs = backend.ListDebugs({});
  ASSERT_EQ(debugs->size(), 2u);
  const Debug& first = (*debugs)[0];
  EXPECT_EQ(first.severity, "high");
  EXPECT_EQ(first.source, "user");
  EXPECT_TRUE(first.has_symptoms);
  EXPECT_FALSE(first.has_investigation);
  EXPECT_FALSE(first.has_fix);
  EXPECT_TRUE((*debugs)[1].has_fix && (*debugs)[1].has_investigation);
  // The two lists must both match. Both folders have severity high, so the status leaves debug-002
  // alone, and asking for low then leaves nothing.
  EXPECT_EQ(backend.ListDebugs({.status = {"fixing"}, .severity = {"high"}})->size(), 1u);
  EXPECT_EQ(backend.ListDebugs({.status = {"fixing"}, .severity = {"low"}})->size(), 0u);
}

TEST(LocalBackend, CreatesTheNextNumberFromTheTemplatesFilledAsPlainText) {
  plivex::testing::TempDir dir;
  // The next number follows the highest one, 7, and does not fill the gap after 1, so the new
  // folder is plan-008.
  dir.Write({{"plans/plan-001/README.md", ""}, {"plans/plan-007/README.md", ""}});
  LocalBackend backend(dir.path(), "", "");
  // The title itself contains a placeholder. If the values were filled in one after another over
  // the whole text, it would turn into "Keep login as typed".
  Result<std::string> id = backend.CreatePlan({.title = "Keep {{slug}} as typed", .slug = "login", .goal = "g"});
  ASSERT_TRUE(id.has_value()) << id.error().message();
  EXPECT_EQ(*id, "plan-008");
  for (std::string_view file : {"README.md", "DESIGN.md", "TESTS.md", "TASKS.md", "NOTES.md"}) {
    EXPECT_TRUE(dir.Exists("plans/plan-008/" + std::string(file))) << file;
  }
  const std::string readme = dir.Read("plans/plan-008/README.md");
  EXPECT_THAT(readme, HasSubstr("Keep {{slug}} as typed"));
  EXPECT_THAT(readme, ::testing::Not(HasSubstr("{{date}}")));
  Result<Plan> plan = backend.GetPlan("plan-008");
  EXPECT_EQ(plan->status, "draft");
  EXPECT_EQ(plan->title, "Keep {{slug}} as typed");

  // There is no debugs folder yet, so creation has to make it and start at 1.
  Result<std::string> debug = backend.CreateDebug({.title = "Login fails", .slug = "login"});
  EXPECT_EQ(*debug, "debug-001");
  Result<Debug> read = backend.GetDebug("debug-001");
  EXPECT_EQ(read->severity, "medium");
  EXPECT_EQ(read->source, "investigation");
  EXPECT_EQ(read->status, "investigating");
  // The debug templates bring all three files, so a new debug has every flag set from the start.
  EXPECT_TRUE(read->has_symptoms && read->has_investigation && read->has_fix);
  EXPECT_EQ(backend.CreatePlan({}).error().message(), "workflow.LocalBackend.CreatePlan: Slug is required");
  EXPECT_EQ(backend.CreateDebug({}).error().message(), "workflow.LocalBackend.CreateDebug: Slug is required");
}

TEST(LocalBackend, CreatedFrontMatterReadsBackAsTyped) {
  // Written bare, most of these would read back as something else: "null" and "~" as no value,
  // "12" as a number, "a: b # c" as a mapping with a comment, "  padded  " without its spaces. A
  // raw "---" line would even end the block early.
  const std::string texts[] = {
      "Fix \"login\" bug", "it's", "yes", "null", "~", "12", "", "a: b # c", "- item", "[x", "{{slug}}",
      "  padded  ", "back\\slash", "two\nlines", "two\n---\nlines", "注文 ✓",
  };
  plivex::testing::TempDir dir;
  LocalBackend backend(dir.path(), "", "");
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // An empty slug is refused, so the empty title borrows "s"; the other texts are tried as slugs
    // too.
    Result<std::string> plan_id = backend.CreatePlan({.title = text, .slug = text.empty() ? "s" : text});
    ASSERT_TRUE(plan_id.has_value()) << plan_id.error().message();
    const Plan plan = backend.GetPlan(*plan_id).value();
    EXPECT_EQ(plan.frontmatter_problem, "");
    EXPECT_EQ(plan.title, text);
    EXPECT_EQ(plan.status, "draft");
    // The Markdown body holds the text as typed.
    EXPECT_THAT(dir.Read("plans/" + *plan_id + "/DESIGN.md"), HasSubstr("# Design: " + text + "\n"));

    // The added "!" and "#" keep severity and source from being empty, which would bring in their
    // defaults. A leading "#" also starts a comment in bare YAML.
    Result<std::string> debug_id =
        backend.CreateDebug({.title = text, .slug = "s", .severity = text + "!", .source = "#" + text});
    ASSERT_TRUE(debug_id.has_value()) << debug_id.error().message();
    const Debug debug = backend.GetDebug(*debug_id).value();
    EXPECT_EQ(debug.frontmatter_problem, "");
    EXPECT_EQ(debug.title, text);
    EXPECT_EQ(debug.severity, text + "!");
    EXPECT_EQ(debug.source, "#" + text);
    EXPECT_EQ(debug.status, "investigating");
  }
}

TEST(LocalBackend, ParallelCreationsGetDistinctFoldersEachWhole) {
  plivex::testing::TempDir dir;
  constexpr int kCreators = 20;
  // Each slot starts as a failure, so a creator that stored nothing shows up as "not run". The
  // vector has its full size before the threads start, so its elements do not move while they
  // write.
  std::vector<Result<std::string>> ids(kCreators, Fail("not run"));
  std::vector<std::thread> threads;
  for (int i = 0; i < kCreators; ++i) {
    // i is captured by value because the loop goes on changing it. Each thread writes only its own
    // slot, so no lock is needed, and each has its own backend, so the creators meet in the
    // directory.
    threads.emplace_back([&, i] {
      LocalBackend backend(dir.path(), "", "");
      ids[i] = backend.CreatePlan({.title = fmt::format("T{}", i), .slug = "s"});
    });
  }
  // The results may be read only after every thread has been joined.
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> distinct;
  for (const Result<std::string>& id : ids) {
    ASSERT_TRUE(id.has_value()) << id.error().message();
    distinct.insert(*id);
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kCreators));
  // Three-digit IDs sort by number, so the last one in the set is the highest. With 20 distinct
  // IDs ending at plan-020, no number was skipped.
  EXPECT_EQ(*distinct.rbegin(), "plan-020");
  LocalBackend backend(dir.path(), "", "");
  for (const std::string& id : distinct) {
    const Plan plan = backend.GetPlan(id).value();
    // The number is filled in without its zeros: plan-007 gives "7". Which title landed in which
    // folder depends on the race, so it is read back, and so is the date, which spares the test a
    // change of day between creating and checking.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"{{number}}", std::to_string(std::stoi(id.substr(5)))},
        {"{{title}}", plan.title},
        {"{{slug}}", "s"},
        {"{{status}}", "draft"},
        {"{{date}}", plan.created},
        {"{{goal}}", ""},
        {"{{severity}}", ""},
        {"{{source}}", ""},
        {"{{one_line_symptom}}", ""}};
    for (std::string_view file : {"README.md", "DESIGN.md", "TESTS.md", "TASKS.md", "NOTES.md"}) {
      std::string expected = skills::Template("plivex-plan", std::string(file) + ".tpl").value();
      for (const auto& [placeholder, value] : values) {
        // The search goes on behind the inserted value, so the value is not scanned again; an
        // empty value still moves forward, since its placeholder is gone.
        for (std::size_t at = expected.find(placeholder); at != std::string::npos;
             at = expected.find(placeholder, at + value.size())) {
          expected.replace(at, placeholder.size(), value);
        }
      }
      // Comparing whole files shows a half-written file or one mixed from two creators, which a
      // search for single strings could miss.
      EXPECT_EQ(dir.Read("plans/" + id + "/" + std::string(file)), expected) << id << "/" << file;
    }
  }
}

TEST(Resolve, WarnsOfUnknownKindsAndUsesTheLocalStore) {
  struct Case {
    std::string kind;
    std::string warning;
  };
  // "Local" with a capital counts as unknown: the kind is matched exactly.
  const Case cases[] = {
      {"", ""},
      {"local", ""},
      {"Local", "warning: workflow.backend \"Local\" not recognized by this plivex version, falling back to local\n"},
  };
  for (const Case& c : cases) {
    char* text = nullptr;
    std::size_t size = 0;
    // The stream sets text and size only when it is flushed or closed, so they are read after
    // fclose. The buffer then belongs to the test, which frees it.
    std::FILE* warnings = open_memstream(&text, &size);
    std::unique_ptr<Backend> backend =
        Resolve({.backend = c.kind, .working_dir = "/w", .local = {.plans_dir = "p"}}, warnings);
    std::fclose(warnings);
    EXPECT_EQ(std::string(text, size), c.warning);
    std::free(text);
    EXPECT_EQ(backend->Kind(), "local");
    // The relative "p" is joined to the working directory, and the unset debugs folder falls back
    // to "debugs". The cast to a reference throws if the store is of another class.
    EXPECT_EQ(dynamic_cast<LocalBackend&>(*backend).PlansRoot(), "/w/p");
    EXPECT_EQ(dynamic_cast<LocalBackend&>(*backend).DebugsRoot(), "/w/debugs");
  }
}

}  // namespace
}  // namespace plivex::workflow
