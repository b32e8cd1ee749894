#pragma once

#include <string>

namespace plivex::cli {

// The flags of `generate`. The generate pipeline and workspace mode read them;
// `reset` sets `reset` and `force` itself before it runs the pipeline.
struct GenerateFlags {
  bool force = false;
  bool reset = false;
  bool check = false;
  bool cleanup_legacy = false;
  bool migrations_only = false;
  std::string connection;
  std::string project;
  bool list_projects = false;
};

// The flag values that live for the whole process: the persistent `config`
// and `verbose`, which every command reads, and the flags of `generate`.
// The parser fills them once; one record is made per run of Execute and every
// command that needs it holds a reference to it. Not thread-safe: commands
// that start threads copy what those threads need.
struct GlobalFlags {
  std::string config = "plivex.yaml";
  bool verbose = false;
  GenerateFlags generate;
};

}  // namespace plivex::cli
