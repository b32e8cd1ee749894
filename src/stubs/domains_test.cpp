#include "stubs/domains.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "embedded/stubs_test_domains.h"

namespace plivex::stubs {
namespace {

// testdata/domains: chat (five pages, keywords dm twice, direct message,
// read receipt), crm (README, entities, ux), same-a and same-b (one keyword
// each, the same), no-readme (entities only) and _shared.
const embed::Tree& Fixture() { return embedded::stubs_test_domains(); }

TEST(DomainsTest, NamesAreTheDirectoriesNotStartingWithUnderscore) {
  EXPECT_EQ(DomainNames(Fixture()), (std::vector<std::string>{"chat", "crm", "no-readme", "same-a", "same-b"}));
}

TEST(DomainsTest, PackJoinsTrimmedPagesInServingOrder) {
  EXPECT_EQ(Domain("chat", Fixture()),
            "---\nname: chat\n---\n# Chat\n\n## Feature keywords\n\n`dm`, `direct message`, `Read Receipt`, `dm`"
            "\n\nChat entities.\n\nChat patterns.\n\nChat failures.\n\nChat screens.");
  // Missing pages are skipped; every page after the README's place still
  // gets its separator.
  EXPECT_EQ(Domain("crm", Fixture()), "# CRM\n\n`lead`, `deal`\n\nCRM entities.\n\nCRM screens.");
  EXPECT_EQ(Domain("no-readme", Fixture()), "\n\nOrphan entities.");
}

TEST(DomainsTest, OnlyExactPackNamesAreFound) {
  for (std::string_view name : {"Chat", " chat", "_shared", "shop", "", "chat/README.md", "../chat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Domain(name, Fixture()), "");
  }
  EXPECT_EQ(DomainReadme("no-readme", Fixture()), "");
  EXPECT_EQ(DomainReadme("crm", Fixture()), "# CRM\n\n`lead`, `deal`");
}

TEST(DomainsTest, ExtractKeywordsTakesEveryBackQuotedSpan) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"`dm` and ` Group Chat ` and `dm`", {"dm", "group chat", "dm"}},
      {"`a` is one byte, `` is empty, `  ` is blank", {}},
      {"`two\nlines` `ok`", {"ok"}},
      {"`closed` `unclosed", {"closed"}},
      {"no quotes at all", {}},
      {"`ÉTÉ`", {"été"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExtractKeywords(c.text), c.want);
  }
}

TEST(DomainsTest, KeywordHitNeedsWholeWords) {
  struct Case {
    std::string feature;
    std::string keyword;
    bool want;
  };
  const Case cases[] = {
      {"send a dm to a user", "dm", true},
      {"the admin panel", "dm", false},
      {"dm", "dm", true},
      {"dm's inbox", "dm", true},
      {"dm_thread", "dm", false},
      {"work orders", "work order", false},
      {"a work order", "work order", true},
      {"e-commerce store", "e-commerce", true},
      {"c++ builds", "c++", false},  // no word boundary after "+" before a blank
      {"use c++x", "c++", true},
      {"a.b", "a.b", true},
      {"axb", "a.b", false},  // the dot is literal
      {"café au lait", "café", false},  // "é" is no ASCII word character, so no boundary follows it
      {"un café", "un caf", true},  // and a boundary lies between "f" and "é"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature + " / " + c.keyword);
    EXPECT_EQ(KeywordHit(c.feature, c.keyword), c.want);
  }
}

TEST(DomainsTest, ScoreCountsNameAndEveryKeywordOccurrence) {
  std::string readme = "`dm`, `direct message`, `read receipt`, `dm`";
  EXPECT_EQ(ScoreDomainMatch("send a dm", "chat", readme), 4);
  EXPECT_EQ(ScoreDomainMatch("a chat with read receipt and dm", "chat", readme), 16);
  EXPECT_EQ(ScoreDomainMatch("chatter", "chat", readme), 10);
  EXPECT_EQ(ScoreDomainMatch("nothing", "chat", readme), 0);
}

TEST(DomainsTest, MatchPicksTheHighestScoreAndTheFirstNameOnATie) {
  struct Case {
    std::string feature;
    DomainMatch want;
  };
  const Case cases[] = {
      {"Send a DM to a user", {"chat", 4}},
      {"Open the admin page", {}},
      {"A CRM deal board", {"crm", 12}},
      {"break the tie", {"same-a", 2}},
      {"same-b and a tie", {"same-b", 12}},
      {"   \n\t", {}},
      {"", {}},
      {"orphan entities", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature);
    EXPECT_EQ(MatchDomain(c.feature, Fixture()), c.want);
  }
}

// Matching remembers what it worked out of a README; two trees that both
// have a "chat" pack, and a README rewritten between calls, must still each
// be scored by the README the tree holds.
TEST(DomainsTest, EachTreeIsScoredByItsOwnReadme) {
  const embed::Tree voice(std::vector<embed::File>{{"chat/README.md", "`call`, `voice note`"}});
  const embed::Tree text(std::vector<embed::File>{{"chat/README.md", "`dm`, `Voice Note`, `dm`"}});
  const embed::Tree blank(std::vector<embed::File>{{"chat/README.md", " \n"}});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(MatchDomain("leave a voice note or a dm", voice), (DomainMatch{"chat", 2}));
    EXPECT_EQ(MatchDomain("leave a voice note or a dm", text), (DomainMatch{"chat", 6}));
    EXPECT_EQ(MatchDomain("a chat with a dm", blank), DomainMatch{});
    EXPECT_EQ(MatchDomain("Send a DM to a user", Fixture()), (DomainMatch{"chat", 4}));
  }
}

}  // namespace
}  // namespace plivex::stubs
