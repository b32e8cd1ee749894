/*
 * Gives unfinished commands one common error text, built from the command path.
 */
#include "cli/commands.h"

#include <fmt/format.h>

namespace plivex::cli {

std::unexpected<Error> NotAvailable(std::string_view command_path) {
  return Fail(fmt::format("{} is not available yet", command_path));
}

}  // namespace plivex::cli
