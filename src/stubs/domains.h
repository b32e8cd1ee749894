#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "embed/embed.h"

// The business-domain knowledge packs built into the program: one directory
// per pack below the domains tree, each with the pages of DomainPages().
// Assistants fetch a pack by name or let a free-text feature description pick
// one by keyword score. Directories whose name begins with "_" hold authoring
// material and are not packs.
//
// Every function takes the tree to read, the shipped one by default, and
// reads it afresh on each call; all are thread-safe.

namespace plivex::stubs {

// The shipped domains tree (paths such as "chat/README.md").
const embed::Tree& DomainTree();

// The page names of a pack in the order a pack is served; each is stored
// with ".md" appended.
std::span<const std::string_view> DomainPages();

// The pack names in byte order; empty when the tree cannot be listed.
std::vector<std::string> DomainNames(const embed::Tree& tree = DomainTree());

// The whole pack as one text: each page trimmed of white space, the pages
// after the README each preceded by "\n\n"; a page that cannot be read is
// skipped. Empty when `name` is not exactly one of DomainNames().
std::string Domain(std::string_view name, const embed::Tree& tree = DomainTree());

// The pack's README trimmed of white space; empty when there is none.
std::string DomainReadme(std::string_view name, const embed::Tree& tree = DomainTree());

struct DomainMatch {
  std::string name;  // empty when nothing matched
  int score = 0;

  friend bool operator==(const DomainMatch&, const DomainMatch&) = default;
};

// The pack that scores highest against the feature text; the first in name
// order wins a tie. A blank text or a best score of 0 is no match.
DomainMatch MatchDomain(std::string_view feature, const embed::Tree& tree = DomainTree());

// 10 when the lower-cased feature text contains the pack name, plus 2 for
// every keyword occurrence of the lower-cased README that KeywordHit finds.
int ScoreDomainMatch(std::string_view feature, std::string_view pack, std::string_view readme);

// Whether the keyword occurs in the text between ASCII word boundaries.
bool KeywordHit(std::string_view feature, std::string_view keyword);

// Every back-quoted span of the text, trimmed and lower-cased, in text order
// and as often as it occurs; spans of one byte or holding a line break are
// dropped, and a back-quote without a partner ends the scan.
std::vector<std::string> ExtractKeywords(std::string_view text);

}  // namespace plivex::stubs
