/*
 * Composes the help text of a command and provides the `help` command that prints it. HelpText
 * asks the section functions for their blocks, and those that list commands or flags turn them
 * into pairs of strings which Table lines up. The text is built afresh from the command tree on
 * each call, so a command or flag added there shows up without a change here.
 */
#include "cli/help.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"

namespace plivex::cli {
namespace {

// Rows of two columns; the second starts at the same place in every row.
std::string Table(const std::vector<std::pair<std::string, std::string>>& rows) {
  // The widest left cell has to be known before the first row is written: cells of 4 and 6 bytes
  // give a width of 6, so the second column starts after 2 + 6 + 3 characters.
  std::size_t width = 0;
  for (const auto& [left, right] : rows) width = std::max(width, left.size());
  std::string out;
  for (const auto& [left, right] : rows) out += fmt::format("  {}   {}\n", PadRight(left, width), right);
  return out;
}

std::pair<std::string, std::string> FlagRow(const Flag& flag) {
  // Long forms line up whether or not a one-letter form stands before them.
  std::string left = (flag.shorthand == '\0' ? "    " : "") + flag.DisplayName();
  // Flags of other kinds, such as switches, get no type word.
  if (flag.kind() == FlagKind::kString) left += " string";
  if (flag.kind() == FlagKind::kInt) left += " int";
  std::string right = flag.help;
  if (!flag.default_text.empty()) right += fmt::format(" (default {})", flag.default_text);
  return {left, right};
}

std::string UsageSection(const Command& command) {
  std::string out = "Usage:\n";
  if (command.Runnable()) {
    // The parent's path is joined with use(), not the command's own Path(), so that argument
    // patterns show: `help` under a root `plivex` gives "plivex help [command...] [flags]".
    std::string prefix = command.parent() == nullptr ? "" : command.parent()->Path() + " ";
    out += fmt::format("  {}{} [flags]\n", prefix, command.use());
  }
  if (command.HasVisibleChildren()) out += fmt::format("  {} [command]\n", command.Path());
  return out;
}

std::string CommandsSection(const Command& command) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& child : command.children()) {
    if (!child->hidden()) rows.emplace_back(std::string(child->Name()), child->short_help());
  }
  return "Available Commands:\n" + Table(rows);
}

std::string FlagsSection(const Command& command) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Flag& flag : command.Flags().flags()) rows.push_back(FlagRow(flag));
  for (const Flag& flag : command.PersistentFlags().flags()) rows.push_back(FlagRow(flag));
  // Added by hand, so this section has at least one row even for a command without flags.
  rows.emplace_back("-h, --help", fmt::format("help for {}", command.Name()));
  // Sorts by the long form, so "-h, --help" comes before "    --port int" whatever stands in
  // front. A row without "--" would make substr throw.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.first.substr(a.first.find("--")) < b.first.substr(b.first.find("--"));
  });
  return "Flags:\n" + Table(rows);
}

std::string GlobalFlagsSection(const Command& command) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Flag* flag : command.InheritedFlags()) rows.push_back(FlagRow(*flag));
  return "Global Flags:\n" + Table(rows);
}

}  // namespace

// Each section ends with its own line break, so the single one added between two sections leaves
// exactly one blank line.
std::string HelpText(const Command& command) {
  std::vector<std::string> sections;
  const std::string& about = command.long_help().empty() ? command.short_help() : command.long_help();
  if (!about.empty()) sections.push_back(about + "\n");
  sections.push_back(UsageSection(command));
  if (command.HasVisibleChildren()) sections.push_back(CommandsSection(command));
  sections.push_back(FlagsSection(command));
  if (!command.InheritedFlags().empty()) sections.push_back(GlobalFlagsSection(command));
  if (command.HasVisibleChildren()) {
    sections.push_back(
        fmt::format("Use \"{} [command] --help\" for more information about a command.\n", command.Path()));
  }
  std::string out;
  for (const std::string& section : sections) {
    if (!out.empty()) out += "\n";
    out += section;
  }
  return out;
}

std::unique_ptr<Command> NewHelpCmd() {
  auto cmd = std::make_unique<Command>("help [command...]", "Show help for a command",
                                       "Shows the help of any command, named by its words:\n"
                                       "  plivex help add schema");
  cmd->set_action([](const Invocation& inv) -> Status {
    // The action is invoked on `help` itself, so it climbs to the root first and the words are
    // looked up from there.
    const Command* target = &inv.command;
    while (target->parent() != nullptr) target = target->parent();
    for (const std::string& word : inv.args) {
      // Words after a command without children are ignored: `help gui extra` prints the help of
      // `gui`.
      if (target->children().empty()) break;
      const Command* child = target->FindChild(word);
      if (child == nullptr) {
        // Names the command reached so far, not the root: a wrong second word after `add` is
        // reported as unknown for the path of `add`.
        return Fail(fmt::format("unknown command {} for {}", Quote(word), Quote(target->Path())));
      }
      target = child;
    }
    std::fputs(HelpText(*target).c_str(), inv.out);
    return {};
  });
  return cmd;
}

}  // namespace plivex::cli
