/*
 * Looks in the .gitignore beside the config file for a line that covers .env.plivex, and returns
 * one warning if there is none or the file cannot be read, otherwise an empty list.
 */
#include "ui/server.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "base/path.h"
#include "base/unicode.h"

namespace plivex::ui {

std::vector<std::string> EnvPlivexGitignoreWarnings(std::string_view config_path) {
  Result<std::string> text = ReadRegularFile(Join({Dir(config_path), ".gitignore"}), kProjectTextLimit);
  if (!text) {
    return {"Warning: .gitignore not found. Add '.env.plivex' to .gitignore to prevent committing credentials.\n"};
  }
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = TrimSpace(rest.substr(0, end));
    if (line == ".env.plivex" || line == ".env.plivex*" || line == "*.plivex") return {};
    // A last line without a line break has been compared by now, and there is nothing after it to
    // step to.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {"Warning: '.env.plivex' is not in .gitignore. Credentials may be committed to version control.\n"};
}

}  // namespace plivex::ui
