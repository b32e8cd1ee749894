/*
 * Decides whether a handler may use the loaded project and, when it may not, builds the text it
 * answers with: the kept load error first, the caller's fallback otherwise.
 */
#include "mcp/context.h"

#include <fmt/format.h>

namespace plivex::mcp {

const compound::Registry& ServerContext::registry() const {
  // Static because a reference is returned: a local registry would be gone before the caller could
  // read it.
  static const compound::Registry empty;
  return project != nullptr ? project->registry() : empty;
}

bool ProjectAvailable(const ServerContext* ctx) {
  return ctx != nullptr && !ctx->load_err && ctx->project != nullptr && ctx->state != nullptr;
}

std::string ProjectUnavailableMessage(const ServerContext* ctx) {
  // A null context, or a missing state without an error, gives empty text, which makes
  // UnavailableOrFallback choose its fallback.
  if (ctx == nullptr || !ctx->load_err) return {};
  return fmt::format(
      "Plivex project state is unavailable: {}\n\nRun this MCP server from a directory with `plivex.yaml`, or set "
      "the Codex MCP server `command`/`args` so it starts inside your Plivex project.",
      ctx->load_err->message());
}

std::string UnavailableOrFallback(const ServerContext* ctx, std::string_view fallback) {
  std::string message = ProjectUnavailableMessage(ctx);
  return message.empty() ? std::string(fallback) : message;
}

Status EnsureProjectAvailable(const ServerContext* ctx) {
  if (ProjectAvailable(ctx)) return {};
  return Fail(UnavailableOrFallback(ctx));
}

}  // namespace plivex::mcp
