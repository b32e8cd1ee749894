// The defaults that the options accessors supply, read from options blocks
// as schema files write them.

#include "schema/options.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "schema/definition.h"

namespace plivex::schema {
namespace {

// Rendering goes in two passes, each constraint first and then the list of the results, so the
// brackets keep the grouping visible. [[a b] [c]] is two constraints and can't be mistaken for one
// of three columns, and a constraint without columns still shows as an inner [].
std::string Columns(const std::vector<std::vector<std::string>>& constraints) {
  std::vector<std::string> items;
  for (const std::vector<std::string>& columns : constraints) items.push_back(FormatList(columns));
  return FormatList(items);
}

// The accessors' answers for the options of a schema file, on one line.
std::string Summary(const std::string& yaml) {
  // A decoding failure is returned as text instead of stopping the test, so a rejected block shows
  // its message in the failed comparison and the absent definition is never dereferenced.
  Result<SchemaDefinition> definition = DecodeSchema(yaml);
  if (!definition) return "error: " + definition.error().message();
  // The calls below go through the free functions because the block may be absent, as in the case
  // that holds nothing but a kind. The reference stays valid while the local definition lives.
  const MaybeOptions& o = definition->options;
  return fmt::format("auto={} type={} ts={} soft={} nested={} skip={} table={:?} pk={} unique={}", HasAutoID(o),
                     GetIdType(o), HasTimestamps(o), HasSoftDelete(o), HasNestedSet(o), SkipMigrations(o),
                     GetTableName(o), FormatList(GetPrimaryKeyColumns(o)), Columns(GetUniqueConstraints(o)));
}

TEST(OptionsAccessorTest, DefaultsFollowWhatIsWritten) {
  struct Case {
    std::string yaml;
    std::string want;
  };
  // The first two cases must agree, since an absent block answers like an empty one. `primaryKey:
  // 5` switches the automatic id off although it yields no column, while `~` counts as not
  // written. In `[[a], b, [1]]` the first item is a list, so b is skipped, and [1] becomes an
  // empty constraint because 1 is not a text.
  const Case cases[] = {
      {"kind: object\n", "auto=true type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[] unique=[]"},
      {"options: {}\n", "auto=true type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[] unique=[]"},
      {"options: {id: false}\n",
       "auto=false type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[] unique=[]"},
      // A primary key wins over a written id.
      {"options: {id: Uuid, primaryKey: code}\n",
       "auto=false type=Uuid ts=true soft=false nested=false skip=false table=\"\" pk=[code] unique=[]"},
      {"options: {primaryKey: [tenant_id, code]}\n",
       "auto=false type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[tenant_id code] "
       "unique=[]"},
      {"options: {primaryKey: [a, 1, b]}\n",
       "auto=false type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[a b] unique=[]"},
      {"options: {primaryKey: 5}\n",
       "auto=false type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[] unique=[]"},
      {"options: {primaryKey: ~, id: true}\n",
       "auto=true type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[] unique=[]"},
      {"options: {timestamps: false, softDelete: true, nestedSet: true, tableName: people}\n",
       "auto=true type=BigInt ts=false soft=true nested=true skip=false table=\"people\" pk=[] unique=[]"},
      {"options: {migrations: false}\n",
       "auto=true type=BigInt ts=true soft=false nested=false skip=true table=\"\" pk=[] unique=[]"},
      {"options: {migrations: true}\n",
       "auto=true type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[] unique=[]"},
      {"options: {unique: [email]}\n",
       "auto=true type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[] unique=[[email]]"},
      {"options: {unique: [a, 1, b]}\n",
       "auto=true type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[] unique=[[a b]]"},
      {"options: {unique: [[a, b], [c]]}\n",
       "auto=true type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[] "
       "unique=[[a b] [c]]"},
      {"options: {unique: [[a], b, [1]]}\n",
       "auto=true type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[] unique=[[a] []]"},
      {"options: {unique: email}\n",
       "auto=true type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[] unique=[]"},
      {"options: {unique: []}\n",
       "auto=true type=BigInt ts=true soft=false nested=false skip=false table=\"\" pk=[] unique=[]"},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what ties each failure to
    // its YAML.
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(Summary(c.yaml), c.want);
  }
}

TEST(OptionsAccessorTest, AuditColumnsNeedTheirFlag) {
  MaybeOptions none;
  EXPECT_FALSE(IsAuditColumn(none, "created_by_id"));
  EXPECT_FALSE(AuditLogOverride(none).has_value());

  SchemaOptions options;
  // deleted_by is left unset while updated_by is written as false, so the cases cover both ways in
  // which a flag can be off. The log flag is false, not absent, which matters for the override
  // check further down.
  options.audit = AuditOptions{.created_by = true, .updated_by = false, .log = false};
  struct Case {
    std::string column;
    bool want;
  };
  // One column passes, the one whose flag is true. The others fail for different reasons: a flag
  // that is false or unset, different letter case, the flag's name without the _id ending, and an
  // empty name.
  const Case cases[] = {
      {"created_by_id", true},  {"updated_by_id", false}, {"deleted_by_id", false},
      {"Created_By_Id", false}, {"created_by", false},    {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(options.IsAuditColumn(c.column), c.want);
  }
  EXPECT_TRUE(options.HasAuditCreatedBy());
  EXPECT_FALSE(options.HasAuditUpdatedBy());
  EXPECT_FALSE(options.HasAuditDeletedBy());
  // A written false must come back as a present value holding false, because an absent value means
  // that the schema overrides nothing.
  EXPECT_EQ(options.AuditLogOverride(), std::optional<bool>(false));

  // The override can be missing in two ways. Here the block stays and its key goes; below, the
  // whole block is removed and the accessors must cope with the empty box.
  options.audit->log.reset();
  EXPECT_FALSE(options.AuditLogOverride().has_value());
  options.audit.reset();
  EXPECT_FALSE(options.HasAuditCreatedBy());
}

TEST(OptionsAccessorTest, ExternallyManagedIsNeverReadFromYaml) {
  EXPECT_FALSE(IsExternallyManaged(std::nullopt));
  Result<SchemaDefinition> definition = DecodeSchema("options:\n  externallyManaged: true\n");
  ASSERT_FALSE(definition.has_value());
  EXPECT_EQ(definition.error().message(), "line 2: unknown field \"externallyManaged\" in SchemaOptions");
}

// The flag has three states, and both unset and false must give a plain index; a written true is
// needed for a unique one.
TEST(IndexAccessorTest, UniqueIsFalseWhenAbsent) {
  EXPECT_FALSE(IndexDefinition{}.IsUniqueIndex());
  EXPECT_FALSE(IndexDefinition{.unique = false}.IsUniqueIndex());
  EXPECT_TRUE(IndexDefinition{.unique = true}.IsUniqueIndex());
}

}  // namespace
}  // namespace plivex::schema
