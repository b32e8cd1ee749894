/*
 * Serves the embedded guide as trimmed text: Guide maps one topic to a page of the tree, and
 * GuideAll joins what Guide returns in the order of the topic table. A failed lookup gives empty
 * text, not an error.
 */
#include "stubs/guide.h"

#include <array>

#include "base/unicode.h"
#include "embedded/guide.h"

namespace plivex::stubs {
namespace {

// Keep the count equal to the list: a larger one would add empty topics at the end.
constexpr std::array<std::string_view, 14> kGuideTopics = {
    "overview", "schema-format", "types",  "associations", "compound",           "options",    "migrations",
    "policies", "api",           "audit",  "config",       "codegen-typescript", "codegen-go", "best-practices"};

}  // namespace

const embed::Tree& GuideTree() { return embedded::guide(); }

std::span<const std::string_view> GuideTopics() { return kGuideTopics; }

std::string Guide(std::string_view topic, const embed::Tree& tree) {
  const std::string path = std::string(topic) + ".md";
  if (!embed::ValidPath(path)) return {};
  Result<std::string_view> page = tree.ReadFile(path);
  if (!page) return {};
  return std::string(TrimSpace(*page));
}

std::string GuideAll(const embed::Tree& tree) {
  std::string text;
  for (std::size_t i = 0; i < kGuideTopics.size(); ++i) {
    if (i > 0) text += "\n\n";
    text += Guide(kGuideTopics[i], tree);
  }
  return text;
}

}  // namespace plivex::stubs
