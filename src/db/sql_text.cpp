#include "db/sql_text.h"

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

// One past the quoted string or name that starts at i, 0 when none starts
// there, kOpen when it is left open.
std::size_t QuoteEnd(const dialect::EngineRules& rules, std::string_view sql, std::size_t i) {
  const bool word_before = i > 0 && IsWordChar(sql[i - 1]);
  switch (sql[i]) {
    case '\'': {
      // PostgreSQL reads backslash escapes only in E'...'.
      const bool escape_string = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                                 (i == 1 || !IsWordChar(sql[i - 2]));
      return QuotedEnd(sql, i, '\'', rules.backslash_escapes || (rules.escape_strings && escape_string));
    }
    case '"':
      return QuotedEnd(sql, i, '"', rules.backslash_names);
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
  const dialect::EngineRules& rules = dialect::RulesOf(engine);
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < statement.size()) {
    const char c = statement[i];
    if (LineCommentAt(rules, statement, i)) {
      i = statement.find('\n', i);
      if (i == std::string_view::npos) i = statement.size();
    } else if (c == '/' && i + 1 < statement.size() && statement[i + 1] == '*') {
      // MySQL runs the text of /*! ... */ and /*M! ... */ as code: only
      // the opening and its version number are passed over.
      const std::string_view opening = statement.substr(i, 4);
      if (rules.executable_comments && (opening.starts_with("/*!") || opening == "/*M!")) {
        i += opening == "/*M!" ? 4 : 3;
        while (i < statement.size() && statement[i] >= '0' && statement[i] <= '9') ++i;
        continue;
      }
      const std::size_t end = BlockCommentEnd(rules, statement, i);
      i = end == kOpen ? statement.size() : end;
    } else if (const std::size_t end = QuoteEnd(rules, statement, i); end != 0) {
      words.emplace_back();
      i = end == kOpen ? statement.size() : end;
    } else if (IsWordChar(c)) {
      const std::size_t begin = i;
      while (i < statement.size() && IsWordChar(statement[i])) ++i;
      words.push_back(ToUpper(statement.substr(begin, i - begin)));
    } else {
      ++i;
    }
  }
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
