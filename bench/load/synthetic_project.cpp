/*
 * Builds a project of YAML schema files in which everything follows from a file's index, so the
 * same count gives the same project on every run. WriteSyntheticProject goes through the indices,
 * and SyntheticSchema picks the kind, the path and the text of each file. No state is shared: a
 * schema refers to another by computing that one's name from its index with SchemaName. References
 * point to lower indices, so their targets exist whatever the count.
 */
#include "synthetic_project.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "naming/naming.h"

namespace plivex::bench {
namespace {

constexpr std::array<std::string_view, 24> kGroups = {
    "sales",   "billing", "catalog",   "crm",       "hr",       "inventory", "shipping", "support",
    "finance", "auth",    "content",   "marketing", "projects", "assets",    "legal",    "reports",
    "events",  "booking", "education", "health",    "payroll",  "purchase",  "quality",  "tenancy",
};

constexpr std::array<std::string_view, 16> kNouns = {
    "customer", "order",   "invoice", "product",  "shipment", "ticket",  "employee", "contract",
    "payment",  "account", "article", "campaign", "task",     "vehicle", "room",     "course",
};

constexpr std::array<std::string_view, 8> kQualifiers = {
    "line", "item", "note", "record", "profile", "entry", "detail", "history",
};

// The table must hold more names than the largest schema has properties (20), or a schema would
// declare one name twice. Its length is also a multiple of the 12 cases in AppendProperty.
constexpr std::array<std::string_view, 24> kFields = {
    "title",     "code",      "amount",   "quantity", "status",      "starts_on", "ends_at",  "email",
    "category",  "priority",  "metadata", "total",    "description", "reference", "price",    "is_active",
    "published", "rating",    "notes",    "label",    "due_on",      "score",     "settings", "external_id",
};

enum class Kind { kObject, kEnum, kPartial, kPivot };

// The three tests cannot match the same index: 19 modulo 20 is odd, 48 modulo 50 is even, and 33
// modulo 40 leaves 13 modulo 20. Indices 0 to 199 give 10 enums, 4 partials, 5 pivots and 181
// objects. Other functions rely on these positions, so a change here must be carried over to their
// offsets.
Kind KindOf(int index) {
  if (index % 20 == 19) return Kind::kEnum;
  if (index % 50 == 48) return Kind::kPartial;
  if (index % 40 == 33) return Kind::kPivot;
  return Kind::kObject;
}

// The index at the end keeps stems unique, as the word pairs repeat after 16 * 8 = 128: 0 and 128
// both begin with "customer-line".
std::string FileStem(int index) {
  return fmt::format("{}-{}-{}", kNouns[index % kNouns.size()], kQualifiers[(index / 16) % kQualifiers.size()],
                     index);
}

std::string SchemaName(int index) { return naming::FileNameToSchemaName(FileStem(index) + ".yaml"); }

// The pair of objects that the pivot schema at `index` joins: the object at
// index - 28 declares a many-to-many association to the one at index - 31.
std::pair<std::string, std::string> PivotPair(int index) {
  std::string a = SchemaName(index - 28);
  std::string b = SchemaName(index - 31);
  // Sorting the two names gives the pair one fixed order, used for both the file name and
  // pivotFor.
  if (b < a) std::swap(a, b);
  return {a, b};
}

// Three rounds of 24 indices go directly into the group directories and the fourth goes one level
// deeper: 3 gives "crm", 75 gives "crm/archive".
std::string Directory(int index) {
  const std::string_view group = kGroups[index % kGroups.size()];
  if ((index / kGroups.size()) % 4 == 3) return fmt::format("{}/archive", group);
  return std::string(group);
}

// The nearest object before `index`, or -1.
int EarlierObject(int index) {
  // The search starts just below the last multiple of seven, so seven neighbours share one result:
  // 49 to 55 start at 48, a partial, and settle on 47. Indices 0 to 6 start at -1 and find
  // nothing.
  for (int candidate = index - 1 - index % 7; candidate >= 0; --candidate) {
    if (KindOf(candidate) == Kind::kObject) return candidate;
  }
  return -1;
}

// Name and type both follow from index + position, and 12 divides the 24 names, so a field name
// has the same type in every schema: "status", at place 4, is always Boolean.
void AppendProperty(std::string& text, int index, int position) {
  const std::string_view name = kFields[(position + index) % kFields.size()];
  const std::string label = fmt::format("{} {}", name, position);
  text += fmt::format("  {}:\n", name);
  switch ((index + position) % 12) {
    case 0:
      // Column length and maxLength rule share one value, growing with the position: 32 at
      // position 0, 72 at position 5.
      text += fmt::format(
          "    type: String\n    length: {0}\n    displayName:\n      en: {1}\n      ja: 項目{2}\n"
          "    rules:\n      required: true\n      maxLength: {0}\n",
          32 + position * 8, label, position);
      break;
    case 1:
      // The first two properties are the declared index's columns, which a
      // MySQL index cannot hold as Text.
      text += fmt::format("    type: {}\n    nullable: true\n    description: Free text about {}\n",
                          position < 2 ? "String" : "Text", label);
      break;
    case 2:
      text += "    type: Int\n    unsigned: true\n    default: 0\n";
      break;
    case 3:
      text += "    type: Decimal\n    precision: 10\n    scale: 2\n    rules:\n      min: 0\n";
      break;
    case 4:
      text += "    type: Boolean\n    default: false\n";
      break;
    case 5:
      text += "    type: Date\n    nullable: true\n";
      break;
    case 6:
      text += "    type: Timestamp\n    nullable: true\n";
      break;
    case 7:
      text += fmt::format("    type: Email\n    unique: true\n    displayName: {}\n", label);
      break;
    case 8:
      text += "    type: Enum\n    enum: [draft, active, suspended, archived]\n    default: draft\n";
      break;
    case 9:
      // Enums sit at 19, 39, 59 and so on, and this takes the last one before the index's block of
      // 20: 45 refers to 39. The first 20 indices have none before them and use a String.
      if (index >= 20) {
        text += fmt::format("    type: EnumRef\n    enum: {}\n", SchemaName((index / 20) * 20 - 1));
      } else {
        text += "    type: String\n    length: 50\n";
      }
      break;
    case 10:
      text += "    type: Json\n    nullable: true\n";
      break;
    default:
      text += "    type: BigInt\n    rules:\n      min: 0\n";
      break;
  }
}

std::string ObjectText(int index, int count) {
  const std::string name = SchemaName(index);
  std::string text = fmt::format(
      "displayName:\n  en: {0}\n  ja: {0}（日本語）\ntitleIndex: {1}\n", name, kFields[index % kFields.size()]);
  if (index % 9 == 0) text += fmt::format("group: {}\n", kGroups[(index + 5) % kGroups.size()]);
  // This opens the options block for every object, so the indented lines added below it, up to
  // "properties:", become its children.
  text += "options:\n  timestamps: true\n";
  if (index % 6 == 0) text += "  id: Uuid\n";
  if (index % 3 == 0) text += "  softDelete: true\n";
  // These are the names of the properties at positions 0 and 1, which every object has.
  text += fmt::format("  indexes:\n    - columns: [{}, {}]\n      unique: {}\n", kFields[index % kFields.size()],
                      kFields[(index + 1) % kFields.size()], index % 2 == 0 ? "true" : "false");
  if (index % 4 == 0) {
    text += "  api:\n    prefix: v1\n    actions: [index, show, store, update, destroy]\n    perPage: 25\n";
  }
  if (index % 5 == 0) {
    text += fmt::format("  service:\n    searchable: [{}]\n    defaultSort: -created_at\n",
                        kFields[index % kFields.size()]);
  }

  text += "properties:\n";
  // From 6 properties (index 0) to 20 (index 14), then 6 again at index 15.
  const int properties = 6 + index % 15;
  for (int position = 0; position < properties; ++position) AppendProperty(text, index, position);
  if (const int owner = EarlierObject(index); owner >= 0) {
    text += fmt::format(
        "  parent:\n    type: Association\n    relation: ManyToOne\n    target: {}\n    onDelete: CASCADE\n",
        SchemaName(owner));
  }
  // Index 45 links to 42, and the pivot at 73 joins the same two. The offset 3 here has to match
  // the 28 and 31 in PivotPair.
  if (index % 40 == 5 && index - 3 < count) {
    text += fmt::format("  links:\n    type: Association\n    relation: ManyToMany\n    target: {}\n",
                        SchemaName(index - 3));
  }

  if (index % 10 == 0) {
    text +=
        "policies:\n"
        "  - permit: [read]\n"
        "  - permit: [update, delete]\n"
        "    when: owner_id = $user.id\n"
        "    desc: Owners edit their records\n"
        "  - forbid: [delete]\n"
        "    when: 'status = \"archived\"'\n";
  }
  return text;
}

// Two values carry labels and two are bare words, so both ways of writing a value occur.
std::string EnumText(int index) {
  return fmt::format(
      "kind: enum\n"
      "displayName:\n  en: {0}\n  ja: {0}区分\n"
      "values:\n"
      "  - value: pending\n    label:\n      en: Pending\n      ja: 保留\n"
      "  - value: approved\n    label:\n      en: Approved\n      ja: 承認済み\n"
      "  - rejected\n"
      "  - archived\n",
      SchemaName(index));
}

// The file before a partial is an object at every such index, so the target is never another kind.
// The priority is 10, 20 or 30: index 48 gives 10, index 98 gives 30.
std::string PartialText(int index) {
  return fmt::format(
      "kind: partial\n"
      "target: {}\n"
      "priority: {}\n"
      "properties:\n"
      "  extra_note:\n    type: Text\n    nullable: true\n"
      "  extra_flag:\n    type: Boolean\n    default: false\n",
      SchemaName(index - 1), 10 + index % 3 * 10);
}

std::string PivotText(int index) {
  const auto [a, b] = PivotPair(index);
  return fmt::format(
      "kind: pivot\n"
      "pivotFor: [{}, {}]\n"
      "options:\n  id: false\n  timestamps: false\n"
      "properties:\n  position:\n    type: Int\n    default: 0\n",
      a, b);
}

}  // namespace

SyntheticFile SyntheticSchema(int index, int count) {
  const std::string dir = Directory(index);
  switch (KindOf(index)) {
    case Kind::kEnum:
      return {fmt::format("{}/{}.yaml", dir, FileStem(index)), EnumText(index)};
    case Kind::kPartial:
      return {fmt::format("{}/{}.yaml", dir, FileStem(index)), PartialText(index)};
    case Kind::kPivot: {
      const auto [a, b] = PivotPair(index);
      return {fmt::format("{}/{}{}.yaml", dir, a, b), PivotText(index)};
    }
    // Objects leave the switch for the return below it, the only one that passes on count.
    case Kind::kObject:
      break;
  }
  return {fmt::format("{}/{}.yaml", dir, FileStem(index)), ObjectText(index, count)};
}

Result<std::size_t> WriteSyntheticProject(std::string_view root, int count) {
  const std::string schemas = Join({root, kSchemasDir});
  // An existing directory is refused, so files of an earlier project cannot mix with the new ones
  // and change the count.
  if (Exists(schemas)) return Fail(fmt::format("{} exists already", schemas), ErrorKind::kExists);
  std::size_t bytes = 0;
  for (int index = 0; index < count; ++index) {
    const SyntheticFile file = SyntheticSchema(index, count);
    const std::string path = Join({schemas, file.relative_path});
    if (Status made = MkdirAll(Dir(path)); !made) return Fail(made.error());
    // The first failure ends the run and leaves the files written so far, so clearing them is up
    // to the caller.
    if (Status written = CreateExclusive(path, file.text); !written) return Fail(written.error());
    bytes += file.text.size();
  }
  return bytes;
}

}  // namespace plivex::bench
