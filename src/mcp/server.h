#pragma once

// The Model Context Protocol server of `plivex mcp`: the project's schemas,
// the type catalogue, validation, the guide and the domain packs as tools,
// the schema-design and skill prompts, over JSON-RPC on standard input and
// output. While it runs, standard output carries protocol messages only;
// diagnostics go to standard error.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/signals.h"
#include "mcp/context.h"
#include "mcp/registry.h"
#include "mcp/rpc/server.h"
#include "project/service/service.h"

namespace plivex::mcp {

inline constexpr std::string_view kServerName = "plivex";

// The protocol versions the server speaks, oldest first; a client asking for
// another gets the last.
inline constexpr std::string_view kProtocolVersions[] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};

// The tools and prompts of one server, registered in listing order.
struct McpServer {
  ToolRegistry tools;
  PromptRegistry prompts;
};

// The fixed tools, then the prompts and the skill packs' tools, each in
// listing order; `ctx` must outlive the server.
std::unique_ptr<McpServer> NewServer(const ServerContext* ctx);

// The protocol methods (initialize, ping, tools/*, prompts/*, the
// notifications) of `server` on an RPC method table.
void RegisterMethods(rpc::Server& rpc, const McpServer& server);

// Serves the project as `state` holds it (loaded once, before serving:
// files changed meanwhile reach the tools when the server starts again)
// until the client closes standard input (success), `cancellation` ends it
// (the cancellation's error) or the transport fails (its error). `options`
// gives the streams and limits; its cancellation is replaced by
// `cancellation`. Validation's hints go to `diagnostics` (may be null).
Status Run(const Cancellation& cancellation, const project::ProjectService& project, project::StatePtr state,
           std::FILE* diagnostics, rpc::ServeOptions options = {});

// The same without a project: the project tools answer with the load error.
Status RunUnavailable(const Cancellation& cancellation, Error load_err, rpc::ServeOptions options = {});

}  // namespace plivex::mcp
