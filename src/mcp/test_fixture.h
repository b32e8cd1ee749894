#pragma once

// The projects of the MCP tests. FixtureProject is testdata/project as the
// command loads it: User (a JapaneseAddress, two policies), Post (blog group,
// its own table name, an extend merged in), PostStatus, an enum without
// values, and Session from the package sso-pkg. MemoryProject is one built
// in memory from a configuration and a collection.

#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "mcp/context.h"
#include "project/load.h"
#include "project/service/service.h"
#include "project/test_reporter.h"

namespace plivex::mcp {

// The working directory is the project's while the object lives, as for a
// server started there.
class FixtureProject {
 public:
  FixtureProject() {
    char buffer[4096];
    previous_dir_ = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
    EXPECT_EQ(::chdir(PLIVEX_TESTDATA "/project"), 0);
    project::test::FileReporter reporter(stderr, stderr);
    Result<project::LoadedProject> loaded = project::LoadProject("plivex.yaml", reporter, nullptr);
    EXPECT_TRUE(loaded.has_value()) << loaded.error().message();
    service_ = std::make_unique<project::ProjectService>(
        project::ServiceOptions{.config = std::move(loaded->config), .config_path = "plivex.yaml", .root = ""});
    ctx = ServerContext{.project = service_.get(),
                        .state = std::make_shared<const project::ProjectState>(std::move(loaded->project.schemas))};
  }
  ~FixtureProject() { EXPECT_EQ(::chdir(previous_dir_.c_str()), 0); }
  FixtureProject(const FixtureProject&) = delete;
  FixtureProject& operator=(const FixtureProject&) = delete;

  ServerContext ctx;

 private:
  std::string previous_dir_;
  std::unique_ptr<project::ProjectService> service_;
};

// A test changes `config` and `schemas` as it likes; ctx() serves them as
// they are at the call, through a service made from `config` and a state
// made from a copy of `schemas`. The context's address stays the same.
class MemoryProject {
 public:
  config::PlivexConfig config;
  schema::SchemaCollection schemas;

  const ServerContext* ctx() {
    service_ = std::make_unique<project::ProjectService>(project::ServiceOptions{.config = config});
    context_ =
        ServerContext{.project = service_.get(), .state = std::make_shared<const project::ProjectState>(schemas)};
    return &context_;
  }

 private:
  std::unique_ptr<project::ProjectService> service_;
  ServerContext context_;
};

}  // namespace plivex::mcp
