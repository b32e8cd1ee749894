#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "compound/registry.h"
#include "config/config.h"
#include "project/service/service.h"
#include "schema/definition.h"

namespace plivex::mcp {

// What every tool and prompt handler reads: the project service and the
// project as it loaded when the server started, or the error that stopped
// loading it. Filled once before serving and never changed afterwards (a
// loaded state never changes either), so handlers on any thread share it
// without a lock; the service it points to must outlive the server.
struct ServerContext {
  const project::ProjectService* project = nullptr;  // null without a project
  project::StatePtr state{};                          // null without a project
  std::optional<Error> load_err{};                    // set when loading failed
  // Where validation's hints go (the command's error stream: standard
  // output carries the protocol alone); null: nowhere.
  std::FILE* diagnostics = nullptr;

  // Valid only while ProjectAvailable holds.
  const config::PlivexConfig& config() const { return project->config(); }
  const schema::SchemaCollection& schemas() const { return state->schemas(); }
  // The service's registry; without a project one without any type.
  const compound::Registry& registry() const;
};

inline constexpr std::string_view kUnavailableFallback = "Plivex project state is unavailable.";

// The context exists, holds no load error, a service and a loaded state.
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
