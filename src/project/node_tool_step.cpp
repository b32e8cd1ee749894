#include "project/node_tool_step.h"

namespace plivex::project {

Status CheckNodeToolStep(const GenerateOptions& options, const config::PlivexConfig& config) {
  if (options.cleanup_legacy) return Fail("--cleanup-legacy is not available yet");
  if (!options.migrations_only && config.HasCodegen()) {
    return Fail("running codegen (the TypeScript and Laravel targets) is not available yet");
  }
  return {};
}

Status NodeToolStep(const StageContext& context) { return {}; }

}  // namespace plivex::project
