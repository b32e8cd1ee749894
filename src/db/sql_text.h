#pragma once
// Where the statements of a console text begin and end, read the way each
// engine's own lexer reads them: a ";" inside a quoted string or name, a
// comment or a PostgreSQL dollar quote ends nothing. The console needs this
// to place its row limit and to know whether a text holds several
// statements; the engines still parse and run the text themselves.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver.h"

namespace plivex::db {

struct StatementSpan {
  std::size_t begin = 0;  // the first byte of its first token
  std::size_t end = 0;    // one past its last token: before trailing comments and its ";"
};

// The statements of `sql` in order; empty ones (";;") are left out. None
// when a quote or a comment is left open, where only the engine can tell.
std::optional<std::vector<StatementSpan>> SplitStatements(Engine engine, std::string_view sql);

// The statement's first word in upper case; "" when it starts otherwise.
std::string LeadingKeyword(std::string_view statement);

// The words of one statement as the engine reads them: outside comments,
// quoted strings and quoted names, in upper case and in order; a quoted
// token stands as "", so that the word after another can be told. What a
// statement is (its first words) is read from these, which no comment
// between them can hide.
std::vector<std::string> StatementWords(Engine engine, std::string_view statement);

// The tokens of one statement outside comments, in order: words in upper
// case, a quoted string or name as its content unquoted (the quote doubled
// or escaped inside it undone) in upper case, and every other character
// that is not blank as a token of its own. For names the engine takes in
// any quotes (SQLite's pragma names in "...", '...', [...] and `...`).
std::vector<std::string> StatementTokens(Engine engine, std::string_view statement);

// Whether the statement opens one of MariaDB's compound statements (BEGIN
// NOT ATOMIC, IF, CASE, LOOP, WHILE, REPEAT or FOR, with or without a
// label), which the server runs as one statement although SplitStatements
// ends one at each ";" inside it.
bool StartsCompoundStatement(Engine engine, std::string_view statement);

// A word the engine may read as code, and whether it reads it only on a
// condition: MariaDB skips an executable comment (/*!NNNNN ... */) written
// for a later version than its own.
struct CodeWord {
  std::string word;  // in upper case
  bool conditional = false;
};

// Every word of `sql` the engine may read as code, in order: outside
// comments, inside executable comments (conditional), and inside quoted
// strings and names, read the same way again, since a string may be run as
// a statement of its own (EXECUTE IMMEDIATE, PREPARE). For checks that must
// see a statement whatever comments stand between its words.
std::vector<CodeWord> CodeWords(Engine engine, std::string_view sql);

// Every word of `sql` in upper case, in order: runs of letters, digits, "_",
// "$" and non-ASCII bytes, wherever they stand (names, strings and comments
// included), for checks that must err on the side of seeing a word.
std::vector<std::string> UpperWords(std::string_view sql);

}  // namespace plivex::db
