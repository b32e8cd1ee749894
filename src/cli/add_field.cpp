/*
 * Builds the command that appends one property to an existing schema's YAML file. Arguments and
 * flags are gathered into a FieldChoice, and when the name or type is missing the gaps are filled
 * by questions on standard input. RunAddField then checks the type, the precision and the name,
 * edits the text in memory and replaces the file last, so a refused choice leaves the file as it
 * was. All questions of one run go through a single LineReader, and their order depends on the
 * chosen type, which matters to piped input.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/unicode.h"
#include "cli/commands.h"
#include "cli/scaffold.h"
#include "editor/files.h"
#include "naming/naming.h"
#include "project/load.h"
#include "schema/definition.h"
#include "schema/loader.h"

namespace plivex::cli {
namespace {

using schema::PropertyType;

// The built-in types the menu offers, in its order; Binary is accepted on
// the command line only.
constexpr auto kMenuTypes = std::to_array<PropertyType>({
    PropertyType::kString,    PropertyType::kInt,      PropertyType::kBigInt,      PropertyType::kTinyInt,
    PropertyType::kFloat,     PropertyType::kDecimal,  PropertyType::kBoolean,     PropertyType::kText,
    PropertyType::kMediumText, PropertyType::kLongText, PropertyType::kDate,       PropertyType::kTime,
    PropertyType::kTimestamp, PropertyType::kDateTime, PropertyType::kJson,        PropertyType::kEmail,
    PropertyType::kPassword,  PropertyType::kFile,     PropertyType::kEnum,        PropertyType::kEnumRef,
    PropertyType::kAssociation, PropertyType::kUuid,   PropertyType::kPoint,       PropertyType::kCoordinates,
});

// A new property type fails the build here until the menu offers it (or
// leaves it out on purpose, as Binary).
constexpr bool MenuOffersEveryType() {
  // Relies on the enum's values running without gaps from 0 up to kOther, which is the bound and
  // is itself not checked. A type left off the menu counts 0 and one listed twice counts 2; both
  // fail.
  for (auto value = std::uint8_t{0}; value < static_cast<std::uint8_t>(PropertyType::kOther); ++value) {
    const auto type = static_cast<PropertyType>(value);
    const auto times = std::ranges::count(kMenuTypes, type);
    if (times != (type == PropertyType::kBinary ? 0 : 1)) return false;
  }
  return true;
}
static_assert(MenuOffersEveryType(), "every built-in type but Binary is on the add field menu once");

// Reads whole lines of the answers. A line is complete only with its line
// feed; end of input before one is a read failure, whose text is "EOF".
class LineReader {
 public:
  explicit LineReader(std::FILE* in) : in_(in) {}

  // The line without its line feed, or the failure; `partial` receives what
  // was read before a failure.
  Result<std::string> ReadLine(std::string* partial = nullptr) {
    std::string line;
    for (int c = std::fgetc(in_); c != EOF; c = std::fgetc(in_)) {
      if (c == '\n') return line;
      line += static_cast<char>(c);
    }
    // A last line without its line feed also ends up here, so this text is what lets an optional
    // answer still be used.
    if (partial != nullptr) *partial = line;
    return Fail(std::ferror(in_) ? "read error" : "EOF");
  }

 private:
  // Borrowed: the reader does not close the stream.
  std::FILE* in_;
};

// The flush is needed because a prompt has no line feed, and buffered output could stay unseen
// while the program waits for the answer.
void Prompt(std::FILE* out, std::string_view text) {
  fmt::print(out, "{}", text);
  std::fflush(out);
}

// An answer that may be left empty: read failures give what was read.
std::string PromptOptional(LineReader& reader, std::FILE* out, std::string_view text) {
  Prompt(out, text);
  std::string partial;
  Result<std::string> line = reader.ReadLine(&partial);
  // At end of input with nothing read, this gives an empty string, the same as pressing Enter.
  return std::string(TrimSpace(line ? *line : partial));
}

// Unlike PromptOptional, a read failure is an error here, reported under the given context. An
// empty line is not one: it comes back as an empty string, which the field name question checks
// for itself.
Result<std::string> PromptRequired(LineReader& reader, std::FILE* out, std::string_view text,
                                   std::string_view context) {
  Prompt(out, text);
  Result<std::string> line = reader.ReadLine();
  if (!line) return Fail(Error::Wrap(context, line.error()));
  return std::string(TrimSpace(*line));
}

// A decimal integer at the start of the text (optional sign, then digits).
std::optional<long long> LeadingInt(std::string_view text) {
  long long value = 0;
  const char* begin = text.data();
  // std::from_chars takes a leading minus but not a plus, so the plus is stepped over by hand.
  if (!text.empty() && text.front() == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  // Covers text without digits and numbers too large for long long. What follows the digits is
  // ignored: "12abc" gives 12.
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Leaves the target as it was when the answer is empty, does not start with a number or does not
// fit an int, so a value from a flag survives. No error is reported in these cases.
void ReadIntAnswer(std::string_view answer, int& into) {
  if (answer.empty()) return;
  if (std::optional<long long> value = LeadingInt(answer);
      value && *value >= std::numeric_limits<int>::min() && *value <= std::numeric_limits<int>::max()) {
    into = static_cast<int>(*value);
  }
}

// The precision's value until the flag or an answer gives one, so that a
// given 0 is told apart from none.
constexpr int kPrecisionNotGiven = std::numeric_limits<int>::min();

// What is known of the new field so far; an empty name or type means that it still has to be asked
// for.
struct FieldChoice {
  std::string name;
  std::string type;
  FieldOptions options;
};

// Fills the gaps in a choice and returns it, asking for the name first, then the type, then what
// that type needs. Values already given for the name, type, enum, relation and target are not
// asked for again.
Result<FieldChoice> PromptFieldInteractive(LineReader& reader, std::FILE* out, FieldChoice choice,
                                           const std::set<std::string>& custom_types) {
  if (choice.name.empty()) {
    Result<std::string> name = PromptRequired(reader, out, "Field name: ", "reading field name");
    if (!name) return Fail(name.error());
    if (name->empty()) return Fail("field name is required");
    choice.name = *name;
  }
  // A type from the command line ends the questions here, the nullable one included; the options
  // then come from the flags alone.
  if (!choice.type.empty()) return choice;

  std::vector<std::string> menu;
  for (PropertyType type : kMenuTypes) menu.emplace_back(schema::PropertyTypeName(type));
  // Custom types follow the 24 built-in ones, so the built-in numbers stay the same whatever the
  // project defines; the first custom type is number 25.
  menu.insert(menu.end(), custom_types.begin(), custom_types.end());
  fmt::print(out, "\nProperty types:\n");
  for (std::size_t i = 0; i < menu.size(); ++i) {
    fmt::print(out, "  {:2d}) {}{}\n", i + 1, menu[i], custom_types.contains(menu[i]) ? " *" : "");
  }
  if (!custom_types.empty()) fmt::print(out, "  * = compound/custom type\n");
  Result<std::string> answer =
      PromptRequired(reader, out, fmt::format("Select type [1-{}]: ", menu.size()), "reading type");
  if (!answer) return Fail(answer.error());
  const std::optional<long long> number = LeadingInt(*answer);
  // Compared as a signed number before the cast below, since 0 or a negative answer would
  // otherwise wrap to a huge index. Answer 1 picks menu[0].
  if (!number || *number < 1 || *number > static_cast<long long>(menu.size())) {
    return Fail(fmt::format("invalid selection: {}", *answer));
  }
  choice.type = menu[static_cast<std::size_t>(*number - 1)];
  fmt::print(out, "Selected: {}\n", choice.type);

  FieldOptions& o = choice.options;
  // When --enum was given, neither enum branch is taken and its value is kept. For Enum the text
  // is a list of values, for EnumRef the name of a schema, and both go into the same option.
  if (schema::PropertyTypeOf(choice.type) == schema::PropertyType::kEnum && o.enum_.empty()) {
    Result<std::string> values =
        PromptRequired(reader, out, "Enum values (comma-separated): ", "reading enum values");
    if (!values) return Fail(values.error());
    o.enum_ = *values;
  } else if (schema::PropertyTypeOf(choice.type) == schema::PropertyType::kEnumRef && o.enum_.empty()) {
    Result<std::string> ref = PromptRequired(reader, out, "Enum schema name: ", "reading enum ref");
    if (!ref) return Fail(ref.error());
    o.enum_ = *ref;
  } else if (schema::PropertyTypeOf(choice.type) == schema::PropertyType::kString) {
    // Asked even when --length was given; an empty answer keeps that length.
    ReadIntAnswer(PromptOptional(reader, out, "Length (default 255): "), o.length);
  } else if (schema::PropertyTypeOf(choice.type) == schema::PropertyType::kDecimal) {
    // An empty answer keeps the flag's precision or the not-given marker. An answer of 0 is stored
    // as 0 and refused later by RunAddField.
    ReadIntAnswer(PromptOptional(reader, out, "Precision (e.g. 8): "), o.precision);
    ReadIntAnswer(PromptOptional(reader, out, "Scale (e.g. 2): "), o.scale);
  } else if (schema::PropertyTypeOf(choice.type) == schema::PropertyType::kAssociation) {
    // Relation and target are tested separately, so giving just one of the flags leaves only the
    // other to be asked for.
    if (o.relation.empty()) {
      Result<std::string> relation = PromptRequired(
          reader, out, "Relation (ManyToOne, OneToMany, OneToOne, ManyToMany): ", "reading relation");
      if (!relation) return Fail(relation.error());
      o.relation = *relation;
    }
    if (o.target.empty()) {
      Result<std::string> target = PromptRequired(reader, out, "Target schema: ", "reading target");
      if (!target) return Fail(target.error());
      o.target = *target;
    }
  }
  // Only "y" or "Y" counts, so "yes" does not. Other answers leave the option alone, which means
  // that they do not undo --nullable.
  if (ToLower(PromptOptional(reader, out, "Nullable? (y/N): ")) == "y") o.nullable = true;
  return choice;
}

// Runs the command from configuration to written file. The input stream is a parameter, so the
// questions are not tied to stdin.
Status RunAddField(const GlobalFlags& flags, std::string_view schema_arg, FieldChoice choice, std::FILE* in,
                   std::FILE* out) {
  Result<config::PlivexConfig> config = project::LoadConfig(flags.config);
  if (!config) return Fail(config.error());
  const std::set<std::string> custom_types = project::NewRegistry(*config).TypeNames();
  const std::string schema_name = naming::ToPascalCase(schema_arg);
  // The file is looked up before any question, so a schema that cannot be found fails without
  // making the user answer first.
  Result<std::string> path = FindSchemaFile(config->schemas_dir, schema_name);
  if (!path) return Fail(path.error());

  if (choice.name.empty() || choice.type.empty()) {
    LineReader reader(in);
    Result<FieldChoice> asked = PromptFieldInteractive(reader, out, std::move(choice), custom_types);
    if (!asked) return Fail(asked.error());
    choice = std::move(*asked);
  }
  // Mainly for a type typed on the command line, which never passed through the menu; it is here
  // that Binary can be accepted.
  if (!schema::BuiltInTypes().contains(choice.type) && !custom_types.contains(choice.type)) {
    return Fail(fmt::format("unknown type {}", Quote(choice.type)));
  }
  // A precision of 0 or below would be dropped from the file, leaving the
  // default precision in place of what was asked for.
  if (choice.options.precision == kPrecisionNotGiven) {
    // From here on 0 means that no precision was given, so the marker does not reach
    // AppendFieldToYAML.
    choice.options.precision = 0;
  } else if (choice.options.precision < 1) {
    return Fail(fmt::format("invalid --precision {} (must be at least 1)", choice.options.precision));
  }
  // The parsed schema serves only to find a duplicate name; the edit works on the raw text read
  // below.
  Result<schema::LoadedSchema> loaded = schema::LoadSchema(*path, config->schemas_dir);
  if (!loaded) return Fail(Error::Wrap("loading schema", loaded.error()));
  if (loaded->properties.contains(choice.name)) {
    return Fail(fmt::format("field {} already exists in {}", Quote(choice.name), schema_name));
  }
  Result<std::string> text = ReadRegularFile(*path, kProjectTextLimit);
  if (!text) return Fail(Error::Wrap("reading file", text.error()));
  Result<std::string> edited = AppendFieldToYAML(*text, choice.name, choice.type, choice.options);
  if (!edited) return Fail(edited.error());
  // Has to come before the replacement, so that a refused path is not written to.
  if (Status s = CheckStaysInside(".", *path, "the schema file", PathRole::kFile); !s) return s;
  if (Status s = editor::ReplaceFile(*path, *edited); !s) return Fail(s.error());
  fmt::print(out, "Added field {} to {}\n", Quote(choice.name), *path);
  return {};
}

}  // namespace

// The registered flags hold raw pointers into the shared options, and the action's copy of the
// shared_ptr keeps these alive as long as the command holds the action. The global flags are
// captured by reference and must outlive the command.
std::unique_ptr<Command> NewAddFieldCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "field <Schema> [FieldName] [Type]", "Add a field to an existing schema",
      "Adds a new property to an existing schema YAML file. If FieldName or Type is omitted, prompts interactively.");
  cmd->set_arg_count(ArgCount::Between(1, 3));
  auto options = std::make_shared<FieldOptions>();
  FlagSet& f = cmd->Flags();
  f.Bool(&options->nullable, "nullable", '\0', false, "Make field nullable");
  f.Bool(&options->unique, "unique", '\0', false, "Add unique constraint");
  f.Int(&options->length, "length", '\0', 0, "String length");
  f.String(&options->def_val, "default", '\0', "", "Default value");
  f.Bool(&options->unsigned_, "unsigned", '\0', false, "Unsigned numeric");
  f.Int(&options->precision, "precision", '\0', 0, "Decimal precision");
  // Must follow the registration above, which writes its default of 0 into the target. Registering
  // 0 and not the marker also keeps the marker out of the help, where a default of 0 is shown as
  // none.
  options->precision = kPrecisionNotGiven;
  f.Int(&options->scale, "scale", '\0', 0, "Decimal scale");
  f.String(&options->relation, "relation", '\0', "", "Association relation type");
  f.String(&options->target, "target", '\0', "", "Association target schema");
  f.String(&options->on_delete, "on-delete", '\0', "", "FK on delete action");
  f.String(&options->enum_, "enum", '\0', "", "Enum reference or comma-separated values");
  cmd->set_action([&flags, options](const Invocation& inv) -> Status {
    // Built when the action runs, so it sees the parsed flags. The options are copied, and answers
    // to the questions do not change the flag targets.
    FieldChoice choice{.name = inv.args.size() > 1 ? inv.args[1] : "",
                       .type = inv.args.size() > 2 ? inv.args[2] : "",
                       .options = *options};
    return RunAddField(flags, inv.args[0], std::move(choice), stdin, inv.out);
  });
  return cmd;
}

}  // namespace plivex::cli
