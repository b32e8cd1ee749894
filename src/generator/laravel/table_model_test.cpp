/*
 * Checks the Laravel table model by the PHP statements it renders to. Small YAML schemas are
 * parsed into a collection, built into a blueprint, and its columns, foreign keys and indexes are
 * compared as lists of lines, so order counts as much as content. The first tests cover single
 * lookups and single properties, the later ones whole tables with associations, pivots, compound
 * types and composite keys. Several tests add a schema again under the same name to give it a new
 * definition, so their later steps depend on what the earlier ones left in the collection.
 */
#include "generator/laravel/table_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compound/registry.h"
#include "generator/laravel/render.h"
#include "generator/laravel/test_support.h"

namespace plivex::generator::laravel {
namespace {

using test::Add;
using test::ParseSchema;

// Each column as its statement; a conditional column as "<fallback> | <column>".
std::vector<std::string> Columns(const TableBlueprint& blueprint) {
  // A plain column gives a line such as $table->id();. A conditional one gives two statements in
  // one line, the SQLite form first, so a test sees both forms and their modifiers at once.
  std::vector<std::string> lines;
  for (const ColumnMethod& column : blueprint.columns) {
    std::string line = FormatColumnMethod(column);
    if (column.IsConditional()) line = FormatColumnMethod(column.fallback.front()) + " | " + line;
    lines.push_back(line);
  }
  return lines;
}

// Keeps the blueprint's order, which follows the key columns of the table.
std::vector<std::string> ForeignKeys(const TableBlueprint& blueprint) {
  std::vector<std::string> lines;
  for (const ForeignKeyDefinition& key : blueprint.foreign_keys) lines.push_back(FormatForeignKey(key));
  return lines;
}

std::vector<std::string> Indexes(const TableBlueprint& blueprint) {
  std::vector<std::string> lines;
  for (const IndexDefinition& index : blueprint.indexes) lines.push_back(FormatIndex(index));
  return lines;
}

using Lines = std::vector<std::string>;

// The name must have been added before, since at() throws for a missing one. Without a context the
// defaults of BlueprintContext apply, with no registry and no circular keys.
TableBlueprint Build(const schema::SchemaCollection& schemas, const std::string& name,
                     const BlueprintContext& context = {}) {
  return SchemaToBlueprint(schemas.at(name), schemas, context);
}

// Renders the single property p. The YAML passed in is placed right below its name, so each line
// must be indented by four spaces to belong to it. Gives "none" where the property has no column,
// which no rendered statement can be mistaken for.
std::string ColumnOf(std::string_view yaml, std::string_view strategy = "string") {
  schema::LoadedSchema schema = ParseSchema("T", std::string("properties:\n  p:\n") + std::string(yaml));
  std::optional<ColumnMethod> column =
      PropertyToColumnMethod("p", schema.properties.at("p"), schema::EnumStrategyOf(strategy));
  if (!column) return "none";
  std::string line = FormatColumnMethod(*column);
  if (column->IsConditional()) line = FormatColumnMethod(column->fallback.front()) + " | " + line;
  return line;
}

// Lookups are case-sensitive: BigInt has a method while bigint gives an empty one. That empty
// result is what makes PropertyToColumnMethod fall back to string. Only FkMethodOrDefault fills
// the gap with a method of its own.
TEST(TypeTablesTest, LookupsAreExactAndGiveNothingForUnknownNames) {
  EXPECT_EQ(TypeMethod("BigInt"), "bigInteger");
  EXPECT_EQ(TypeMethod("bigint"), "");
  EXPECT_EQ(TypeMethod("Binary"), "");
  EXPECT_EQ(PkMethod("Int"), "increments");
  EXPECT_EQ(FkMethod("Int"), "unsignedInteger");
  EXPECT_EQ(PkMethod("BigInt"), "id");
  EXPECT_EQ(FkMethod("BigInt"), "unsignedBigInteger");
  // UUID keys have no auto-increment form, so the primary and the foreign side share one method.
  // The integer types differ: increments against unsignedInteger, id against unsignedBigInteger.
  EXPECT_EQ(PkMethod("Uuid"), FkMethod("Uuid"));
  EXPECT_EQ(FkMethodOrDefault("Nope"), "unsignedBigInteger");
}

// Runs one property at a time through the enum strategies string, native and conditional, without
// a table around it.
TEST(PropertyToColumnMethodTest, MethodsArgumentsModifiersAndFallbacks) {
  struct Case {
    std::string yaml;
    std::string strategy;
    std::string want;
  };
  // The rows go from unknown types and types without a column to lengths, enums, numbers,
  // timestamps and generated columns. Some show a setting that is dropped: unsigned on Decimal and
  // Float, useCurrent on DateTime, and the description, which doesn't reach the comment. The
  // 60-character enum value lifts the length from 50 to 60. The last row joins both reasons for a
  // fallback, the conditional enum and storedAs, and still expects just one fallback.
  const std::vector<Case> cases = {
      {"    type: Binary\n", "string", "$table->string('p');"},
      {"    type: Point\n", "string", "$table->string('p');"},
      {"    type: Coordinates\n", "string", "$table->string('p');"},
      {"    type: bigint\n", "string", "$table->string('p');"},
      {"    type: Unheard\n", "string", "$table->string('p');"},
      {"    type: File\n", "string", "none"},
      {"    type: Association\n    relation: ManyToOne\n    target: User\n", "string", "none"},
      {"    type: String\n    length: 100\n    nullable: true\n", "string", "$table->string('p', 100)->nullable();"},
      {"    type: Email\n    unique: true\n", "string", "$table->string('p')->unique();"},
      {"    type: Enum\n    enum: [a, bb]\n", "string", "$table->string('p', 50);"},
      {"    type: Enum\n    enum: [a, " + std::string(60, 'v') + "]\n", "string", "$table->string('p', 60);"},
      {"    type: Enum\n    enum: [a, bb]\n    default: a\n", "native",
       "$table->enum('p', ['a', 'bb'])->default('a');"},
      {"    type: Enum\n    enum: [a, bb]\n", "conditional",
       "$table->string('p', 50); | $table->enum('p', ['a', 'bb']);"},
      {"    type: Enum\n    enum: Status\n", "native", "$table->enum('p', ['Status']);"},
      {"    type: EnumRef\n    enum: Status\n", "native", "$table->string('p', 50);"},
      {"    type: EnumRef\n    enum: Status\n    length: 20\n", "string", "$table->string('p', 20);"},
      {"    type: Decimal\n", "string", "$table->decimal('p', 8, 2);"},
      {"    type: Decimal\n    precision: 12\n    scale: 4\n    unsigned: true\n", "string",
       "$table->decimal('p', 12, 4);"},
      {"    type: Float\n    unsigned: true\n", "string", "$table->double('p');"},
      {"    type: Int\n    unsigned: true\n", "string", "$table->integer('p')->unsigned();"},
      {"    type: DateTime\n    useCurrent: true\n", "string", "$table->dateTime('p');"},
      {"    type: Timestamp\n    useCurrent: true\n    useCurrentOnUpdate: true\n", "string",
       "$table->timestamp('p')->useCurrent()->useCurrentOnUpdate();"},
      {"    type: String\n    primary: true\n    nullable: true\n    unique: true\n    default: x\n", "string",
       "$table->string('p')->primary()->nullable()->unique()->default('x');"},
      {"    type: Boolean\n    default: false\n", "string", "$table->boolean('p')->default(false);"},
      {"    type: Float\n    default: 1.0\n", "string", "$table->double('p')->default(1);"},
      {"    type: String\n    displayName:\n      ja: 名前\n      en: Name\n    description: ignored\n", "string",
       "$table->string('p')->comment('Name');"},
      {"    type: String\n    storedAs: upper(name)\n", "string",
       "$table->string('p')->virtualAs('upper(name)'); | $table->string('p')->storedAs('upper(name)');"},
      {"    type: Enum\n    enum: [a]\n    storedAs: x\n", "conditional",
       "$table->string('p', 50)->virtualAs('x'); | $table->enum('p', ['a'])->storedAs('x');"},
  };
  for (const Case& c : cases) {
    // Names the YAML and the strategy in a failure, as all rows share the same expectation line.
    SCOPED_TRACE(c.yaml + " / " + c.strategy);
    EXPECT_EQ(ColumnOf(c.yaml, c.strategy), c.want);
  }
}

// The unknown type Other gives the same column as BigInt. Uuid, Ulid and String carry an explicit
// primary modifier, while id and increments imply it.
TEST(GeneratePrimaryKeyColumnTest, ByIdType) {
  EXPECT_EQ(FormatColumnMethod(GeneratePrimaryKeyColumn("BigInt")), "$table->id();");
  EXPECT_EQ(FormatColumnMethod(GeneratePrimaryKeyColumn("Other")), "$table->id();");
  EXPECT_EQ(FormatColumnMethod(GeneratePrimaryKeyColumn("Int")), "$table->increments('id');");
  EXPECT_EQ(FormatColumnMethod(GeneratePrimaryKeyColumn("Uuid")), "$table->uuid('id')->primary();");
  EXPECT_EQ(FormatColumnMethod(GeneratePrimaryKeyColumn("Ulid")), "$table->ulid('id')->primary();");
  EXPECT_EQ(FormatColumnMethod(GeneratePrimaryKeyColumn("String")), "$table->string('id', 255)->primary();");
}

// Shows the defaults of a schema that sets nothing: a plural snake-case table name, a big integer
// id in front, and nullable timestamps behind the properties.
TEST(SchemaToBlueprintTest, SchemaWithoutOptions) {
  schema::SchemaCollection schemas;
  Add(schemas, "BlogPost", "properties:\n  title:\n    type: String\n  body:\n    type: Text\n");
  TableBlueprint blueprint = Build(schemas, "BlogPost");
  EXPECT_EQ(blueprint.table_name, "blog_posts");
  EXPECT_EQ(Columns(blueprint),
            (Lines{"$table->id();", "$table->string('title');", "$table->text('body');",
                   "$table->timestamp('created_at')->nullable();", "$table->timestamp('updated_at')->nullable();"}));
  EXPECT_EQ(blueprint.primary_key, Lines{"id"});
  EXPECT_TRUE(blueprint.foreign_keys.empty());
  EXPECT_TRUE(blueprint.indexes.empty());
}

// Each association stands for another case. The key of user is declared as a property, editor
// points to a schema that isn't in the collection, owner names no target, and profile is the
// inverse side of its relation.
TEST(SchemaToBlueprintTest, DeclaredKeyColumnWinsOverTheAssociationsColumn) {
  schema::SchemaCollection schemas;
  Add(schemas, "User", "options:\n  id: Int\nproperties: {}\n");
  Add(schemas, "Post",
      "connection: reporting\n"
      "properties:\n"
      "  user_id:\n    type: BigInt\n"
      "  user:\n    type: Association\n    relation: ManyToOne\n    target: User\n    nullable: true\n"
      "  editor:\n    type: Association\n    relation: OneToOne\n    target: Editor\n    idType: Uuid\n"
      "    onDelete: CASCADE\n    onUpdate: NO ACTION\n"
      "  owner:\n    type: Association\n    relation: ManyToOne\n"
      "  profile:\n    type: Association\n    relation: OneToOne\n    target: User\n    mappedBy: post\n");
  TableBlueprint blueprint = Build(schemas, "Post");
  EXPECT_EQ(blueprint.connection, "reporting");
  // The declared user_id stays a signed bigInteger although User has an Int id, and the
  // association adds no second column. For editor the idType given in the schema decides, for
  // owner the default does. The inverse side profile adds no column.
  EXPECT_EQ(Columns(blueprint),
            (Lines{"$table->id();", "$table->bigInteger('user_id');", "$table->uuid('editor_id');",
                   "$table->unsignedBigInteger('owner_id');", "$table->timestamp('created_at')->nullable();",
                   "$table->timestamp('updated_at')->nullable();"}));
  // The declared user_id still gets the association's foreign key. Actions written in the schema
  // keep their spelling, and missing ones become restrict on delete and cascade on update. Without
  // a target the key refers to the table name unknown.
  EXPECT_EQ(
      ForeignKeys(blueprint),
      (Lines{
          "$table->foreign('user_id')->references('id')->on('users')->onDelete('restrict')->onUpdate('cascade');",
          "$table->foreign('editor_id')->references('id')->on('editors')->onDelete('CASCADE')->onUpdate('NO ACTION');",
          "$table->foreign('owner_id')->references('id')->on('unknown')->onDelete('restrict')->onUpdate('cascade');"}));
  EXPECT_EQ(Indexes(blueprint),
            (Lines{"$table->index('user_id');", "$table->index('editor_id');", "$table->index('owner_id');"}));
}

// Team and User point at each other, so one of the two keys can't be created along with its table.
TEST(SchemaToBlueprintTest, CircularKeyKeepsItsColumnAndIndexOnly) {
  schema::SchemaCollection schemas;
  Add(schemas, "Team", "properties:\n  owner:\n    type: Association\n    relation: ManyToOne\n    target: User\n");
  Add(schemas, "User", "properties:\n  team:\n    type: Association\n    relation: ManyToOne\n    target: Team\n");
  BlueprintContext context;
  // Marks User.team as the key that closes the cycle. The blueprint must drop its foreign key but
  // keep the column and the index, which don't need the other table.
  context.circular_fks = {{.schema = "User", .property = "team"}};
  TableBlueprint blueprint = Build(schemas, "User", context);
  // Position 0 holds the id column, so the first property's column is at 1.
  EXPECT_EQ(Columns(blueprint)[1], "$table->unsignedBigInteger('team_id');");
  EXPECT_TRUE(blueprint.foreign_keys.empty());
  EXPECT_EQ(Indexes(blueprint), Lines{"$table->index('team_id');"});
  // The key is formed with the schema's name.
  context.circular_fks = {{.schema = "Other", .property = "team"}};
  EXPECT_EQ(Build(schemas, "User", context).foreign_keys.size(), 1u);
}

// Translatable wins over an explicit nullable: false.
TEST(SchemaToBlueprintTest, TranslatablePropertyIsNullable) {
  schema::SchemaCollection schemas;
  Add(schemas, "Page", "properties:\n  title:\n    type: String\n    translatable: true\n    nullable: false\n");
  EXPECT_EQ(Columns(Build(schemas, "Page"))[1], "$table->string('title')->nullable();");
}

// The id column of a MorphTo association must hold the key of whichever target a row points to, so
// its type depends on the ids of all targets together.
TEST(SchemaToBlueprintTest, MorphToIdColumnFollowsTheTargetsIdTypes) {
  schema::SchemaCollection schemas;
  // Post and Video share the default big integer id. The other four have an id type of their own,
  // so that each one gives a different id column.
  Add(schemas, "Post", "properties: {}\n");
  Add(schemas, "Video", "properties: {}\n");
  Add(schemas, "Doc", "options:\n  id: Uuid\nproperties: {}\n");
  Add(schemas, "Note", "options:\n  id: Int\nproperties: {}\n");
  Add(schemas, "Code", "options:\n  id: String\nproperties: {}\n");
  Add(schemas, "Ticket", "options:\n  id: Ulid\nproperties: {}\n");
  struct Case {
    std::string targets;
    std::string strategy;
    Lines want;
  };
  // One target, or several of one id type, gives that type's column: 36 characters for UUID, 26
  // for ULID, 255 for String. Note and Doc mix Int with Uuid and get the 36-character text key. A
  // target that isn't in the collection gives the big integer default. The type column is 100
  // long, but 110 for the 60-character target name. The strategy changes the type column alone.
  const std::vector<Case> cases = {
      {"[Post, Video]",
       "string",
       {"$table->string('commentable_type', 100)->nullable();",
        "$table->unsignedBigInteger('commentable_id')->nullable();"}},
      {"[Doc]",
       "string",
       {"$table->string('commentable_type', 100)->nullable();", "$table->string('commentable_id', 36)->nullable();"}},
      {"[Note, Doc]",
       "string",
       {"$table->string('commentable_type', 100)->nullable();", "$table->string('commentable_id', 36)->nullable();"}},
      {"[Note]",
       "string",
       {"$table->string('commentable_type', 100)->nullable();",
        "$table->unsignedInteger('commentable_id')->nullable();"}},
      {"[Code]",
       "string",
       {"$table->string('commentable_type', 100)->nullable();", "$table->string('commentable_id', 255)->nullable();"}},
      {"[Ticket]",
       "string",
       {"$table->string('commentable_type', 100)->nullable();", "$table->string('commentable_id', 26)->nullable();"}},
      {"[Missing]",
       "string",
       {"$table->string('commentable_type', 100)->nullable();",
        "$table->unsignedBigInteger('commentable_id')->nullable();"}},
      {"[" + std::string(60, 'X') + "]",
       "string",
       {"$table->string('commentable_type', 110)->nullable();",
        "$table->unsignedBigInteger('commentable_id')->nullable();"}},
      {"[Post, Video]",
       "native",
       {"$table->enum('commentable_type', ['Post', 'Video'])->nullable();",
        "$table->unsignedBigInteger('commentable_id')->nullable();"}},
      {"[Post]",
       "conditional",
       {"$table->string('commentable_type', 100)->nullable(); | $table->enum('commentable_type', "
        "['Post'])->nullable();",
        "$table->unsignedBigInteger('commentable_id')->nullable();"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targets + " / " + c.strategy);
    // Replaces the Comment schema in each round. The morphName is set to other on purpose: the
    // expected columns still take their prefix from the property name commentable.
    Add(schemas, "Comment",
        "properties:\n  commentable:\n    type: Association\n    relation: MorphTo\n    morphName: other\n"
        "    targets: " +
            c.targets + "\n");
    TableBlueprint blueprint =
        Build(schemas, "Comment", BlueprintContext{.enum_strategy = schema::EnumStrategyOf(c.strategy)});
    const Lines columns = Columns(blueprint);
    // Skips the id at position 0 and takes the two morph columns; the timestamps after them aren't
    // compared.
    EXPECT_EQ(Lines(columns.begin() + 1, columns.begin() + 3), c.want);
    // The pair shares one index with the type column first, whatever targets and strategy are
    // used.
    EXPECT_EQ(Indexes(blueprint), Lines{"$table->index(['commentable_type', 'commentable_id']);"});
  }
  // The rounds above left nullable out and got nullable columns, so this one shows that an
  // explicit false is respected.
  Add(schemas, "Comment",
      "properties:\n  item:\n    type: Association\n    relation: MorphTo\n    targets: [Post]\n    nullable: false\n");
  EXPECT_EQ(Columns(Build(schemas, "Comment"))[2], "$table->unsignedBigInteger('item_id');");
  Add(schemas, "Comment", "properties:\n  item:\n    type: Association\n    relation: MorphTo\n");
  // What is left is the id and the two timestamps.
  EXPECT_EQ(Columns(Build(schemas, "Comment")).size(), 3u) << "no targets, no columns";
}

// Brings together the sources of an index: options, unique constraints, filterable or sortable
// properties, and association keys. Several of them name the same columns, to show that an index
// isn't made twice.
TEST(SchemaToBlueprintTest, IndexesFromOptionsUniqueConstraintsAndFilters) {
  schema::SchemaCollection schemas;
  Add(schemas, "Account",
      "options:\n"
      "  indexes:\n"
      "    - columns: [email, tenant]\n      unique: true\n      name: uq_email_tenant\n"
      "    - columns: [bio]\n      type: fulltext\n"
      "  unique:\n    - [email, tenant]\n"
      "properties:\n"
      "  email:\n    type: Email\n    filterable: true\n"
      "  bio:\n    type: Text\n"
      "  rank:\n    type: Int\n    sortable: true\n"
      "  tenant:\n    type: Association\n    relation: ManyToOne\n    target: Tenant\n    filterable: true\n");
  // The pair of email and tenant is declared under indexes and under unique but comes out once,
  // with its given name and with tenant turned into tenant_id. The filterable flag on tenant adds
  // nothing to the index its key already has. The fulltext index on bio is a plain one, because no
  // MySQL engine is set. Filter indexes come last.
  EXPECT_EQ(Indexes(Build(schemas, "Account")),
            (Lines{"$table->index('tenant_id');", "$table->unique(['email', 'tenant_id'], 'uq_email_tenant');",
                   "$table->index('bio');", "$table->index('email');", "$table->index('rank');"}));
}

// A to-one association marked unique holds one row per target: its key
// gets a unique index in place of the plain one.
TEST(SchemaToBlueprintTest, ToOneKeyMarkedUniqueGetsAUniqueIndex) {
  schema::SchemaCollection schemas;
  Add(schemas, "Product", "properties: {}\n");
  // Both relations marked unique are here, OneToOne and ManyToOne, with maker as the unmarked
  // counterpart that keeps its plain index.
  Add(schemas, "Detail",
      "properties:\n"
      "  product:\n    type: Association\n    relation: OneToOne\n    target: Product\n    unique: true\n"
      "  owner:\n    type: Association\n    relation: ManyToOne\n    target: Product\n    unique: true\n"
      "  maker:\n    type: Association\n    relation: ManyToOne\n    target: Product\n");
  const TableBlueprint blueprint = Build(schemas, "Detail");
  EXPECT_EQ(Indexes(blueprint), (Lines{"$table->unique('product_id');", "$table->unique('owner_id');",
                                       "$table->index('maker_id');"}));
  // Follows the unique index through to the text of the migration, not just to the blueprint.
  const MigrationFile create = RenderCreateMigration(blueprint, "2000_01_01_000000");
  EXPECT_NE(create.content.find("$table->unique('product_id');"), std::string::npos) << create.content;
}

// MySQL takes a fulltext index as such, and refuses an index over a text
// column without a key length; the other engines get plain indexes.
TEST(SchemaToBlueprintTest, FulltextAndTextFilterIndexesOnMySql) {
  schema::SchemaCollection schemas;
  // body is both fulltext and filterable, summary has a text type and is just sortable, and code
  // is a String that MySQL can index without a key length.
  Add(schemas, "Note",
      "options:\n  indexes:\n    - columns: [body]\n      type: fulltext\n"
      "properties:\n"
      "  body:\n    type: Text\n    filterable: true\n"
      "  summary:\n    type: LongText\n    sortable: true\n"
      "  code:\n    type: String\n    filterable: true\n");
  // body keeps its fulltext index but loses the filter index, summary ends up with none, and code
  // is indexed as usual.
  EXPECT_EQ(Indexes(Build(schemas, "Note", BlueprintContext{.engine = schema::Engine::kMySQL})),
            (Lines{"$table->fullText('body');", "$table->index('code');"}));
  // Lists body as well, since the function looks at the filter flags and the type alone and not at
  // the indexes declared in the options.
  EXPECT_EQ(FilterIndexesLeftOut(schemas, schema::Engine::kMySQL), (Lines{"Note.body", "Note.summary"}));
  for (schema::Engine engine : {schema::Engine::kPostgreSQL, schema::Engine::kSQLite, schema::Engine::kOther}) {
    // body was declared twice, as fulltext and as filterable, yet gets a single plain index.
    EXPECT_EQ(Indexes(Build(schemas, "Note", BlueprintContext{.engine = engine})),
              (Lines{"$table->index('body');", "$table->index('summary');", "$table->index('code');"}));
    EXPECT_EQ(FilterIndexesLeftOut(schemas, engine), Lines{});
  }
}

// A compound type becomes several columns and an alias a single one, but only with a registry that
// knows them.
TEST(SchemaToBlueprintTest, CompoundPropertiesExpandAndAliasesMapToTheirType) {
  compound::Registry registry;
  registry.RegisterBuiltIn("japan");
  schema::SchemaCollection schemas;
  Add(schemas, "Person",
      "options:\n  timestamps: false\n"
      "properties:\n"
      "  name:\n    type: JapaneseName\n    sortable: true\n"
      "  phone:\n    type: JapanesePhone\n");
  // The context holds just a pointer to the registry, which therefore has to live until Build
  // returns.
  TableBlueprint blueprint = Build(schemas, "Person", BlueprintContext{.registry = &registry});
  EXPECT_EQ(Columns(blueprint),
            (Lines{"$table->id();", "$table->string('name_lastname', 50);", "$table->string('name_firstname', 50);",
                   "$table->string('name_kana_lastname', 100)->nullable();",
                   "$table->string('name_kana_firstname', 100)->nullable();", "$table->string('phone');"}));
  // The sortable flag on name carries over to each of its four columns, with one index for each.
  // phone isn't sortable and gets none.
  EXPECT_EQ(Indexes(blueprint),
            (Lines{"$table->index('name_lastname');", "$table->index('name_firstname');",
                   "$table->index('name_kana_lastname');", "$table->index('name_kana_firstname');"}));
  // Without the registry the type is unknown: one text column.
  EXPECT_EQ(Columns(Build(schemas, "Person"))[1], "$table->string('name');");
}

// Switches on the options that add columns by themselves, on a schema without properties, so the
// list shows nothing but their order.
TEST(SchemaToBlueprintTest, AuditTimestampSoftDeleteAndNestedSetColumns) {
  schema::SchemaCollection schemas;
  Add(schemas, "Doc",
      "options:\n  id: Uuid\n  softDelete: true\n  nestedSet: true\n"
      "  audit:\n    createdBy: true\n    deletedBy: true\n"
      "properties: {}\n");
  // No user key type is given, so the audit columns follow the resolved id type, which is uuid
  // here. updatedBy isn't set in the options and adds no column. The nested set columns come last.
  EXPECT_EQ(Columns(Build(schemas, "Doc")),
            (Lines{"$table->uuid('id')->primary();", "$table->timestamp('created_at')->nullable();",
                   "$table->timestamp('updated_at')->nullable();", "$table->timestamp('deleted_at')->nullable();",
                   "$table->uuid('created_by_id')->nullable();", "$table->uuid('deleted_by_id')->nullable();",
                   "$table->unsignedInteger('_lft')->default(0);", "$table->unsignedInteger('_rgt')->default(0);",
                   "$table->unsignedBigInteger('parent_id')->nullable();"}));
  // A user key type in the context overrides the resolved one: Int makes created_by_id, at
  // position 4, an unsignedInteger.
  TableBlueprint with_user = Build(schemas, "Doc", BlueprintContext{.user_pk_type = "Int"});
  EXPECT_EQ(Columns(with_user)[4], "$table->unsignedInteger('created_by_id')->nullable();");
}

// Changes the same pivot step by step: default name and keys, a declared key column, a join table
// name, an explicit table name and a missing side.
TEST(SchemaToBlueprintTest, PivotKindSchemas) {
  schema::SchemaCollection schemas;
  Add(schemas, "User", "properties: {}\n");
  Add(schemas, "Role", "options:\n  id: Uuid\n  tableName: acl_roles\nproperties: {}\n");
  Add(schemas, "UserRole", "kind: pivot\npivotFor: [User, Role]\nproperties: {}\n");
  TableBlueprint blueprint = Build(schemas, "UserRole");
  // The name is built from both sides, and Role's own table name acl_roles takes part in it.
  // Without a name set anywhere this form is used.
  EXPECT_EQ(blueprint.table_name, "acl_role_user_pivot");
  // Each key column takes the id type of its side, a big integer for User and uuid for Role.
  EXPECT_EQ(Columns(blueprint),
            (Lines{"$table->id();", "$table->unsignedBigInteger('user_id');", "$table->uuid('role_id');",
                   "$table->timestamp('created_at')->nullable();", "$table->timestamp('updated_at')->nullable();"}));
  // Pivot keys cascade on delete and have no update action, unlike the keys of belongs-to
  // associations.
  EXPECT_EQ(ForeignKeys(blueprint),
            (Lines{"$table->foreign('user_id')->references('id')->on('users')->onDelete('CASCADE');",
                   "$table->foreign('role_id')->references('id')->on('acl_roles')->onDelete('CASCADE');"}));
  EXPECT_EQ(Indexes(blueprint), (Lines{"$table->index('user_id');", "$table->index('role_id');"}));
  EXPECT_EQ(blueprint.primary_key, Lines{"id"});

  // Turning the id off makes the two key columns the primary key, and user_id is now declared as a
  // property.
  Add(schemas, "UserRole",
      "kind: pivot\npivotFor: [User, Role]\noptions:\n  id: false\nproperties:\n"
      "  user_id:\n    type: BigInt\n");
  blueprint = Build(schemas, "UserRole");
  // The declared user_id comes with the properties, after the key columns.
  EXPECT_EQ(Columns(blueprint),
            (Lines{"$table->uuid('role_id');", "$table->bigInteger('user_id');",
                   "$table->timestamp('created_at')->nullable();", "$table->timestamp('updated_at')->nullable();"}));
  // The declared user_id gets no foreign key from the pivot, so only the one for role_id remains.
  EXPECT_EQ(ForeignKeys(blueprint).size(), 1u);
  // The key lists its columns in the order of pivotFor, not in the order the table has them.
  EXPECT_EQ(blueprint.primary_key, (Lines{"user_id", "role_id"}));

  // The many-to-many association on User names the join table, and the pivot schema takes that
  // name over its default one.
  Add(schemas, "User",
      "properties:\n  roles:\n    type: Association\n    relation: ManyToMany\n    target: Role\n"
      "    joinTable: memberships\n");
  EXPECT_EQ(Build(schemas, "UserRole").table_name, "memberships");
  // User still names memberships as its join table, so this shows that the pivot's own tableName
  // goes first.
  Add(schemas, "UserRole", "kind: pivot\npivotFor: [User, Role]\noptions:\n  tableName: explicit\nproperties: {}\n");
  EXPECT_EQ(Build(schemas, "UserRole").table_name, "explicit");
  Add(schemas, "UserRole", "kind: pivot\npivotFor: [User, Ghost]\nproperties: {}\n");
  // The four are the id, user_id and the two timestamps.
  EXPECT_EQ(Columns(Build(schemas, "UserRole")).size(), 4u) << "a missing side adds no key column";
}

// Two properties marked primary form one composite key. left is also stored as a generated column,
// so it has a fallback whose modifiers need the same treatment.
TEST(SchemaToBlueprintTest, CompositeKeyRemovesPrimaryModifiers) {
  schema::SchemaCollection schemas;
  Add(schemas, "Pair",
      "options:\n  id: false\n  timestamps: false\n"
      "properties:\n"
      "  left:\n    type: String\n    primary: true\n    storedAs: x\n"
      "  right:\n    type: Int\n    primary: true\n");
  TableBlueprint blueprint = Build(schemas, "Pair");
  EXPECT_EQ(blueprint.primary_key, (Lines{"left", "right"}));
  // Neither form of left says primary any more, and right has lost it too, since the key is
  // declared for the table as a whole.
  EXPECT_EQ(Columns(blueprint),
            (Lines{"$table->string('left')->virtualAs('x'); | $table->string('left')->storedAs('x');",
                   "$table->integer('right');"}));

  // With just one key column the modifier stays, as there is no composite key to take its place.
  Add(schemas, "Single", "options:\n  id: false\nproperties:\n  code:\n    type: String\n    primary: true\n");
  EXPECT_EQ(Columns(Build(schemas, "Single"))[0], "$table->string('code')->primary();");
}

// A property without values falls back to the minimum of 50, and a single value of 77 characters
// sets the length itself.
TEST(EnumStringLengthTest, LongestValueButAtLeast50) {
  EXPECT_EQ(EnumStringLength(ParseSchema("T", "properties:\n  p:\n    type: Enum\n").properties.at("p")), 50);
  EXPECT_EQ(
      EnumStringLength(ParseSchema("T", "properties:\n  p:\n    type: Enum\n    enum: [" + std::string(77, 'x') + "]\n")
                           .properties.at("p")),
      77);
}

}  // namespace
}  // namespace plivex::generator::laravel
