/*
 * Writes Go repository code on top of Bun: one errors file for the package, and one file with a
 * struct, a constructor and five query methods for each object table that qualifies. The names
 * used in a file are worked out once and handed to the method printers as one variable list, from
 * which the "@{...}" places in the Go text are filled. Schema files are rendered in parallel into
 * slots and then collected in the given order. Without a repository directory nothing is produced.
 */
#include "generator/golang/repository.h"

#include "base/parallel.h"
#include "generator/golang/fields.h"
#include "generator/golang/names.h"
#include "naming/naming.h"
#include "schema/options.h"

namespace plivex::generator::golang {
namespace {

using schema::LoadedSchema;

// The tail shared by Update and Delete: a statement that touched no row
// means the id did not exist.
void PrintRowsAffectedTail(tables::Emitter& out) {
  // The printed Go code relies on `res` and `err` being declared already, so a caller must print
  // its `res, err :=` statement first. Redeclaring with `n, err :=` is valid Go because `n` is
  // new.
  PrintGoBlock(out, "if err != nil {\n", {}, [&] { out.Print("return err\n"); });
  out.Print("n, err := res.RowsAffected()\n");
  PrintGoBlock(out, "if err != nil {\n", {}, [&] { out.Print("return err\n"); });
  PrintGoBlock(out, "if n == 0 {\n", {}, [&] { out.Print("return ErrNotFound\n"); });
  out.Print("return nil\n");
}

// Used for the errors file and the repository files alike. They must share a package, as the
// methods refer to ErrNotFound without a qualifier.
std::string RepoPackage(const GoGenerateOptions& options) {
  return options.repo_package.empty() ? "repo" : options.repo_package;
}

// The names a repository file is written with.
struct RepoNames {
  std::string schema;  // for comments
  std::string repo;    // R: the repository type
  std::string model;   // M: the qualified domain struct
  std::string key;     // K: the Go type of the id
  std::string table;   // for comments only: queries take the table from the model
};

// With no domain package set, a schema "User.v2" gives the repository type "UserV2Repo" and the
// model "domain.UserV2Base". Ids of a text kind are passed as string, all others as int64.
RepoNames NamesOf(const LoadedSchema& schema, const GoGenerateOptions& options) {
  const bool string_key = schema::IsTextId(schema::IdKind(schema.options));
  const std::string domain_package = options.domain_package.empty() ? "domain" : options.domain_package;
  return RepoNames{
      .schema = CommentText(schema.name),
      .repo = GoTypeName(schema.name) + "Repo",
      .model = domain_package + "." + GoTypeName(schema.name) + "Base",
      .key = string_key ? "string" : "int64",
      .table = CommentText(schema.TableName()),
  };
}

GeneratedFile ErrorsFile(const GoGenerateOptions& options) {
  const std::string package = RepoPackage(options);
  ImportSet imports;
  imports.Add("errors");
  tables::Emitter out;
  PrintFileHead(out, package, imports);
  // The package name is an identifier, so it needs no escaping inside the literal.
  out.Print(
      "// ErrNotFound is returned by Get / Update / Delete when the row matching\n"
      "// the requested id does not exist. Handlers should map this to HTTP 404.\n"
      "//\n"
      "// Schema-specific sentinel errors (e.g. ErrSlugConflict) stay in your\n"
      "// hand-written code \u2014 only the universal not-found error is generated.\n"
      "var ErrNotFound = errors.New(\"@{package}: not found\")\n",
      {{"package", package}});
  return GeneratedFile{.path = options.repo_dir + "/errors.go", .content = out.Take()};
}

// Get turns sql.ErrNoRows into ErrNotFound and returns other errors as they are, so its callers
// can test for a missing row without knowing database/sql.
void PrintGetMethod(tables::Emitter& out, std::initializer_list<tables::Var> n) {
  out.Print("// Get loads the @{schema} row matching id, returning ErrNotFound when no row exists.\n", n);
  PrintGoBlock(out, "func (r *@{repo}) Get(ctx context.Context, id @{key}) (*@{model}, error) {\n", n, [&] {
    out.Print(
        "row := new(@{model})\n"
        "err := r.db.NewSelect().Model(row).Where(\"id = ?\", id).Scan(ctx)\n",
        n);
    PrintGoBlock(out, "if err != nil {\n", {}, [&] {
      PrintGoBlock(out, "if errors.Is(err, sql.ErrNoRows) {\n", {}, [&] { out.Print("return nil, ErrNotFound\n"); });
      out.Print("return nil, err\n");
    });
    out.Print("return row, nil\n");
  }, "}\n\n");
}

// The result of Exec is dropped, since unlike Update and Delete an insert has no missing row to
// report.
void PrintInsertMethod(tables::Emitter& out, std::initializer_list<tables::Var> n) {
  out.Print(
      "// Insert persists row to @{table}. The row's auto-id and timestamp columns\n"
      "// are filled in by the database via the Bun ,nullzero,default tag handling.\n",
      n);
  PrintGoBlock(out, "func (r *@{repo}) Insert(ctx context.Context, row *@{model}) error {\n", n, [&] {
    out.Print(
        "_, err := r.db.NewInsert().Model(row).Exec(ctx)\n"
        "return err\n");
  }, "}\n\n");
}

void PrintUpdateMethod(tables::Emitter& out, std::initializer_list<tables::Var> n) {
  out.Print(
      "// Update writes row back to @{table}, matched by primary key.\n"
      "// Zero-valued fields are SKIPPED from the SET clause to avoid clobbering\n"
      "// columns with DDL defaults \u2014 pass only the fields you want to change.\n",
      n);
  PrintGoBlock(out, "func (r *@{repo}) Update(ctx context.Context, row *@{model}) error {\n", n, [&] {
    // OmitZero means a field set to 0, "" or false is left out of the SET clause, so this method
    // cannot reset a column to such a value.
    out.Print("res, err := r.db.NewUpdate().Model(row).OmitZero().WherePK().Exec(ctx)\n");
    PrintRowsAffectedTail(out);
  }, "}\n\n");
}

// Both branches must declare `res` and `err`, because the shared tail printed after them reads
// both. They differ in how the row is named: by the primary key of a model value, or by a
// condition on the id column.
void PrintDeleteMethod(tables::Emitter& out, const LoadedSchema& schema, std::initializer_list<tables::Var> n) {
  out.Print(
      "// Delete removes the @{schema} row matching id. Schemas with softDelete have\n"
      "// their deleted_at column set instead of being physically removed.\n"
      "// Returns ErrNotFound when no row matched.\n",
      n);
  PrintGoBlock(out, "func (r *@{repo}) Delete(ctx context.Context, id @{key}) error {\n", n, [&] {
    if (schema::HasSoftDelete(schema.options)) {
      // The model carries the soft-delete column, so Bun marks the row
      // instead of removing it.
      out.Print(
          "model := &@{model}{}\n"
          "model.ID = id\n"
          "res, err := r.db.NewDelete().Model(model).WherePK().Exec(ctx)\n",
          n);
    } else {
      // The typed nil pointer only tells Bun which model, and so which table, is meant; the row is
      // chosen by the id condition.
      out.Print("res, err := r.db.NewDelete().Model((*@{model})(nil)).Where(\"id = ?\", id).Exec(ctx)\n", n);
    }
    PrintRowsAffectedTail(out);
  }, "}\n\n");
}

// Errors are passed on untranslated, and the fixed order by id keeps repeated calls comparable.
// This method is printed last in the file, so unlike the others it asks for no blank line after
// its closing brace.
void PrintListMethod(tables::Emitter& out, std::initializer_list<tables::Var> n) {
  out.Print(
      "// List returns every visible @{schema} row. For schemas with softDelete, soft-\n"
      "// deleted rows are filtered out automatically by Bun. Pagination /\n"
      "// filtering is left to hand-written code.\n",
      n);
  PrintGoBlock(out, "func (r *@{repo}) List(ctx context.Context) ([]@{model}, error) {\n", n, [&] {
    out.Print(
        "var rows []@{model}\n"
        "err := r.db.NewSelect().Model(&rows).Order(\"id ASC\").Scan(ctx)\n"
        "return rows, err\n",
        n);
  });
}

GeneratedFile RepoFile(const LoadedSchema& schema, const GoGenerateOptions& options) {
  const RepoNames names = NamesOf(schema, options);
  // The list's backing array lives as long as this local, so the list can be passed by value to
  // the printers below. A new placeholder in their Go text needs an entry here.
  const std::initializer_list<tables::Var> n = {
      {"schema", names.schema}, {"repo", names.repo}, {"model", names.model}, {"key", names.key}, {"table", names.table}};
  ImportSet imports;
  // Go rejects unused imports. "errors" and "database/sql" are needed by Get alone, so a change to
  // its error handling has to be matched here.
  for (std::string_view path : {"context", "database/sql", "errors"}) imports.Add(std::string(path));
  imports.Add(std::string(kBunModule));
  if (!options.domain_import_path.empty()) imports.Add(options.domain_import_path);

  tables::Emitter out;
  PrintFileHead(out, RepoPackage(options), imports);
  out.Print("// @{repo} wraps the Bun queries for the @{table} table.\n", n);
  PrintGoBlock(out, "type @{repo} struct {\n", n, [&] { out.Print("db *bun.DB\n"); }, "}\n\n");
  out.Print("// New@{repo} constructs a repo bound to the given Bun DB handle.\n", n);
  PrintGoBlock(out, "func New@{repo}(db *bun.DB) *@{repo} {\n", n, [&] { out.Print("return &@{repo}{db: db}\n", n); },
               "}\n\n");
  PrintGetMethod(out, n);
  PrintInsertMethod(out, n);
  PrintUpdateMethod(out, n);
  PrintDeleteMethod(out, schema, n);
  PrintListMethod(out, n);
  return GeneratedFile{
      .path = RepoFilePath(schema, options),
      .content = out.Take(),
  };
}

// Enums, pivots and partials are ruled out by the kind, and externally managed tables by their
// options.
bool IsObjectTable(const LoadedSchema& schema) {
  return schema.Kind() == schema::SchemaKind::kObject && !schema::IsExternallyManaged(schema.options);
}

}  // namespace

// The auto id is required because the generated methods look rows up through an `id` column and
// order by it.
bool ShouldEmitRepo(const LoadedSchema& schema) { return IsObjectTable(schema) && schema::HasAutoID(schema.options); }

// The same path is offered to the `kept` callback and written into the rendered file, so both must
// come from here. For "UserProfile" in "internal/repo" it is "internal/repo/user_profile_repo.go".
std::string RepoFilePath(const LoadedSchema& schema, const GoGenerateOptions& options) {
  return options.repo_dir + "/" + naming::ToSnakeCase(schema.name) + "_repo.go";
}

std::vector<GeneratedFile> GenerateRepoFiles(const std::vector<const LoadedSchema*>& ordered,
                                             const GoGenerateOptions& options, const KeptFile& kept) {
  std::vector<GeneratedFile> files;
  if (options.repo_dir.empty()) return files;
  // Each parallel step writes only the slot of its own index, so no lock is needed and the output
  // order does not depend on timing. A schema that gets no repository leaves its slot with an
  // empty path.
  std::vector<GeneratedFile> slots(ordered.size());
  ParallelFor(ordered.size(), [&](std::size_t i) {
    if (!ShouldEmitRepo(*ordered[i])) return;
    // An empty callback means that nothing is known to be on disk, so every qualifying schema is
    // rendered. A callback that is set gets called from inside the parallel loop and has to allow
    // for that.
    if (kept) {
      std::string path = RepoFilePath(*ordered[i], options);
      if (kept(*ordered[i], path)) {
        slots[i] = GeneratedFile{.path = std::move(path), .kept = true};
        return;
      }
    }
    slots[i] = RepoFile(*ordered[i], options);
  });
  files.reserve(ordered.size() + 1);
  // The errors file comes first and is rendered on each run, even if no schema qualifies, and
  // `kept` is not asked about it.
  files.push_back(ErrorsFile(options));
  for (GeneratedFile& file : slots) {
    if (!file.path.empty()) files.push_back(std::move(file));
  }
  return files;
}

// Lists the object tables left out just for lacking an auto id. Enums, pivots and externally
// managed tables are not named, and with repositories turned off the list is empty, as nothing was
// asked for.
std::vector<std::string> SchemasWithoutRepo(const std::vector<const LoadedSchema*>& ordered,
                                            const GoGenerateOptions& options) {
  std::vector<std::string> names;
  if (options.repo_dir.empty()) return names;
  for (const LoadedSchema* schema : ordered) {
    if (IsObjectTable(*schema) && !schema::HasAutoID(schema->options)) names.push_back(schema->name);
  }
  return names;
}

}  // namespace plivex::generator::golang
