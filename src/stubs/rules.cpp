/*
 * Builds one text from the Markdown pages at the root of an embedded tree and fills in two project
 * paths. AIRules trims the pages in the order ReadDir gives them and hands the joined text to
 * ReplaceVars. Replacement comes last, so white space inside an inserted path is kept.
 */
#include "stubs/rules.h"

#include <vector>

#include "base/unicode.h"

#include "embedded/rules.h"

namespace plivex::stubs {
namespace {

constexpr std::string_view kSchemasDirVar = "{{.SchemasDir}}";
constexpr std::string_view kLockFilePathVar = "{{.LockFilePath}}";

}  // namespace

const embed::Tree& RulesTree() { return embedded::rules(); }

std::string AIRules(std::string_view schemas_dir, std::string_view lock_file_path, const embed::Tree& tree) {
  Result<std::vector<embed::Entry>> entries = tree.ReadDir(".");
  if (!entries) return {};
  std::string text;
  bool first = true;
  for (const embed::Entry& entry : *entries) {
    if (entry.is_dir || !entry.name.ends_with(".md")) continue;
    Result<std::string_view> page = tree.ReadFile(entry.name);
    if (!page) continue;
    // A flag rather than text.empty(): an empty first page still counts, so the next page gets its
    // separator.
    if (!first) text += "\n\n";
    first = false;
    text += TrimSpace(*page);
  }
  return ReplaceVars(text, schemas_dir, lock_file_path);
}

std::string ReplaceVars(std::string_view text, std::string_view schemas_dir, std::string_view lock_file_path) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with(kSchemasDirVar)) {
      out += schemas_dir;
      pos += kSchemasDirVar.size();
    } else if (rest.starts_with(kLockFilePathVar)) {
      out += lock_file_path;
      pos += kLockFilePathVar.size();
    } else {
      // Advances a single byte, so text such as "{{.Other}}" is copied unchanged.
      out += text[pos++];
    }
  }
  return out;
}

}  // namespace plivex::stubs
