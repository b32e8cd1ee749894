#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

// The command tree: what each command is called, what it prints as help,
// which flags and how many positional arguments it takes, and what it does.
// The tree is plain data; parser.h turns arguments into a run of one command.

namespace plivex::cli {

enum class FlagKind { kBool, kString, kInt };

// One flag. The target is the variable the parser sets; it holds the default
// from registration until parsing, so the default is also what help shows.
struct Flag {
  std::string name;          // long form, without the dashes
  char shorthand = '\0';     // one-letter form, or '\0' for none
  std::string help;
  std::string default_text;  // the default as written in help ("" for none)
  std::variant<bool*, std::string*, int*> target;

  FlagKind kind() const { return static_cast<FlagKind>(target.index()); }
  bool TakesValue() const { return kind() != FlagKind::kBool; }
  // "--config", or "-c, --config" when there is a one-letter form.
  std::string DisplayName() const;
};

// The flags of one command, in registration order. Registering sets the
// target to the default value.
class FlagSet {
 public:
  void Bool(bool* target, std::string name, char shorthand, bool value, std::string help);
  void String(std::string* target, std::string name, char shorthand, std::string value,
              std::string help);
  void Int(int* target, std::string name, char shorthand, int value, std::string help);

  const std::vector<Flag>& flags() const { return flags_; }
  const Flag* Find(std::string_view name) const;

 private:
  std::vector<Flag> flags_;
};

// How many positional arguments a command accepts. The messages are the
// parser's own: "accepts %d arg(s), received %d" and "accepts between %d and
// %d arg(s), received %d"; a command that takes none names the first
// argument as an unknown command.
class ArgCount {
 public:
  static ArgCount Any() { return ArgCount(0, -1); }
  static ArgCount None() { return ArgCount(0, 0); }
  static ArgCount Exactly(int n) { return ArgCount(n, n); }
  static ArgCount Between(int min, int max) { return ArgCount(min, max); }

  Status Check(std::string_view command_path, std::span<const std::string> args) const;

 private:
  ArgCount(int min, int max) : min_(min), max_(max) {}
  int min_;
  int max_;  // -1: no upper bound
};

class Command;

// What an action gets: the command that runs, its positional arguments and
// the streams for results and notices.
struct Invocation {
  const Command& command;
  std::vector<std::string> args;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// A node of the command tree. A command owns its subcommands; a subcommand
// points back at its parent, so a tree must not be moved once built (it
// lives behind a unique_ptr). A command without an action prints its help.
class Command {
 public:
  using Action = std::function<Status(const Invocation&)>;
  // Runs before the action of this command and of every command below it
  // that has no hook of its own.
  using Hook = std::function<void(const Command&, std::FILE* err)>;

  // `use` is the name followed by the argument synopsis ("schema <Name>").
  Command(std::string use, std::string short_help, std::string long_help = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Adds a subcommand after the existing ones and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);

  std::string_view Name() const;
  // The names from the root down, separated by blanks: "plivex add schema".
  std::string Path() const;
  const std::string& use() const { return use_; }
  const std::string& short_help() const { return short_help_; }
  const std::string& long_help() const { return long_help_; }

  const Command* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  // The subcommand of that name, hidden ones included; nullptr when none.
  Command* FindChild(std::string_view name) const;
  bool HasVisibleChildren() const;

  bool hidden() const { return hidden_; }
  void set_hidden(bool hidden) { hidden_ = hidden; }

  const Action& action() const { return action_; }
  void set_action(Action action) { action_ = std::move(action); }
  bool Runnable() const { return static_cast<bool>(action_); }

  const ArgCount& arg_count() const { return arg_count_; }
  void set_arg_count(ArgCount count) { arg_count_ = count; }

  void set_persistent_pre_run(Hook hook) { persistent_pre_run_ = std::move(hook); }
  // This command's hook or the nearest ancestor's; nullptr when none.
  const Hook* FindPersistentPreRun() const;

  // Flags of this command alone.
  FlagSet& Flags() { return flags_; }
  const FlagSet& Flags() const { return flags_; }
  // Flags of this command and of every command below it.
  FlagSet& PersistentFlags() { return persistent_flags_; }
  const FlagSet& PersistentFlags() const { return persistent_flags_; }
  // The persistent flags of the ancestors, the root's first.
  std::vector<const Flag*> InheritedFlags() const;

 private:
  std::string use_;
  std::string short_help_;
  std::string long_help_;
  bool hidden_ = false;
  Action action_;
  ArgCount arg_count_ = ArgCount::Any();
  Hook persistent_pre_run_;
  FlagSet flags_;
  FlagSet persistent_flags_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
};

}  // namespace plivex::cli
