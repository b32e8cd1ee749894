#include "db/sql_text.h"

#include <algorithm>

#include "base/unicode.h"
#include "dialect/dialect.h"

namespace plivex::db {
namespace {

constexpr std::size_t kOpen = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool IsWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
         u >= 0x80;
}

// Whether a comment running to the end of the line starts at i. MySQL and
// MariaDB take "--" as one only when a blank or control character (or the
// end) follows, and "#" as one too.
bool LineCommentAt(const dialect::EngineRules& rules, std::string_view sql, std::size_t i) {
  if (rules.hash_comments && sql[i] == '#') return true;
  if (sql[i] != '-' || i + 1 >= sql.size() || sql[i + 1] != '-') return false;
  if (!rules.dash_comments_need_blank || i + 2 == sql.size()) return true;
  return static_cast<unsigned char>(sql[i + 2]) <= ' ';
}

// One past the "*/" closing the comment opened at i; PostgreSQL nests them.
std::size_t BlockCommentEnd(const dialect::EngineRules& rules, std::string_view sql, std::size_t i) {
  int depth = 0;
  while (i + 1 < sql.size()) {
    if (sql[i] == '/' && sql[i + 1] == '*') {
      ++depth;
      i += 2;
    } else if (sql[i] == '*' && sql[i + 1] == '/') {
      i += 2;
      if (--depth == 0 || !rules.nested_comments) return i;
    } else {
      ++i;
    }
  }
  return kOpen;
}

// One past the quote closing the one at i. The quote character doubled
// stands for itself; `backslash` also lets a backslash escape the next byte.
std::size_t QuotedEnd(std::string_view sql, std::size_t i, char close, bool backslash) {
  for (std::size_t j = i + 1; j < sql.size(); ++j) {
    if (backslash && sql[j] == '\\') {
      ++j;
    } else if (sql[j] == close) {
      if (j + 1 < sql.size() && sql[j + 1] == close && close != ']') {
        ++j;
      } else {
        return j + 1;
      }
    }
  }
  return kOpen;
}

// PostgreSQL's $tag$...$tag$ (the tag may be empty) opened at i: one past
// its close; 0 when no dollar quote opens there ($1 is a parameter).
std::size_t DollarQuoteEnd(std::string_view sql, std::size_t i) {
  std::size_t j = i + 1;
  if (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') return 0;
  while (j < sql.size() && sql[j] != '$' && IsWordChar(sql[j])) ++j;
  if (j >= sql.size() || sql[j] != '$') return 0;
  const std::string_view tag = sql.substr(i, j - i + 1);
  const std::size_t close = sql.find(tag, j + 1);
  return close == std::string_view::npos ? kOpen : close + tag.size();
}

// Whether a backslash escapes the next byte in the quoted string or name
// that starts at i.
bool BackslashEscapes(const dialect::EngineRules& rules, std::string_view sql, std::size_t i) {
  if (sql[i] == '"') return rules.backslash_names;
  if (sql[i] != '\'') return false;
  // PostgreSQL reads backslash escapes only in E'...'.
  const bool escape_string =
      i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i == 1 || !IsWordChar(sql[i - 2]));
  return rules.backslash_escapes || (rules.escape_strings && escape_string);
}

// One past the quoted string or name that starts at i, 0 when none starts
// there, kOpen when it is left open.
std::size_t QuoteEnd(const dialect::EngineRules& rules, std::string_view sql, std::size_t i) {
  const bool word_before = i > 0 && IsWordChar(sql[i - 1]);
  switch (sql[i]) {
    case '\'':
    case '"':
      return QuotedEnd(sql, i, sql[i], BackslashEscapes(rules, sql, i));
    case '`':
      return rules.backtick_names ? QuotedEnd(sql, i, '`', false) : 0;
    case '[':
      return rules.bracket_names ? QuotedEnd(sql, i, ']', false) : 0;
    case '$':
      return rules.dollar_quotes && !word_before ? DollarQuoteEnd(sql, i) : 0;
    default:
      return 0;
  }
}

// What the quoted string or name sql[i, end) holds: the quote doubled
// (or escaped, where the engine reads backslashes there) stands for itself.
// A quote left open holds the rest of the text.
std::string Unquoted(const dialect::EngineRules& rules, std::string_view sql, std::size_t i, std::size_t end) {
  const std::string_view token = sql.substr(i, end == kOpen ? std::string_view::npos : end - i);
  if (token.front() == '$') {
    const std::size_t tag = token.find('$', 1) + 1;
    return std::string(token.substr(tag, end == kOpen ? std::string_view::npos : token.size() - 2 * tag));
  }
  const char close = token.front() == '[' ? ']' : token.front();
  const bool backslash = BackslashEscapes(rules, sql, i);
  const std::size_t last = end == kOpen ? token.size() : token.size() - 1;
  std::string content;
  for (std::size_t j = 1; j < last; ++j) {
    if ((backslash && token[j] == '\\') || (token[j] == close && close != ']')) ++j;
    if (j < last) content += token[j];
  }
  return content;
}

// Where the comment at i ends: one past it, or past the opening (and the
// version number) of an executable comment, whose text is code; 0 when no
// comment starts at i. `executable` tells which, `versioned` whether the
// opening names a version (MariaDB skips the text when the version is later
// than its own).
std::size_t CommentEnd(const dialect::EngineRules& rules, std::string_view sql, std::size_t i, bool& executable,
                       bool& versioned) {
  executable = false;
  versioned = false;
  if (LineCommentAt(rules, sql, i)) {
    const std::size_t end = sql.find('\n', i);
    return end == std::string_view::npos ? sql.size() : end;
  }
  if (sql[i] != '/' || i + 1 >= sql.size() || sql[i + 1] != '*') return 0;
  const std::string_view opening = sql.substr(i, 4);
  if (rules.executable_comments && (opening.starts_with("/*!") || opening == "/*M!")) {
    executable = true;
    std::size_t j = i + (opening == "/*M!" ? 4 : 3);
    const std::size_t digits = j;
    while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') ++j;
    versioned = j > digits;
    return j;
  }
  const std::size_t end = BlockCommentEnd(rules, sql, i);
  return end == kOpen ? sql.size() : end;
}

// The words of `sql` for CodeWords, quoted text read again up to a depth.
void AddCodeWords(const dialect::EngineRules& rules, std::string_view sql, bool conditional, int depth,
                  std::vector<CodeWord>& words) {
  constexpr int kMaxDepth = 4;
  std::size_t i = 0;
  while (i < sql.size()) {
    bool executable = false, versioned = false;
    if (const std::size_t end = CommentEnd(rules, sql, i, executable, versioned); end != 0) {
      if (!executable) {
        i = end;
        continue;
      }
      // The text of an executable comment up to its "*/".
      std::size_t close = sql.find("*/", end);
      if (close == std::string_view::npos) close = sql.size();
      AddCodeWords(rules, sql.substr(end, close - end), conditional || versioned, depth, words);
      i = std::min(sql.size(), close + 2);
    } else if (const std::size_t quoted = QuoteEnd(rules, sql, i); quoted != 0) {
      if (depth < kMaxDepth) AddCodeWords(rules, Unquoted(rules, sql, i, quoted), conditional, depth + 1, words);
      i = quoted == kOpen ? sql.size() : quoted;
    } else if (IsWordChar(sql[i])) {
      const std::size_t begin = i;
      while (i < sql.size() && IsWordChar(sql[i])) ++i;
      words.push_back(CodeWord{.word = ToUpper(sql.substr(begin, i - begin)), .conditional = conditional});
    } else {
      ++i;
    }
  }
}

// The tokens of a statement outside comments, in order: words in upper
// case, and a quoted string or name as "" or, with `whole`, as its content
// unquoted in upper case, every other character that is not blank then a
// token of its own. MySQL runs the text of /*! ... */ and /*M! ... */ as
// code: only the opening and its version number are passed over.
std::vector<std::string> ReadTokens(const dialect::EngineRules& rules, std::string_view statement, bool whole) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < statement.size()) {
    bool executable = false, versioned = false;
    if (const std::size_t end = CommentEnd(rules, statement, i, executable, versioned); end != 0) {
      i = end;
    } else if (const std::size_t quoted = QuoteEnd(rules, statement, i); quoted != 0) {
      tokens.push_back(whole ? ToUpper(Unquoted(rules, statement, i, quoted)) : std::string());
      i = quoted == kOpen ? statement.size() : quoted;
    } else if (IsWordChar(statement[i])) {
      const std::size_t begin = i;
      while (i < statement.size() && IsWordChar(statement[i])) ++i;
      tokens.push_back(ToUpper(statement.substr(begin, i - begin)));
    } else {
      if (whole && !IsBlank(statement[i])) tokens.emplace_back(1, statement[i]);
      ++i;
    }
  }
  return tokens;
}

}  // namespace

std::optional<std::vector<StatementSpan>> SplitStatements(Engine engine, std::string_view sql) {
  const dialect::EngineRules& rules = dialect::RulesOf(engine);
  std::vector<StatementSpan> spans;
  std::optional<StatementSpan> current;
  auto token = [&current](std::size_t begin, std::size_t end) {
    if (!current) current = StatementSpan{.begin = begin, .end = end};
    current->end = end;
  };
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == ';') {
      if (current) spans.push_back(*current);
      current.reset();
      ++i;
    } else if (LineCommentAt(rules, sql, i)) {
      i = sql.find('\n', i);
      if (i == std::string_view::npos) i = sql.size();
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t end = BlockCommentEnd(rules, sql, i);
      // SQLite lets a comment left open run to the end of the text.
      if (end == kOpen && !rules.open_comment_ends_text) return std::nullopt;
      if (end == kOpen) break;
      // MySQL runs the text of /*! ... */ and /*M! ... */ as code.
      const std::string_view opening = sql.substr(i, 4);
      if (rules.executable_comments && (opening.starts_with("/*!") || opening == "/*M!")) token(i, end);
      i = end;
    } else if (const std::size_t end = QuoteEnd(rules, sql, i); end != 0) {
      if (end == kOpen) return std::nullopt;
      token(i, end);
      i = end;
    } else {
      token(i, i + 1);
      ++i;
    }
  }
  if (current) spans.push_back(*current);
  return spans;
}

std::string LeadingKeyword(std::string_view statement) {
  std::size_t end = 0;
  while (end < statement.size() && ((statement[end] >= 'a' && statement[end] <= 'z') ||
                                    (statement[end] >= 'A' && statement[end] <= 'Z'))) {
    ++end;
  }
  return ToUpper(statement.substr(0, end));
}

std::vector<std::string> StatementWords(Engine engine, std::string_view statement) {
  return ReadTokens(dialect::RulesOf(engine), statement, false);
}

std::vector<std::string> StatementTokens(Engine engine, std::string_view statement) {
  return ReadTokens(dialect::RulesOf(engine), statement, true);
}

bool StartsCompoundStatement(Engine engine, std::string_view statement) {
  if (engine != Engine::kMySQL && engine != Engine::kMariaDB) return false;
  const std::vector<std::string> tokens = StatementTokens(engine, statement);
  std::size_t at = tokens.size() > 2 && tokens[1] == ":" ? 2 : 0;
  if (at >= tokens.size()) return false;
  const std::string& word = tokens[at];
  if (word == "BEGIN") return at + 2 < tokens.size() && tokens[at + 1] == "NOT" && tokens[at + 2] == "ATOMIC";
  return word == "IF" || word == "CASE" || word == "LOOP" || word == "WHILE" || word == "REPEAT" || word == "FOR";
}

std::vector<CodeWord> CodeWords(Engine engine, std::string_view sql) {
  std::vector<CodeWord> words;
  AddCodeWords(dialect::RulesOf(engine), sql, false, 0, words);
  return words;
}

std::vector<std::string> UpperWords(std::string_view sql) {
  const std::string upper = ToUpper(sql);
  auto word_char = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
           u >= 0x80;
  };
  std::vector<std::string> words;
  for (std::size_t begin = 0; begin < upper.size();) {
    if (!word_char(upper[begin])) {
      ++begin;
      continue;
    }
    std::size_t end = begin;
    while (end < upper.size() && word_char(upper[end])) ++end;
    words.push_back(upper.substr(begin, end - begin));
    begin = end;
  }
  return words;
}

}  // namespace plivex::db
