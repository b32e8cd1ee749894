#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "project/service/service.h"
#include "project/service/test_service.h"
#include "schema/loader.h"
#include "testing/testing.h"

// Requests read the project while the files under it change and other
// requests load it again: every answer is one whole state, and a state a
// request holds is never taken over under it. Run in the ThreadSanitizer
// tree too, which reports any unguarded access among these threads.

namespace plivex::project {
namespace {

using plivex::testing::TempDir;
using test::Describe;
using test::ServiceFor;

// User's one field names the text it was read from; a partial adds a
// field of its own; Tags come and go.
const plivex::testing::FileTree kRacedProject = {
    {"plivex.yaml", "schemasDir: ./schemas\n"},
    {"schemas/User.yaml", "properties:\n  f0:\n    type: String\n"},
    {"schemas/blog/Post.yaml",
     "properties:\n  title:\n    type: String\n  author:\n    type: Association\n    relation: ManyToOne\n"
     "    target: User\n"},
    {"schemas/Status.yaml", "kind: enum\nvalues: [draft, published]\n"},
};

std::string UserText(int version) { return fmt::format("properties:\n  f{}:\n    type: String\n", version); }

// What is wrong with one state on its own, "" when nothing: its summaries
// and ER nodes describe its records, and User holds one text's field (and
// the partial's, when it was merged in).
std::string Inconsistency(const ProjectState& state) {
  const schema::SchemaCollection& schemas = state.schemas();
  const auto user = schemas.find("User");
  if (user == schemas.end()) return "no User";
  int fields = 0;
  for (const std::string& property : user->second.OrderedProperties()) {
    if (property.starts_with('f')) {
      ++fields;
    } else if (!property.starts_with("extra")) {
      return "User has " + property;
    }
  }
  if (fields != 1) return fmt::format("User has {} fields of a text", fields);
  const std::vector<SchemaSummary>& summaries = state.Summaries();
  if (summaries.size() != schemas.size()) return "summaries of another state";
  for (const SchemaSummary& summary : summaries) {
    const auto found = schemas.find(summary.name);
    if (found == schemas.end()) return "a summary of " + summary.name + " that the state lacks";
    if (summary.property_count != found->second.properties.size()) return "the summary of " + summary.name + " differs";
  }
  std::size_t nodes = 0;
  for (const ERNode& node : state.ER().nodes) {
    if (!schemas.contains(node.id)) return "an ER node of " + node.id + " that the state lacks";
    ++nodes;
  }
  if (nodes != schemas.size()) return "ER nodes of another state";
  return "";
}

TEST(ProjectServiceRace, ReadersSeeWholeStatesWhileFilesChangeAndReload) {
  TempDir dir;
  dir.Write(kRacedProject);
  const std::unique_ptr<ProjectService> service = ServiceFor(dir);
  ASSERT_TRUE(service->Load().has_value());

  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::vector<std::string> problems[4];
  std::vector<std::thread> readers;
  for (std::vector<std::string>& found : problems) {
    readers.emplace_back([&service, &writing, &reads, &found] {
      // A state held across other calls, which load and take states over
      // meanwhile, stays as it was.
      StatePtr held;
      std::string held_contents;
      while (writing.load() || reads.load() < 40) {
        ++reads;
        Result<StatePtr> state = service->Load();
        if (!state) {
          found.push_back("load: " + state.error().message());
          continue;
        }
        if (std::string why = Inconsistency(**state); !why.empty()) found.push_back(why);
        if (held != nullptr && Describe(*held) != held_contents) found.push_back("a held state changed");
        held = *state;
        held_contents = Describe(*held);

        Result<std::vector<SchemaSummary>> list = service->List();
        if (!list) found.push_back("list: " + list.error().message());
        // The text answered is the one the record was read from.
        Result<SchemaView> user = service->Get("User");
        if (!user) {
          // Rewritten faster than a few looks could follow: the one
          // refusal the service may answer here.
          if (user.error().kind() != ErrorKind::kConflict) found.push_back("get: " + user.error().message());
        } else {
          const std::vector<std::string> properties = user->schema->OrderedProperties();
          const auto field =
              std::ranges::find_if(properties, [](const std::string& name) { return name.starts_with('f'); });
          if (field == properties.end() || user->text.find("  " + *field + ":\n") == std::string::npos) {
            found.push_back("User's text is not the one its record was read from");
          }
        }
        if (Result<ERData> er = service->ER(); !er) found.push_back("er: " + er.error().message());
      }
    });
  }

  // Edits through the service as the GUI makes them, and behind its back
  // as an editor or a checkout does, each followed by a load of its own.
  for (int i = 1; i <= 30; ++i) {
    SCOPED_TRACE(i);
    switch (i % 5) {
      case 0:
        EXPECT_TRUE(service->Replace("User", UserText(i)).has_value());
        break;
      case 1:
        dir.Write({{"schemas/next.tmp", UserText(i)}});
        EXPECT_EQ(std::rename(dir.Join("schemas/next.tmp").c_str(), dir.Join("schemas/User.yaml").c_str()), 0);
        break;
      case 2:
        EXPECT_TRUE(service->Create(fmt::format("Tag{}", i), "blog", "properties: {}\n").has_value());
        break;
      case 3:
        if (i % 2 == 1) {
          const std::string partial =
              fmt::format("kind: partial\ntarget: User\nproperties:\n  extra{}:\n    type: Int\n", i);
          dir.Write({{"schemas/next.tmp", partial}});
          EXPECT_EQ(std::rename(dir.Join("schemas/next.tmp").c_str(), dir.Join("schemas/UserExtra.yaml").c_str()), 0);
        } else {
          std::remove(dir.Join("schemas/UserExtra.yaml").c_str());
        }
        break;
      case 4:
        EXPECT_TRUE(service->Delete(fmt::format("Tag{}", i - 2)).has_value());
        break;
    }
    EXPECT_TRUE(service->Load().has_value());
  }
  writing = false;
  for (std::thread& reader : readers) reader.join();
  for (const std::vector<std::string>& found : problems) EXPECT_EQ(found, std::vector<std::string>{});

  // Once the writes are done, the service answers what a fresh load reads.
  Result<StatePtr> last = service->Load();
  ASSERT_TRUE(last.has_value()) << last.error().message();
  Result<schema::SchemaCollection> fresh = schema::LoadAllSchemas(service->config().schemas_dir, {}, {});
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
  EXPECT_EQ(Describe(**last), Describe(ProjectState(*fresh)));
  EXPECT_EQ(Inconsistency(**last), "");
}

}  // namespace
}  // namespace plivex::project
