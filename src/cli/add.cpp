#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "cli/commands.h"
#include "cli/scaffold.h"
#include "project/load.h"
#include "project/service/service.h"
#include "schema/definition.h"
#include "schema/vocabulary.h"

namespace plivex::cli {
namespace {

// The schemas directory named inside the project (as `init` makes it) may
// not be a link that takes the new file out of it.
constexpr std::string_view kNewSchemaFile = "the new schema file";

// Writes a new schema file that must not exist yet, once its text has been
// read back by the strict schema reader.
Status CreateSchemaFile(std::string_view path, std::string_view text, std::string_view write_context,
                        std::FILE* out) {
  if (Result<schema::SchemaDefinition> check = schema::DecodeSchema(text); !check) {
    return Fail(Error::Wrap("the new schema would not load", check.error()));
  }
  if (Status s = MkdirAll(Dir(path)); !s) return Fail(Error::Wrap("creating directory", s.error()));
  if (Status s = CreateExclusive(path, text); !s) {
    if (s.error().Is(ErrorKind::kExists)) return Fail(fmt::format("schema file already exists: {}", path));
    return Fail(Error::Wrap(write_context, s.error()));
  }
  fmt::print(out, "Created {}\n", path);
  return {};
}

// Loader notices are for the commands that read the project; add only asks
// whether the name is free.
class Quiet : public project::Reporter {
 public:
  void Progress(std::string_view) override {}
  void Warning(std::string_view) override {}
};

// Refuses a name that another file (in another group, or a package) already
// gives a schema, as the GUI's create does: the next load would stop every
// command on the duplicate. The project must load for the answer to be
// known, so a project that does not is refused with the loader's error.
// Before the first schema the directory may not exist yet: nothing of the
// project's can hold the name then.
Status CheckNameIsFree(const config::PlivexConfig& config, std::string_view config_path, std::string_view name,
                       std::string_view path, std::string_view text) {
  if (!Exists(config.schemas_dir)) return {};
  Quiet quiet;
  Result<project::ProjectSchemas> loaded =
      project::LoadSchemasWithPackages(config, config_path, quiet, schema::PropertyDetail::kAssociations);
  if (!loaded) return Fail(Error::Wrap("loading schemas", loaded.error()));
  return project::CheckSchemaText(text, name, path, loaded->schemas);
}

Status RunAddSchema(const GlobalFlags& flags, std::string_view name_arg, const SchemaFileOptions& options,
                    std::FILE* out) {
  Result<config::PlivexConfig> config = project::LoadConfig(flags.config);
  if (!config) return Fail(config.error());
  if (!options.connection.empty() && !config->connections.contains(options.connection)) {
    return Fail(fmt::format("unknown connection {} (available: {})", Quote(options.connection),
                            FormatList(config->ConnectionNames())));
  }
  Result<std::string> name = SchemaNameArg(name_arg);
  if (!name) return Fail(name.error());
  Result<std::string> path = SchemaFilePath(config->schemas_dir, options.group, *name);
  if (!path) return Fail(path.error());
  if (Status s = CheckInsideSchemasDir(config->schemas_dir, options.group, *path); !s) return s;
  if (Status s = CheckStaysInside(".", *path, kNewSchemaFile, PathRole::kFile); !s) return s;
  if (Exists(*path)) return Fail(fmt::format("schema file already exists: {}", *path));
  if (schema::IdTypeOf(options.id_type) == schema::IdType::kOther) {
    return Fail(fmt::format("invalid --id-type {} (must be BigInt, Int, Uuid, Ulid, or String)",
                            Quote(options.id_type)));
  }
  const std::string text = BuildSchemaYAML(*name, options);
  if (Status s = CheckNameIsFree(*config, flags.config, *name, *path, text); !s) return s;
  return CreateSchemaFile(*path, text, "writing schema", out);
}

Status RunAddEnum(const GlobalFlags& flags, std::string_view name_arg, std::string_view values_arg,
                  std::string_view group, std::FILE* out) {
  Result<config::PlivexConfig> config = project::LoadConfig(flags.config);
  if (!config) return Fail(config.error());
  Result<std::string> name = SchemaNameArg(name_arg);
  if (!name) return Fail(name.error());
  Result<std::string> path = SchemaFilePath(config->schemas_dir, group, *name);
  if (!path) return Fail(path.error());
  if (Status s = CheckInsideSchemasDir(config->schemas_dir, group, *path); !s) return s;
  if (Status s = CheckStaysInside(".", *path, kNewSchemaFile, PathRole::kFile); !s) return s;
  if (Exists(*path)) return Fail(fmt::format("schema file already exists: {}", *path));
  const std::string text = BuildEnumYAML(*name, group, SplitValues(values_arg));
  if (Status s = CheckNameIsFree(*config, flags.config, *name, *path, text); !s) return s;
  return CreateSchemaFile(*path, text, "writing enum", out);
}

}  // namespace

std::unique_ptr<Command> NewAddCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("add", "Add schemas, fields, or enums",
                                       "Scaffold new schema files or add fields to existing schemas");
  cmd->AddCommand(NewAddSchemaCmd(flags));
  cmd->AddCommand(NewAddFieldCmd(flags));
  cmd->AddCommand(NewAddEnumCmd(flags));
  return cmd;
}

std::unique_ptr<Command> NewAddSchemaCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("schema <Name>", "Create a new schema file",
                                       "Creates a new YAML schema file with boilerplate");
  cmd->set_arg_count(ArgCount::Exactly(1));
  auto options = std::make_shared<SchemaFileOptions>();
  FlagSet& f = cmd->Flags();
  f.String(&options->group, "group", '\0', "", "Schema group / subdirectory");
  f.Bool(&options->soft_delete, "soft-delete", '\0', false, "Enable soft delete");
  f.Bool(&options->no_timestamps, "no-timestamps", '\0', false, "Disable timestamps");
  f.String(&options->id_type, "id-type", '\0', "", "ID type: BigInt (default), Int, Uuid, String");
  f.String(&options->table_name, "table-name", '\0', "", "Custom table name");
  f.String(&options->connection, "connection", '\0', "", "Database connection name");
  cmd->set_action([&flags, options](const Invocation& inv) -> Status {
    return RunAddSchema(flags, inv.args[0], *options, inv.out);
  });
  return cmd;
}

std::unique_ptr<Command> NewAddEnumCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("enum <Name> <value1,value2,...>", "Create a new enum schema",
                                       "Creates a new enum YAML schema file with the given values");
  cmd->set_arg_count(ArgCount::Exactly(2));
  auto group = std::make_shared<std::string>();
  cmd->Flags().String(group.get(), "group", '\0', "", "Schema group / subdirectory");
  cmd->set_action([&flags, group](const Invocation& inv) -> Status {
    return RunAddEnum(flags, inv.args[0], inv.args[1], *group, inv.out);
  });
  return cmd;
}

}  // namespace plivex::cli
