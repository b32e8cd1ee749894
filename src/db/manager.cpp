/*
 * Keeps one pool per connection name, dialled on first use, and holds the helpers that scrub error
 * texts and match names against a list. Connect looks in the map first; on a miss Open checks the
 * configuration, reads the credentials, builds the pool and pings it, and only a pool that
 * answered enters the map. The map is the one state that changes and is guarded by `mu_`, which is
 * not held while a pool is dialled, pinged or closed. Driver errors from a ping pass through
 * SanitizeDBError before they are returned.
 */
#include "db/manager.h"

#include <mutex>

#include <fmt/format.h>

#include "base/format.h"
#include "base/path.h"
#include "base/regex.h"
#include "base/unicode.h"
#include "db/credentials.h"

namespace plivex::db {
namespace {

constexpr std::string_view kRedacted = "[credentials redacted]";

// The first form runs from the user name to the next whitespace, so host and database go with the
// password; the second stops at whitespace, & or ;. Compiled once, at first use.
const Regex& CredentialPattern() {
  static const Regex pattern = *Regex::Compile(R"([a-zA-Z0-9._%-]+:[^@\s]+@[^\s]+|password=[^\s&;]+)");
  return pattern;
}

std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
  // An empty string is found at every position, so the loop would never end. Going on behind the
  // inserted text keeps it from matching its own replacement.
  if (what.empty()) return text;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

}  // namespace

DBManager::DBManager(const config::PlivexConfig& config, std::string project_dir, Settings settings)
    : config_(config), project_dir_(std::move(project_dir)), settings_(settings) {}

DBManager::~DBManager() { Close(); }

Result<std::shared_ptr<Pool>> DBManager::Connect(std::string_view name) {
  if (std::shared_ptr<Pool> pool = GetDB(name)) return pool;
  Result<std::shared_ptr<Pool>> opened = Open(name);
  if (!opened) return opened;
  std::unique_lock lock(mu_);
  auto [it, inserted] = connections_.try_emplace(std::string(name), *opened);
  if (!inserted) {
    // Another request opened it meanwhile; keep that one.
    lock.unlock();
    (*opened)->Close();
  }
  return it->second;
}

// Works without the lock and leaves the map alone. The checks that need no server come first: the
// name, the credentials file, then the driver.
Result<std::shared_ptr<Pool>> DBManager::Open(std::string_view name) const {
  auto connection = config_.connections.find(std::string(name));
  if (connection == config_.connections.end()) {
    return Fail(fmt::format("connection {} not found in plivex.yaml", Quote(name)), ErrorKind::kNotFound);
  }
  Result<CredentialSet> set = LoadCredentials(project_dir_);
  if (!set) return Fail(Error::Wrap("loading credentials", set.error()));
  const ConnCredentials credentials = CredentialsOf(*set, name);
  const std::string& driver = connection->second.driver;
  dialect::Dialect dialect = dialect::ConnectionDialect(driver);
  if (dialect.engine == Engine::kOther) {
    return Fail(fmt::format("unknown driver {} for connection {}", Quote(driver), Quote(name)));
  }
  // The link's read timeout lies 30 seconds past the console's limit (60 seconds with the default
  // settings), so a long console text meets its own limit before the link gives up on it.
  ConnectParams params{.host = credentials.host,
                       .port = credentials.port,
                       .user = credentials.user,
                       .pass = credentials.pass,
                       .dbname = credentials.dbname,
                       .connect_timeout = settings_.connect_timeout,
                       .read_timeout = settings_.console_timeout + std::chrono::seconds(30)};
  // Copied out first: the dialect is moved in the same call that builds the dial function, and the
  // order in which arguments are evaluated is not fixed.
  const Engine engine = dialect.engine;
  // `params` is captured by value because the pool keeps the function and may dial long after this
  // method has returned.
  auto pool = std::make_shared<Pool>(
      std::move(dialect), [engine, params] { return Dial(engine, params); }, settings_.limits);
  // The first ping has to dial as well, so it gets both allowances: 15 seconds with the default
  // settings.
  Status ping = pool->Ping(settings_.connect_timeout + settings_.ping_timeout);
  if (!ping) {
    pool->Close();
    Error error = SanitizeDBError(ping.error());
    // The engine may quote what it was given; the password never leaves. A
    // password of a few characters would shred the message and is not one
    // that can be recognised in it anyway.
    if (credentials.pass.size() < 4) return Fail(error);
    return Fail(Error(ReplaceAll(error.message(), credentials.pass, kRedacted), error.kind()));
  }
  return pool;
}

std::shared_ptr<Pool> DBManager::GetDB(std::string_view name) const {
  std::shared_lock lock(mu_);
  auto it = connections_.find(name);
  return it == connections_.end() ? nullptr : it->second;
}

Status DBManager::Ping(std::string_view name) {
  std::shared_ptr<Pool> pool = GetDB(name);
  if (!pool) return Fail(fmt::format("connection {} is not open", Quote(name)));
  Status status = pool->Ping(settings_.ping_timeout);
  if (!status) return Fail(SanitizeDBError(status.error()));
  return {};
}

void DBManager::Disconnect(std::string_view name) {
  // Taken out of the map under the lock and closed after it, so that a slow close does not hold up
  // requests for other connections.
  std::shared_ptr<Pool> pool;
  {
    std::unique_lock lock(mu_);
    auto it = connections_.find(name);
    if (it == connections_.end()) return;
    pool = std::move(it->second);
    connections_.erase(it);
  }
  pool->Close();
}

void DBManager::Close() {
  std::map<std::string, std::shared_ptr<Pool>, std::less<>> pools;
  {
    std::unique_lock lock(mu_);
    // The swap leaves the map empty, so the destructor finds nothing more to do after an explicit
    // Close.
    pools.swap(connections_);
  }
  for (auto& [name, pool] : pools) pool->Close();
}

Result<std::string> ProjectDir(std::string_view config_path) {
  std::string dir = Dir(config_path);
  // An absolute path is only cut, without asking for the working directory; "sub/plivex.yaml" is
  // first made absolute and then cut.
  if (IsAbs(dir)) return dir;
  Result<std::string> absolute = Abs(config_path);
  if (!absolute) return Fail(absolute.error());
  return Dir(*absolute);
}

Error SanitizeDBError(const Error& error) {
  const std::string& text = error.message();
  std::string out;
  std::size_t done = 0;
  for (const auto& match : CredentialPattern().FindAllSubmatch(text)) {
    // Each match is a view into `text`, so its offset is the distance between the pointers. In
    // "dial root:s3cret@tcp(db:3306)/app failed" the match starts at 5 and is 28 long: "dial " and
    // the marker are written, `done` becomes 33, and " failed" follows after the loop.
    const std::size_t at = static_cast<std::size_t>(match[0].data() - text.data());
    out.append(text, done, at - done).append(kRedacted);
    done = at + match[0].size();
  }
  out.append(text, done);
  return Error(std::move(out), error.kind());
}

// Tells only that some spelling matches, not which one, and accepts a name that matches several; a
// caller that needs the listed spelling takes ResolveIdentifier.
Status ValidateIdentifier(std::string_view name, std::span<const std::string> allowed) {
  for (const std::string& candidate : allowed) {
    if (EqualFold(name, candidate)) return {};
  }
  return Fail(fmt::format("identifier {} is not in the allowed set", Quote(name)), ErrorKind::kInvalid);
}

Result<std::string> ResolveIdentifier(std::string_view name, std::span<const std::string> allowed) {
  const std::string* folded = nullptr;
  int folded_count = 0;
  for (const std::string& candidate : allowed) {
    // An exact match wins even after a folded one was counted: with "Users", "users" listed,
    // "users" passes the first and returns the second. The folded match is therefore used only
    // once the whole list has been seen.
    if (candidate == name) return candidate;
    if (EqualFold(name, candidate)) {
      folded = &candidate;
      ++folded_count;
    }
  }
  if (folded_count == 1) return *folded;
  return Fail(fmt::format("identifier {} is not in the allowed set", Quote(name)), ErrorKind::kInvalid);
}

}  // namespace plivex::db
