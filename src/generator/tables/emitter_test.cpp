/*
 * Compares the emitter's whole output with the expected text, for indentation, conditions and
 * values.
 */
#include "generator/tables/emitter.h"

#include <gtest/gtest.h>

#include <string>

namespace plivex::generator::tables {
namespace {

TEST(Emitter, TemplatesReadAsTheOutputLooks) {
  Emitter out;
  out.Print("class @{name} {\n", {{"name", "Post"}});
  {
    auto body = out.Indent("    ");
    out.Print("$table->string(@{column});\n\n", {{"column", "'title'"}});
    out.PrintIf(false, "never\n");
    out.PrintIf(true, "if ($x) { return; }\n");
    auto inner = out.Indent("\t");
    // Both scopes apply, four spaces and then the tab, but the line break inside the value starts
    // a line without either.
    out.Print("@{text}\nc\n", {{"text", "'a\nb'"}});
  }
  out.Print("} // @{name} @ {x} @{ never closed", {{"name", "Post"}});
  EXPECT_EQ(out.Take(),
            "class Post {\n"
            "    $table->string('title');\n"
            "\n"
            "    if ($x) { return; }\n"
            "    \t'a\n"
            "b'\n"
            "    \tc\n"
            "} // Post @ {x} @{ never closed");
}

TEST(Emitter, ValuesAreWrittenAsTheyStand) {
  Emitter out;
  // The value of `a` looks like a variable and must stay as it is: values are not searched for
  // names.
  out.Print("@{a}@{b}", {{"a", "@{b}"}, {"b", "{}$1`"}});
  EXPECT_EQ(out.text(), "@{b}{}$1`");
}

}  // namespace
}  // namespace plivex::generator::tables
