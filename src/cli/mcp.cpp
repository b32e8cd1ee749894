#include <memory>

#include "cli/commands.h"
#include "cli/printing_reporter.h"
#include "mcp/server.h"
#include "project/load.h"
#include "project/service/service.h"

namespace plivex::cli {
namespace {

// Serves until the client goes or a signal arrives; the signal's
// cancellation is a normal end.
template <typename Serve>
Status ServeUntilStopped(Serve serve) {
  Result<std::unique_ptr<SignalCancellation>> signals = SignalCancellation::Install();
  if (!signals) return Fail(signals.error());
  Status served = serve(*(*signals)->cancellation());
  if (!served && served.error().Is(ErrorKind::kCancelled)) return {};
  return served;
}

// A project that cannot be loaded still gets a server: its project tools
// tell the assistant why, which a process that exits cannot.
Status RunUnavailableMcp(Error load_err) {
  return ServeUntilStopped(
      [&](const Cancellation& cancellation) { return mcp::RunUnavailable(cancellation, std::move(load_err)); });
}

// The project is loaded once, here, as every command loads it (packages
// beside the configuration file, the loader's warnings on standard error,
// since standard output carries the protocol alone), and served as loaded.
// The service's own loading keeps every decoded file for the re-reads of
// `gui`, which a server that never reads again would only pay for.
Status RunMcp(const GlobalFlags& flags, std::FILE* err) {
  PrintingReporter reporter(err, err);
  Result<project::LoadedProject> loaded = project::LoadProject(flags.config, reporter, nullptr);
  if (!loaded) return RunUnavailableMcp(loaded.error());
  const project::ProjectService service(
      project::ServiceOptions{.config = std::move(loaded->config), .config_path = flags.config, .root = ""});
  auto state = std::make_shared<const project::ProjectState>(std::move(loaded->project.schemas));
  return ServeUntilStopped(
      [&](const Cancellation& cancellation) { return mcp::Run(cancellation, service, std::move(state), err); });
}

}  // namespace

std::unique_ptr<Command> NewMcpCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "mcp", "Start MCP server (stdio) for AI tool integration",
      "Starts a Model Context Protocol (MCP) server over stdio.\n"
      "\n"
      "This allows AI tools like Cursor and Claude Code to introspect your Plivex\n"
      "project — schemas, types, validation, and best practices.\n"
      "\n"
      "Configure in .cursor/mcp.json:\n"
      "  { \"mcpServers\": { \"plivex\": { \"command\": \"./bin/plivex\", \"args\": [\"mcp\"] } } }");
  cmd->set_action([&flags](const Invocation& inv) -> Status { return RunMcp(flags, inv.err); });
  return cmd;
}

}  // namespace plivex::cli
