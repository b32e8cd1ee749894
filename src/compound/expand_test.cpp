/*
 * Tests Expand mostly by rendering each column as one line of text and comparing the lines with
 * the expected ones. Small builders make the registry, texts, overrides and properties, and
 * ExpectColumns sends a table of cases through Expand and Describe. Describe also fails when a
 * column carries an attribute it does not render, so the table cases check for carry-over as well
 * as for right values. Tests that need the full enum list, the raw display text or just the names
 * read the columns directly.
 */
#include "compound/expand.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"

namespace plivex::compound {
namespace {

using schema::CompoundFieldOverride;
using schema::LocalizedString;
using schema::PropertyDefinition;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A new registry does not know the Japanese types until the pack is registered, as the last test
// shows.
Registry JapanRegistry() {
  Registry registry = NewRegistry();
  registry.RegisterBuiltIn("japan");
  return registry;
}

LocalizedString Text(std::string value) {
  LocalizedString text;
  text.value = std::move(value);
  return text;
}

// Sets is_map together with the values, because filling the map alone would leave the text marked
// as a plain one.
LocalizedString Locales(std::map<std::string, std::string> values) {
  LocalizedString text;
  text.values = std::move(values);
  text.is_map = true;
  return text;
}

// An argument of nullopt leaves that attribute out of the override: Override(false) touches
// nullability alone, Override(std::nullopt, 80) the length alone.
CompoundFieldOverride Override(std::optional<bool> nullable,
                               std::optional<std::int64_t> length = std::nullopt) {
  CompoundFieldOverride override;
  override.nullable = nullable;
  override.length = length;
  return override;
}

PropertyDefinition Prop(std::string type) {
  PropertyDefinition property;
  property.type = std::move(type);
  return property;
}

// Keeps three states apart, so a column whose nullability was left unset ("-") cannot pass for one
// set to false.
std::string Flag(const std::optional<bool>& flag) {
  return flag ? (*flag ? "true" : "false") : "-";
}

// One column as "name: Type[(length)] ... null=<true|false|->" with every
// attribute Expand may set, and a check that it set nothing else.
std::string Describe(const ExpandedProperty& column) {
  const PropertyDefinition& p = column.property;
  std::string out = column.name + ": " + (p.type.empty() ? "<none>" : p.type);
  if (p.length) out += "(" + std::to_string(*p.length) + ")";
  if (p.precision) out += " precision=" + std::to_string(*p.precision);
  if (p.scale) out += " scale=" + std::to_string(*p.scale);
  if (p.is_unsigned) out += " unsigned=" + Flag(p.is_unsigned);
  // Reads the default as a string, so a case that gives a shape a default of another kind needs a
  // change here.
  if (!p.default_value.is_null()) out += " default=" + p.default_value.as_string();
  out += " null=" + Flag(p.nullable);
  if (p.enum_field) {
    const schema::EnumField& e = *p.enum_field;
    if (e.is_ref) {
      out += " ref=" + e.string_ref;
    } else {
      // front() and back() need at least one value. Expand guarantees that here, since an enum
      // without values becomes a reference and takes the branch above. The count after # shows
      // gaps that the two ends hide: "1..4#3" is three values from 1 to 4.
      std::vector<std::string> values = e.GetStringValues();
      out +=
          " values=" + values.front() + ".." + values.back() + "#" + std::to_string(values.size());
      // Expand fills in only string_val, so no value may be marked as an object.
      for (const schema::EnumValue& v : e.values) EXPECT_FALSE(v.is_object) << column.name;
    }
  }
  if (p.display_name) {
    // The column's text is already resolved to one language and must not be a locale map.
    EXPECT_FALSE(p.display_name->is_map) << column.name;
    out += " display=" + Quote(p.display_name->value);
  }

  // Clears on a copy what was rendered above and expects the remainder to equal a default
  // definition. When Expand starts to set another attribute, it must be both rendered and cleared
  // here, or each column that carries it fails.
  PropertyDefinition rest = p;
  rest.type.clear();
  rest.length.reset();
  rest.precision.reset();
  rest.scale.reset();
  rest.is_unsigned.reset();
  // An absent default is a null value rather than an empty optional, so it is assigned instead of
  // reset.
  rest.default_value = nullptr;
  rest.nullable.reset();
  rest.enum_field.reset();
  rest.display_name.reset();
  EXPECT_EQ(rest, PropertyDefinition()) << column.name << " carries more than its column";
  return out;
}

std::vector<std::string> DescribeAll(const std::vector<ExpandedProperty>& columns) {
  std::vector<std::string> out;
  for (const ExpandedProperty& column : columns) out.push_back(Describe(column));
  return out;
}

// One row of a table test; an empty `columns` list means that Expand must return no columns.
struct Case {
  std::string name;
  std::string property_name;
  PropertyDefinition property;
  std::vector<std::string> columns;
};

void ExpectColumns(const Registry& registry, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Names the failing row in the output, since the rows share one expectation.
    SCOPED_TRACE(c.name);
    // ElementsAreArray compares number and order as well as text, so a missing, extra or swapped
    // column fails. A failed row does not stop the rows after it.
    EXPECT_THAT(DescribeAll(Expand(registry, c.property_name, c.property)),
                ElementsAreArray(c.columns));
  }
}

// Covers the pack's own shapes and where nullability comes from when there are no overrides. The
// kana names and Address3 are nullable by shape, so they read null=true even if the property says
// nothing; the others show the property's own setting, or "-" when it has none.
TEST(Expand, JapanTypesExpandIntoTheirColumns) {
  PropertyDefinition home = Prop("JapaneseAddress");
  home.display_name = Text("Home");
  // Copied after the display text is set, so both variants keep "Home" and differ from it only in
  // nullability.
  PropertyDefinition home_nullable = home;
  home_nullable.nullable = true;
  // With false on the property, four columns become not nullable, but Address3 stays null=true
  // because its shape is asked before the property.
  PropertyDefinition home_not_null = home;
  home_not_null.nullable = false;
  PropertyDefinition account = Prop("JapaneseBankAccount");
  // Has two locales so that the test shows the English one being picked: the columns read "Account
  // (BankCode)" and so on.
  account.display_name = Locales({{"ja", "口座"}, {"en", "Account"}});

  ExpectColumns(
      JapanRegistry(),
      {
          {"a built-in type gives no columns", "title", Prop("String"), {}},
          {"an unknown type gives no columns", "title", Prop("KoreanName"), {}},
          {"a simple type gives no columns", "phone", Prop("JapanesePhone"), {}},
          {"name without display text",
           "customerName",
           Prop("JapaneseName"),
           {
               "customer_name_lastname: String(50) null=-",
               "customer_name_firstname: String(50) null=-",
               "customer_name_kana_lastname: String(100) null=true",
               "customer_name_kana_firstname: String(100) null=true",
           }},
          {"address with display text",
           "homeAddress",
           home,
           {
               R"x(home_address_postal_code: String(8) null=- display="Home (PostalCode)")x",
               R"x(home_address_prefecture: Enum null=- values=hokkaido..okinawa#47 display="Home (Prefecture)")x",
               R"x(home_address_address1: String(255) null=- display="Home (Address1)")x",
               R"x(home_address_address2: String(255) null=- display="Home (Address2)")x",
               R"x(home_address_address3: String(255) null=true display="Home (Address3)")x",
           }},
          {"a nullable address makes every column nullable",
           "homeAddress",
           home_nullable,
           {
               R"x(home_address_postal_code: String(8) null=true display="Home (PostalCode)")x",
               R"x(home_address_prefecture: Enum null=true values=hokkaido..okinawa#47 display="Home (Prefecture)")x",
               R"x(home_address_address1: String(255) null=true display="Home (Address1)")x",
               R"x(home_address_address2: String(255) null=true display="Home (Address2)")x",
               R"x(home_address_address3: String(255) null=true display="Home (Address3)")x",
           }},
          {"a not-nullable address keeps the pack's nullable column",
           "homeAddress",
           home_not_null,
           {
               R"x(home_address_postal_code: String(8) null=false display="Home (PostalCode)")x",
               R"x(home_address_prefecture: Enum null=false values=hokkaido..okinawa#47 display="Home (Prefecture)")x",
               R"x(home_address_address1: String(255) null=false display="Home (Address1)")x",
               R"x(home_address_address2: String(255) null=false display="Home (Address2)")x",
               R"x(home_address_address3: String(255) null=true display="Home (Address3)")x",
           }},
          {"bank account with an English display text among others",
           "payoutAccount",
           account,
           {
               R"x(payout_account_bank_code: String(4) null=true display="Account (BankCode)")x",
               R"x(payout_account_bank_name: String(100) null=true display="Account (BankName)")x",
               R"x(payout_account_branch_code: String(3) null=true display="Account (BranchCode)")x",
               R"x(payout_account_branch_name: String(100) null=true display="Account (BranchName)")x",
               R"x(payout_account_account_type: Enum null=- values=1..4#3 display="Account (AccountType)")x",
               R"x(payout_account_account_number: String(7) null=true display="Account (AccountNumber)")x",
               R"x(payout_account_account_holder: String(100) null=true display="Account (AccountHolder)")x",
           }},
      });
}

// Describe shows just the first value, the last and the count, so a mix-up in the middle would go
// unseen there; this test compares the whole list with the registry's.
TEST(Expand, EnumColumnsCarryTheValuesInOrder) {
  Registry registry = JapanRegistry();
  std::vector<ExpandedProperty> columns = Expand(registry, "addr", Prop("JapaneseAddress"));
  // Stops the test before columns[1] is read from a list that is too short.
  ASSERT_EQ(columns.size(), 5u);
  // Prefecture is the second field of the address type, hence index 1.
  EXPECT_EQ(columns[1].property.GetEnumStringValues(), registry.GetEnumValues("Prefecture"));
}

TEST(Expand, FieldOverridesApplyToTheirSuffixOnly) {
  PropertyDefinition overridden = Prop("JapaneseName");
  // The pack makes this column nullable, so null=false in the result proves that the override
  // beats the shape.
  overridden.fields["KanaLastname"] = Override(false);
  // Changes 50 to 80 and leaves nullability unset, so that still comes from shape and property.
  overridden.fields["Lastname"] = Override(std::nullopt, 80);
  // Suffixes are matched with their case, so this key hits no field and the first name keeps
  // String(50) with null=-.
  overridden.fields["firstname"] = Override(true, 99);

  PropertyDefinition nullable_property = Prop("JapaneseName");
  // Reaches the last name as null=false. The first name has its own override and becomes true, and
  // the kana columns stay true through their shape.
  nullable_property.nullable = false;
  nullable_property.fields["Firstname"] = Override(true);

  PropertyDefinition address = Prop("JapaneseAddress");
  address.nullable = true;
  // The false applies, but the 10 has no effect, because an enum column takes no length from an
  // override.
  address.fields["Prefecture"] = Override(false, 10);
  // Zero replaces the shape's 255 and is then dropped, which leaves a String without length. The
  // false wins over both the shape and the property, which say true.
  address.fields["Address3"] = Override(false, 0);

  ExpectColumns(JapanRegistry(),
                {
                    {"kana not nullable, last name longer, lower-case key ignored",
                     "name",
                     overridden,
                     {
                         "name_lastname: String(80) null=-",
                         "name_firstname: String(50) null=-",
                         "name_kana_lastname: String(100) null=false",
                         "name_kana_firstname: String(100) null=true",
                     }},
                    {"an override wins over the property",
                     "name",
                     nullable_property,
                     {
                         "name_lastname: String(50) null=false",
                         "name_firstname: String(50) null=true",
                         "name_kana_lastname: String(100) null=true",
                         "name_kana_firstname: String(100) null=true",
                     }},
                    {"an enum column takes the nullable override, never a length; "
                     "a zero length override leaves no length",
                     "addr",
                     address,
                     {
                         "addr_postal_code: String(8) null=true",
                         "addr_prefecture: Enum null=false values=hokkaido..okinawa#47",
                         "addr_address1: String(255) null=true",
                         "addr_address2: String(255) null=true",
                         "addr_address3: String null=false",
                     }},
                });
}

// Sets attributes on the property and on one override that Expand must leave behind; the expected
// lines are the same as for a bare JapaneseName.
TEST(Expand, NothingElseOfThePropertyReachesTheColumns) {
  PropertyDefinition property = Prop("JapaneseName");
  property.unique = true;
  property.default_value = "x";
  property.rules.emplace().required = true;
  property.hidden = true;
  property.fillable = false;
  property.description = Text("who");
  property.placeholder = Text("Taro");
  property.translatable = true;
  property.is_unsigned = true;
  // The columns keep 50 and 100 from their shapes: a length on the property itself is not read,
  // only one in an override.
  property.length = 20;
  // Creates the entry for the last name. It sets neither nullable nor length, the two override
  // attributes Expand reads, so the column must not change.
  CompoundFieldOverride& lastname = property.fields["Lastname"];
  lastname.hidden = true;
  lastname.fillable = true;
  lastname.display_name = Text("Surname");
  lastname.placeholder = Text("Yamada");
  // Describe checks that each column holds only its own attributes.
  ExpectColumns(JapanRegistry(), {{"no carry-over",
                                   "n",
                                   property,
                                   {
                                       "n_lastname: String(50) null=-",
                                       "n_firstname: String(50) null=-",
                                       "n_kana_lastname: String(100) null=true",
                                       "n_kana_firstname: String(100) null=true",
                                   }}});
}

// Checks which text ends up in front of the suffix, and when a column gets no display text.
TEST(Expand, DisplayTextComesFromEnglish) {
  PropertyDefinition only_ja = Prop("JapaneseName");
  only_ja.display_name = Locales({{"ja", "氏名"}});
  PropertyDefinition empty_en = Prop("JapaneseName");
  // The empty English entry counts as found, so there is no fall back to the Japanese one and the
  // columns stay without display text.
  empty_en.display_name = Locales({{"en", ""}, {"ja", "氏名"}});
  PropertyDefinition empty = Prop("JapaneseName");
  empty.display_name = Text("");

  struct DisplayCase {
    std::string name;
    PropertyDefinition property;
    // The display text expected on the first column; nullopt means that none may be set, which
    // differs from an empty one.
    std::optional<std::string> first;
  };
  const DisplayCase cases[] = {
      {"no English entry takes another locale", only_ja, "氏名 (Lastname)"},
      {"an empty English entry gives no display text", empty_en, std::nullopt},
      {"an empty plain text gives no display text", empty, std::nullopt},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ExpandedProperty> columns = Expand(JapanRegistry(), "n", c.property);
    ASSERT_EQ(columns.size(), 4u);
    // Looking at one column is enough, as Expand resolves the property's text once and uses it for
    // each field.
    const auto& display = columns[0].property.display_name;
    EXPECT_EQ(display ? std::optional(display->value) : std::nullopt, c.first);
  }
}

// Covers the branch for an enum without values: the column must name the enum instead of listing
// nothing.
TEST(Expand, MissingEnumBecomesAReference) {
  Registry registry = NewRegistry();
  RegisterJapanTypes(registry);
  registry.RegisterEnum("BankAccountType", {});  // the pack registered without that enum

  PropertyDefinition account = Prop("JapaneseBankAccount");
  // Shows that a reference column still takes the nullability of the property, as an enum column
  // with values does.
  account.nullable = true;
  std::vector<ExpandedProperty> columns = Expand(registry, "account", account);
  ASSERT_EQ(columns.size(), 7u);
  // AccountType is the fifth of the seven bank account fields, hence index 4.
  EXPECT_EQ(Describe(columns[4]), "account_account_type: EnumRef null=true ref=BankAccountType");
}

// Column shapes no built-in pack uses, as a registered type may have them.
TEST(Expand, ColumnShapesMapToPropertyTypes) {
  // Builds a shape with a type and length only; precision, scale, unsignedness, default and
  // nullability are set afterwards where a case needs them.
  auto shape = [](std::string sql_type, std::int64_t length = 0) {
    FieldSQL sql;
    sql.sql_type = std::move(sql_type);
    sql.length = length;
    return sql;
  };
  // Passing nullopt as the shape gives a field with neither enum nor SQL type, as "Nothing" uses
  // below.
  auto field = [](std::string suffix, std::optional<FieldSQL> sql) {
    ExpandedField f;
    f.suffix = std::move(suffix);
    f.sql = std::move(sql);
    return f;
  };
  // Written in lower case on purpose of the lookup: the type is upper-cased before it is matched,
  // so this still becomes Decimal.
  FieldSQL money = shape("decimal");
  money.precision = 10;
  money.scale = 2;
  // Precision and scale are zero and therefore left unset, and the 12 is ignored because a Decimal
  // takes no length: the line reads just "Decimal".
  FieldSQL zero_decimal = shape("DECIMAL", 12);
  // The 11 must not appear in the result either, since an Int column has no length.
  FieldSQL counter = shape("int", 11);
  counter.is_unsigned = true;
  counter.default_value = "0";
  FieldSQL flag = shape("BOOL");
  flag.nullable = true;

  CompoundTypeDef type;
  type.name = "Everything";
  // The field without suffix gives the column "item_value" and no display text, although the
  // property has one. JSON is not in the type table and becomes a String; its 9 is dropped,
  // because length is kept for VARCHAR, CHAR and STRING alone.
  type.expand = {
      field("", shape("VARCHAR", 20)),    field("Int", counter),
      field("Integer", shape("INTEGER")), field("Big", shape("BigInt")),
      field("Tiny", shape("TINYINT")),    field("Flag", flag),
      field("Bool", shape("BOOLEAN")),    field("Day", shape("DATE")),
      field("Body", shape("TEXT")),       field("At", shape("DATETIME")),
      field("Stamp", shape("timestamp")), field("Money", money),
      field("Zero", zero_decimal),        field("Code", shape("char", 3)),
      field("Str", shape("STRING")),      field("Doc", shape("JSON", 9)),
      field("Nothing", std::nullopt),
  };
  Registry registry = NewRegistry();
  registry.Register(type);

  PropertyDefinition property = Prop("Everything");
  property.display_name = Text("All");
  // Has no effect: an override's length counts only for character shapes, and this one is an int.
  property.fields["Int"] = Override(std::nullopt, 5);
  // Replaces the 3 of the char shape, so the column reads String(2).
  property.fields["Code"] = Override(std::nullopt, 2);

  ExpectColumns(
      registry,
      {{"every shape",
        "itemValue",
        property,
        {
            "item_value: String(20) null=-",
            R"x(item_value_int: Int unsigned=true default=0 null=- display="All (Int)")x",
            R"x(item_value_integer: Int null=- display="All (Integer)")x",
            R"x(item_value_big: BigInt null=- display="All (Big)")x",
            R"x(item_value_tiny: TinyInt null=- display="All (Tiny)")x",
            R"x(item_value_flag: Boolean null=true display="All (Flag)")x",
            R"x(item_value_bool: Boolean null=- display="All (Bool)")x",
            R"x(item_value_day: Date null=- display="All (Day)")x",
            R"x(item_value_body: Text null=- display="All (Body)")x",
            R"x(item_value_at: Timestamp null=- display="All (At)")x",
            R"x(item_value_stamp: Timestamp null=- display="All (Stamp)")x",
            R"x(item_value_money: Decimal precision=10 scale=2 null=- display="All (Money)")x",
            R"x(item_value_zero: Decimal null=- display="All (Zero)")x",
            R"x(item_value_code: String(2) null=- display="All (Code)")x",
            R"x(item_value_str: String null=- display="All (Str)")x",
            R"x(item_value_doc: String null=- display="All (Doc)")x",
            R"x(item_value_nothing: <none> null=- display="All (Nothing)")x",
        }}});
}

// A definition with nothing but a type yields the full list of names, which come from the property
// name and the suffixes. A digit gets no underscore of its own: "Address1" becomes "address1".
TEST(Expand, TypeOnlyDefinitionGivesTheColumnNames) {
  Registry registry = JapanRegistry();
  std::vector<std::string> names;
  for (const ExpandedProperty& column :
       Expand(registry, "billingAddress", Prop("JapaneseAddress"))) {
    names.push_back(column.name);
  }
  EXPECT_THAT(names, ElementsAreArray({"billing_address_postal_code", "billing_address_prefecture",
                                       "billing_address_address1", "billing_address_address2",
                                       "billing_address_address3"}));
  // The same definition gives nothing with a registry that lacks the type, so the names depend on
  // the registered pack.
  EXPECT_THAT(Expand(NewRegistry(), "billingAddress", Prop("JapaneseAddress")), IsEmpty());
}

}  // namespace
}  // namespace plivex::compound
