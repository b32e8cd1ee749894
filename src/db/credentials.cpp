#include "db/credentials.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/unicode.h"

namespace plivex::db {
namespace {

// A line longer than this, with its line end, is refused as the file's
// readers always have.
constexpr std::size_t kMaxLine = 65536;
// A file of a few hundred connections is a fraction of this.
constexpr std::size_t kMaxFile = std::size_t{1} << 20;

constexpr std::array<std::string_view, 5> kFields = {"HOST", "PORT", "USER", "PASS", "NAME"};
// The same fields as a save request names them.
constexpr std::array<std::string_view, 5> kFieldNames = {"host", "port", "user", "pass", "dbname"};

std::string& FieldOf(ConnCredentials& credentials, std::string_view field) {
  if (field == "HOST") return credentials.host;
  if (field == "PORT") return credentials.port;
  if (field == "USER") return credentials.user;
  if (field == "PASS") return credentials.pass;
  return credentials.dbname;
}

// The file's lines without their line ends (a "\r" before "\n" dropped);
// none for a missing file. Only a regular file inside the directory is
// read: a link to a file elsewhere (another program's secrets) is refused,
// so that a save never copies its lines into the project.
Result<std::vector<std::string>> ReadLines(std::string_view dir) {
  const std::string path = Join({dir, kCredentialsFile});
  Result<std::string> text = ReadFileInside(dir.empty() ? "." : dir, path, kMaxFile);
  if (!text) {
    if (text.error().kind() == ErrorKind::kNotFound) return std::vector<std::string>{};
    return Fail(text.error());
  }
  std::vector<std::string> lines;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.size() + (end == std::string_view::npos ? 0 : 1) > kMaxLine) {
      return Fail(Error("reading " + path + ": line too long"));
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

std::string Prefix(std::string_view connection) { return "DB_" + ToUpper(connection) + "_"; }

struct Line {
  std::string_view key;
  std::string_view value;
};

// A line as the file is read: trimmed at both ends, then split at its
// first "="; nothing for a comment, a blank line or a line without "=".
std::optional<Line> ReadLine(std::string_view raw) {
  const std::string_view line = TrimSpace(raw);
  if (line.empty() || line.front() == '#') return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Line{.key = line.substr(0, equals), .value = line.substr(equals + 1)};
}

}  // namespace

Result<CredentialSet> LoadCredentials(std::string_view dir) {
  Result<std::vector<std::string>> lines = ReadLines(dir);
  if (!lines) return Fail(lines.error());
  CredentialSet set;
  for (const std::string& raw : *lines) {
    const std::optional<Line> line = ReadLine(raw);
    if (!line) continue;
    const std::string_view key = line->key;
    if (!key.starts_with("DB_")) continue;
    const std::string_view rest = key.substr(3);
    for (std::string_view field : kFields) {
      if (rest.size() <= field.size() + 1 || !rest.ends_with(field) || rest[rest.size() - field.size() - 1] != '_') {
        continue;
      }
      const std::string_view name = rest.substr(0, rest.size() - field.size() - 1);
      FieldOf(set[ToLower(name)], field) = std::string(line->value);
      break;
    }
  }
  return set;
}

ConnCredentials CredentialsOf(const CredentialSet& set, std::string_view connection) {
  auto it = set.find(ToLower(connection));
  return it == set.end() ? ConnCredentials{} : it->second;
}

Status SaveCredentials(std::string_view dir, std::string_view connection, const CredentialsUpdate& update) {
  for (std::string_view value : {std::string_view(update.host), std::string_view(update.port),
                                 std::string_view(update.user), update.pass ? std::string_view(*update.pass) : std::string_view(),
                                 std::string_view(update.dbname)}) {
    if (value.find_first_of("\r\n") != std::string_view::npos) {
      return Fail("credential values cannot hold line breaks", ErrorKind::kInvalid);
    }
  }
  // A file that cannot be read is no fault of the values given (kind
  // kInvalid is kept for those).
  Result<std::vector<std::string>> lines = ReadLines(dir);
  if (!lines) return Fail(Error::Wrap("reading credentials", lines.error()));
  const std::string prefix = Prefix(connection);
  std::string stored_pass;
  std::string text;
  for (const std::string& line : *lines) {
    const std::string_view trimmed = TrimSpace(line);
    bool own = false;
    if (trimmed.starts_with(prefix)) {
      const std::string_view rest = trimmed.substr(prefix.size());
      for (std::string_view field : kFields) {
        if (rest.size() > field.size() && rest.starts_with(field) && rest[field.size()] == '=') {
          own = true;
          if (field == "PASS") stored_pass = std::string(rest.substr(field.size() + 1));
        }
      }
    }
    if (!own) text.append(line).append("\n");
  }
  const std::string_view values[] = {update.host, update.port, update.user,
                                     update.pass ? std::string_view(*update.pass) : std::string_view(stored_pass),
                                     update.dbname};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const std::size_t start = text.size();
    text.append(prefix).append(kFields[i]).append("=").append(values[i]);
    // The file has no quoting: white space that reading the line would
    // trim off is refused rather than lost.
    const std::optional<Line> read_back = ReadLine(std::string_view(text).substr(start));
    if (!read_back || read_back->value != values[i]) {
      return Fail(fmt::format("credential {} ends in white space, which the credentials file does not keep",
                              Quote(kFieldNames[i])),
                  ErrorKind::kInvalid);
    }
    text.append("\n");
  }
  return AtomicWriteFile(Join({dir, kCredentialsFile}), text,
                         {.mode = 0600, .temp_pattern = ".env.plivex.tmp-*", .temp_name = ".env.plivex.tmp"});
}

}  // namespace plivex::db
