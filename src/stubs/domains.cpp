#include "stubs/domains.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/regex.h"
#include "base/unicode.h"
#include "embedded/domains.h"

namespace plivex::stubs {
namespace {

constexpr std::array<std::string_view, 5> kDomainPages = {"README", "entities", "patterns", "failure-modes", "ux"};

// Escapes the characters that are special in a regular expression.
std::string QuoteMeta(std::string_view text) {
  constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string PagePath(std::string_view name, std::string_view page) { return fmt::format("{}/{}.md", name, page); }

}  // namespace

const embed::Tree& DomainTree() { return embedded::domains(); }

std::span<const std::string_view> DomainPages() { return kDomainPages; }

std::vector<std::string> DomainNames(const embed::Tree& tree) {
  std::vector<std::string> names;
  Result<std::vector<embed::Entry>> entries = tree.ReadDir(".");
  if (!entries) return names;
  for (const embed::Entry& entry : *entries) {
    if (entry.is_dir && !entry.name.starts_with('_')) names.push_back(entry.name);
  }
  std::ranges::sort(names);
  return names;
}

std::string Domain(std::string_view name, const embed::Tree& tree) {
  std::vector<std::string> names = DomainNames(tree);
  if (std::ranges::find(names, name) == names.end()) return {};
  std::string text;
  for (std::string_view page : kDomainPages) {
    Result<std::string_view> data = tree.ReadFile(PagePath(name, page));
    if (!data) continue;
    if (page != kDomainPages.front()) text += "\n\n";
    text += TrimSpace(*data);
  }
  return text;
}

std::string DomainReadme(std::string_view name, const embed::Tree& tree) {
  Result<std::string_view> data = tree.ReadFile(PagePath(name, "README"));
  if (!data) return {};
  return std::string(TrimSpace(*data));
}

DomainMatch MatchDomain(std::string_view feature, const embed::Tree& tree) {
  std::string lowered = ToLower(feature);
  if (TrimSpace(lowered).empty()) return {};
  DomainMatch best;
  for (const std::string& name : DomainNames(tree)) {
    std::string readme = DomainReadme(name, tree);
    if (readme.empty()) continue;
    int score = ScoreDomainMatch(lowered, name, ToLower(readme));
    if (score > best.score) best = {name, score};
  }
  return best;
}

int ScoreDomainMatch(std::string_view feature, std::string_view pack, std::string_view readme) {
  int score = feature.find(pack) != std::string_view::npos ? 10 : 0;
  for (const std::string& keyword : ExtractKeywords(readme)) {
    if (KeywordHit(feature, keyword)) score += 2;
  }
  return score;
}

bool KeywordHit(std::string_view feature, std::string_view keyword) {
  Result<Regex> re = Regex::Compile(fmt::format("\\b{}\\b", QuoteMeta(keyword)));
  return re && re->PartialMatch(feature);
}

std::vector<std::string> ExtractKeywords(std::string_view text) {
  std::vector<std::string> keywords;
  for (;;) {
    std::size_t open = text.find('`');
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('`', open + 1);
    if (close == std::string_view::npos) break;
    std::string_view span = TrimSpace(text.substr(open + 1, close - open - 1));
    if (span.size() > 1 && span.find('\n') == std::string_view::npos) keywords.push_back(ToLower(span));
    text.remove_prefix(close + 1);
  }
  return keywords;
}

}  // namespace plivex::stubs
