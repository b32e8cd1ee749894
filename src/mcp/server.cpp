/*
 * Runs the protocol server over JSON-RPC, with a loaded project or with only a load error. Both
 * entry points build a context on their stack and pass it to one serving routine, which creates
 * the registries, binds the protocol methods to them and stays there until the transport returns.
 * The method handlers refer to the registries and the tool handlers to the context, so each must
 * outlive what points to it.
 */
#include "mcp/server.h"

#include <signal.h>

#include <algorithm>
#include <utility>

#include "base/version.h"
#include "mcp/prompts.h"
#include "mcp/tools.h"

namespace plivex::mcp {
namespace {

// A missing or non-string version is treated like an unknown one. "2025-03-26" comes back as
// asked, "2024-01-01" becomes "2025-11-25". The view returned is the table's own, so it does not
// depend on the lifetime of `params`.
std::string_view NegotiateVersion(const json::Value& params) {
  const json::Value* asked = params.Find("protocolVersion");
  if (asked != nullptr && asked->is_string()) {
    for (std::string_view version : kProtocolVersions) {
      if (asked->as_string() == version) return version;
    }
  }
  return std::end(kProtocolVersions)[-1];
}

json::Value InitializeResult(const json::Value& params) {
  // An empty object announces the capability itself without its optional features, such as notices
  // of a changed list.
  json::Object capabilities = json::Object::Record();
  capabilities.Set("prompts", json::Object::Record());
  capabilities.Set("tools", json::Object::Record());
  json::Object info = json::Object::Record();
  info.Set("name", kServerName);
  info.Set("version", kVersion);
  json::Object result = json::Object::Record();
  result.Set("protocolVersion", NegotiateVersion(params));
  result.Set("capabilities", std::move(capabilities));
  result.Set("serverInfo", std::move(info));
  return json::Value(std::move(result));
}

// Writing to a client that has gone fails with EPIPE instead of ending the
// process, so that the server returns through its normal path.
class IgnoreBrokenPipe {
 public:
  // The signal's disposition belongs to the whole process, so the former one is kept and the
  // destructor puts it back when serving ends. A copy would restore it a second time, hence no
  // copying.
  IgnoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~IgnoreBrokenPipe() { sigaction(SIGPIPE, &previous_, nullptr); }
  IgnoreBrokenPipe(const IgnoreBrokenPipe&) = delete;
  IgnoreBrokenPipe& operator=(const IgnoreBrokenPipe&) = delete;

 private:
  struct sigaction previous_ {};
};

// `server` is declared before `rpc` and so destroyed after it, since the handlers in the method
// table hold references to its registries.
Status Serve(const Cancellation& cancellation, const ServerContext& ctx, rpc::ServeOptions options) {
  std::unique_ptr<McpServer> server = NewServer(&ctx);
  rpc::Server rpc;
  RegisterMethods(rpc, *server);
  options.cancellation = &cancellation;
  IgnoreBrokenPipe ignore_broken_pipe;
  return rpc.Serve(options);
}

}  // namespace

std::unique_ptr<McpServer> NewServer(const ServerContext* ctx) {
  auto server = std::make_unique<McpServer>();
  RegisterTools(server->tools, ctx);
  RegisterPrompts(server->prompts, ctx);
  RegisterSkillPrompts(server->prompts);
  RegisterSkillTools(server->tools);
  return server;
}

void RegisterMethods(rpc::Server& rpc, const McpServer& server) {
  rpc.Add("initialize", [](const json::Value& params) -> rpc::Reply { return InitializeResult(params); });
  rpc.Add("ping", [](const json::Value&) -> rpc::Reply { return json::Value(json::Object::Record()); });
  rpc.Add("tools/list", [&server](const json::Value&) -> rpc::Reply { return server.tools.List(); });
  rpc.Add(
      "tools/call", [&server](const json::Value& params) { return server.tools.Call(params); }, rpc::Execution::kWorker);
  rpc.Add("prompts/list", [&server](const json::Value&) -> rpc::Reply { return server.prompts.List(); });
  rpc.Add(
      "prompts/get", [&server](const json::Value& params) { return server.prompts.Get(params); },
      rpc::Execution::kWorker);
  rpc.AddNotification("notifications/initialized", [](const json::Value&) {});
  // The handler refers to the very table it is stored in, so that table must stay at its address.
  // A notification without a request id is ignored.
  rpc.AddNotification("notifications/cancelled", [&rpc](const json::Value& params) {
    if (const json::Value* id = params.Find("requestId")) rpc.Forget(*id);
  });
}

Status Run(const Cancellation& cancellation, const project::ProjectService& project, project::StatePtr state,
           std::FILE* diagnostics, rpc::ServeOptions options) {
  // The context shares ownership of the state for the whole run but only points to the project,
  // which the caller must keep alive until this returns.
  const ServerContext ctx{
      .project = &project, .state = std::move(state), .load_err = std::nullopt, .diagnostics = diagnostics};
  return Serve(cancellation, ctx, options);
}

Status RunUnavailable(const Cancellation& cancellation, Error load_err, rpc::ServeOptions options) {
  // Project and state are null here, so a tool has to check availability before it reads either.
  const ServerContext ctx{.project = nullptr, .state = nullptr, .load_err = std::move(load_err)};
  return Serve(cancellation, ctx, options);
}

}  // namespace plivex::mcp
