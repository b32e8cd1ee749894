/*
 * Checks the Go naming functions against exact expected output, mostly from tables of input and
 * result that include empty names, leading digits and letters outside ASCII. The scope test works
 * differently: its claims share one scope, so each expectation depends on the claims before it.
 */
#include "generator/golang/names.h"

#include <gtest/gtest.h>

namespace plivex::generator::golang {
namespace {

// Both views point at string literals, which live as long as the program.
struct Case {
  std::string_view in;
  std::string_view want;
};

// "userID" and "authorId" both end in "ID" because initialisms are looked up after the name is
// split into lower-case words.
TEST(ToGoFieldName, InitialismsAndWordBreaks) {
  const Case cases[] = {
      {"title", "Title"},
      {"authorId", "AuthorID"},
      {"avatarUrl", "AvatarURL"},
      {"ipAddress", "IPAddress"},
      {"userID", "UserID"},
      {"User_ProfileId", "UserProfileID"},
      {"oauth2Token", "Oauth2Token"},
      {"_note", "Note"},
      {"settingsJson", "SettingsJSON"},
      {"externalUuid", "ExternalUUID"},
      {"", ""},
      // Runes Go does not allow in identifiers break words.
      {"first-name", "FirstName"},
      {"price.net", "PriceNet"},
      {"a b", "AB"},
      {"__", ""},
      // Names that would not be exported get a prefix.
      {"2fa", "X2fa"},
      {"名前", "X名前"},
      {"émail", "Émail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToGoFieldName(c.in), c.want);
  }
}

// The prefix also keeps "type" and "string" apart from Go's keywords and predeclared names, which
// are all lower-case.
TEST(GoTypeName, KeepsExportedNamesAndRepairsOthers) {
  const Case cases[] = {
      {"OrderStatus", "OrderStatus"},
      {"User_Profile", "User_Profile"},
      {"Ärger", "Ärger"},
      {"User.v2", "UserV2"},
      {"2fa", "X2fa"},
      {"string", "Xstring"},
      {"type", "Xtype"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(GoTypeName(c.in), c.want);
  }
}

// "inProgress" stays one word, as enum values are not converted to snake case before they are
// split.
TEST(EnumValueWord, SplitsAndCasesWords) {
  const Case cases[] = {
      {"active", "Active"},
      {"in_progress", "InProgress"},
      {"IN-PROGRESS", "InProgress"},
      {"in progress", "InProgress"},
      {"inProgress", "Inprogress"},
      {"2fa", "2fa"},
      {"__-", ""},
      {"", ""},
      {"a.b", "AB"},
      {"it's", "ItS"},
      {"größe", "Größe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EnumValueWord(c.in), c.want);
  }
}

// "OAuthToken" yields O, A and T, while "order_item" has no capital and is used whole.
TEST(DeriveAlias, CapitalsOrWholeName) {
  const Case cases[] = {
      {"UserProfile", "up"}, {"OAuthToken", "oat"}, {"Invoice", "i"}, {"order_item", "order_item"},
      {"PostTranslation", "pt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DeriveAlias(c.in), c.want);
  }
}

TEST(ToLowerFirst, LowersOneRune) {
  EXPECT_EQ(ToLowerFirst("OrderStatus"), "orderStatus");
  EXPECT_EQ(ToLowerFirst("Ärger"), "ärger");
  EXPECT_EQ(ToLowerFirst(""), "");
}

TEST(IdentifierScope, LaterClaimsGetTheFirstFreeNumber) {
  IdentifierScope scope;
  EXPECT_EQ(scope.Claim("ID"), "ID");
  EXPECT_EQ(scope.Claim("ID"), "ID2");
  EXPECT_EQ(scope.Claim("ID2"), "ID22");
  EXPECT_EQ(scope.Claim("ID"), "ID3");
  // The empty name takes "X" itself, so the explicit "X" that follows is the second claimant.
  EXPECT_EQ(scope.Claim(""), "X");
  EXPECT_EQ(scope.Claim("X"), "X2");
}

}  // namespace
}  // namespace plivex::generator::golang
