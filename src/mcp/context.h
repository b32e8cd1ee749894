#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "compound/registry.h"
#include "config/config.h"
#include "schema/definition.h"

namespace plivex::mcp {

// What every tool and prompt handler reads: the project as loaded when the
// server started, or the error that stopped loading it. Filled once before
// serving and never changed afterwards, so handlers on any thread share it
// without a lock; the configuration and registry it points to must outlive
// the server.
struct ServerContext {
  const config::PlivexConfig* config = nullptr;  // null without a project
  schema::SchemaCollection schemas{};            // empty without a project
  const compound::Registry* reg = nullptr;       // an empty registry without a project
  std::optional<Error> load_err{};               // set when loading failed
};

inline constexpr std::string_view kUnavailableFallback = "Plivex project state is unavailable.";

// The context exists, holds no load error, a configuration and a registry.
bool ProjectAvailable(const ServerContext* ctx);

// With a kept load error: "Plivex project state is unavailable: <error>"
// and the hint on where to start the server; otherwise "".
std::string ProjectUnavailableMessage(const ServerContext* ctx);

// ProjectUnavailableMessage when it is not empty, else `fallback`.
std::string UnavailableOrFallback(const ServerContext* ctx, std::string_view fallback = kUnavailableFallback);

// Nothing when the project is available, else the error whose text is
// UnavailableOrFallback.
Status EnsureProjectAvailable(const ServerContext* ctx);

}  // namespace plivex::mcp
