/*
 * Checks the generated Go structs by comparing their text with expected lines. Struct covers the
 * usual path: it loads a YAML schema beside a helper schema Ref, runs GenerateDomainStruct and
 * passes the file to FieldLines, which cuts out the bare field lines. Tests that look at the
 * BaseModel line, the imports or the comment build their own collection and search the file
 * content directly.
 */
#include "generator/golang/domain.h"

#include <gtest/gtest.h>

#include "generator/golang/test_support.h"

namespace plivex::generator::golang {
namespace {

using test::Add;

// The field lines of the struct, without their tab and alignment, in order.
std::vector<std::string> FieldLines(const GeneratedFile& file) {
  std::vector<std::string> lines;
  const std::string& text = file.content;
  // Without a struct the result is empty, the same as for a struct without fields.
  std::size_t start = text.find(" struct {\n");
  if (start == std::string::npos) return lines;
  // Moves from the match to the first character after its line break, which is where the first
  // body line starts.
  start = text.find('\n', start) + 1;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    if (line == "}") break;
    // Skips the embedded model and the blank line after it, then drops the leading tab. Removing
    // the padding keeps the expected lines independent of the other fields' widths.
    if (!line.empty() && !line.starts_with("\tbun.BaseModel")) lines.push_back(test::WithoutPadding(line.substr(1)));
    start = end + 1;
  }
  return lines;
}

// JSON tags are not set here, so tests that want them off must say so.
GoGenerateOptions Options(bool bun = true) {
  GoGenerateOptions options;
  options.domain_dir = "domain";
  options.domain_package = "domain";
  options.bun.enabled = bun;
  return options;
}

std::vector<std::string> Struct(std::string_view yaml, GoGenerateOptions options = Options(),
                                std::string_view name = "Thing") {
  schema::SchemaCollection schemas;
  // Ref has a Uuid id, so keys that point to it must come out as string. Tests use names that are
  // not in the collection, such as Missing, to get the int64 fallback.
  Add(schemas, "Ref", "options:\n  id: Uuid\n");
  Add(schemas, std::string(name), yaml);
  return FieldLines(GenerateDomainStruct(schemas.at(std::string(name)), schemas, options));
}

using Lines = std::vector<std::string>;

TEST(DomainStruct, Keys) {
  // With the id and the timestamps off and no properties, nothing is left to write.
  EXPECT_EQ(Struct("options:\n  id: false\n  timestamps: false\n"), Lines{});
  // A primaryKey of its own replaces the generated ID field.
  EXPECT_EQ(Struct("options:\n  primaryKey: [code]\n  timestamps: false\nproperties:\n  code:\n    type: String\n"
                   "    primary: true\n"),
            Lines{R"(Code string `bun:"code,notnull" json:"code" db:"code"`)"});
  // A text id is a primary key without autoincrement.
  EXPECT_EQ(Struct("options:\n  id: Ulid\n  timestamps: false\n"),
            Lines{R"(ID string `bun:"id,pk" json:"id" db:"id"`)"});
}

TEST(DomainStruct, BelongsToKeys) {
  // Each property is one case: author and editor have an unknown target, writer gets its type from
  // idType although its target is unknown, custom names its column, and inverse is the side
  // without a key.
  const std::string_view yaml = R"(options:
  timestamps: false
  id: false
properties:
  author:
    type: Association
    relation: ManyToOne
    target: Missing
    nullable: true
  owner:
    type: Association
    relation: OneToOne
    target: Ref
  custom:
    type: Association
    relation: ManyToOne
    target: Ref
    column: owner_key
  writer:
    type: Association
    relation: ManyToOne
    target: Missing
    idType: Ulid
  inverse:
    type: Association
    relation: OneToOne
    target: Ref
    mappedBy: thing
  profile:
    type: Association
    relation: OneToOne
    target: Ref
    unique: true
  editor:
    type: Association
    relation: ManyToOne
    target: Missing
    nullable: true
    unique: true
)";
  // Seven properties give six lines, because inverse has no column. The nullable keys keep the
  // plain int64 and show nullzero and omitempty in place of notnull.
  EXPECT_EQ(Struct(yaml), (Lines{
                              R"(AuthorID int64 `bun:"author_id,nullzero" json:"author_id,omitempty" db:"author_id"`)",
                              R"(OwnerID string `bun:"owner_id,notnull" json:"owner_id" db:"owner_id"`)",
                              R"(OwnerKey string `bun:"owner_key,notnull" json:"owner_key" db:"owner_key"`)",
                              R"(WriterID string `bun:"writer_id,notnull" json:"writer_id" db:"writer_id"`)",
                              R"(ProfileID string `bun:"profile_id,unique,notnull" json:"profile_id" db:"profile_id"`)",
                              R"(EditorID int64 `bun:"editor_id,unique,nullzero" json:"editor_id,omitempty" db:"editor_id"`)",
                          }));
}

TEST(DomainStruct, PivotKeysWithColumnOverride) {
  const std::string_view yaml = R"(kind: pivot
pivotFor: [Ref, Other]
options:
  timestamps: false
properties:
  ref:
    type: Association
    relation: ManyToOne
    target: Ref
    column: owner_key
  note:
    type: String
)";
  // The ref property leaves no line of its own; it just renames the key to owner_key. Other is not
  // in the collection, so its key is int64. Both keys stand before the note property and follow
  // the order of pivotFor.
  EXPECT_EQ(Struct(yaml, Options(), "RefOther"),
            (Lines{
                R"(ID int64 `bun:"id,pk,autoincrement" json:"id" db:"id"`)",
                R"(OwnerKey string `bun:"owner_key,pk" json:"owner_key" db:"owner_key"`)",
                R"(OtherID int64 `bun:"other_id,pk" json:"other_id" db:"other_id"`)",
                R"(Note string `bun:"note,notnull" json:"note" db:"note"`)",
            }));
}

TEST(DomainStruct, DefaultsAndCurrentTime) {
  // Covers the three outcomes of a default: overruled by useCurrent, left out because the property
  // is nullable, and written to the tag.
  const std::string_view yaml = R"(options:
  id: false
  timestamps: false
properties:
  seenAt:
    type: Timestamp
    useCurrent: true
    default: "2020-01-01"
  score:
    type: Int
    nullable: true
    default: 3
  active:
    type: Boolean
    default: true
)";
  // The boolean true is written as default:1, and the nullable score turns into a pointer with no
  // default in its tag.
  EXPECT_EQ(Struct(yaml),
            (Lines{
                R"(SeenAt time.Time `bun:"seen_at,notnull,nullzero,default:current_timestamp" json:"seen_at" db:"seen_at"`)",
                R"(Score *int `bun:"score" json:"score,omitempty" db:"score"`)",
                R"(Active bool `bun:"active,notnull,nullzero,default:1" json:"active" db:"active"`)",
            }));
}

TEST(DomainStruct, BaseModelLine) {
  schema::SchemaCollection schemas;
  Add(schemas, "UserProfile", "options:\n  id: false\n  timestamps: false\n");
  GoGenerateOptions options = Options();
  // Captures the options by reference and generates anew on each call, so every check below sees
  // the setting made just before it. FieldLines can't serve here because it drops this line.
  auto line = [&] {
    const std::string text = GenerateDomainStruct(schemas.at("UserProfile"), schemas, options).content;
    const std::size_t start = text.find("\tbun.BaseModel");
    // The match begins with the tab, so the start moves on by one and the length shrinks by one.
    return start == std::string::npos ? std::string() : text.substr(start + 1, text.find('\n', start) - start - 1);
  };
  EXPECT_EQ(line(), R"(bun.BaseModel `bun:"table:user_profiles,alias:up"`)");
  options.bun.alias = "-";
  EXPECT_EQ(line(), R"(bun.BaseModel `bun:"table:user_profiles"`)");
  options.bun.alias = "x";
  EXPECT_EQ(line(), R"(bun.BaseModel `bun:"table:user_profiles,alias:x"`)");
  options.bun.enabled = false;
  EXPECT_EQ(line(), "");
  // Without bun, time fields or enums there is nothing to import, and the file must then have no
  // import clause at all.
  EXPECT_EQ(GenerateDomainStruct(schemas.at("UserProfile"), schemas, options).content.find("import"),
            std::string::npos);
}

TEST(DomainStruct, ClashingFieldNamesGetSuffixes) {
  // The id and timestamps stay on, so the properties clash with generated fields, with the
  // embedded BaseModel and, for first-name and firstName, with each other.
  const std::string_view yaml = R"(properties:
  id:
    type: String
  createdAt:
    type: DateTime
  baseModel:
    type: String
  first-name:
    type: String
  firstName:
    type: String
)";
  Lines lines = Struct(yaml);
  std::vector<std::string> names;
  // The Go name is the part before the first space.
  for (const std::string& line : lines) names.push_back(line.substr(0, line.find(' ')));
  // The suffix goes to whichever field comes later. The generated ID precedes the properties, so
  // the property becomes ID2; the timestamps follow them, so there the generated field becomes
  // CreatedAt2.
  EXPECT_EQ(names, (Lines{"ID", "ID2", "CreatedAt", "BaseModel2", "FirstName", "FirstName2", "CreatedAt2",
                          "UpdatedAt"}));
}

TEST(DomainStruct, EnumReferencesAndImports) {
  // Both ways of naming an enum must give the same Go type, and loose, which names none, falls
  // back to string.
  const std::string_view yaml = R"(options:
  id: false
  timestamps: false
properties:
  status:
    type: EnumRef
    enum: OrderStatus
    nullable: true
  kind:
    type: Enum
    enum: OrderStatus
    unique: true
  loose:
    type: EnumRef
)";
  // With bun and JSON tags off, just the db tag remains, so the unique mark on kind doesn't
  // appear.
  GoGenerateOptions options = Options(false);
  options.json_tags = false;
  options.enums_import_path = "shop/app/enums";
  schema::SchemaCollection schemas;
  Add(schemas, "Order", yaml);
  GeneratedFile file = GenerateDomainStruct(schemas.at("Order"), schemas, options);
  EXPECT_EQ(FieldLines(file), (Lines{
                                  R"(Status *enums.OrderStatus `db:"status"`)",
                                  R"(Kind enums.OrderStatus `db:"kind"`)",
                                  R"(Loose string `db:"loose"`)",
                              }));
  EXPECT_NE(file.content.find("import \"shop/app/enums\"\n"), std::string::npos);
  // An empty path adds no import, even though the struct still uses an enum.
  options.enums_import_path = "";
  EXPECT_EQ(GenerateDomainStruct(schemas.at("Order"), schemas, options).content.find("import"), std::string::npos);
}

TEST(DomainStruct, NameThatBreaksACommentStaysInTheComment) {
  schema::SchemaCollection schemas;
  // YAML turns the escape inside the double quotes into a real line break, so the table name spans
  // two lines.
  Add(schemas, "Odd", "options:\n  tableName: \"odd\\ntype X int\"\n  id: false\n  timestamps: false\n");
  GoGenerateOptions options = Options(false);
  // The break must become a space; otherwise the rest of the name would stand in the file as Go
  // code.
  EXPECT_NE(GenerateDomainStruct(schemas.at("Odd"), schemas, options)
                .content.find("// OddBase is the auto-generated domain struct for the odd type X int table.\n"),
            std::string::npos);
}

}  // namespace
}  // namespace plivex::generator::golang
