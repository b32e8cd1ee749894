#pragma once

// Go identifiers made from schema, property and value names.
//
// Every identifier the Go target writes is a valid, exported Go identifier:
// runes that Go does not allow in an identifier (anything but letters,
// digits and "_") act as word breaks, letters of every script are kept, and
// a name that would not start with an upper-case letter (a digit, a letter
// without case, nothing at all) gets the prefix "X". Exported names are
// never keywords or predeclared identifiers. Names that still clash within
// one scope (the fields of a struct, the declarations of an enum file) are
// told apart by IdentifierScope.

#include <set>
#include <string>
#include <string_view>

namespace plivex::generator::golang {

// The exported field name of a property or column name: ToSnakeCase, split
// at "_", each word with its first rune upper-cased, except the words id,
// url, uuid, json and ip, which become ID, URL, UUID, JSON and IP
// ("authorId" → "AuthorID", "_note" → "Note", "oauth2Token" →
// "Oauth2Token"). A name with no letter or digit gives "".
std::string ToGoFieldName(std::string_view name);

// The Go type name of a schema: the name itself when it is already an
// exported identifier ("OrderStatus"), else repaired as described above
// ("User.v2" → "UserV2", "2fa" → "X2fa").
std::string GoTypeName(std::string_view schema_name);

// The suffix of an enum value's constant: words split at runs of "_", "-",
// blanks and any other rune Go does not allow in an identifier, each word's
// first rune upper-cased and the rest lower-cased ("in_progress" →
// "InProgress", "inProgress" → "Inprogress"). "" when no word remains.
std::string EnumValueWord(std::string_view value);

// The text with its first rune lower-cased.
std::string ToLowerFirst(std::string_view text);

// The default Bun table alias: the upper-case ASCII letters of the name,
// lower-cased, in order ("UserProfile" → "up"); the whole name lower-cased
// when it has none.
std::string DeriveAlias(std::string_view name);

// Whether the text can name a Go package: an identifier (a letter or "_",
// then letters, digits and "_") that is not a keyword or the blank "_".
bool IsGoPackageName(std::string_view name);

// The identifiers declared in one scope. The first claimant of a name keeps
// it; each later one gets the smallest decimal suffix from 2 on that is still
// free ("ID", "ID2", "ID3"); an empty name is claimed as "X". Claims are made
// in output order, so the result is the same on every run.
class IdentifierScope {
 public:
  std::string Claim(std::string name);

 private:
  std::set<std::string, std::less<>> taken_;
};

}  // namespace plivex::generator::golang
