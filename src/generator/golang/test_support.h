#pragma once
// Helpers of this directory's tests. Test-only.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dialect/dialect.h"
#include "schema/definition.h"
#include "testing/schemas.h"

namespace plivex::generator::golang::test {

// A schema from inline YAML; an empty text stands for a plain object schema.
inline void Add(schema::SchemaCollection& schemas, std::string name, std::string_view yaml) {
  testing::AddSchema(schemas, std::move(name), yaml);
}

// The dialect a Go target's `database` text names.
// The text with the padding that aligns columns taken out (each run of
// spaces made one), for checks of content rather than layout.
inline std::string WithoutPadding(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

inline dialect::Dialect Dialect(std::string_view database) { return dialect::GoTargetDialect(database); }

inline schema::SchemaCollection LoadDir(const std::string& dir) { return testing::LoadSchemaDir(dir); }

// A database the engine checks run on: the server that runs it and the Go
// target's name for it.
struct Target {
  std::string_view engine;
  std::string_view database;
};

inline std::string PrintTarget(const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.database); }

}  // namespace plivex::generator::golang::test
