#pragma once
// The credentials file `.env.plivex` beside the configuration file: per
// connection five lines "DB_<NAME>_HOST=", "_PORT=", "_USER=", "_PASS=" and
// "_NAME=" (NAME the connection name in upper case), values unquoted to the
// end of the line. Other lines (comments, blanks, anything else) are kept as
// they are when a connection is saved. The file is replaced atomically and is
// readable by its owner only (0600).

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plivex::db {

inline constexpr std::string_view kCredentialsFile = ".env.plivex";

struct ConnCredentials {
  std::string host = {};
  std::string port = {};
  std::string user = {};
  std::string pass = {};
  std::string dbname = {};
};

// Connection name in lower case → its credentials.
using CredentialSet = std::map<std::string, ConnCredentials, std::less<>>;

// Reads `.env.plivex` of the directory; a missing file is an empty set. A
// file that is no regular file, or whose real path leaves the directory (a
// link leading elsewhere), is an error and is not read; a save then fails
// the same way and writes nothing.
Result<CredentialSet> LoadCredentials(std::string_view dir);

// The credentials stored for the connection (any letter case), or five
// empty texts.
ConnCredentials CredentialsOf(const CredentialSet& set, std::string_view connection);

// What a save stores; without `pass` the stored password is kept.
struct CredentialsUpdate {
  std::string host = {};
  std::string port = {};
  std::string user = {};
  std::optional<std::string> pass = {};
  std::string dbname = {};
};

// Replaces the connection's lines, appending its five new lines at the end.
// A value holding a line break is refused (kind kInvalid): it would end its
// line and start another; so is one ending in white space, which reading
// the line trims off (the message names the field: "credential \"pass\"
// ends in white space, ...").
Status SaveCredentials(std::string_view dir, std::string_view connection, const CredentialsUpdate& update);

}  // namespace plivex::db
