// Checks the shipped domain packs: their structure, which the matcher and the
// pack listings read, and that realistic feature descriptions reach the
// right pack.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "stubs/domains.h"

namespace plivex::stubs {
namespace {

// Kept in byte order because it is compared with the sorted DomainNames(). A hyphen sorts before
// letters, so "car-rental" precedes "carsharing".
const std::vector<std::string> kPacks = {
    "accounting",        "authorization",         "auto-garage",          "car-rental",
    "carsharing",        "chat",                  "crm",                  "cross-border-commerce",
    "ecommerce",         "homestay-management",   "hotel-management",     "hr-management",
    "logistics",         "manufacturing",         "marketing",            "motorcycle-rental",
    "multi-tenancy",     "restaurant",            "restaurant-chain",     "ride-hailing",
    "sales-management",  "talent-management",     "task-management",      "time-attendance",
    "warehouse-management",
};

// A decimal thousand: the limits below are in bytes, so 42 * kKB is 42000.
constexpr std::size_t kKB = 1000;

// Splits at "\n" and drops the break itself. "a\n\nb" gives "a", "" and "b", while "a\n" gives
// just "a", as a final break starts no new line. The results are views into the text, which must
// outlive them.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // On the last line without a break, end is npos and substr takes all that is left.
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A page that cannot be read comes back as an empty view, so callers need one check for both a
// missing and an empty page.
std::string_view Page(std::string_view pack, std::string_view page) {
  Result<std::string_view> data = DomainTree().ReadFile(std::string(pack) + "/" + std::string(page) + ".md");
  return data ? *data : std::string_view{};
}

// The front matter's keys in order, or a description of what is wrong.
std::vector<std::string> FrontMatterKeys(const std::vector<std::string_view>& lines, std::size_t& end) {
  // Problems are added to the list as marker texts instead of being reported here, so the caller's
  // one comparison with the wanted keys fails and prints them.
  std::vector<std::string> keys;
  // This return leaves `end` as the caller set it; otherwise it becomes the index of the closing
  // "---", or lines.size() when there is none.
  if (lines.empty() || lines[0] != "---") return {"<no front matter>"};
  for (end = 1; end < lines.size() && lines[end] != "---"; ++end) {
    std::size_t colon = lines[end].find(':');
    // The key is taken untrimmed up to the first colon: "name: chat" gives "name", and an indented
    // line gives a key with its blanks, which matches no wanted key.
    keys.emplace_back(colon == std::string_view::npos ? "<line without key>" : lines[end].substr(0, colon));
  }
  if (end == lines.size()) keys.emplace_back("<unterminated>");
  return keys;
}

// Looks only between the two "---" lines, so `end` must come from FrontMatterKeys. A missing key
// and a key without a value both give an empty view.
std::string_view FrontMatterValue(const std::vector<std::string_view>& lines, std::size_t end, std::string_view key) {
  for (std::size_t i = 1; i < end; ++i) {
    // The colon is part of the prefix, so the key "name" does not match a longer key that starts
    // the same way. For "name: chat" the text after byte 5 is trimmed to "chat". The first
    // matching line wins.
    if (lines[i].starts_with(std::string(key) + ":")) return TrimSpace(lines[i].substr(key.size() + 1));
  }
  return {};
}

// Splits a one-line list: "[crm, chat]" gives "crm" and "chat". A value not in brackets gives no
// items, and neither does "[]". Quotes and nested lists get no special treatment.
std::vector<std::string> FlowList(std::string_view value) {
  std::vector<std::string> items;
  if (!value.starts_with('[') || !value.ends_with(']')) return items;
  // Passing both bracket checks takes at least two bytes, so the subtraction cannot wrap.
  value = value.substr(1, value.size() - 2);
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    items.emplace_back(TrimSpace(value.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    // After a trailing comma nothing is left and the loop ends, so "[a,]" gives one item and no
    // empty second one.
    value.remove_prefix(comma + 1);
  }
  return items;
}

TEST(PacksTest, TheTwentyFivePacksShipWithFivePagesEach) {
  // The whole list is compared, so a pack folder that is not listed above fails just like a listed
  // one that is gone.
  EXPECT_EQ(DomainNames(), kPacks);
  for (const std::string& pack : kPacks) {
    SCOPED_TRACE(pack);
    std::size_t total = 0;
    for (std::string_view page : DomainPages()) {
      std::string_view text = Page(pack, page);
      EXPECT_FALSE(TrimSpace(text).empty()) << page << ".md is missing or empty";
      total += text.size();
    }
    // The five pages together must hold 42000 to 103000 bytes, and the README alone 13000 to
    // 25000. These are bytes, not characters, so accented or Asian text counts for more.
    EXPECT_GE(total, 42 * kKB);
    EXPECT_LE(total, 103 * kKB);
    std::size_t readme = Page(pack, "README").size();
    EXPECT_GE(readme, 13 * kKB);
    EXPECT_LE(readme, 25 * kKB);
  }
  // The underscore keeps this folder out of DomainNames(), but its files are still in the tree and
  // can be read by path.
  EXPECT_TRUE(DomainTree().ReadFile("_shared/SPEC.md").has_value());
  EXPECT_TRUE(DomainTree().ReadFile("_shared/glossary.md").has_value());
}

TEST(PacksTest, ReadmesFollowTheRoutingCardLayout) {
  // Order counts as well as presence: the keys, the sections and the regions are each compared as
  // whole lists.
  const std::vector<std::string> want_keys = {"name",    "description", "applies_when", "not_applies_when", "keywords",
                                              "related", "regions",     "maturity",     "format_version"};
  const std::vector<std::string> want_sections = {
      "## Use this pack when",        "## Do NOT use this pack when", "## Baseline reference products",
      "## What falls under this domain", "## Feature keywords",        "## The opinionated defaults",
      "## Regional reference models", "## When to escalate",
  };
  const std::vector<std::string> want_regions = {"### Vietnam", "### Japan", "### United States", "### China"};
  const std::set<std::string> pack_set(kPacks.begin(), kPacks.end());

  for (const std::string& pack : kPacks) {
    SCOPED_TRACE(pack);
    std::string_view readme = Page(pack, "README");
    std::vector<std::string_view> lines = Lines(readme);
    std::size_t end = 0;
    // This must stop the test, since everything below starts from `end`, which marks the closing
    // line only when the front matter is well formed.
    ASSERT_EQ(FrontMatterKeys(lines, end), want_keys);
    EXPECT_EQ(FrontMatterValue(lines, end, "name"), pack);
    for (const std::string& related : FlowList(FrontMatterValue(lines, end, "related"))) {
      // A related pack has to be one that ships, and not the pack itself. An empty list passes.
      EXPECT_TRUE(pack_set.contains(related) && related != pack) << "related pack " << related;
    }

    std::vector<std::string> sections, regions;
    std::string section, title;
    int falls_under_bullets = 0;
    // Starts after the closing "---", so the front matter is not taken for body text. Messages
    // print i + 1 to give line numbers that count from 1.
    for (std::size_t i = end + 1; i < lines.size(); ++i) {
      std::string_view line = lines[i];
      EXPECT_FALSE(TrimSpace(line).starts_with("Baseline:") || TrimSpace(line).starts_with("**Baseline:**"))
          << "line " << i + 1 << " would be read as the pack's baseline";
      // The blank after the hash signs keeps the levels apart: "## x" does not start with "# ". A
      // title counts only before the first section.
      if (line.starts_with("# ") && title.empty() && sections.empty()) title = line;
      // Records the heading and also makes it the current section, which the checks below depend
      // on, so this line has to run before them.
      if (line.starts_with("## ")) section = sections.emplace_back(line);
      // Third-level headings elsewhere are allowed and ignored; only those of the regional section
      // are collected.
      if (line.starts_with("### ") && section == "## Regional reference models") regions.emplace_back(line);
      // The trimmed line is tested so that an indented bullet is noticed at all; "  - x" is
      // counted here and then fails the check for a bullet at the line start.
      if (section == "## What falls under this domain" && TrimSpace(line).starts_with("- ")) {
        ++falls_under_bullets;
        EXPECT_TRUE(line.starts_with("- ")) << "nested bullet on line " << i + 1;
      }
      // ExtractKeywords scans the whole README and knows no sections. A quoted word elsewhere
      // would become a keyword worth 2 points, and a single stray back-quote would pair with the
      // next one and shift every span after it.
      if (section != "## Feature keywords") {
        EXPECT_EQ(line.find('`'), std::string_view::npos)
            << "back-quote outside the keyword section, line " << i + 1 << ": " << line;
      }
    }
    EXPECT_FALSE(title.empty()) << "no title before the first section";
    EXPECT_EQ(sections, want_sections);
    EXPECT_EQ(regions, want_regions);
    EXPECT_GE(falls_under_bullets, 5);

    // The same function feeds MatchDomain, so the list checked here is made the way the matcher
    // makes it.
    std::vector<std::string> keywords = ExtractKeywords(readme);
    EXPECT_GE(keywords.size(), 20u);
    // Every copy of a keyword scores 2, so one listed twice would bring 4 for a single word. Spans
    // are lower-cased on extraction, so `DM` and `dm` count as the same keyword.
    std::set<std::string> distinct(keywords.begin(), keywords.end());
    EXPECT_EQ(distinct.size(), keywords.size()) << "a keyword listed twice weighs double";
  }
}

TEST(PacksTest, NoKeywordBelongsToTwoPacks) {
  // Maps each keyword to the first pack that lists it. A shared keyword would give both packs the
  // same 2 points and leave the choice to the other keywords or to name order.
  std::map<std::string, std::string> owner;
  for (const std::string& pack : kPacks) {
    for (const std::string& keyword : ExtractKeywords(Page(pack, "README"))) {
      // emplace keeps an entry that is already there, so on a clash it->second is still the
      // earlier pack, and the message can name both.
      auto [it, inserted] = owner.emplace(keyword, pack);
      // A repeat within one pack passes here; the layout test reports it.
      EXPECT_TRUE(inserted || it->second == pack) << "`" << keyword << "` in " << it->second << " and " << pack;
    }
  }
}

TEST(PacksTest, FeatureDescriptionsReachTheirPack) {
  struct Case {
    std::string feature;
    std::string pack;
  };
  // One sentence for each pack, in the order of kPacks. A new pack needs its own line here, as
  // nothing compares this table with that list.
  const Case cases[] = {
      {"Post journal entries to the general ledger and produce a trial balance", "accounting"},
      {"Role-based access control with permissions granted to roles and per-record policies", "authorization"},
      {"Repair orders for a car repair shop with mechanics, parts and labour lines", "auto-garage"},
      {"Customers reserve a rental car at an airport branch, sign the rental agreement and pay a security deposit "
       "at pickup",
       "car-rental"},
      {"Unlock a shared car from the phone, bill per-minute and end the trip inside the home zone", "carsharing"},
      {"Send a DM to a user and show unread counts with read receipts", "chat"},
      {"Track leads and contacts, log calls and emails, and move deals through the pipeline", "crm"},
      {"Sell to overseas buyers with customs declarations, HS codes and landed cost shown at checkout",
       "cross-border-commerce"},
      {"Online store with a shopping cart, product variants, coupon codes and guest checkout", "ecommerce"},
      {"Hosts publish a homestay listing with house rules and a nightly rate, and guests request to stay",
       "homestay-management"},
      {"Front desk check-in, room assignment, housekeeping status and the guest folio for a hotel",
       "hotel-management"},
      {"Employee records with employment contracts, departments and monthly payroll runs", "hr-management"},
      {"Create shipments, print waybills, track parcels with each carrier and capture proof of delivery",
       "logistics"},
      {"Bill of materials, work orders and production routing for the shop floor", "manufacturing"},
      {"Email campaigns to audience segments with UTM tracking and unsubscribe handling", "marketing"},
      {"Rent scooters and motorbikes by the day with helmet hand-over and licence checks", "motorcycle-rental"},
      {"Isolate each tenant's data with per-tenant subdomains and plan limits", "multi-tenancy"},
      {"Waiters send table orders to the kitchen display, then split the bill and add a tip", "restaurant"},
      {"Central menu management across franchise outlets supplied by a commissary kitchen", "restaurant-chain"},
      {"Match riders with nearby drivers, apply surge pricing and show live trip tracking", "ride-hailing"},
      {"Sales reps build quotes, convert them to sales orders and earn commission against quota",
       "sales-management"},
      {"Job openings with candidate applications, interview scorecards and offer letters", "talent-management"},
      {"Add task-management with a kanban board, subtasks and due dates for each project", "task-management"},
      {"Staff clock in and out, shift schedules, overtime rules and leave requests", "time-attendance"},
      {"Receiving, putaway to bin locations, pick lists and cycle counts in the warehouse",
       "warehouse-management"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature);
    // The sentences can keep their capitals because MatchDomain lower-cases the text, so "DM" hits
    // `dm`. The minimum of 6 below equals three keyword hits at 2 points each; a sentence that
    // contains the pack name as written, such as "task-management", has 10 from that alone.
    DomainMatch match = MatchDomain(c.feature);
    EXPECT_EQ(match.name, c.pack) << "score " << match.score;
    // Several keywords, not one lucky word, should carry the choice.
    EXPECT_GE(match.score, 6);
  }
}

// Descriptions written apart from the keyword lists, in the words of tickets:
// a guard against keywords that fit only the sentences above.
TEST(PacksTest, EverydayTicketWordingReachesThePack) {
  struct Case {
    std::string feature;
    std::string pack;
  };
  // A pack may have several sentences or none, in any order, since each one is matched on its own
  // against all packs.
  const Case cases[] = {
      {"Add a messaging feature so members can talk in group chats with typing indicators", "chat"},
      {"Users can message each other privately and see when the other person is online", "chat"},
      {"Let teams create projects, assign tasks to members and track progress on a board", "task-management"},
      {"Recurring to-do items with reminders and checklists", "task-management"},
      {"Issue invoices, record supplier bills and reconcile the bank statement", "accounting"},
      {"Month-end close with accruals and a balance sheet", "accounting"},
      {"Admins can grant users fine-grained permissions on each document", "authorization"},
      {"Approve access requests and review who has access every quarter", "authorization"},
      {"Service advisors create estimates, customers approve them by SMS, technicians log labour time", "auto-garage"},
      {"Rent cars by the day with mileage limits, fuel policy and damage inspection at return", "car-rental"},
      {"Sales team logs every interaction with a company and its people, with follow-up reminders", "crm"},
      {"Show prices in the buyer's currency and calculate import taxes for international shipping",
       "cross-border-commerce"},
      {"Customers browse a catalog, add items to a cart and pay online; we need wishlists and abandoned cart emails",
       "ecommerce"},
      {"A platform where locals rent out rooms in their house to travelers, with calendar sync to Airbnb",
       "homestay-management"},
      {"Hotel property management: room types, rates, check-in and check-out, night audit", "hotel-management"},
      {"Onboard new hires, keep their personal files and contracts, and run payroll", "hr-management"},
      {"Dispatch delivery trucks, plan routes, and let customers track their parcel", "logistics"},
      {"Plan production with MRP and track lot numbers on the factory floor", "manufacturing"},
      {"Build a landing page, run A/B tests and attribute conversions to campaigns", "marketing"},
      {"Tourists rent a motorbike for a week in Hanoi, leaving a passport as deposit", "motorcycle-rental"},
      {"Our SaaS serves many companies; each company's data must be separated and each has its own admins",
       "multi-tenancy"},
      {"A QR code at each table lets diners order and pay from their phone", "restaurant"},
      {"Head office sets prices for 50 franchise stores and compares their food cost", "restaurant-chain"},
      {"Passengers request a ride, a driver accepts, and the fare is calculated by distance and time", "ride-hailing"},
      {"Sales managers set quarterly targets per rep and forecast revenue by territory", "sales-management"},
      {"Recruiters post jobs, screen resumes and schedule interviews with hiring managers", "talent-management"},
      {"Annual performance reviews with goals, 360 feedback and succession plans", "talent-management"},
      {"Track stock levels per location, transfer goods between warehouses and do stocktakes", "warehouse-management"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature);
    // No minimum score is asked for here. Even one hit, worth 2, is enough as long as no other
    // pack scores higher and none earlier in name order scores the same.
    EXPECT_EQ(MatchDomain(c.feature).name, c.pack);
  }
}

TEST(PacksTest, PackNameInTheFeatureEarnsTheBonusOnlyAsWritten) {
  // ScoreDomainMatch does not lower-case the feature, unlike MatchDomain, so the features passed
  // to it directly are written in lower case.
  std::string readme = ToLower(DomainReadme("task-management"));
  // At least 10 rather than exactly 10, because keywords of the README may add to the name bonus.
  EXPECT_GE(ScoreDomainMatch("add task-management to the app", "task-management", readme), 10);
  // The empty README leaves no keywords, so only the name could score, and "task management" with
  // a blank does not contain "task-management".
  EXPECT_EQ(ScoreDomainMatch("add task management to the app", "task-management", ""), 0);
  // Without the hyphen there is no bonus, so the pack has to win on its keywords.
  EXPECT_EQ(MatchDomain("add task management with kanban boards").name, "task-management");
  EXPECT_EQ(MatchDomain("Send a DM to a user").name, "chat");
  // "admin" contains "dm", but not as a whole word, so it must not lead to chat. Another pack, or
  // no match at all, would be accepted.
  EXPECT_NE(MatchDomain("Open the admin screen").name, "chat");
}

}  // namespace
}  // namespace plivex::stubs
