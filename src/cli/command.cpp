/*
 * Implements the command tree and its flag registration. Registering a flag writes the default
 * into the caller's variable and keeps a pointer to it, so that variable must outlive the flag
 * set's use. Adding a child links it to its parent, and paths, hooks and inherited flags are
 * worked out on request by following those links upward; asked of a command not yet attached, they
 * stop at that command.
 */
#include "cli/command.h"

#include <fmt/format.h>

#include "base/format.h"

namespace plivex::cli {

std::string Flag::DisplayName() const {
  if (shorthand == '\0') return "--" + name;
  return fmt::format("-{}, --{}", shorthand, name);
}

void FlagSet::Bool(bool* target, std::string name, char shorthand, bool value, std::string help) {
  *target = value;
  flags_.push_back({std::move(name), shorthand, std::move(help), value ? "true" : "", target});
}

void FlagSet::String(std::string* target, std::string name, char shorthand, std::string value,
                     std::string help) {
  // Built before the value is moved into the target; afterwards the string could no longer be
  // relied on.
  std::string default_text = value.empty() ? "" : Quote(value);
  *target = std::move(value);
  flags_.push_back({std::move(name), shorthand, std::move(help), std::move(default_text), target});
}

void FlagSet::Int(int* target, std::string name, char shorthand, int value, std::string help) {
  *target = value;
  // A default of 0 gets no help text, just as false and the empty string do.
  flags_.push_back(
      {std::move(name), shorthand, std::move(help), value == 0 ? "" : std::to_string(value), target});
}

const Flag* FlagSet::Find(std::string_view name) const {
  for (const Flag& flag : flags_) {
    // The pointer leads into the vector, so registering another flag may invalidate it.
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

Status ArgCount::Check(std::string_view command_path, std::span<const std::string> args) const {
  int received = static_cast<int>(args.size());
  if (received >= min_ && (max_ < 0 || received <= max_)) return {};
  // With no upper limit but zero allowed, only a surplus argument gets this far, so args.front()
  // exists.
  if (max_ == 0) {
    return Fail(fmt::format("unknown command {} for {}", Quote(args.front()), Quote(command_path)));
  }
  if (min_ == max_) return Fail(fmt::format("accepts {} arg(s), received {}", min_, received));
  return Fail(fmt::format("accepts between {} and {} arg(s), received {}", min_, max_, received));
}

Command::Command(std::string use, std::string short_help, std::string long_help)
    : use_(std::move(use)), short_help_(std::move(short_help)), long_help_(std::move(long_help)) {}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

std::string_view Command::Name() const {
  std::string_view use = use_;
  // Without a blank, find gives npos and substr returns the whole text; "schema <Name>" gives
  // "schema".
  return use.substr(0, use.find(' '));
}

std::string Command::Path() const {
  if (parent_ == nullptr) return std::string(Name());
  return parent_->Path() + " " + std::string(Name());
}

Command* Command::FindChild(std::string_view name) const {
  for (const auto& child : children_) {
    if (child->Name() == name) return child.get();
  }
  return nullptr;
}

bool Command::HasVisibleChildren() const {
  for (const auto& child : children_) {
    if (!child->hidden()) return true;
  }
  return false;
}

const Command::Hook* Command::FindPersistentPreRun() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    // The nearest hook wins and replaces those further up; they are not chained.
    if (c->persistent_pre_run_) return &c->persistent_pre_run_;
  }
  return nullptr;
}

std::vector<const Flag*> Command::InheritedFlags() const {
  std::vector<const Command*> ancestors;
  // Walking up meets the nearest ancestor first, so inserting at the front puts the root first.
  for (const Command* c = parent_; c != nullptr; c = c->parent_) ancestors.insert(ancestors.begin(), c);
  std::vector<const Flag*> flags;
  for (const Command* c : ancestors) {
    for (const Flag& flag : c->persistent_flags_.flags()) flags.push_back(&flag);
  }
  return flags;
}

}  // namespace plivex::cli
