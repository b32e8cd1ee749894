#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/config.h"
#include "db/pool.h"

namespace plivex::db {

struct Settings {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  std::chrono::milliseconds ping_timeout = std::chrono::seconds(5);
  // How long one SQL console text may run before it is cancelled.
  std::chrono::milliseconds console_timeout = std::chrono::seconds(30);
  PoolLimits limits = {};
};

// The open pools of the project's connections, by the name the
// configuration gives them. Opening is lazy and happens outside the
// registry's lock, so a slow server holds up only the request that dials
// it. A pool handed out stays usable by its holder after a disconnect; its
// work then fails with "the connection is closed". Thread-safe.
class DBManager {
 public:
  // `config` must outlive the registry. `project_dir` holds the credentials
  // file.
  DBManager(const config::PlivexConfig& config, std::string project_dir, Settings settings = {});
  ~DBManager();
  DBManager(const DBManager&) = delete;
  DBManager& operator=(const DBManager&) = delete;

  // The open pool, opened first (credentials read, pool proven by a ping)
  // when there is none.
  Result<std::shared_ptr<Pool>> Connect(std::string_view name);
  // The open pool or null; never opens anything.
  std::shared_ptr<Pool> GetDB(std::string_view name) const;
  Status Ping(std::string_view name);
  // Closes and forgets the pool; nothing to do when none is open.
  void Disconnect(std::string_view name);
  void Close();

  const config::PlivexConfig& config() const { return config_; }
  const Settings& settings() const { return settings_; }

 private:
  Result<std::shared_ptr<Pool>> Open(std::string_view name) const;

  const config::PlivexConfig& config_;
  const std::string project_dir_;
  const Settings settings_;
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<Pool>, std::less<>> connections_;
};

// The absolute directory of the configuration file.
Result<std::string> ProjectDir(std::string_view config_path);

// The error with every "user:password@host..." stretch and "password=value"
// replaced by "[credentials redacted]"; the kind is kept.
Error SanitizeDBError(const Error& error);

// None when `name` equals an allowed name ignoring letter case; otherwise
// "identifier %q is not in the allowed set" (kInvalid: the name came from
// the request).
Status ValidateIdentifier(std::string_view name, std::span<const std::string> allowed);

// The allowed name that `name` stands for: the one spelled exactly so, else
// the only one equal to it ignoring letter case. Otherwise (none, or several
// that differ only in case) the error of ValidateIdentifier.
Result<std::string> ResolveIdentifier(std::string_view name, std::span<const std::string> allowed);

}  // namespace plivex::db
