#pragma once
// Helpers of this directory's tests: schemas from inline YAML or from a
// fixture directory. Test-only.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "schema/definition.h"
#include "testing/schemas.h"

namespace plivex::generator::prisma::test {

// A schema from inline YAML; an empty text stands for a plain object schema.
inline void Add(schema::SchemaCollection& schemas, std::string name, std::string_view yaml) {
  testing::AddSchema(schemas, std::move(name), yaml);
}

// The schemas of testdata/<set>, loaded as `generate` loads a project's.
inline schema::SchemaCollection LoadFixture(std::string_view set) {
  return testing::LoadSchemaDir(std::string(PLIVEX_TESTDATA) + "/" + std::string(set));
}

// The lines of `text` that contain `needle`, joined by line feeds.
inline std::string LinesWith(std::string_view text, std::string_view needle) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.find(needle) != std::string_view::npos) {
      out.append(line);
      out.push_back('\n');
    }
    start = end + 1;
  }
  return out;
}

// The block that starts with `header` ("model Post {"), through its "}".
inline std::string Block(std::string_view text, std::string_view header) {
  std::size_t start = text.find(std::string(header) + "\n");
  if (start == std::string_view::npos) return "";
  std::size_t end = text.find("\n}\n", start);
  return std::string(text.substr(start, end + 3 - start));
}

}  // namespace plivex::generator::prisma::test
