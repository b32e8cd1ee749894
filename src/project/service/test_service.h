#pragma once
// Test-only: a project service over a temporary project, and what a state
// holds in a form tests compare.

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "project/load.h"
#include "project/service/service.h"
#include "testing/testing.h"

namespace plivex::project::test {

// A service over the project in `dir`, its paths taken from there rather
// than from the working directory.
inline std::unique_ptr<ProjectService> ServiceFor(const plivex::testing::TempDir& dir) {
  Result<config::PlivexConfig> config = LoadConfig(dir.Join("plivex.yaml"));
  EXPECT_TRUE(config.has_value()) << (config ? "" : config.error().message());
  return std::make_unique<ProjectService>(ServiceOptions{
      .config = config ? std::move(*config) : config::PlivexConfig{}, .config_path = "plivex.yaml", .root = dir.path()});
}

// Each schema's name and property names, as the state holds them.
inline std::string Describe(const ProjectState& state) {
  std::string out;
  for (const auto& [name, schema] : state.schemas()) {
    out += name + ":";
    for (const std::string& property : schema.OrderedProperties()) out += " " + property;
    out += "\n";
  }
  return out;
}

}  // namespace plivex::project::test
