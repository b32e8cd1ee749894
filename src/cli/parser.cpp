#include "cli/parser.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "base/format.h"
#include "cli/help.h"

namespace plivex::cli {
namespace {

// A flag as registered with CLI11 on one command.
struct BoundFlag {
  const Flag* flag;
  CLI::Option* option;
};

// One command of the tree with its CLI11 counterpart. Every command gets the
// persistent flags of its ancestors as options of its own, so that they are
// read after the command name too.
struct Node {
  Command* command;
  CLI::App* app;
  std::vector<BoundFlag> flags;  // inherited, persistent, then local
  CLI::Option* help;
};

std::string OptionNames(const Flag& flag) {
  if (flag.shorthand == '\0') return "--" + flag.name;
  return fmt::format("-{},--{}", flag.shorthand, flag.name);
}

BoundFlag Register(CLI::App& app, const Flag& flag) {
  CLI::Option* option = flag.TakesValue() ? app.add_option(OptionNames(flag)) : app.add_flag(OptionNames(flag));
  // Every occurrence is kept; the last one wins when the values are read.
  option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  return {&flag, option};
}

void Build(Command& command, CLI::App& app, std::vector<Node>& nodes) {
  app.set_help_flag();
  app.allow_extras();
  // One subcommand per level; a second command name is a positional argument.
  if (!command.children().empty()) app.require_subcommand(0, 1);

  Node node{&command, &app, {}, nullptr};
  for (const Flag* flag : command.InheritedFlags()) node.flags.push_back(Register(app, *flag));
  for (const Flag& flag : command.PersistentFlags().flags()) node.flags.push_back(Register(app, flag));
  for (const Flag& flag : command.Flags().flags()) node.flags.push_back(Register(app, flag));
  node.help = app.add_flag("-h,--help");
  node.help->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  nodes.push_back(std::move(node));

  for (const auto& child : command.children()) {
    Build(*child, *app.add_subcommand(std::string(child->Name())), nodes);
  }
}

// Every flag of the tree with that long name or one-letter form.
const Flag* FindFlagInTree(const Command& command, std::string_view name, char shorthand) {
  for (const FlagSet* set : {&command.PersistentFlags(), &command.Flags()}) {
    for (const Flag& flag : set->flags()) {
      if ((!name.empty() && flag.name == name) || (shorthand != '\0' && flag.shorthand == shorthand)) {
        return &flag;
      }
    }
  }
  for (const auto& child : command.children()) {
    if (const Flag* flag = FindFlagInTree(*child, name, shorthand)) return flag;
  }
  return nullptr;
}

// Rewrites the two flag forms that CLI11 reads differently: "--name=" (an
// empty value, which CLI11 would take from the next token) and "-n=value"
// (which CLI11 would read as the value "=value").
std::vector<std::string> Normalize(const Command& root, std::span<const std::string> tokens) {
  std::vector<std::string> out;
  for (const std::string& token : tokens) {
    if (token.starts_with("--") && token.size() > 3 && token.back() == '=' &&
        token.find('=') == token.size() - 1) {
      const Flag* flag = FindFlagInTree(root, std::string_view(token).substr(2, token.size() - 3), '\0');
      if (flag != nullptr && flag->TakesValue()) {
        out.push_back(token.substr(0, token.size() - 1));
        out.emplace_back();
        continue;
      }
    }
    if (token.size() >= 3 && token[0] == '-' && token[1] != '-' && token[2] == '=') {
      const Flag* flag = FindFlagInTree(root, {}, token[1]);
      if (flag != nullptr) {
        if (flag->TakesValue()) {
          out.push_back(token.substr(0, 2));
          out.push_back(token.substr(3));
        } else {
          out.push_back("--" + flag->name + token.substr(2));
        }
        continue;
      }
    }
    out.push_back(token);
  }
  return out;
}

bool IsFlagToken(std::string_view token) { return token.size() > 1 && token[0] == '-'; }

std::string UnknownFlagMessage(std::string_view token) {
  if (token.starts_with("--")) return fmt::format("unknown flag: {}", token.substr(0, token.find('=')));
  return fmt::format("unknown shorthand flag: '{}' in {}", token[1], token);
}

// CLI11 runs out of tokens only on the last one, so that is the flag.
std::string MissingValueMessage(std::string_view token) {
  if (token.starts_with("--")) return fmt::format("flag needs an argument: {}", token);
  return fmt::format("flag needs an argument: '{}' in {}", token.back(), token);
}

std::optional<bool> ParseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

Result<int> ParseInt(std::string_view text) {
  std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) return Fail("value out of range");
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return Fail("not an integer");
  }
  return value;
}

Status Store(const Flag& flag, const std::string& value) {
  auto invalid = [&](std::string_view reason) {
    return Fail(fmt::format("invalid argument {} for {} flag: {}", Quote(value), Quote(flag.DisplayName()),
                            reason));
  };
  switch (flag.kind()) {
    case FlagKind::kBool: {
      std::optional<bool> parsed = ParseBool(value);
      if (!parsed) return invalid("not a boolean (true or false)");
      *std::get<bool*>(flag.target) = *parsed;
      return {};
    }
    case FlagKind::kString:
      *std::get<std::string*>(flag.target) = value;
      return {};
    case FlagKind::kInt: {
      Result<int> parsed = ParseInt(value);
      if (!parsed) return invalid(parsed.error().message());
      *std::get<int*>(flag.target) = *parsed;
      return {};
    }
  }
  return {};
}

// The nodes of the picked command and its ancestors, the root's first.
std::vector<const Node*> PickedPath(const std::vector<Node>& nodes) {
  std::vector<const Node*> path{&nodes.front()};
  for (;;) {
    const Node* next = nullptr;
    for (const auto& child : path.back()->command->children()) {
      auto it = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.command == child.get(); });
      if (it != nodes.end() && it->app->parsed() > 0) next = &*it;
    }
    if (next == nullptr) return path;
    path.push_back(next);
  }
}

Status CheckLeftovers(const std::vector<const Node*>& path) {
  // A word that names no subcommand is reported before any flag, as the
  // command it was meant to be decides which flags exist.
  for (const Node* node : path) {
    if (node->command->children().empty()) continue;
    for (const std::string& token : node->app->remaining()) {
      if (!IsFlagToken(token)) {
        return Fail(fmt::format("unknown command {} for {}", Quote(token), Quote(node->command->Path())));
      }
    }
  }
  for (const Node* node : path) {
    for (const std::string& token : node->app->remaining()) {
      if (IsFlagToken(token)) return Fail(UnknownFlagMessage(token));
    }
  }
  return {};
}

Result<bool> StoreValues(const std::vector<const Node*>& path) {
  bool help = false;
  // Root first, so a persistent flag given after the command name wins.
  for (const Node* node : path) {
    for (const BoundFlag& bound : node->flags) {
      if (bound.option->count() == 0) continue;
      if (Status stored = Store(*bound.flag, bound.option->results().back()); !stored) {
        return Fail(stored.error());
      }
    }
    if (node->help->count() > 0) help = ParseBool(node->help->results().back()).value_or(true);
  }
  return help;
}

}  // namespace

Result<ParsedCommand> Parse(Command& root, std::span<const std::string> args) {
  auto dash = std::find(args.begin(), args.end(), "--");
  std::vector<std::string> tokens = Normalize(root, std::span(args.begin(), dash));

  CLI::App app;
  std::vector<Node> nodes;
  try {
    Build(root, app, nodes);
    app.parse(std::vector<std::string>(tokens.rbegin(), tokens.rend()));
  } catch (const CLI::ArgumentMismatch&) {
    return Fail(MissingValueMessage(tokens.back()));
  } catch (const CLI::Error& e) {
    return Fail(e.what());
  }

  std::vector<const Node*> path = PickedPath(nodes);
  if (Status ok = CheckLeftovers(path); !ok) return Fail(ok.error());
  Result<bool> help = StoreValues(path);
  if (!help) return Fail(help.error());

  ParsedCommand parsed{path.back()->command, path.back()->app->remaining(), *help};
  if (dash != args.end()) parsed.args.insert(parsed.args.end(), dash + 1, args.end());
  if (!parsed.command->children().empty() && !parsed.args.empty()) {
    return Fail(fmt::format("unknown command {} for {}", Quote(parsed.args.front()),
                            Quote(parsed.command->Path())));
  }
  return parsed;
}

Status Run(Command& root, std::span<const std::string> args, std::FILE* out, std::FILE* err) {
  Result<ParsedCommand> parsed = Parse(root, args);
  if (!parsed) return Fail(parsed.error());
  const Command& command = *parsed->command;
  if (parsed->help || !command.Runnable()) {
    std::fputs(HelpText(command).c_str(), out);
    return {};
  }
  if (Status counted = command.arg_count().Check(command.Path(), parsed->args); !counted) return counted;
  if (const Command::Hook* hook = command.FindPersistentPreRun()) (*hook)(command, err);
  return command.action()(Invocation{command, std::move(parsed->args), out, err});
}

}  // namespace plivex::cli
