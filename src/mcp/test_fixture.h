#pragma once

// The fixture project of the MCP tests (testdata/project) as the command
// loads it: User (a JapaneseAddress, two policies), Post (blog group, its own
// table name, an extend merged in), PostStatus, an enum without values, and
// Session from the package sso-pkg. The working directory is the project's
// while the object lives, as for a server started there.

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "mcp/context.h"
#include "project/load.h"
#include "project/test_reporter.h"

namespace plivex::mcp {

class FixtureProject {
 public:
  FixtureProject() {
    char buffer[4096];
    previous_dir_ = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
    EXPECT_EQ(::chdir(PLIVEX_TESTDATA "/project"), 0);
    Result<config::PlivexConfig> loaded = project::LoadConfig("plivex.yaml");
    EXPECT_TRUE(loaded.has_value()) << loaded.error().message();
    config_ = std::move(*loaded);
    project::test::FileReporter reporter(stderr, stderr);
    Result<project::ProjectSchemas> schemas = project::LoadSchemasWithPackages(config_, "plivex.yaml", reporter);
    EXPECT_TRUE(schemas.has_value()) << schemas.error().message();
    registry_ = project::NewRegistry(config_);
    ctx = ServerContext{.config = &config_, .schemas = std::move(schemas->schemas), .reg = &registry_};
  }
  ~FixtureProject() { EXPECT_EQ(::chdir(previous_dir_.c_str()), 0); }
  FixtureProject(const FixtureProject&) = delete;
  FixtureProject& operator=(const FixtureProject&) = delete;

  ServerContext ctx;

 private:
  std::string previous_dir_;
  config::PlivexConfig config_;
  compound::Registry registry_;
};

}  // namespace plivex::mcp
