#include "stubs/domains.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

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

// The whole-word pattern of a keyword, compiled once: matching a feature text
// against every pack compiles each keyword of every README otherwise, which
// is most of the time a match takes. Empty when the keyword is no valid
// pattern (it never hits). The keywords come from the packs, so the cache
// stays small; it is emptied should a caller feed it a flood of others.
std::optional<Regex> KeywordPattern(std::string_view keyword) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::optional<Regex>> patterns;
  constexpr std::size_t kMaxPatterns = 4096;
  {
    std::lock_guard lock(mutex);
    auto it = patterns.find(std::string(keyword));
    if (it != patterns.end()) return it->second;
  }
  Result<Regex> compiled = Regex::Compile(fmt::format("\\b{}\\b", QuoteMeta(keyword)));
  std::optional<Regex> pattern;
  if (compiled) pattern = std::move(*compiled);
  std::lock_guard lock(mutex);
  if (patterns.size() >= kMaxPatterns) patterns.clear();
  patterns.emplace(std::string(keyword), pattern);
  return pattern;
}

// What matching needs of a pack README, from its bytes as the tree holds
// them: whether it is blank, and its keywords from the lower-cased text.
// Lower-casing every README on every match is the other large cost, so the
// result is kept per README text (the packs are few and do not change).
struct ReadmeKeywords {
  bool blank = true;
  std::vector<std::string> keywords;
};

std::shared_ptr<const ReadmeKeywords> KeywordsOfReadme(std::string_view raw) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const ReadmeKeywords>> readmes;
  constexpr std::size_t kMaxReadmes = 1024;
  {
    std::lock_guard lock(mutex);
    auto it = readmes.find(std::string(raw));
    if (it != readmes.end()) return it->second;
  }
  auto entry = std::make_shared<ReadmeKeywords>();
  std::string_view readme = TrimSpace(raw);
  entry->blank = readme.empty();
  if (!entry->blank) entry->keywords = ExtractKeywords(ToLower(readme));
  std::lock_guard lock(mutex);
  if (readmes.size() >= kMaxReadmes) readmes.clear();
  readmes.emplace(std::string(raw), entry);
  return entry;
}

// The score of ScoreDomainMatch, given the README's keywords.
int ScoreKeywords(std::string_view feature, std::string_view pack, const std::vector<std::string>& keywords) {
  int score = feature.find(pack) != std::string_view::npos ? 10 : 0;
  for (const std::string& keyword : keywords) {
    if (KeywordHit(feature, keyword)) score += 2;
  }
  return score;
}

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
    Result<std::string_view> data = tree.ReadFile(PagePath(name, "README"));
    if (!data) continue;
    std::shared_ptr<const ReadmeKeywords> readme = KeywordsOfReadme(*data);
    if (readme->blank) continue;
    int score = ScoreKeywords(lowered, name, readme->keywords);
    if (score > best.score) best = {name, score};
  }
  return best;
}

int ScoreDomainMatch(std::string_view feature, std::string_view pack, std::string_view readme) {
  return ScoreKeywords(feature, pack, ExtractKeywords(readme));
}

bool KeywordHit(std::string_view feature, std::string_view keyword) {
  std::optional<Regex> re = KeywordPattern(keyword);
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
