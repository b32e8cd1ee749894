/*
 * Runs the naming functions over tables of input and expected output and compares the results byte
 * for byte. ExpectAll takes the function under test as a pointer and walks its table, while
 * ToColumnName is checked by a direct call. Several rows hold words that are not English, such as
 * "userses" or "drif": they are what the suffix rules yield, and a changed row for ToTableName or
 * Pluralize means that table names of generated files change too. The non-ASCII rows need the
 * source to be read as UTF-8.
 */
#include "naming/naming.h"

#include <string>

#include <gtest/gtest.h>

namespace plivex::naming {
namespace {

// Built from string literals, so an input with a zero byte in it would be cut off there.
struct Case {
  std::string in, out;
};

// The plain function pointer fits only functions of exactly this signature: one with a further
// parameter, even a defaulted one, cannot be passed.
void ExpectAll(std::string (*fn)(std::string_view), std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    // A failure is reported at the same source line for every row; the trace adds the input that
    // tells them apart.
    SCOPED_TRACE(c.in);
    // EXPECT rather than ASSERT, so that the rows after a failing one still run.
    EXPECT_EQ(fn(c.in), c.out);
  }
}

// Runs of separators make no empty words: "__a--b  c" has the words a, b and c and gives "ABC". In
// "2nd_place" the first rune is a digit without an upper case, and the n after it is not touched.
// The "\xFF" "b" literal is split because b is a hex digit and would otherwise join the escape.
TEST(Naming, ToPascalCaseCapitalisesWordsAndNeverLowers) {
  ExpectAll(ToPascalCase, {
                              {"", ""},
                              {"userID", "UserID"},
                              {"blog-post", "BlogPost"},
                              {"first_name", "FirstName"},
                              {"hello world", "HelloWorld"},
                              {"__a--b  c", "ABC"},
                              {"ALL_CAPS", "ALLCAPS"},
                              {"-_ ", ""},
                              {"a\tb", "A\tb"},  // only blank, hyphen and underscore separate
                              {"2nd_place", "2ndPlace"},
                              {"été ça", "ÉtéÇa"},
                              {"\xFF" "b", "\xEF\xBF\xBD" "b"},  // an invalid byte is U+FFFD
                          });
}

// An underscore already there is kept and the capital still brings its own, so "User_Name" becomes
// "user__name". In the last row the replaced byte counts as a rune, so the A after it is not
// leading and gets an underscore.
TEST(Naming, ToSnakeCaseSplitsBeforeEveryUpperCaseLetter) {
  ExpectAll(ToSnakeCase, {
                             {"", ""},
                             {"firstName", "first_name"},
                             {"BlogPost", "blog_post"},
                             {"UserID", "user_i_d"},
                             {"HTMLTag", "h_t_m_l_tag"},
                             {"Address2", "address2"},
                             {"User_Name", "user__name"},
                             {"already_snake", "already_snake"},
                             {"ÉtatCivil", "état_civil"},
                             {"aǅb", "aǅb"},  // title case is not upper case
                             {"\xFF" "A", "\xEF\xBF\xBD_a"},
                         });
  EXPECT_EQ(ToColumnName("createdAt"), "created_at");
}

// The snake_case name is pluralised as one word. "person" is found in the word table, but
// "user_status" is not and takes "es" by the suffix rule; "UserID" goes through "user_i_d" to
// "user_i_ds".
TEST(Naming, ToTableNamePluralisesTheSnakeCaseName) {
  ExpectAll(ToTableName, {
                             {"BlogPost", "blog_posts"},
                             {"Person", "people"},
                             {"Status", "status"},
                             {"UserStatus", "user_statuses"},  // uncountable only as a whole word
                             {"Category", "categories"},
                             {"UserID", "user_i_ds"},
                         });
}

// Only the last dot cuts. "user.v2.yaml" leaves "user.v2", where the dot separates no words and
// the v stays lower-case; ".yaml" leaves nothing.
TEST(Naming, FileNameToSchemaNameDropsTheLastExtension) {
  ExpectAll(FileNameToSchemaName, {
                                      {"blog-post.yaml", "BlogPost"},
                                      {"user.v2.yaml", "User.v2"},
                                      {".yaml", ""},
                                      {"order_item.yml", "OrderItem"},
                                      {"Readme", "Readme"},
                                  });
}

// Word table hits ignore case and keep only a capital first letter: "PERSON" gives "People". The
// suffix rules keep the stem as written and add a lower-case ending: "CITY" gives "CITies". A y
// turns into "ies" only after a consonant, so "day" and the lone "y" just take an s.
TEST(Naming, Pluralize) {
  ExpectAll(Pluralize, {
                           {"", ""},
                           {"user", "users"},
                           {"Fish", "Fish"},
                           {"metadata", "metadata"},
                           {"person", "people"},
                           {"Person", "People"},
                           {"PERSON", "People"},
                           {"Child", "Children"},
                           {"wife", "wives"},
                           {"category", "categories"},
                           {"CITY", "CITies"},
                           {"day", "days"},
                           {"y", "ys"},
                           {"address", "addresses"},
                           {"users", "userses"},
                           {"box", "boxes"},
                           {"BOX", "BOXes"},
                           {"buzz", "buzzes"},
                           {"church", "churches"},
                           {"dish", "dishes"},
                           {"safe", "saves"},
                           {"roof", "rooves"},
                           {"staff", "staffs"},
                           {"café", "cafés"},
                       });
}

// The endings are cut without a look at the stem: "movies" loses "ies" and gains y, "drives" swaps
// "ves" for f, and "s" ends up empty. A double s is kept, as in "class", and a word that is
// already singular comes back unchanged.
TEST(Naming, Singularize) {
  ExpectAll(Singularize, {
                             {"", ""},
                             {"users", "user"},
                             {"data", "data"},
                             {"Series", "Series"},
                             {"People", "Person"},
                             {"CHILDREN", "Child"},
                             {"halves", "half"},
                             {"categories", "category"},
                             {"movies", "movy"},
                             {"ies", "y"},
                             {"drives", "drif"},
                             {"boxes", "box"},
                             {"addresses", "address"},
                             {"buses", "bus"},
                             {"houses", "hous"},
                             {"churches", "church"},
                             {"dishes", "dish"},
                             {"news", "new"},
                             {"s", ""},
                             {"class", "class"},
                             {"child", "child"},
                             // İ lower-cases to the one-byte i: the cut takes the whole rune.
                             {"İES", "y"},
                         });
}

}  // namespace
}  // namespace plivex::naming
