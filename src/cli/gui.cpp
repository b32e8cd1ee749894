/*
 * Builds the `gui` command and its hidden older name `ui`, whose actions both end in RunGui.
 * RunGui loads the config, installs signal handling, finds the project directory, and ties a
 * server context to a database manager before it hands control to ui::Run. The context, the
 * manager and the signal object are locals of RunGui, so the pointers and callbacks given to the
 * server are good only while that call lasts.
 */
#include <fmt/format.h>

#include "base/path.h"
#include "base/process.h"
#include "base/signals.h"
#include "cli/commands.h"
#include "db/manager.h"
#include "embedded/ui_dist.h"
#include "project/load.h"
#include "ui/server.h"

namespace plivex::cli {
namespace {

struct GuiOptions {
  int port = 0;
  bool no_open = false;
};

// Started from an argument list, so the URL is never read by a shell; not
// waited for, and a failure to start is ignored.
void OpenBrowser(const std::string& url) { StartDetached({.program = "xdg-open", .args = {url}}); }

}  // namespace

Status RunGui(const GlobalFlags& flags, int port, bool no_open, std::FILE* err) {
  Result<config::PlivexConfig> config = project::LoadConfig(flags.config);
  if (!config) return Fail(config.error());
  Result<std::unique_ptr<SignalCancellation>> signals = SignalCancellation::Install();
  if (!signals) return Fail(signals.error());

  // Worked out from the config path given by the flags, not from the working directory.
  Result<std::string> project_dir = db::ProjectDir(flags.config);
  if (!project_dir) return Fail(project_dir.error());

  ui::ServerContext context{
      .config = std::move(*config), .config_path = flags.config, .dist = &embedded::ui_dist(), .close_databases = {}};
  // Opens nothing until the page asks; closed before the server stops.
  db::DBManager databases(context.config, *project_dir);
  context.db = &databases;
  // Holds `databases` by reference, so it must not be called after RunGui returns.
  context.close_databases = [&databases] { databases.Close(); };
  // The port asked for is only a wish: with 3333 taken, `chosen` differs, the notice names both,
  // and the browser and the server get `chosen`.
  const int chosen = ui::FindAvailablePort(port);
  if (chosen != port) fmt::print(err, "Port {} is busy, using {}\n", port, chosen);
  if (!no_open) OpenBrowser(fmt::format("http://127.0.0.1:{}", chosen));

  ui::RunOptions options;
  options.notice = [err](std::string_view line) {
    fmt::print(err, "{}", line);
    // A script reading through a pipe gets the line at once, even if the stream is buffered.
    std::fflush(err);
  };
  return ui::Run(*(*signals)->cancellation(), context, chosen, options);
}

std::unique_ptr<Command> NewGuiCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "gui", "Start the local web GUI for schema and database management",
      "Starts a local HTTP server serving a web-based GUI for schema and database management.\n"
      "\n"
      "The GUI provides:\n"
      "  - Schema list with grouping and filtering\n"
      "  - Schema editor (create, edit, delete)\n"
      "  - ER diagram visualization\n"
      "  - Lock history\n"
      "  - Database browser: connections, tables, row editing and an SQL console\n"
      "\n"
      "Example:\n"
      "  plivex gui\n"
      "  plivex gui --port 8080\n"
      "  plivex gui --no-open");
  // The flag set keeps pointers into these options and parsing happens after this function has
  // returned, so the action's shared copy keeps them alive.
  auto options = std::make_shared<GuiOptions>();
  cmd->Flags().Int(&options->port, "port", '\0', 3333, "Port for the web GUI server");
  cmd->Flags().Bool(&options->no_open, "no-open", '\0', false, "Don't open browser automatically");
  // `flags` is captured by reference and read when the command runs, so it must outlive the
  // command.
  cmd->set_action([&flags, options](const Invocation& inv) -> Status {
    return RunGui(flags, options->port, options->no_open, inv.err);
  });
  return cmd;
}

// The command `gui` had before it was renamed: always port 3333, always
// opening the browser.
std::unique_ptr<Command> NewUiCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("ui", "Deprecated: use 'plivex gui' instead");
  cmd->set_hidden(true);
  cmd->set_action([&flags](const Invocation& inv) -> Status {
    fmt::print(inv.err, "Warning: 'plivex ui' is deprecated. Use 'plivex gui' instead.\n");
    return RunGui(flags, 3333, false, inv.err);
  });
  return cmd;
}

}  // namespace plivex::cli
