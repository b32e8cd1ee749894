/*
 * Writes the Go file of an enum schema: a string type, its constants, a table of labels per locale
 * and the functions that read them. GenerateEnum first claims all names, then drops repeated
 * values and locales, and only then prints, since the column widths depend on the final constant
 * names. Enums that share a Go package can share one scope, prepared by EnumPackageScope, so that
 * their constants and helpers don't collide.
 */
#include "generator/golang/enum.h"

#include <algorithm>
#include <set>
#include <vector>

#include "base/format.h"
#include "generator/golang/fields.h"
#include "generator/golang/names.h"
#include "naming/naming.h"

namespace plivex::generator::golang {

// A plain value is its own label. An object value uses its label for the locale, and its raw value
// when that label is empty.
std::string ResolveEnumLabel(const schema::EnumValue& value, std::string_view locale) {
  if (!value.is_object || !value.object_val) return value.GetValue();
  std::string label = schema::Resolve(value.object_val->label, locale, "en");
  return label.empty() ? value.object_val->value : label;
}

IdentifierScope EnumPackageScope(const schema::SchemaCollection& schemas) {
  IdentifierScope scope;
  for (const auto& [name, schema] : schemas) {
    // Uses the same condition as GenerateEnum, so an enum that gets no file reserves no name. All
    // type names must be claimed before the first file is generated, or a constant of one enum
    // could take the type name of another.
    if (schema.Kind() == schema::SchemaKind::kEnum && !schema.values.empty()) scope.Claim(GoTypeName(name));
  }
  return scope;
}

std::string EnumFilePath(const schema::LoadedSchema& schema, const GoGenerateOptions& options) {
  return options.enums_dir + "/" + naming::ToSnakeCase(schema.name) + ".go";
}

GeneratedFile GenerateEnum(const schema::LoadedSchema& schema, const GoGenerateOptions& options,
                           IdentifierScope* package_scope) {
  // Any other schema, or an enum without values, gives a GeneratedFile with an empty path and
  // content.
  if (schema.Kind() != schema::SchemaKind::kEnum || schema.values.empty()) return {};
  const std::string type = GoTypeName(schema.name);

  // The file's own declarations come first, so a value can never take their
  // names; values that map to the same constant are numbered in order. The
  // type keeps its name: the package scope claimed it already.
  IdentifierScope own_scope;
  // Claims made here stay in a shared scope, so generating the same enum twice with it would give
  // the second file suffixed names.
  IdentifierScope& scope = package_scope != nullptr ? *package_scope : own_scope;
  if (package_scope == nullptr) scope.Claim(type);
  // For OrderStatus these are orderStatusLabels, private to the package, and OrderStatusValues.
  const std::string labels = scope.Claim(ToLowerFirst(type) + "Labels");
  const std::string values_func = scope.Claim(type + "Values");
  // A value or locale written twice would be a duplicate key of the label
  // table, which does not compile: each is written once, where it first
  // appears.
  std::vector<const schema::EnumValue*> values;
  std::vector<std::string> constants;
  std::set<std::string, std::less<>> seen;
  for (const schema::EnumValue& value : schema.values) {
    // Skipping here keeps values and constants the same length, with entry i of one belonging to
    // entry i of the other; the printing below relies on that. The stored pointers refer into the
    // schema, which outlives this call.
    if (!seen.insert(value.GetValue()).second) continue;
    values.push_back(&value);
    constants.push_back(scope.Claim(type + EnumValueWord(value.GetValue())));
  }
  std::vector<std::string> locales;
  for (const std::string& locale : options.locales) {
    if (std::ranges::find(locales, locale) == locales.end()) locales.push_back(locale);
  }

  tables::Emitter out;
  PrintFileHead(out, options.enums_package);
  const std::string default_locale = Quote(options.default_locale);
  // A named list keeps its entries alive until the function returns, so the later prints can reuse
  // it.
  const std::initializer_list<tables::Var> names = {
      {"type", type}, {"labels", labels}, {"values", values_func}, {"default", default_locale}};
  out.Print(
      "// @{type} represents the @{type} enum.\n"
      "type @{type} string\n"
      "\n",
      names);
  // The names, and the keys of the labels, padded as the formatter aligns
  // them, so that the file comes out in its final layout.
  std::size_t width = 0;
  for (const std::string& constant : constants) width = std::max(width, CellWidth(constant));
  PrintGoBlock(out, "const (\n", {}, [&] {
    for (std::size_t i = 0; i < constants.size(); ++i) {
      out.Print("@{constant}@{type} = @{value}\n", {{"constant", PaddedCell(constants[i], width)},
                                                    {"type", type},
                                                    {"value", Quote(values[i]->GetValue())}});
    }
  }, ")\n\n");
  PrintGoBlock(out, "var @{labels} = map[@{type}]map[string]string{\n", names, [&] {
    for (std::size_t i = 0; i < constants.size(); ++i) {
      // The colon is part of the padded cell, hence the extra one: if the longest constant has 12
      // characters, the cell is 13 wide.
      out.Print("@{key}{", {{"key", PaddedCell(constants[i] + ":", width + 1)}});
      // The comma goes before each label but the first. With no locales the entry is an empty map,
      // yet its key is still there, which IsValid needs.
      for (std::size_t l = 0; l < locales.size(); ++l) {
        out.Print("@{comma}@{locale}: @{label}", {{"comma", l > 0 ? ", " : ""},
                                                   {"locale", Quote(locales[l])},
                                                   {"label", Quote(ResolveEnumLabel(*values[i], locales[l]))}});
      }
      out.Print("},\n");
    }
  }, "}\n\n");
  out.Print("func (e @{type}) String() string { return string(e) }\n\n", names);
  // The generated method falls back in two steps: a known value without the asked locale gives the
  // default locale's label, and an unknown value gives its own text. The default locale has to be
  // among the listed locales, since Go reads a missing map key as an empty string.
  PrintGoBlock(out, "func (e @{type}) Label(locale string) string {\n", names, [&] {
    PrintGoBlock(out, "if labels, ok := @{labels}[e]; ok {\n", names, [&] {
      PrintGoBlock(out, "if label, ok := labels[locale]; ok {\n", {}, [&] { out.Print("return label\n"); });
      out.Print("return labels[@{default}]\n", names);
    });
    out.Print("return string(e)\n");
  }, "}\n\n");
  // The label table doubles as the set of valid values, because each constant has an entry in it.
  PrintGoBlock(out, "func (e @{type}) IsValid() bool {\n", names, [&] {
    out.Print(
        "_, ok := @{labels}[e]\n"
        "return ok\n",
        names);
  }, "}\n\n");
  // The Go function builds a new slice on each call, so a caller may change its result without
  // affecting others. The order is that of first appearance in the schema.
  PrintGoBlock(out, "func @{values}() []@{type} {\n", names, [&] {
    PrintGoBlock(out, "return []@{type}{\n", names, [&] {
      for (const std::string& constant : constants) out.Print("@{constant},\n", {{"constant", constant}});
    });
  });
  std::string text = out.Take();
  return GeneratedFile{
      .path = EnumFilePath(schema, options),
      .content = std::move(text),
  };
}

}  // namespace plivex::generator::golang
