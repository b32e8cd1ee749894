/*
 * Expands templates into one output string. Print cuts a template at its variables and hands the
 * literal parts to Write, which indents line by line, and the values to WriteValue, which indents
 * at most their first line. Both keep line_start_ current, so a line made of several pieces is
 * indented once.
 */
#include "generator/tables/emitter.h"

#include <algorithm>
#include <cassert>

namespace plivex::generator::tables {

void Emitter::Print(std::string_view text, std::initializer_list<Var> vars) {
  while (!text.empty()) {
    const std::size_t open = text.find("@{");
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open + 2);
    if (close == std::string_view::npos) {
      Write(text);
      return;
    }
    Write(text.substr(0, open));
    const std::string_view name = text.substr(open + 2, close - open - 2);
    const auto* var = std::ranges::find(vars, name, &Var::first);
    assert(var != vars.end() && "template variable without a value");
    if (var != vars.end()) {
      WriteValue(var->second);
    } else {
      Write(text.substr(open, close - open + 1));
    }
    text.remove_prefix(close + 1);
  }
}

Emitter::Scope Emitter::Indent(std::string_view unit) {
  // The scope cuts indent_ back to this length, so nested scopes must end in reverse order.
  const std::size_t restore = indent_.size();
  indent_ += unit;
  return Scope(*this, restore);
}

void Emitter::Write(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Blank lines get no indentation and so no trailing spaces.
    if (line_start_ && !line.empty()) out_ += indent_;
    out_ += line;
    if (end == std::string_view::npos) {
      line_start_ = false;
      return;
    }
    out_ += '\n';
    line_start_ = true;
    text.remove_prefix(end + 1);
  }
}

void Emitter::WriteValue(std::string_view value) {
  if (value.empty()) return;
  if (line_start_ && value.front() != '\n') out_ += indent_;
  out_ += value;
  line_start_ = value.back() == '\n';
}

}  // namespace plivex::generator::tables
