#pragma once

// The PHP text of Laravel migrations: the statement formats shared by every
// kind of migration file, the shortening of over-long index and key names,
// the connection prefix, and the create-migration file.
//
// Every text placed between single quotes in generated PHP goes through
// PhpString, names included, so no schema text can end a literal early;
// ordinary names come out unchanged. Pure text building, thread-safe.

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generator/laravel/blueprint.h"
#include "generator/tables/emitter.h"

namespace plivex::generator::laravel {

// One level of indentation in the PHP of migration files. Statements are
// printed at the emitter's indentation: a statement in a table closure
// stands three levels in (class, method, closure).
inline constexpr std::string_view kPhpIndent = "    ";

// Prints lines into the emitter at its indentation.
using PrintLines = std::function<void(tables::Emitter&)>;

// `open` (a template of `vars` ending in "{" and a line break), what `body`
// prints one level in, and "}" and a line break.
template <typename Body>
void PrintBlock(tables::Emitter& out, std::string_view open, std::initializer_list<tables::Var> vars,
                const Body& body) {
  out.Block(kPhpIndent, open, vars, body, "}\n");
}

// A PHP single-quoted literal: `\` and `'` escaped with a backslash; a NUL
// is joined in as "\0" ('a'."\0".'b'), never written raw.
std::string PhpString(std::string_view text);

// Text fit to stand inside a `//` comment: line breaks become blanks and
// "?>" (which would end the comment, and the PHP block) is split.
std::string PhpCommentText(std::string_view text);

// One argument in PHP: texts quoted, whole numbers in decimal, doubles in
// the shortest form that reads back (1e+06, 1.5, -0; INF, -INF and NAN as
// PHP's constants), flags as true/false, a list of texts as ['a', 'b'], null
// as null. A list holding anything but texts, or a map, is a JSON value with
// no PHP literal that a database takes as a column default: it is written as
// the SQL expression ('<json>') through Laravel's Expression class, which
// MySQL 8.0.13+, MariaDB, PostgreSQL and SQLite all accept as a default.
std::string FormatArg(const Arg& arg);
// The arguments joined with ", ".
std::string FormatArgs(std::span<const Arg> args);

// "$table->method(args)->modifier(args)...;" without indentation. A list or
// map given to "default" is always written in the JSON expression form.
std::string FormatColumnMethod(const ColumnMethod& column);
// The statement of a column (FormatColumnMethod) and its line break; for a
// conditional column the five-line driver test, its statements one level
// in.
void PrintColumn(tables::Emitter& out, const ColumnMethod& column);
// A key's action as the migrations write it; empty: no clause. A written
// action is the word validation accepts (upper case). A default is in lower
// case, as the migrations have always spelt it, except a pivot schema's key
// to one of its two tables (`default_upper`), which has always been CASCADE.
std::string MigrationAction(const tables::KeyAction& action, bool default_upper = false);
// "$table->foreign(...)->references(...)->on(...)[->onDelete(...)][->onUpdate(...)];"
std::string FormatForeignKey(const ForeignKeyDefinition& key);
// "$table->index(...);" or "$table->unique(...);"
std::string FormatIndex(const IndexDefinition& index);
// "$table->primary(['a', 'b']);"
std::string FormatPrimaryKey(const std::vector<std::string>& columns);
// "$table->renameColumn('<from>', '<to>');"
std::string FormatRenameColumn(std::string_view from, std::string_view to);
// "$table->dropColumn('<column>');"
std::string FormatDropColumn(std::string_view column);

// Give every unnamed index / foreign key whose default Laravel name would be
// longer than 64 bytes an explicit name of at most 64 bytes
// (tables::ShortNameIfTooLong). Names already set are kept, so a second
// pass changes nothing.
void ShortenIndexNames(std::string_view table, std::vector<IndexDefinition>& indexes);
void ShortenForeignKeyNames(std::string_view table, std::vector<ForeignKeyDefinition>& keys);

// Every index the table's create migration makes, unnamed unless the
// blueprint names it: a column's own (->unique(), ->index() without a
// name) in column order, then the table's but one over a single column
// that declares it itself. tables::LaravelIndexName gives each its name
// in the database.
std::vector<IndexDefinition> CreatedIndexes(const TableBlueprint& blueprint);

// "Schema::" for the default connection ("" or "default"), else
// "Schema::connection('<name>')->".
std::string SchemaPrefix(std::string_view connection);
// The PHP expression of the connection's driver name.
std::string SchemaDriverExpression(std::string_view connection);

// Lines 1 to 10 of every header comment: "<?php", the opening of the
// comment, the do-not-edit warning and the " *" line after it, each line
// ended by a line break.
std::string_view HeaderTop();
// The header comment of create migrations, through the closing " */" and
// its line break.
std::string_view CreateFileHeader();
// The header comment of every other generated migration, likewise.
std::string_view GeneratedFileHeader();

// "'a', 'b'": each text as a PHP string (PhpString), comma-separated.
std::string PhpList(const std::vector<std::string>& texts);

// The parts of a migration file around its statements.
struct MigrationClass {
  std::string_view header;      // the header comment, ended by its line break
  bool uses_blueprint = true;   // the `use ...\Blueprint;` line
  // "Run the migrations." and "Reverse the migrations." above the methods;
  // the lines of `down_note` follow the latter after an empty " *" line.
  bool doc_comments = true;
  std::vector<std::string_view> down_note = {};
  // The bodies of up() and down(), printed two levels in.
  PrintLines up = {};
  PrintLines down = {};
};

// "Schema::table('<table>', function (Blueprint $table) {", the statements
// one level in, and "});", each line ended by a line break: the body of a
// method that changes a table.
void PrintTableClosure(tables::Emitter& out, std::string_view connection, std::string_view table,
                       const PrintLines& statements);

// "Schema::dropIfExists('<table>');" and its line break.
void PrintDropTable(tables::Emitter& out, std::string_view connection, std::string_view table);

// The file: the header, an empty line, the `use` lines, an empty line and
// `return new class extends Migration` with up() and down().
std::string MigrationClassText(const MigrationClass& parts);

// The Schema::create statement of a table, as a create migration's up()
// holds it (a drop's down() makes the table again with it).
void PrintCreateTable(tables::Emitter& out, TableBlueprint blueprint);

// The create migration of a table: creates it in up(), drops it in down().
// Fills unnamed over-long index and key names on its own copy.
// `schema_name` stays empty for the caller to set.
MigrationFile RenderCreateMigration(TableBlueprint blueprint, std::string_view timestamp);

}  // namespace plivex::generator::laravel
