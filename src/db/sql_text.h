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

// Every word of `sql` in upper case, in order: runs of letters, digits, "_",
// "$" and non-ASCII bytes, wherever they stand (names, strings and comments
// included), for checks that must err on the side of seeing a word.
std::vector<std::string> UpperWords(std::string_view sql);

}  // namespace plivex::db
