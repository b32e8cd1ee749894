/*
 * Checks LaravelIndexName with one case for each way a name comes about: given, shortened or built
 * by default.
 */
#include "generator/tables/index_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/md5.h"

namespace plivex::generator::tables {
namespace {

// A name left to Laravel is the one its schema builder gives; a name the
// migration writes is used as written.
TEST(LaravelIndexNameTest, TheNameTheDatabaseGets) {
  // With "_code_index" the full name has 60 + 11 = 71 bytes, over the limit of 64. The short one
  // has 49 + 1 + 8 + 6 = 64; its hash is taken from the full name, and its capitals stay, since
  // lower case applies only to default names.
  const std::string long_table(60, 'T');
  struct Case {
    std::string name;
    std::string table;
    IndexDefinition index;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain", "posts", {.columns = {"status", "title"}}, "posts_status_title_index"},
      {"unique", "posts", {.columns = {"slug"}, .unique = true}, "posts_slug_unique"},
      {"fulltext (MySQL)", "posts", {.columns = {"body"}, .fulltext = true}, "posts_body_fulltext"},
      {"named", "posts", {.columns = {"title"}, .name = "By_Title"}, "By_Title"},
      {"lower case, - and . made _", "Blog-Posts.V2", {.columns = {"title"}}, "blog_posts_v2_title_index"},
      {"shortened, as written",
       long_table,
       {.columns = {"code"}},
       std::string(49, 'T') + "_" + Md5Hex(long_table + "_code_index").substr(0, 8) + "_index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LaravelIndexName(c.table, c.index), c.want);
  }
}

}  // namespace
}  // namespace plivex::generator::tables
