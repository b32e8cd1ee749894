#pragma once

// The text builder the generators write their files with, so that a
// template reads as the output looks: variables are named between "@{" and
// "}" (a pair that PHP, Go, SQL and Prisma never write), lines are indented
// by scope, and a line can be written under a condition. A nested block is
// printed into the same emitter inside a scope, not passed as a value:
// values are data, and a line break inside one (a PHP text literal may hold
// one) is written as it stands. One emitter builds one text; not
// thread-safe.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace plivex::generator::tables {

// A template variable: its name and the text it stands for.
using Var = std::pair<std::string_view, std::string_view>;

class Emitter {
 public:
  // Appends `text` with each "@{name}" replaced by the value of that
  // variable; every line of the template that is not empty starts with the
  // current indentation. A value is written as it stands: indented where it
  // starts a line, the lines it brings along not. A name the list does not
  // hold is a programmer error; it is written as it stands.
  void Print(std::string_view text, std::initializer_list<Var> vars = {});

  // Print when `condition` holds; nothing otherwise.
  void PrintIf(bool condition, std::string_view text, std::initializer_list<Var> vars = {}) {
    if (condition) Print(text, vars);
  }

  // Lines printed while the scope lives are indented by `unit` more.
  class [[nodiscard]] Scope {
   public:
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { emitter_.indent_.resize(restore_); }

   private:
    friend class Emitter;
    Scope(Emitter& emitter, std::size_t restore) : emitter_(emitter), restore_(restore) {}
    Emitter& emitter_;
    std::size_t restore_;
  };
  Scope Indent(std::string_view unit);

  // Prints `open` (a template of `vars`), what `body` prints one `unit`
  // further in, and `close`: a block whose opening and closing stand on
  // lines of their own.
  template <typename Body>
  void Block(std::string_view unit, std::string_view open, std::initializer_list<Var> vars, const Body& body,
             std::string_view close) {
    Print(open, vars);
    {
      auto inside = Indent(unit);
      body();
    }
    Print(close);
  }

  void Reserve(std::size_t bytes) { out_.reserve(bytes); }
  const std::string& text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void Write(std::string_view text);
  void WriteValue(std::string_view value);

  std::string out_;
  std::string indent_;
  bool line_start_ = true;
};

}  // namespace plivex::generator::tables
