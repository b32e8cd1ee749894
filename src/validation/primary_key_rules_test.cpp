/*
 * Tests the primary key checks with tables of KeyCase rows, each describing a schema S as YAML and
 * the findings it should give. RunKeyCases validates S together with a row's other schemas and
 * compares the complete result, without filtering and in any order. The tables cover the ways to
 * define a key, the id types and the primaryKey columns; a last test covers several primary
 * properties at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "validation/test_schemas.h"

namespace plivex::validation {
namespace {

using ::testing::UnorderedElementsAreArray;

struct KeyCase {
  std::string_view title;
  std::string schema;  // the text of schema S
  std::vector<std::string> want;
  // Further schemas that S refers to, by name; the pivot row needs them for A and B.
  testing::SchemaTexts others = {};
};

// Makes JapaneseName known to the validator as a type that expands to several columns, which the
// compound rows need.
const std::set<std::string> kCompound = {"JapaneseName"};

void RunKeyCases(std::span<const KeyCase> cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.title);
    testing::SchemaTexts schemas = c.others;
    schemas["S"] = c.schema;
    // Nothing is filtered out, so a row must also list findings from other rules that its schema
    // sets off, as the foreign-key row does.
    EXPECT_THAT(testing::Validate(schemas, "mysql", kCompound, kCompound), UnorderedElementsAreArray(c.want));
  }
}

// With both id: true and primaryKey, the automatic id is off, so the property named id in that row
// gives no second conflict. That conflict depends on the exact name: Id and ID pass beside the
// default id column.
TEST(PrimaryKeyRulesTest, OneWayToAKey) {
  const KeyCase cases[] = {
      {"the default id", "properties:\n  code: {type: String}\n", {}},
      {"no key at all", "options: {id: false}\n",
       {"[S] schema has no primary key: set 'id: true', 'primaryKey', or mark a property with 'primary: true'"}},
      {"a pivot needs no key", "kind: pivot\npivotFor: [A, B]\noptions: {id: false}\n", {},
       {{"A", "properties:\n  bs: {type: Association, relation: ManyToMany, target: B}\n"}, {"B", "{}\n"}}},
      {"id false with a primary property", "options: {id: false}\nproperties:\n  code: {type: String, primary: true}\n",
       {}},
      {"id against primaryKey, and the automatic id is then off",
       "options:\n  id: true\n  primaryKey: [tenant_id, code]\nproperties:\n  tenantId: {type: Int}\n  code: {type: "
       "String}\n  id: {type: Int}\n",
       {"[S] 'id' conflicts with 'primaryKey'; remove one (primaryKey takes precedence)"}},
      {"default id and a primary property", "properties:\n  code: {type: String, primary: true}\n",
       {"[S] property \"code\" has 'primary: true' but the default 'id' column is active; set 'id: false' or remove "
        "'primary: true'"}},
      {"primaryKey and a primary property",
       "options: {primaryKey: code}\nproperties:\n  code: {type: String, primary: true}\n",
       {"[S] 'primaryKey' and property \"code\" with 'primary: true' both define a primary key; use only one"}},
      {"default id and a property named id", "properties:\n  id: {type: Int}\n",
       {"[S] property 'id' conflicts with the default 'id' column; rename the property or set 'id: false'"}},
      {"a property named Id or ID is no conflict", "properties:\n  Id: {type: Int}\n  ID: {type: Int}\n", {}},
      {"id false and a property named id", "options: {id: false}\nproperties:\n  id: {type: Int, primary: true}\n",
       {}},
  };
  RunKeyCases(cases);
}

// The accepted names are matched with letter case, so uuid is refused where Uuid passes.
TEST(PrimaryKeyRulesTest, IdType) {
  const KeyCase cases[] = {
      {"an unknown type", "options: {id: Snowflake}\n",
       {"[S] unknown id type \"Snowflake\" (must be true, false, BigInt, Int, Uuid, Ulid, or String)"}},
      {"letter case matters", "options: {id: uuid}\n",
       {"[S] unknown id type \"uuid\" (must be true, false, BigInt, Int, Uuid, Ulid, or String)"}},
      {"Uuid", "options: {id: Uuid}\n", {}},
      {"Ulid", "options: {id: Ulid}\n", {}},
      {"true", "options: {id: true}\n", {}},
      {"String", "options: {id: String}\n", {}},
  };
  RunKeyCases(cases);
}

// A primaryKey column has to match a property by name or by column form: tenant_id finds TenantId,
// but post_id does not find the association post. That row gets a second finding because its own
// primaryKey leaves S without the id column that post refers to. The row with {a: 1} shows that a
// mapping takes part in the conflict checks yet gives no unknown-property finding.
TEST(PrimaryKeyRulesTest, KeyColumns) {
  const KeyCase cases[] = {
      {"a column written three times", "options: {primaryKey: [a, a, a]}\nproperties:\n  a: {type: Int}\n",
       {"[S] duplicate column \"a\" in primaryKey", "[S] duplicate column \"a\" in primaryKey"}},
      {"matched through the column form", "options: {primaryKey: tenant_id}\nproperties:\n  TenantId: {type: Int}\n",
       {}},
      {"matched by name", "options: {primaryKey: [tenant_id]}\nproperties:\n  tenant_id: {type: Int}\n", {}},
      {"a foreign-key column is not a property",
       "options: {primaryKey: post_id}\nproperties:\n  post: {type: Association, relation: ManyToOne, target: S}\n",
       {"[S] primaryKey references unknown property \"post_id\"",
        "[S.post] ManyToOne references S.id, but schema \"S\" has no 'id' column (no automatic id, another primary "
        "key); give it 'id: true' or a primary key column named id"}},
      {"a compound-typed property",
       "options: {primaryKey: [fullName]}\nproperties:\n  fullName: {type: JapaneseName}\n",
       {"[S] primaryKey references compound type property \"fullName\" (JapaneseName expands to multiple columns)"}},
      {"a value that is neither text nor list still counts as set",
       "options:\n  id: true\n  primaryKey: {a: 1}\nproperties:\n  a: {type: Int, primary: true}\n",
       {"[S] 'id' conflicts with 'primaryKey'; remove one (primaryKey takes precedence)",
        "[S] 'primaryKey' and property \"a\" with 'primary: true' both define a primary key; use only one"}},
      {"primary on a compound type carries the property",
       "options: {id: false}\nproperties:\n  fullName: {type: JapaneseName, primary: true}\n",
       {"[S.fullName] 'primary: true' cannot be used on compound type \"JapaneseName\" (expands to multiple "
        "columns)"}},
  };
  RunKeyCases(cases);
}

// The finding names whichever primary property comes first in the property map, so the test
// accepts a or b and does not depend on the map's order.
TEST(PrimaryKeyRulesTest, SeveralPrimaryPropertiesGiveOneFinding) {
  const std::vector<std::string> found =
      testing::Validate({{"S", "properties:\n  a: {type: Int, primary: true}\n  b: {type: Int, primary: true}\n"}});
  // Has to be an ASSERT: with no findings, reading found[0] below would be out of range.
  ASSERT_EQ(1u, found.size());
  EXPECT_THAT(found[0], ::testing::AnyOf(::testing::HasSubstr("property \"a\" has 'primary: true'"),
                                         ::testing::HasSubstr("property \"b\" has 'primary: true'")));
}

}  // namespace
}  // namespace plivex::validation
